# The oldest glibc the Linux programs start with: 2.28. The functions that
# a build on a newer glibc would take in a later version are sent by the
# linker to src/platform/posix/glibc_floor.cpp, which answers them through
# their 2.28 forms. Only for glibc on x86-64; elsewhere the programs take
# what the build machine's library gives.
#
# The link of such a program fails when it needs more all the same (a call
# of a newer function, a newer way of linking): cmake/glibc_floor_check.cmake
# reads its version references (readelf -V) and allows no glibc version
# beyond the floor, no GLIBC_ABI_* mark the floor lacks and no library
# outside the list below, naming what needs them.
#
# Not in a build with the sanitizers (the sanitize and fuzz presets): their
# run-time takes these functions over itself, and such a build is never
# shipped.
include(CheckCXXSourceCompiles)
set(ZNPATCH_GLIBC_FLOOR OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$"
   AND NOT ZNPATCH_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  check_cxx_source_compiles("#include <cstdio>
    #ifndef __GLIBC__
    #error no glibc
    #endif
    int main() { return 0; }" ZNPATCH_HAVE_GLIBC)
  set(ZNPATCH_GLIBC_FLOOR ${ZNPATCH_HAVE_GLIBC})
endif()

# The floor, and the libraries a program of the release may need (the Linux
# readmes name them).
set(ZNPATCH_GLIBC_FLOOR_VERSION 2.28)
set(ZNPATCH_GLIBC_FLOOR_LIBRARIES libc.so.6 libncursesw.so.6 libtinfo.so.6 ld-linux-x86-64.so.2)

set(ZNPATCH_GLIBC_FLOOR_WRAPPED __libc_start_main stat lstat fstat fstatat stat64 lstat64 fstat64
    fstatat64 pthread_once
    __pthread_key_create __libc_single_threaded _dl_find_object arc4random)

if(ZNPATCH_GLIBC_FLOOR)
  add_library(znpatch_glibc_floor OBJECT
              ${CMAKE_CURRENT_LIST_DIR}/../src/platform/posix/glibc_floor.cpp)
  if(CMAKE_READELF)
    set(ZNPATCH_READELF ${CMAKE_READELF})
  else()
    find_program(ZNPATCH_READELF readelf)
  endif()
  if(NOT ZNPATCH_READELF)
    message(FATAL_ERROR "The glibc floor needs readelf (binutils) to check the programs' links")
  endif()
endif()

# Links `target` (an executable) against glibc 2.28's functions, where the
# build has the floor, and fails its link when it needs more (removing the
# program, so that the next build links it again). UNCHECKED leaves out the
# check, and FLOOR names another object library of glibc_floor.cpp (for the
# floor's own test, which calls the newer functions too).
function(znpatch_glibc_floor target)
  if(NOT ZNPATCH_GLIBC_FLOOR)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 floor "UNCHECKED" "FLOOR" "")
  if(NOT floor_FLOOR)
    set(floor_FLOOR znpatch_glibc_floor)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${floor_FLOOR}>)
  foreach(symbol IN LISTS ZNPATCH_GLIBC_FLOOR_WRAPPED)
    target_link_options(${target} PRIVATE "LINKER:--wrap=${symbol}")
  endforeach()
  if(NOT floor_UNCHECKED)
    list(JOIN ZNPATCH_GLIBC_FLOOR_LIBRARIES "," libraries)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DREADELF=${ZNPATCH_READELF}
              -DFLOOR=${ZNPATCH_GLIBC_FLOOR_VERSION} -DLIBRARIES=${libraries}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/glibc_floor_check.cmake
      VERBATIM)
  endif()
endfunction()
