# Debian packages, made with `cpack -G DEB` in any build tree, whatever its install prefix:
# the program, the shared library, and the development files, under /usr.
set(GLIMM_DEB_VERSION ${PROJECT_VERSION})
set(GLIMM_PROGRAM_PACKAGE glimm)
# Named for the soname, as Debian names a shared library's package.
set(GLIMM_LIBRARY_PACKAGE libglimm-display${GLIMM_SOVERSION})
set(GLIMM_DEVELOPMENT_PACKAGE libglimm-display-dev)
set(GLIMM_PYTHON_PACKAGE python3-glimm)
# Debian names a package of a QML module after the module, qml6-module-<uri>.
set(GLIMM_QUICK_PACKAGE qml6-module-glimm)
set(glimm_components Library Development)
if(GLIMM_BUILD_QUICK)
    list(APPEND glimm_components Quick)
endif()
if(GLIMM_BUILD_PROGRAM)
    list(APPEND glimm_components Program)
endif()
if(GLIMM_BUILD_PYTHON)
    list(APPEND glimm_components Python)
endif()

if(GLIMM_BUILD_PYTHON)
    math(EXPR python_next_minor "${Python3_VERSION_MINOR} + 1")
endif()

# Debian wants the changelog and the manual page compressed, reproducibly. The manual page
# gives the version the build has, whatever its source last said.
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
file(READ app/glimm.1 manual_page)
string(REGEX REPLACE "\"Glimm [0-9.]+\"" "\"Glimm ${PROJECT_VERSION}\"" manual_page
    "${manual_page}")
file(WRITE ${packaging_dir}/glimm.1.new "${manual_page}")
configure_file(${packaging_dir}/glimm.1.new ${packaging_dir}/glimm.1 COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS app/glimm.1)
set(compressed)
foreach(source ${CMAKE_SOURCE_DIR}/packaging/changelog ${packaging_dir}/glimm.1)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${packaging_dir}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}
        COMMAND sh -c "gzip -9n -c '${source}' > '${packaging_dir}/${name}.gz'"
        DEPENDS ${source}
        COMMENT "Compressing ${name}"
        VERBATIM)
    list(APPEND compressed ${packaging_dir}/${name}.gz)
endforeach()
add_custom_target(glimm_packaging_docs ALL DEPENDS ${compressed})

if(GLIMM_BUILD_PROGRAM)
    install(FILES ${packaging_dir}/glimm.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT Program)
endif()
foreach(component ${glimm_components})
    string(TOUPPER ${component} upper)
    install(FILES packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${GLIMM_${upper}_PACKAGE} COMPONENT ${component})
    # A native package, versioned without a Debian revision: its changelog is changelog.gz.
    install(FILES ${packaging_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${GLIMM_${upper}_PACKAGE}
        COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimm)
set(CPACK_PACKAGE_VENDOR "The Glimm developers")
set(CPACK_PACKAGE_CONTACT "The Glimm developers <dev@glimm.org>")
set(CPACK_PACKAGE_VERSION ${GLIMM_DEB_VERSION})
# Each package's description below has its own first line, its synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
# Debian's packages live under /usr, whatever prefix this tree installs to.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/drop_ldconfig_scripts.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${glimm_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program links the library of its sibling package, which is not installed here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/display)

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${GLIMM_PYTHON_PACKAGE})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for this Python and its PyQt6, whose ABI it shares.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${GLIMM_LIBRARY_PACKAGE} (= ${GLIMM_DEB_VERSION}), python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${python_next_minor}), python3-pyqt6")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "sign-board marquee widget for Qt 6 - Python bindings
The TGlimmage widget shows a text as an electronic sign board: glyphs of
32 by 32 lit or dark cells that scroll left and repeat without end.

This package holds the PyQt6 bindings, the Python module glimm, and a
plugin with which PyQt6's uic loads Designer forms that hold the widget.")
# pyuic6 and uic.loadUi, which the plugin serves.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS pyqt6-dev-tools)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${GLIMM_PROGRAM_PACKAGE})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${GLIMM_LIBRARY_PACKAGE} (= ${GLIMM_DEB_VERSION})")
# A Wayland session without XWayland needs Qt's Wayland platform; emoji, and Chinese,
# Japanese and Korean, need faces of their own, and the other scripts Noto's faces made
# for them, which the sign prefers.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS
    "qt6-wayland, fonts-noto-core, fonts-noto-color-emoji, fonts-noto-cjk")
# The compositor the boot service runs the sign in, with the X server it starts.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "cage, xwayland")
# Make the user the boot service runs the sign as and the folder of its text; stop the
# service as the program goes, and forget its enablement when purged.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/kiosk/postinst
    ${CMAKE_SOURCE_DIR}/packaging/kiosk/prerm ${CMAKE_SOURCE_DIR}/packaging/kiosk/postrm)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "text as a scrolling electronic sign board
Glimm shows a text as an electronic sign board: every character is drawn as
a grid of 32 by 32 lit or dark cells, and the text scrolls from right to
left, repeating without end. Type the text in the window, or give it on the
command line, in a file or on standard input, and show it full screen.")

set(CPACK_DEBIAN_QUICK_PACKAGE_NAME ${GLIMM_QUICK_PACKAGE})
set(CPACK_DEBIAN_QUICK_PACKAGE_SECTION libs)
# The module drives the library's board, which is no part of its API: the same version.
set(CPACK_DEBIAN_QUICK_PACKAGE_DEPENDS
    "${GLIMM_LIBRARY_PACKAGE} (= ${GLIMM_DEB_VERSION}), qml6-module-qtquick")
set(CPACK_DEBIAN_QUICK_DESCRIPTION "sign-board marquee for Qt Quick - QML module
The QML type Marquee shows a text as an electronic sign board: glyphs of
32 by 32 lit or dark cells that scroll left and repeat without end.

This package holds the QML module Glimm, which draws the same frames as the
TGlimmage widget.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${GLIMM_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The library's shlibs file, written here: CPack would write one for every package with a
# shared object, and warn of the Designer plugin and the Python module, which have no
# soname (nothing links them).
file(WRITE ${packaging_dir}/shlibs
    "libglimm-display ${GLIMM_SOVERSION} ${GLIMM_LIBRARY_PACKAGE} (>= ${GLIMM_DEB_VERSION})\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/triggers ${packaging_dir}/shlibs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "sign-board marquee widget for Qt 6
The TGlimmage widget shows a text as an electronic sign board: glyphs of
32 by 32 lit or dark cells that scroll left and repeat without end.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${GLIMM_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${GLIMM_LIBRARY_PACKAGE} (= ${GLIMM_DEB_VERSION}), qt6-base-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "sign-board marquee widget for Qt 6 - development files
The TGlimmage widget shows a text as an electronic sign board: glyphs of
32 by 32 lit or dark cells that scroll left and repeat without end.

This package holds the headers, the CMake package, the pkg-config file and
the Qt Designer plugin.")

include(CPack)
