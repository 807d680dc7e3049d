# What the cross build of cmake/windows.cmake makes for Windows beside the
# core, the PC model and the shared hosted layer of the top CMakeLists: the Windows machine's units,
# and the programs that prove them. Included by the top CMakeLists when it is configured for Windows.
add_compile_definitions(WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# No link time in the programs' headers: the same sources give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# The oldest Windows the programs are for: Vista (6.0), the first with all
# the functions they import (SetFileInformationByHandle is its). The
# system's headers then declare nothing that a later Windows brought, and
# the programs' headers name it as the system and subsystem version they
# need.
set(ZNPATCH_WINDOWS_OLDEST 6 0)
list(GET ZNPATCH_WINDOWS_OLDEST 0 major)
list(GET ZNPATCH_WINDOWS_OLDEST 1 minor)
math(EXPR winnt "${major} * 256 + ${minor}" OUTPUT_FORMAT HEXADECIMAL)
add_compile_definitions(_WIN32_WINNT=${winnt} WINVER=${winnt})
add_link_options(-Wl,--major-subsystem-version,${major},--minor-subsystem-version,${minor}
                 -Wl,--major-os-version,${major},--minor-os-version,${minor})

add_library(znpatch_windows STATIC
  src/platform/windows/console_cells.cpp
  src/platform/windows/console_keys.cpp
  src/platform/windows/console_screen.cpp
  src/platform/windows/console_session.cpp
  src/platform/windows/win_errors.cpp
  src/platform/windows/win_files.cpp
  src/platform/windows/win_process.cpp
  src/platform/windows/windows_files.cpp
  src/platform/windows/windows_machine.cpp)
target_link_libraries(znpatch_windows PUBLIC znpatch_hosted)

# The program's resources (src/platform/windows/znpatch.rc.in): its version
# and its manifest, which names the Windows versions it is made for.
find_program(ZNPATCH_WINDRES NAMES x86_64-w64-mingw32-windres REQUIRED)
set(ZNPATCH_DESCRIPTION "Z&N 1.07: German to English, and back from the CD")
string(REGEX MATCHALL "[0-9]+" version_numbers "${PROJECT_VERSION}.0.0.0")
list(SUBLIST version_numbers 0 4 version_numbers)
list(JOIN version_numbers "," ZNPATCH_FILE_VERSION_COMMAS)
list(JOIN version_numbers "." ZNPATCH_FILE_VERSION_DOTS)
set(ZNPATCH_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/znpatch.manifest)
string(REPLACE "&" "&amp;" ZNPATCH_DESCRIPTION_XML "${ZNPATCH_DESCRIPTION}")
configure_file(src/platform/windows/znpatch.manifest.in ${ZNPATCH_MANIFEST} @ONLY)
configure_file(src/platform/windows/znpatch.rc.in ${CMAKE_CURRENT_BINARY_DIR}/znpatch.rc @ONLY)
set(resources ${CMAKE_CURRENT_BINARY_DIR}/znpatch_resources.o)
add_custom_command(OUTPUT ${resources}
  COMMAND ${ZNPATCH_WINDRES} --preprocessor=${CMAKE_CXX_COMPILER} --preprocessor-arg=-E
          --preprocessor-arg=-xc --preprocessor-arg=-DRC_INVOKED
          -O coff -i ${CMAKE_CURRENT_BINARY_DIR}/znpatch.rc -o ${resources}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/znpatch.rc ${ZNPATCH_MANIFEST}
  COMMENT "Windows: znpatch.exe's resources"
  VERBATIM)

# The program: znpatch.exe.
add_executable(znpatch src/platform/windows/main.cpp ${resources})
target_link_libraries(znpatch PRIVATE znpatch_windows)
target_link_options(znpatch PRIVATE -municode)  # wmain: arguments in UTF-16
target_compile_definitions(znpatch PRIVATE ZNPATCH_VERSION="${PROJECT_VERSION}")

# Not the product: a console program that draws cells, shows the keys it
# reads and gives the console back, to prove the units under wine.
add_executable(console_smoke tools/windows/console_smoke.cpp)
target_link_libraries(console_smoke PRIVATE znpatch_windows)
target_link_options(console_smoke PRIVATE -municode)  # wmain: arguments in UTF-16

# The Windows units against the real system calls (run under wine).
add_executable(windows_units_test tests/windows/units_test.cpp)
target_link_libraries(windows_units_test PRIVATE znpatch_windows)
