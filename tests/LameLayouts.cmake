# SPDX-License-Identifier: GPL-3.0-or-later
# l3enc's check of libmp3lame's private layout, compiled against headers that are not the
# library's: copies of the tree's, each with one change as a rebuilt library of the same version
# could have it (fields its headers lack, so that every read stays within the library's struct)
# or of another version. tst_lamestate calls each check on instances of the linked library, and
# runs an l3enc built with one of them, which must encode serially and correctly.
set(layout_tree ${MP3LAME_SOURCE_ROOT}/libmp3lame)
set(layout_objects "")

# A check named LameStateReadable_<name>, compiled with the tree's <file> changed from <from> to
# <to> (nothing changed when <file> is empty); <copies> go beside it, so that the changed file is
# the one they include.
function(lame_layout name file from to copies)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/lame-layouts/${name})
    file(MAKE_DIRECTORY ${dir})
    if(file)
        file(READ ${layout_tree}/${file} text)
        string(FIND "${text}" "${from}" at)
        if(at LESS 0)
            message(FATAL_ERROR "${layout_tree}/${file} no longer has '${from}': "
                "tests/LameLayouts.cmake needs another change for the layout '${name}'")
        endif()
        string(REPLACE "${from}" "${to}" text "${text}")
        file(WRITE ${dir}/${file} "${text}")
    endif()
    foreach(copy IN LISTS copies)
        configure_file(${layout_tree}/${copy} ${dir}/${copy} COPYONLY)
    endforeach()
    foreach(kind named plain)
        set(target lamestate_${name}_${kind})
        add_library(${target} OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/layout/LameStateLayout.c)
        target_include_directories(${target} PRIVATE ${dir} ${MP3LAME_STATE_INCLUDES}
            ${CMAKE_SOURCE_DIR})
        target_compile_definitions(${target} PRIVATE ${MP3LAME_STATE_DEFINITIONS})
        target_compile_options(${target} PRIVATE ${MP3LAME_STATE_OPTIONS})
        set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endforeach()
    set(renamed "")
    foreach(function LameStateReadable LameStateDigestOf LameStateRegions LameInitParamsLike
            LameLastFrameDrains LameFlushBegin LameFlushFrame LameFlushEnd
            LameSetRadioGain LameInputTransform)
        list(APPEND renamed ${function}=${function}_${name})
    endforeach()
    target_compile_definitions(lamestate_${name}_named PRIVATE ${renamed})
    set(layout_objects ${layout_objects} $<TARGET_OBJECTS:lamestate_${name}_named> PARENT_SCOPE)
endfunction()

lame_layout(library "" "" "" "")
# Two and four ints at the top of the quantiser's state.
lame_layout(quantiser2 util.h "FLOAT   longfact[SBMAX_l];" "FLOAT   longfact[SBMAX_l - 2];" "")
lame_layout(quantiser4 util.h "FLOAT   longfact[SBMAX_l];" "FLOAT   longfact[SBMAX_l - 4];" "")
# A row more of the encoder's statistics, ahead of the frame counter.
lame_layout(statistics util.h "bitrate_channelmode_hist[16][4 + 1];"
    "bitrate_channelmode_hist[15][4 + 1];" "")
# A function pointer more just before the report functions, the struct's last fields.
lame_layout(pointer util.h "void    (*fft_fht) (FLOAT *, int);" "" "")
# The same layout, but the headers of another version (machine.h includes version.h).
lame_layout(version version.h "LAME_MINOR_VERSION    100" "LAME_MINOR_VERSION     99"
    machine.h)

target_sources(tst_lamestate PRIVATE ${layout_objects})
target_link_libraries(tst_lamestate PRIVATE mp3lame::mp3lame PkgConfig::SNDFILE PkgConfig::XXHASH)

# l3enc itself, reading the state through the quantiser's shifted layout.
get_target_property(l3enc_sources l3enc SOURCES)
list(FILTER l3enc_sources EXCLUDE REGEX "LameState\\.c$")
list(TRANSFORM l3enc_sources PREPEND ${CMAKE_SOURCE_DIR}/tools/l3enc/)
add_executable(l3enc_shiftedlayout ${l3enc_sources} $<TARGET_OBJECTS:lamestate_quantiser2_plain>)
set_source_files_properties(${CMAKE_SOURCE_DIR}/tools/l3enc/ReplayGain.c PROPERTIES
    INCLUDE_DIRECTORIES "${MP3LAME_STATE_INCLUDES}"
    COMPILE_DEFINITIONS "${MP3LAME_STATE_DEFINITIONS}"
    COMPILE_OPTIONS "${MP3LAME_STATE_OPTIONS}")
find_package(Threads REQUIRED)
foreach(property COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_LIBRARIES)
    get_target_property(value l3enc ${property})
    if(value)
        set_property(TARGET l3enc_shiftedlayout PROPERTY ${property} ${value})
    endif()
endforeach()
set_target_properties(l3enc_shiftedlayout PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
add_dependencies(tst_lamestate l3enc_shiftedlayout)
