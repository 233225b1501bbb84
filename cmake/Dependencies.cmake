# SPDX-License-Identifier: GPL-3.0-or-later
# Every dependency names its Debian package when it is missing. Nothing here reaches the network;
# what only the tests use is looked for only when they are built.
find_package(PkgConfig)
if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config'")
endif()

# DBus: the notification at the end of a run goes over the session bus.
set(qt_components Widgets DBus)
if(BUILD_TESTING)
    list(APPEND qt_components Test)
endif()
find_package(Qt6 COMPONENTS ${qt_components} QUIET)
if(NOT Qt6_FOUND OR NOT Qt6Widgets_FOUND OR NOT Qt6DBus_FOUND OR
   (BUILD_TESTING AND NOT Qt6Test_FOUND))
    list(JOIN qt_components ", " wanted)
    message(FATAL_ERROR "Qt 6 ${wanted} not found: install the Debian package 'qt6-base-dev'")
endif()

pkg_check_modules(ALSA QUIET IMPORTED_TARGET alsa)
if(NOT ALSA_FOUND)
    message(FATAL_ERROR "ALSA not found: install the Debian package 'libasound2-dev'")
endif()

pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
if(NOT SNDFILE_FOUND)
    message(FATAL_ERROR "libsndfile not found: install the Debian package 'libsndfile1-dev'")
endif()

# l3enc carries the input's tags and cover into the MP3.
pkg_check_modules(TAGLIB QUIET IMPORTED_TARGET taglib)
if(NOT TAGLIB_FOUND)
    message(FATAL_ERROR "TagLib not found: install the Debian package 'libtag1-dev'")
endif()

# libmp3lame: the parallel encoder reads the library's private state, so it links the static
# library, whose layout is the one compiled in; the serial encoder needs only the public
# interface and links the shared one.
find_path(MP3LAME_INCLUDE_DIR lame/lame.h)
if(WAVQUILL_PARALLEL)
    find_library(MP3LAME_STATIC_LIBRARY NAMES libmp3lame.a)
    set(lame_library ${MP3LAME_STATIC_LIBRARY})
    set(kind "static library libmp3lame.a")
else()
    find_library(MP3LAME_LIBRARY mp3lame)
    set(lame_library ${MP3LAME_LIBRARY})
    set(kind "library")
endif()
if(NOT lame_library OR NOT MP3LAME_INCLUDE_DIR)
    message(FATAL_ERROR "The libmp3lame ${kind} and lame/lame.h not found: install the Debian "
        "package 'libmp3lame-dev'")
endif()
find_library(MATH_LIBRARY m)
add_library(mp3lame::mp3lame UNKNOWN IMPORTED)
set_target_properties(mp3lame::mp3lame PROPERTIES
    IMPORTED_LOCATION ${lame_library}
    INTERFACE_INCLUDE_DIRECTORIES ${MP3LAME_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "$<$<BOOL:${MATH_LIBRARY}>:${MATH_LIBRARY}>")
if(WAVQUILL_PARALLEL)
    include(${CMAKE_CURRENT_LIST_DIR}/LameSource.cmake)
    # The digest of libmp3lame's state that decides the parallel encoder's joins.
    pkg_check_modules(XXHASH QUIET IMPORTED_TARGET libxxhash)
    if(NOT XXHASH_FOUND)
        message(FATAL_ERROR "libxxhash not found: install the Debian package 'libxxhash-dev'")
    endif()
endif()

if(NOT BUILD_TESTING)
    return()
endif()

pkg_check_modules(MPG123 QUIET IMPORTED_TARGET libmpg123)
if(NOT MPG123_FOUND)
    message(FATAL_ERROR "libmpg123 not found (used by the tests): install the Debian package "
        "'libmpg123-dev', or configure with -DBUILD_TESTING=OFF")
endif()

# The tests of the whole program run it on a virtual X server of their own and act on its
# windows through Xlib.
find_package(X11 QUIET)
if(NOT X11_FOUND)
    message(FATAL_ERROR "Xlib not found (used by the tests): install the Debian package "
        "'libx11-dev', or configure with -DBUILD_TESTING=OFF")
endif()
find_program(XVFB_EXECUTABLE Xvfb)
if(NOT XVFB_EXECUTABLE)
    message(FATAL_ERROR "Xvfb not found (used by the tests): install the Debian package 'xvfb', "
        "or configure with -DBUILD_TESTING=OFF")
endif()
find_program(XAUTH_EXECUTABLE xauth)
if(NOT XAUTH_EXECUTABLE)
    message(FATAL_ERROR "xauth not found (used by the tests): install the Debian package "
        "'xauth', or configure with -DBUILD_TESTING=OFF")
endif()
