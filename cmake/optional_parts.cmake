# The optional parts of the tree. Each is a cache setting of AUTO, ON or OFF: AUTO (the
# default) builds the part when what it needs is found and leaves it out with a line in the
# summary when not; ON requires it, and a missing dependency fails the configure; OFF
# leaves it out. The library and its Designer plugin are not optional: they need Qt alone
# (and the ICU and HarfBuzz that Debian's Qt is built on).
include(FeatureSummary)

# Declares the part `name`; afterwards `glimm_part_find_mode` holds REQUIRED or QUIET for
# its find_package() calls (SKIP when it is off), `glimm_part_required` REQUIRED or nothing
# for its find_program() calls, and glimm_resolve_part() settles it.
macro(glimm_declare_part name default description)
    set(${name} ${default} CACHE STRING "${description}: AUTO (when its dependencies are found), ON or OFF")
    set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
    string(TOUPPER "${${name}}" glimm_part_setting)
    set(glimm_part_required "")
    if(glimm_part_setting STREQUAL "AUTO")
        set(glimm_part_find_mode QUIET)
    elseif(${name})
        set(glimm_part_find_mode REQUIRED)
        set(glimm_part_required REQUIRED)
    else()
        set(glimm_part_find_mode SKIP)
    endif()
endmacro()

# Settles the part `name` as ON when it was not turned off and every one of the variables
# after `description` is true, OFF otherwise, and puts it in the feature summary. The
# result shadows the cache setting, so that if(${name}) means "built" everywhere below.
macro(glimm_resolve_part name description)
    set(glimm_part_found TRUE)
    if(glimm_part_find_mode STREQUAL "SKIP")
        set(glimm_part_found FALSE)
    endif()
    foreach(glimm_part_needs ${ARGN})
        if(NOT ${glimm_part_needs})
            set(glimm_part_found FALSE)
            if(glimm_part_find_mode STREQUAL "REQUIRED")
                message(FATAL_ERROR "${name} is ON, but ${glimm_part_needs} is not satisfied")
            endif()
        endif()
    endforeach()
    set(${name} ${glimm_part_found})
    add_feature_info(${name} ${name} "${description}")
endmacro()
