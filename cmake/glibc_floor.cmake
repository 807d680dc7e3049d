# The oldest glibc the Linux programs start with: 2.28. The functions that
# a build on a newer glibc would take in a later version are sent by the
# linker to src/platform/posix/glibc_floor.cpp, which answers them through
# their 2.28 forms. Only for glibc on x86-64; elsewhere the programs take
# what the build machine's library gives.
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

set(ZNPATCH_GLIBC_FLOOR_WRAPPED __libc_start_main stat lstat fstat fstatat stat64 lstat64 fstat64
    fstatat64 pthread_once
    __pthread_key_create __libc_single_threaded _dl_find_object arc4random)

if(ZNPATCH_GLIBC_FLOOR)
  add_library(znpatch_glibc_floor OBJECT src/platform/posix/glibc_floor.cpp)
endif()

# Links `target` (an executable) against glibc 2.28's functions, where the
# build has the floor.
function(znpatch_glibc_floor target)
  if(NOT ZNPATCH_GLIBC_FLOOR)
    return()
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:znpatch_glibc_floor>)
  foreach(symbol IN LISTS ZNPATCH_GLIBC_FLOOR_WRAPPED)
    target_link_options(${target} PRIVATE "LINKER:--wrap=${symbol}")
  endforeach()
endfunction()
