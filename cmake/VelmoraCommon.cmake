# One place for the language level, warnings and Qt strictness; every target links it PRIVATE.
add_library(velmora_common_cfg INTERFACE)
target_compile_features(velmora_common_cfg INTERFACE cxx_std_20)
# Designated initializers may leave members at their defaults (GCC 12 warns otherwise).
target_compile_options(velmora_common_cfg INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# In a unity batch each source is an included file, and GCC then warns of every test fixture in
# an anonymous namespace that a test class derives from, as if a header held it.
if(CMAKE_UNITY_BUILD)
    target_compile_options(velmora_common_cfg INTERFACE -Wno-subobject-linkage)
endif()
target_compile_definitions(velmora_common_cfg INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# Unity batches: each target's sources go, in their order, into batches of at most
# CMAKE_UNITY_BUILD_BATCH_SIZE, never two sources that cmake/UnityClashes.cmake says define the
# same file-local name, nor one that defines it with one that uses it. A source that has its
# own compile definitions, a main() or Xlib's macros compiles on its own.
function(velmora_group_unity_sources target sources)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
        return()
    endif()
    set(open "")        # batches with room left
    set(next 0)
    foreach(path IN LISTS sources)
        set(ids "${_velmora_clash_${path}}")
        set(placed "")
        foreach(batch IN LISTS open)
            set(fits TRUE)
            # "<n>d" defines name n, "<n>u" uses it: a definer meets neither, a user no definer.
            foreach(id IN LISTS ids)
                string(REGEX REPLACE "[du]$" "" name "${id}")
                if("${name}d" IN_LIST _batch_ids_${batch}
                        OR (id MATCHES "d$" AND "${name}u" IN_LIST _batch_ids_${batch}))
                    set(fits FALSE)
                    break()
                endif()
            endforeach()
            if(fits)
                set(placed ${batch})
                break()
            endif()
        endforeach()
        if(placed STREQUAL "")
            set(placed ${next})
            math(EXPR next "${next} + 1")
            set(_batch_size_${placed} 0)
            set(_batch_ids_${placed} "")
            list(APPEND open ${placed})
        endif()
        list(APPEND _batch_ids_${placed} ${ids})
        math(EXPR _batch_size_${placed} "${_batch_size_${placed}} + 1")
        if(_batch_size_${placed} GREATER_EQUAL CMAKE_UNITY_BUILD_BATCH_SIZE)
            list(REMOVE_ITEM open ${placed})
        endif()
        # Named after the target: a source that two targets of one folder share holds the
        # group of the later one, and so compiles on its own in the other.
        set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${target}-${placed}")
    endforeach()
    set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
endfunction()

# The test-only hooks (VELMORA_TEST_BUILD) are compiled into the few product sources that
# test for them, never passed to every file: all other objects are then the same with hooks
# on and off, so the compiler cache serves the hooks-off check of a user's build from the
# test build. Test code (the folders that only test builds add) has the definition folder-wide.
# A header may not test for it: files that include it would see two layouts of one class.
# The product's targets also go without precompiled headers in a unity build: theirs would
# differ from one build folder to the next, and batches parse the headers once in eight files.
function(velmora_set_source_properties)
    include("${PROJECT_SOURCE_DIR}/cmake/UnityClashes.cmake")
    set(id 0)
    foreach(line IN LISTS VELMORA_UNITY_CLASHES)
        string(REPLACE " " ";" words "${line}")
        list(POP_FRONT words name)
        set(role d)
        foreach(file IN LISTS words)
            if(file STREQUAL "|")
                set(role u)
            else()
                list(APPEND "_velmora_clash_${PROJECT_SOURCE_DIR}/${file}" ${id}${role})
            endif()
        endforeach()
        math(EXPR id "${id} + 1")
    endforeach()
    set(dirs "${PROJECT_SOURCE_DIR}")
    set(header_faults "")
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
                continue()
            endif()
            get_target_property(sources ${target} SOURCES)
            get_target_property(source_dir ${target} SOURCE_DIR)
            set(test_code FALSE)
            if(source_dir MATCHES "/(Tests|tests|bench)(/|$)")
                set(test_code TRUE)
            endif()
            if(CMAKE_UNITY_BUILD AND NOT test_code)
                set_property(TARGET ${target} PROPERTY DISABLE_PRECOMPILE_HEADERS ON)
            endif()
            set(batched "")
            foreach(source IN LISTS sources)
                if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx|h|hpp)$")
                    continue()
                endif()
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
                if(NOT EXISTS "${path}")
                    continue()
                endif()
                set(uses "")
                if(NOT path MATCHES "/(Tests|tests|bench)/")
                    file(STRINGS "${path}" uses REGEX "VELMORA_TEST_BUILD")
                endif()
                if(path MATCHES "\\.(h|hpp)$")
                    if(uses MATCHES "#[ \t]*(if|ifdef|ifndef|elif)")
                        list(APPEND header_faults "${path}")
                    endif()
                    continue()
                endif()
                # A library's main() is linked only into programs that have none of their own,
                # which needs it in an object of its own.
                file(STRINGS "${path}" main REGEX "^int main\\(")
                # Xlib's macros (Success, None, Status, Bool) would rename what later sources
                # of a batch declare.
                file(STRINGS "${path}" xlib REGEX "^#include <X11/")
                if(NOT uses AND NOT main AND NOT xlib)
                    list(APPEND batched "${path}")
                elseif(uses AND VELMORA_TEST_BUILD)
                    set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS VELMORA_TEST_BUILD=1)
                endif()
            endforeach()
            velmora_group_unity_sources(${target} "${batched}")
        endforeach()
    endwhile()
    if(header_faults)
        list(REMOVE_DUPLICATES header_faults)
        list(JOIN header_faults "\n  " listed)
        message(FATAL_ERROR "These headers test for VELMORA_TEST_BUILD; declare the hooks unconditionally "
            "and keep the test for the definitions in the source:\n  ${listed}")
    endif()
endfunction()
