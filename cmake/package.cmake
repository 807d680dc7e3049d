# The release: `cmake --build --preset default --target package` writes into
# build/<preset>/dist/ one archive for each system, as its users open it, and
# the checksums of all (cmake/package_archive.cmake packs them):
#   znpatch-VERSION-windows-x86_64.zip   znpatch.exe, LIESMICH.TXT, README.TXT
#                                        (UTF-8 with a byte-order mark, CR LF),
#                                        LICENSE.TXT (UTF-8, CR LF)
#   znpatch-VERSION-dos.zip              ZNPATCH.COM, LIESMICH.TXT, README.TXT,
#                                        LICENSE.TXT (code page 437, CR LF)
#   znpatch-VERSION-linux-x86_64.tar.gz  znpatch-VERSION-linux-x86_64/ with
#                                        znpatch, znpatch.1, LIESMICH, README,
#                                        LICENSE
#   SHA256SUMS                           the archives' SHA-256 sums
# The Linux program needs of the system only its C library and ncurses (the
# C++ run-time is linked in); it is linked once more for the archive
# (znpatch_release). An archive whose program this build cannot make is left
# out with a warning. The texts come from packaging/, one per system and
# language, and the licence from LICENSE.
#
# Two builds of one commit give the same bytes: every time in the archives
# is the commit's (SOURCE_DATE_EPOCH), owners, modes and the order of entries
# are fixed, and no path of the tree or the build folder goes into a program.
option(ZNPATCH_PACKAGE "Offer the release archives (the package target)" ON)
if(NOT ZNPATCH_PACKAGE)
  return()
endif()

add_executable(znpatch_release src/platform/posix/main.cpp)
target_link_libraries(znpatch_release PRIVATE znpatch_posix)
target_compile_definitions(znpatch_release PRIVATE ZNPATCH_VERSION="${PROJECT_VERSION}")
target_link_options(znpatch_release PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
znpatch_glibc_floor(znpatch_release)
set_target_properties(znpatch_release PROPERTIES OUTPUT_NAME znpatch
                                                 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/release)
# The objects of the release program name the tree and the build folder as
# "." (their debug information decides the build ID, which stays after the
# strip). The build folder's map comes last, so it is the one taken for a
# build folder inside the tree.
set(release_targets znpatch_core znpatch_pc znpatch_cdimage znpatch_hosted znpatch_posix
                    znpatch_release)
if(TARGET znpatch_glibc_floor)
  list(APPEND release_targets znpatch_glibc_floor)
endif()
foreach(target IN LISTS release_targets)
  target_compile_options(${target} PRIVATE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=."
                                           "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
endforeach()

include(cmake/install.cmake)

find_program(ZNPATCH_ZIP zip)
find_program(ZNPATCH_TAR NAMES gtar tar)
set(package_args
  -DVERSION=${PROJECT_VERSION}
  -DSOURCE=${CMAKE_SOURCE_DIR}
  -DBUILD_DIR=${CMAKE_BINARY_DIR}
  -DLINUX_PROGRAM=$<TARGET_FILE:znpatch_release>
  -DSTRIP=${CMAKE_STRIP}
  -DZIP=${ZNPATCH_ZIP}
  -DTAR=${ZNPATCH_TAR})
if(ZNPATCH_GLIBC_FLOOR)
  # For the package's test: the floor and its libraries, which the Linux
  # readmes name (the packing itself does not read them).
  list(JOIN ZNPATCH_GLIBC_FLOOR_LIBRARIES "," floor_libraries)
  list(APPEND package_args -DGLIBC_FLOOR=${ZNPATCH_GLIBC_FLOOR_VERSION}
                           -DGLIBC_FLOOR_LIBRARIES=${floor_libraries})
endif()
set(package_depends znpatch_release)
if(TARGET znpatch_com)
  list(APPEND package_args -DDOS_PROGRAM=${CMAKE_BINARY_DIR}/dos/ZNPATCH.COM)
  list(APPEND package_depends znpatch_com)
endif()
if(TARGET windows_programs)
  list(APPEND package_args -DWINDOWS_DIR=${ZNPATCH_WINDOWS_DIR}
                           -DWINDOWS_STRIP=${ZNPATCH_MINGW_STRIP})
  list(APPEND package_depends windows_programs)
endif()
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} ${package_args} -DOUT=${CMAKE_BINARY_DIR}/dist
          -P ${CMAKE_SOURCE_DIR}/cmake/package_archive.cmake
  COMMENT "Packing the release archives"
  VERBATIM)
add_dependencies(package ${package_depends})
