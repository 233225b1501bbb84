# SPDX-License-Identifier: GPL-3.0-or-later
# Every dependency names its Debian package when it is missing.
find_package(PkgConfig)
if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config'")
endif()

find_package(Qt6 COMPONENTS Widgets Test QUIET)
if(NOT Qt6_FOUND OR NOT Qt6Widgets_FOUND OR NOT Qt6Test_FOUND)
    message(FATAL_ERROR "Qt 6 Widgets and Test not found: install the Debian package 'qt6-base-dev'")
endif()

pkg_check_modules(ALSA QUIET IMPORTED_TARGET alsa)
if(NOT ALSA_FOUND)
    message(FATAL_ERROR "ALSA not found: install the Debian package 'libasound2-dev'")
endif()

pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
if(NOT SNDFILE_FOUND)
    message(FATAL_ERROR "libsndfile not found: install the Debian package 'libsndfile1-dev'")
endif()

# libmp3lame ships no pkg-config file.
find_library(MP3LAME_LIBRARY mp3lame)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h)
if(NOT MP3LAME_LIBRARY OR NOT MP3LAME_INCLUDE_DIR)
    message(FATAL_ERROR "libmp3lame not found: install the Debian package 'libmp3lame-dev'")
endif()
add_library(mp3lame::mp3lame UNKNOWN IMPORTED)
set_target_properties(mp3lame::mp3lame PROPERTIES
    IMPORTED_LOCATION ${MP3LAME_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${MP3LAME_INCLUDE_DIR})

# The parallel encoder of l3enc compares the internal state of libmp3lame instances: it reads
# it through the library's own headers, taken from Debian's source package of the installed
# version (./setup.sh fetches it; `apt-get source` needs a deb-src line).
execute_process(COMMAND dpkg-query -W "-f=\${Version}" libmp3lame0
                OUTPUT_VARIABLE MP3LAME_PACKAGE_VERSION ERROR_QUIET)
set(WAVQUILL_LAME_SOURCE_DIR "${CMAKE_BINARY_DIR}/lame-source" CACHE PATH
    "Where Debian's source package of lame is unpacked")
file(GLOB MP3LAME_SOURCE_TREES "${WAVQUILL_LAME_SOURCE_DIR}/lame-*/libmp3lame/util.h")
if(NOT MP3LAME_SOURCE_TREES)
    file(MAKE_DIRECTORY "${WAVQUILL_LAME_SOURCE_DIR}")
    execute_process(COMMAND apt-get source "lame=${MP3LAME_PACKAGE_VERSION}"
                    WORKING_DIRECTORY "${WAVQUILL_LAME_SOURCE_DIR}" OUTPUT_QUIET ERROR_QUIET)
    file(GLOB MP3LAME_SOURCE_TREES "${WAVQUILL_LAME_SOURCE_DIR}/lame-*/libmp3lame/util.h")
endif()
if(NOT MP3LAME_SOURCE_TREES)
    message(FATAL_ERROR "The source of lame ${MP3LAME_PACKAGE_VERSION} was not found in "
        "${WAVQUILL_LAME_SOURCE_DIR}: ./setup.sh fetches it with 'apt-get source lame' "
        "(that needs a deb-src line for bookworm in /etc/apt/sources.list.d/)")
endif()
list(GET MP3LAME_SOURCE_TREES 0 MP3LAME_UTIL_H)
get_filename_component(MP3LAME_INTERNAL_DIR "${MP3LAME_UTIL_H}" DIRECTORY)
get_filename_component(MP3LAME_SOURCE_ROOT "${MP3LAME_INTERNAL_DIR}" DIRECTORY)

# The digest of libmp3lame's state in l3enc's parallel path.
pkg_check_modules(XXHASH QUIET IMPORTED_TARGET libxxhash)
if(NOT XXHASH_FOUND)
    message(FATAL_ERROR "libxxhash not found: install the Debian package 'libxxhash-dev'")
endif()

pkg_check_modules(MPG123 QUIET IMPORTED_TARGET libmpg123)
if(NOT MPG123_FOUND)
    message(FATAL_ERROR "libmpg123 not found (used by the tests): install the Debian package 'libmpg123-dev'")
endif()

# The tests of the whole program run it on a virtual X server of their own and act on its
# windows through Xlib.
find_package(X11 QUIET)
if(NOT X11_FOUND)
    message(FATAL_ERROR "Xlib not found (used by the tests): install the Debian package 'libx11-dev'")
endif()
find_program(XVFB_EXECUTABLE Xvfb)
if(NOT XVFB_EXECUTABLE)
    message(FATAL_ERROR "Xvfb not found (used by the tests): install the Debian package 'xvfb'")
endif()
find_program(XAUTH_EXECUTABLE xauth)
if(NOT XAUTH_EXECUTABLE)
    message(FATAL_ERROR "xauth not found (used by the tests): install the Debian package 'xauth'")
endif()
