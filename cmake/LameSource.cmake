# SPDX-License-Identifier: GPL-3.0-or-later
# The parallel encoder of l3enc compares the internal state of libmp3lame instances: it reads it
# through the library's own internal headers, from the source tree of the very version that is
# linked in. The tree is handed over, never fetched: WAVQUILL_LAME_SOURCE_DIR is the unpacked
# tree (…/lame-3.100) or the folder that holds it. A tree of another version is refused.
# Sets MP3LAME_SOURCE_ROOT, MP3LAME_VERSION, WAVQUILL_BUILT_USING (on Debian), and how a file that reads the private state is
# compiled: MP3LAME_STATE_INCLUDES, MP3LAME_STATE_DEFINITIONS, MP3LAME_STATE_OPTIONS.
set(WAVQUILL_LAME_SOURCE_DIR "" CACHE PATH
    "The unpacked source of the installed libmp3lame (…/lame-3.100), or the folder that holds it")

# The version the installed static library reports of itself.
try_run(lame_version_ran lame_version_built ${CMAKE_BINARY_DIR}/lame-version
    ${CMAKE_CURRENT_LIST_DIR}/LameVersion.c
    CMAKE_FLAGS -DINCLUDE_DIRECTORIES=${MP3LAME_INCLUDE_DIR}
    LINK_LIBRARIES ${MP3LAME_STATIC_LIBRARY} ${MATH_LIBRARY}
    COMPILE_OUTPUT_VARIABLE lame_version_log
    RUN_OUTPUT_VARIABLE MP3LAME_VERSION)
string(STRIP "${MP3LAME_VERSION}" MP3LAME_VERSION)
if(NOT lame_version_built OR NOT lame_version_ran EQUAL 0 OR MP3LAME_VERSION STREQUAL "")
    message(FATAL_ERROR "A program linked with ${MP3LAME_STATIC_LIBRARY} could not be built or "
        "run to tell the library's version:\n${lame_version_log}")
endif()

string(CONCAT lame_how_on "Either hand over the unpacked source of lame ${MP3LAME_VERSION} "
    "(the tree lame-${MP3LAME_VERSION} or the folder that holds it): "
    "-DWAVQUILL_LAME_SOURCE_DIR=<folder> ('apt-get source lame' fetches Debian's, as ./setup.sh "
    "does; the release tarball lame-${MP3LAME_VERSION}.tar.gz unpacked is as good); or build "
    "l3enc on one core without it: -DWAVQUILL_PARALLEL=OFF.")

# The version a tree's libmp3lame/version.h says, in the form get_lame_short_version() gives.
function(lame_tree_version tree out)
    file(STRINGS "${tree}/libmp3lame/version.h" lines
        REGEX "^# *define +LAME_(MAJOR|MINOR|TYPE|PATCH)_VERSION +[0-9]+")
    foreach(line IN LISTS lines)
        if(line MATCHES "LAME_([A-Z]+)_VERSION +([0-9]+)")
            set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        endif()
    endforeach()
    if(NOT DEFINED MAJOR OR NOT DEFINED MINOR OR NOT DEFINED TYPE OR NOT DEFINED PATCH)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    set(version "${MAJOR}.${MINOR}")
    if(TYPE EQUAL 0)
        string(APPEND version " (alpha ${PATCH})")
    elseif(TYPE EQUAL 1)
        string(APPEND version " (beta ${PATCH})")
    elseif(PATCH GREATER 0)
        string(APPEND version ".${PATCH}")
    endif()
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

if(WAVQUILL_LAME_SOURCE_DIR STREQUAL "")
    message(FATAL_ERROR "l3enc's parallel encoder reads libmp3lame's private state through the "
        "source of the installed version, ${MP3LAME_VERSION}, and none was handed over. "
        "${lame_how_on}")
endif()
get_filename_component(lame_dir "${WAVQUILL_LAME_SOURCE_DIR}" ABSOLUTE)
if(EXISTS "${lame_dir}/libmp3lame/util.h")
    set(lame_trees "${lame_dir}")
