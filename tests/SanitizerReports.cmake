# SPDX-License-Identifier: GPL-3.0-or-later
# The sanitizer build's report folder: ACTION=clear empties it before the tests, ACTION=check
# prints every report left in it afterwards and fails when there is one.
if(ACTION STREQUAL "clear")
    file(REMOVE_RECURSE ${REPORTS})
    file(MAKE_DIRECTORY ${REPORTS})
    return()
endif()
file(GLOB reports ${REPORTS}/*)
if(reports)
    foreach(report ${reports})
        file(READ ${report} text)
        message("${report}:\n${text}")
    endforeach()
    list(LENGTH reports count)
    message(FATAL_ERROR "${count} sanitizer report(s), printed above")
endif()
