cmake_minimum_required(VERSION 3.25)
# Fails when a room of the program includes from a room it must not, or the library from
# the program: the house's rules, as docs/architecture.md draws them.
#
#   cmake -DSOURCE=<tree> -P room_check.cmake

# The rooms each room may include from, besides its own.
set(may_include_text "")
set(may_include_window "text")
set(may_include_feeds "text")
set(may_include_render "text")
set(may_include_cli "text;window;feeds;render")
set(rooms text window feeds render cli)
# Headers no room of the program and no file of the library may include, room by room:
# the feeds and the message rules touch no widget, the window no broker.
set(forbidden_text "<QWidget>;<QApplication>;<QtWidgets/;<mosquitto.h>")
set(forbidden_feeds "<QWidget>;<QApplication>;<QtWidgets/")
set(forbidden_window "<mosquitto.h>")

set(broken "")
foreach(room ${rooms})
    file(GLOB_RECURSE files ${SOURCE}/app/${room}/*.cpp ${SOURCE}/app/${room}/*.h)
    foreach(file ${files})
        file(STRINGS ${file} includes REGEX "^#include ")
        foreach(line ${includes})
            if(line MATCHES "^#include \"([a-z_]+)/")
                set(other ${CMAKE_MATCH_1})
                if(NOT other STREQUAL room AND NOT other IN_LIST may_include_${room})
                    list(APPEND broken "${file}: ${room}/ includes from ${other}/: ${line}")
                endif()
            endif()
            foreach(header ${forbidden_${room}})
                string(FIND "${line}" "${header}" at)
                if(NOT at EQUAL -1)
                    list(APPEND broken "${file}: ${room}/ must not include ${header}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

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
# shows it (a widget, a Qt Quick item), and no face of the board knows another.
set(library_rooms threads glyphs board widget quick designer)
set(library_may_include_threads "")
set(library_may_include_glyphs "threads")
set(library_may_include_board "threads;glyphs")
set(library_may_include_widget "threads;glyphs;board")
set(library_may_include_quick "board")
set(library_may_include_designer "board")
foreach(room ${library_rooms})
    file(GLOB_RECURSE files ${SOURCE}/display/${room}/*.cpp ${SOURCE}/display/${room}/*.h)
    foreach(file ${files})
        file(STRINGS ${file} includes REGEX "^#include ")
        foreach(line ${includes})
            if(line MATCHES "^#include \"([a-z_]+)/")
                set(other ${CMAKE_MATCH_1})
                if(NOT other STREQUAL room AND NOT other IN_LIST library_may_include_${room})
                    list(APPEND broken "${file}: display/${room}/ includes from ${other}/: ${line}")
                endif()
            endif()
            # Only the widget's faces touch widgets, and only the item's Qt Quick.
            if(NOT room MATCHES "^(widget|designer)$" AND line MATCHES "<QWidget|<QtWidgets/|<QAccessibleWidget|glimm/glimmage\\.h")
                list(APPEND broken "${file}: display/${room}/ touches widgets: ${line}")
            endif()
            if(NOT room STREQUAL "quick" AND line MATCHES "<QQuick|<QtQuick/|<QSG")
                list(APPEND broken "${file}: display/${room}/ touches Qt Quick: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
# Every file of the library is in a room.
file(GLOB loose ${SOURCE}/display/*.cpp ${SOURCE}/display/*.h)
foreach(file ${loose})
    list(APPEND broken "${file}: the library's files are each in a room")
endforeach()

if(broken)
    list(JOIN broken "\n" report)
    message(FATAL_ERROR "Includes across the house's walls:\n${report}")
endif()
