# The release archive: `cmake --build --preset default --target package`
# writes build/<preset>/znpatch-<version>.zip with every program this build
# makes (cmake/package_archive.cmake packs it):
#   znpatch       the terminal program for Linux, needing of the system only
#                 its C library and ncurses (the C++ run-time is linked in)
#   znpatch.exe   the Windows program, when MinGW-w64 is there
#   ZNPATCH.COM   the DOS program, when the compiler can target -m16
#   README.MD, LIESMICH.TXT and USAGE.TXT (German and English usage), and
#   SHA256.TXT with the checksum of each file.
# A program that this build cannot make is left out with a warning. The
# Linux program of the archive is linked once more for it (znpatch_release).
option(ZNPATCH_PACKAGE "Offer the release archive (the package target)" ON)
if(NOT ZNPATCH_PACKAGE)
  return()
endif()

add_executable(znpatch_release src/platform/posix/main.cpp)
# The key libraries go into the program from their static archives,
# ahead of the shared ones that the build links; --as-needed then leaves
# the shared ones out, so that the system need have only its C library
# and ncurses.
set(release_static_libraries)
foreach(library termkey unibilium)
  find_library(static_${library} NAMES lib${library}.a)
  if(static_${library})
    list(APPEND release_static_libraries ${static_${library}})
  endif()
endforeach()
target_link_libraries(znpatch_release PRIVATE znpatch_posix ${release_static_libraries})
target_compile_definitions(znpatch_release PRIVATE ZNPATCH_VERSION="${PROJECT_VERSION}")
target_link_options(znpatch_release PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
set_target_properties(znpatch_release PROPERTIES OUTPUT_NAME znpatch
                                                 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/release)

set(package_args
  -DVERSION=${PROJECT_VERSION}
  -DSOURCE=${CMAKE_SOURCE_DIR}
  -DLINUX_PROGRAM=$<TARGET_FILE:znpatch_release>
  -DSTRIP=${CMAKE_STRIP})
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
  COMMAND ${CMAKE_COMMAND} ${package_args} -DOUT=${CMAKE_BINARY_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/package_archive.cmake
  COMMENT "Packing the release archive"
  VERBATIM)
add_dependencies(package ${package_depends})
