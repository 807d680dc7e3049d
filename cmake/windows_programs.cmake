# What the cross build of cmake/windows.cmake makes for Windows beside the
# core, the PC model and the shared hosted layer of the top CMakeLists: the Windows machine's units,
# and the programs that prove them. Included by the top CMakeLists when it is configured for Windows.
add_compile_definitions(WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# No link time in the programs' headers: the same sources give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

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

# The program: znpatch.exe.
add_executable(znpatch src/platform/windows/main.cpp)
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
