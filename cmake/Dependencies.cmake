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
