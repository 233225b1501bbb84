# SPDX-License-Identifier: GPL-3.0-or-later
# The same sources give the same programs wherever they are built: the debug information and
# __FILE__ name the source folder "." and the build folder "build", not where they lie (the
# build folder's map comes last, so that it wins when the build folder lies in the source).
# With one SOURCE_DATE_EPOCH, two builds then give the same package byte for byte.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
# rcc's later formats store each resource's modification time, which a checkout sets anew.
set(CMAKE_AUTORCC_OPTIONS --format-version 1)
# moc includes each header by its path from an include folder, not by a path that climbs from the
# build folder to the sources, which would differ with where the two lie.
set(CMAKE_AUTOMOC_PATH_PREFIX ON)
