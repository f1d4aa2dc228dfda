# Run by CPack after it has made the packages. For a package with a shared library, CPack's
# DEB generator writes a postinst and a postrm that only run ldconfig; the library package
# has Debian's ldconfig trigger for that, and lintian warns of the scripts. The library
# package is repacked without them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    if(NOT name MATCHES "^libglimm-display[0-9]+_.*\\.deb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    foreach(script postinst postrm)
        if(EXISTS "${tree}/DEBIAN/${script}")
            file(READ "${tree}/DEBIAN/${script}" body)
            string(REGEX REPLACE "#[^\n]*\n|set -e|ldconfig|if \\[[^\n]*\\]|then|fi|[ \t\n;]" "" rest "${body}")
            if(NOT rest STREQUAL "")
                message(FATAL_ERROR "${name}: ${script} does more than run ldconfig:\n${body}")
            endif()
            file(REMOVE "${tree}/DEBIAN/${script}")
        endif()
    endforeach()
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
