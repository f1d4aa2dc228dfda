# What a host project finds once Glimm is installed: the CMake package Glimm, with the
# imported target Glimm::Display, and the pkg-config module glimm.
include(CMakePackageConfigHelpers)

set(GLIMM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Glimm)

install(EXPORT GlimmTargets
    NAMESPACE Glimm::
    DESTINATION ${GLIMM_CMAKE_DIR}
    COMPONENT Development)
configure_package_config_file(cmake/GlimmConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/GlimmConfig.cmake
    INSTALL_DESTINATION ${GLIMM_CMAKE_DIR})
# 1.x for a host that asks for 1.0, never 2.0: the major version is the API's (the
# soname, the ABI's).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/GlimmConfigVersion.cmake
    VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/GlimmConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/GlimmConfigVersion.cmake
    DESTINATION ${GLIMM_CMAKE_DIR}
    COMPONENT Development)

# The .pc file names plain absolute folders, as pkg-config's users read them, under the
# prefix the tree is installed to: that is known only at install time (cmake --install
# --prefix), so the file is finished then, in a folder of that prefix's own, so that
# installs to two prefixes at once (the tests, cpack) never write one file.
set(GLIMM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(GLIMM_PKGCONFIG_PREFIX "@GLIMM_PKGCONFIG_PREFIX@")
configure_file(cmake/glimm.pc.in ${CMAKE_CURRENT_BINARY_DIR}/glimm.pc.in @ONLY)
install(CODE "
    set(GLIMM_PKGCONFIG_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    string(MD5 glimm_destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(glimm_pc \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-\${glimm_destination}/glimm.pc\")
    configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/glimm.pc.in\" \"\${glimm_pc}\" @ONLY)
    file(INSTALL \"\${glimm_pc}\"
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${GLIMM_PKGCONFIG_DIR}\")
    " COMPONENT Development)
