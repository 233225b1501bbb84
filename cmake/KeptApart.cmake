# SPDX-License-Identifier: GPL-3.0-or-later
# A static library of the sources in FOLDER that sees only its own folder (its headers are
# included as <FOLDER/name.h> from a folder that holds nothing else), so an include of the
# program's folders does not compile there; before it is built, each file's includes are read
# as well (SystemIncludes.cmake, refusing the folders FORBIDDEN names), which also catches a path
# that climbs out.
function(add_kept_apart_library target folder forbidden)
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    set(include ${CMAKE_BINARY_DIR}/${folder}-include)
    file(MAKE_DIRECTORY ${include})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${include}/${folder} SYMBOLIC)
    set(checked ${CMAKE_BINARY_DIR}/${folder}-includes.checked)
    add_custom_command(OUTPUT ${checked}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_SOURCE_DIR}/${folder} "-DFORBIDDEN=${forbidden}"
            -P ${CMAKE_SOURCE_DIR}/cmake/SystemIncludes.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${checked}
        DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/SystemIncludes.cmake
        COMMENT "Checking that ${folder}/ includes nothing of the program" VERBATIM)
    add_custom_target(${folder}_includes DEPENDS ${checked})
    add_library(${target} STATIC ${sources})
    add_dependencies(${target} ${folder}_includes)
    target_include_directories(${target} PUBLIC ${include})
endfunction()
