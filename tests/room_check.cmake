cmake_minimum_required(VERSION 3.25)
# Fails when a room of the program or of the library includes from a room it must not, or
# the library from the program: the house's rules, as docs/architecture.md draws them.
#
#   cmake -DSOURCE=<tree> -P room_check.cmake

# Adds to `broken` each include of a file in the rooms of `folder` that crosses a wall:
# from a room not in ${prefix}may_include_ROOM, or of a header that matches the regular
# expression ${prefix}forbidden_ROOM.
function(check_rooms folder prefix)
    foreach(room ${${prefix}rooms})
        file(GLOB_RECURSE files ${SOURCE}/${folder}/${room}/*.cpp ${SOURCE}/${folder}/${room}/*.h)
        foreach(file ${files})
            file(STRINGS ${file} includes REGEX "^#include ")
            foreach(line ${includes})
                if(line MATCHES "^#include \"([a-z_]+)/")
                    set(other ${CMAKE_MATCH_1})
                    if(NOT other STREQUAL room AND NOT other IN_LIST ${prefix}may_include_${room})
                        list(APPEND broken "${file}: ${folder}/${room}/ includes from ${other}/: ${line}")
                    endif()
                endif()
                if(DEFINED ${prefix}forbidden_${room} AND line MATCHES "${${prefix}forbidden_${room}}")
                    list(APPEND broken "${file}: ${folder}/${room}/ must not include ${CMAKE_MATCH_0}")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(broken ${broken} PARENT_SCOPE)
endfunction()

set(broken "")

# The program's rooms, and the rooms each may include from besides its own. The feeds and
# the message rules touch no widget, the window no broker.
set(app_rooms text window feeds render cli)
set(app_may_include_text "")
set(app_may_include_window "text")
set(app_may_include_feeds "text")
set(app_may_include_render "text")
set(app_may_include_cli "text;window;feeds;render")
set(app_forbidden_text "<QWidget>|<QApplication>|<QtWidgets/|<mosquitto\\.h>")
set(app_forbidden_feeds "<QWidget>|<QApplication>|<QtWidgets/")
set(app_forbidden_window "<mosquitto\\.h>")
check_rooms(app app_)

# Adds to `broken` each quoted #include of `files` that matches `pattern`, said as `what`.
function(refuse_includes pattern what)
    foreach(file ${ARGN})
        file(STRINGS ${file} includes REGEX "^#include \"")
        foreach(line ${includes})
            if(line MATCHES "${pattern}")
                list(APPEND broken "${file}: ${what}: ${line}")
            endif()
        endforeach()
    endforeach()
    set(broken ${broken} PARENT_SCOPE)
endfunction()

# The MQTT client is a program without Qt: its memory stays small and bounded.
file(GLOB client ${SOURCE}/app/feeds/client/*.cpp ${SOURCE}/app/feeds/client/*.h)
foreach(file ${client})
    file(STRINGS ${file} includes REGEX "^#include <Q")
    if(includes)
        list(APPEND broken "${file}: the MQTT client includes Qt: ${includes}")
    endif()
endforeach()

# The command line's parser and its options depend on no room but the rules in text/.
refuse_includes("^#include \"(window|feeds|render)/" "the parser includes from another room"
    ${SOURCE}/app/cli/command_line.cpp ${SOURCE}/app/cli/command_line.h ${SOURCE}/app/cli/options.h)

# The library knows nothing of the program.
file(GLOB_RECURSE library ${SOURCE}/display/*.cpp ${SOURCE}/display/*.h)
refuse_includes("^#include \"((text|window|feeds|render|cli)/|version\\.h|exit_status\\.h)"
    "the library includes from the program" ${library})

# The library's rooms, and the rooms each may include from besides its own: the threads'
# hand-overs know nothing else, glyphs know nothing of a board, the board nothing of what
# shows it (a widget, a Qt Quick item), and no face of the board knows another: only the
# widget and Designer touch widgets, and only the item Qt Quick.
set(library_rooms threads glyphs board widget quick designer)
set(library_may_include_threads "")
set(library_may_include_glyphs "threads")
set(library_may_include_board "threads;glyphs")
set(library_may_include_widget "threads;glyphs;board")
set(library_may_include_quick "board")
set(library_may_include_designer "board")
set(widgets "<QWidget|<QtWidgets/|<QAccessibleWidget|glimm/glimmage\\.h")
set(quick "<QQuick|<QtQuick/|<QSG")
foreach(room threads glyphs board)
    set(library_forbidden_${room} "${widgets}|${quick}")
endforeach()
set(library_forbidden_widget "${quick}")
set(library_forbidden_designer "${quick}")
set(library_forbidden_quick "${widgets}")
check_rooms(display library_)
# Every file of the library is in a room.
file(GLOB loose ${SOURCE}/display/*.cpp ${SOURCE}/display/*.h)
foreach(file ${loose})
    list(APPEND broken "${file}: the library's files are each in a room")
endforeach()

if(broken)
    list(JOIN broken "\n" report)
    message(FATAL_ERROR "Includes across the house's walls:\n${report}")
endif()
