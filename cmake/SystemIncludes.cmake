# SPDX-License-Identifier: GPL-3.0-or-later
# The Linux services in FOLDER include nothing of the program: no file there names a header of
# platform/, ui/, encoding/ or settings/ (or of the folders FORBIDDEN names, a regular expression
# of alternatives), whether by the path from the source root, with <>, or by a path that climbs
# out of the folder.
#   cmake -DFOLDER=<folder> [-DFORBIDDEN=<a|b>] -P SystemIncludes.cmake
if(NOT FOLDER)
    message(FATAL_ERROR "usage: cmake -DFOLDER=<folder> -P SystemIncludes.cmake")
endif()
if(NOT FORBIDDEN)
    set(FORBIDDEN "platform|ui|encoding|settings")
endif()
get_filename_component(folder_name ${FOLDER} NAME)
file(GLOB files ${FOLDER}/*.h ${FOLDER}/*.cpp)
set(faults "")
foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
        if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^\">]+)[\">]")
            continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        if(header MATCHES "^(\\./)*(${FORBIDDEN})/" OR header MATCHES "(^|/)\\.\\./")
            get_filename_component(name ${file} NAME)
            string(APPEND faults "\n  ${name}: ${header}")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "${folder_name}/ includes the program's own headers:${faults}")
endif()
