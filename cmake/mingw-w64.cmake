# Toolchain of the Windows programs: Debian's MinGW-w64 (g++-mingw-w64-x86-64)
# for 64-bit Windows.
#
# The win32 threads variant of the compiler: its run-time library has no
# POSIX thread layer (winpthread), and the programs start no C++ thread (the
# console's control handler runs on a thread that Windows makes), so with
# -static the programs import nothing but Windows' own DLLs and carry no
# thread emulation. The posix variant is taken only where the win32 one is
# missing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT ZNPATCH_MINGW_CXX)
  find_program(ZNPATCH_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++
                                       x86_64-w64-mingw32-g++-posix REQUIRED)
endif()
set(CMAKE_CXX_COMPILER ${ZNPATCH_MINGW_CXX})

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL of the compiler's (libstdc++, libgcc, winpthread) beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