else()
    file(GLOB lame_trees LIST_DIRECTORIES true "${lame_dir}/lame-*")
    list(FILTER lame_trees INCLUDE REGEX "/lame-[^/]*$")
    set(found "")
    foreach(tree IN LISTS lame_trees)
        if(EXISTS "${tree}/libmp3lame/util.h")
            list(APPEND found "${tree}")
        endif()
    endforeach()
    set(lame_trees ${found})
endif()
if(NOT lame_trees)
    message(FATAL_ERROR "${WAVQUILL_LAME_SOURCE_DIR} is no lame source tree and holds none "
        "(no libmp3lame/util.h there nor in a lame-* folder in it). ${lame_how_on}")
endif()

# A Debian source tree names its package version; where dpkg knows the installed one, they agree.
# The package then names that source as the one it carries (WAVQUILL_BUILT_USING).
execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" libmp3lame-dev
    OUTPUT_VARIABLE lame_debian_source RESULT_VARIABLE dpkg_failed ERROR_QUIET)
set(lame_debian_version "")
set(WAVQUILL_BUILT_USING "")
if(NOT dpkg_failed AND lame_debian_source MATCHES "^([a-z0-9.+-]+) ([^ ]+)$")
    set(lame_debian_version ${CMAKE_MATCH_2})
    set(WAVQUILL_BUILT_USING "${CMAKE_MATCH_1} (= ${CMAKE_MATCH_2})")
endif()

set(refused "")
set(MP3LAME_SOURCE_ROOT "")
foreach(tree IN LISTS lame_trees)
    lame_tree_version("${tree}" tree_version)
    set(why "")
    if(NOT tree_version STREQUAL MP3LAME_VERSION)
        set(why "its libmp3lame/version.h says '${tree_version}'")
    elseif(EXISTS "${tree}/include/lame.h" AND EXISTS "${MP3LAME_INCLUDE_DIR}/lame/lame.h")
        file(SHA256 "${tree}/include/lame.h" tree_header)
        file(SHA256 "${MP3LAME_INCLUDE_DIR}/lame/lame.h" installed_header)
        if(NOT tree_header STREQUAL installed_header)
            set(why "its include/lame.h is not the installed lame/lame.h")
        endif()
    endif()
    if(why STREQUAL "" AND lame_debian_version AND EXISTS "${tree}/debian/changelog")
        file(STRINGS "${tree}/debian/changelog" first LIMIT_COUNT 1)
        if(first MATCHES "^[^ ]+ \\(([^)]+)\\)" AND NOT CMAKE_MATCH_1 STREQUAL lame_debian_version)
            set(why "it is Debian's ${CMAKE_MATCH_1}, the installed package ${lame_debian_version}")
        endif()
    endif()
    if(why STREQUAL "")
        set(MP3LAME_SOURCE_ROOT "${tree}")
        break()
    endif()
    string(APPEND refused "\n  ${tree}: ${why}")
endforeach()
if(MP3LAME_SOURCE_ROOT STREQUAL "")
    message(FATAL_ERROR "The installed libmp3lame is version ${MP3LAME_VERSION}; the lame source "
        "handed over is not its source, and is not used:${refused}\n${lame_how_on}")
endif()
# A tree replaced under the same name configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${MP3LAME_SOURCE_ROOT}/libmp3lame/version.h" "${MP3LAME_SOURCE_ROOT}/libmp3lame/util.h")
if(EXISTS "${MP3LAME_SOURCE_ROOT}/debian/changelog")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${MP3LAME_SOURCE_ROOT}/debian/changelog")
endif()

# The internal headers, with what the library's configure defines; the tree's path, wherever it
# lies, is named by its folder's name in the debug information.
set(MP3LAME_STATE_INCLUDES "${MP3LAME_SOURCE_ROOT}/libmp3lame" "${MP3LAME_SOURCE_ROOT}/include"
    "${MP3LAME_INCLUDE_DIR}/lame")
set(MP3LAME_STATE_DEFINITIONS ieee754_float32_t=float STDC_HEADERS=1)
get_filename_component(tree_name "${MP3LAME_SOURCE_ROOT}" NAME)
set(MP3LAME_STATE_OPTIONS -w "-ffile-prefix-map=${MP3LAME_SOURCE_ROOT}=${tree_name}")
message(STATUS "libmp3lame ${MP3LAME_VERSION}: its private headers from ${MP3LAME_SOURCE_ROOT}")
