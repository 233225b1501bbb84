# SPDX-License-Identifier: GPL-3.0-or-later
# The Linux services in FOLDER include nothing of the program: no file there names a header of
# platform/, ui/, encoding/ or settings/, whether by the path from the source root, with <>, or by
# a path that climbs out of the folder.
#   cmake -DFOLDER=<folder> -P SystemIncludes.cmake
if(NOT FOLDER)
    message(FATAL_ERROR "usage: cmake -DFOLDER=<folder> -P SystemIncludes.cmake")
endif()
file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(faults "")
foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
        if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^\">]+)[\">]")
            continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        if(header MATCHES "^(\\./)*(platform|ui|encoding|settings)/" OR header MATCHES "(^|/)\\.\\./")
            get_filename_component(name ${file} NAME)
            string(APPEND faults "\n  ${name}: ${header}")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "system/ includes the program's own headers:${faults}")
endif()
