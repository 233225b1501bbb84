# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening, as `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives it, for
# the optimised builds a package is made from: stack protector, format checks, fortified libc
# calls, read-only relocations bound at start-up, a position-independent executable.
option(WAVQUILL_HARDENING "Build Release and RelWithDebInfo with Debian's hardening flags" ON)
if(NOT WAVQUILL_HARDENING)
    return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
add_compile_options($<${optimised}:-fstack-protector-strong> $<${optimised}:-Wformat>
    $<${optimised}:-Werror=format-security>)
# Not under the sanitizers: they watch the plain libc calls, and the fortified variants go
# around some of their checks.
if(NOT WAVQUILL_SANITIZE AND NOT WAVQUILL_FUZZ)
    add_compile_options($<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options($<${optimised}:-Wl,-z,relro> $<${optimised}:-Wl,-z,now>)
