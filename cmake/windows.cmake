# The Windows programs, built as part of the default build whenever the
# MinGW-w64 compiler is found (like ZNPATCH.COM): this same source tree is
# configured once more, in build/<preset>/windows, with the toolchain of
# cmake/mingw-w64.cmake, where the top CMakeLists builds only what Windows
# runs (cmake/windows_programs.cmake).
#
# The pure parts of the Windows machine (its key table, its error table, the
# screen's cell runs) also build here, for the host, so that their tests run
# on any machine.
add_library(znpatch_windows_tables STATIC
  src/platform/windows/console_cells.cpp
  src/platform/windows/console_keys.cpp
  src/platform/windows/win_errors.cpp)
target_link_libraries(znpatch_windows_tables PUBLIC znpatch_hosted)

option(ZNPATCH_WINDOWS "Build the Windows programs when the MinGW-w64 compiler is found" ON)
if(ZNPATCH_WINDOWS)
  find_program(ZNPATCH_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
                                       x86_64-w64-mingw32-g++-posix)
  find_program(ZNPATCH_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
  find_program(ZNPATCH_MINGW_STRIP x86_64-w64-mingw32-strip)
endif()

if(ZNPATCH_WINDOWS AND ZNPATCH_MINGW_CXX)
  include(ExternalProject)
  set(ZNPATCH_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
  set(ZNPATCH_WINDOWS_PROGRAMS znpatch console_smoke windows_units_test)
  set(windows_exes)
  foreach(program IN LISTS ZNPATCH_WINDOWS_PROGRAMS)
    list(APPEND windows_exes ${ZNPATCH_WINDOWS_DIR}/${program}.exe)
  endforeach()
  # The cross build is small; it runs beside the host build's own jobs.
  ExternalProject_Add(windows_programs
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${ZNPATCH_WINDOWS_DIR}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    # (No path of the tree or the build folder in the programs: the top
    # CMakeLists maps them for a Windows build.)
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
      -DZNPATCH_MINGW_CXX=${ZNPATCH_MINGW_CXX}
      -DCMAKE_BUILD_TYPE=Release
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 4
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${windows_exes}
    INSTALL_COMMAND "")
else()
  message(STATUS "MinGW-w64 (g++-mingw-w64-x86-64) not found: no Windows programs")
endif()
