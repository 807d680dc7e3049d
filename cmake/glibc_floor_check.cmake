# Checks a program linked against the glibc floor (cmake -P, after its
# link; see cmake/glibc_floor.cmake): its version references (readelf -V)
# may name no glibc version beyond FLOOR, no GLIBC_ABI_* mark (each came
# with a glibc that a system at the floor may lack: GLIBC_ABI_DT_RELR, say,
# with 2.36) and no GLIBC_PRIVATE, and the libraries it needs (readelf -d)
# are those of LIBRARIES (a comma list). Otherwise the program is removed
# and the check fails, naming each symbol and its version, each mark and
# each library.
#   cmake -DPROGRAM=... -DREADELF=... -DFLOOR=2.28 -DLIBRARIES=a,b -P glibc_floor_check.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${LIBRARIES}")

function(read what out)
  execute_process(COMMAND ${READELF} ${ARGN} ${PROGRAM} OUTPUT_VARIABLE text
                  RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "readelf ${ARGN} ${PROGRAM} failed: ${errors}")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(problems "")

read(needed libraries -d -W)
foreach(line IN LISTS libraries)
  if(line MATCHES "\\(NEEDED\\)[^[]*\\[([^]]+)\\]")
    if(NOT CMAKE_MATCH_1 IN_LIST allowed)
      list(APPEND problems "it needs ${CMAKE_MATCH_1}, which is not one of the libraries a release program may need (${LIBRARIES})")
    endif()
  endif()
endforeach()

# The symbols that each version reference is taken for.
read(symbols symbols --dyn-syms -W)
read(references references -V -W)
set(in_needs FALSE)
foreach(line IN LISTS references)
  if(line MATCHES "^Version needs section")
    set(in_needs TRUE)
  elseif(line MATCHES "^Version (definition|symbols) section")
    set(in_needs FALSE)
  elseif(in_needs AND line MATCHES "File: ([^ ]+)")
    set(file ${CMAKE_MATCH_1})
  elseif(in_needs AND line MATCHES "Name: ([^ ]+)")
    set(version ${CMAKE_MATCH_1})
    set(users "")
    foreach(symbol IN LISTS symbols)
      if(symbol MATCHES " ([^ @]+)@${version} ")
        list(APPEND users "${CMAKE_MATCH_1}@${version}")
      endif()
    endforeach()
    list(JOIN users ", " users)
    if(NOT users)
      set(users "no symbol: the way the program was linked")
    endif()
    if(version MATCHES "^GLIBC_([0-9]+\\.[0-9.]+)$")
      if(CMAKE_MATCH_1 VERSION_GREATER FLOOR)
        list(APPEND problems "it needs ${version} of ${file} (${users}), which glibc ${FLOOR} lacks")
      endif()
    elseif(version MATCHES "^GLIBC_")
      list(APPEND problems "it needs ${version} of ${file} (${users}), a mark of the C library that glibc ${FLOOR} may lack")
    endif()
  endif()
endforeach()

if(problems)
  file(REMOVE ${PROGRAM})
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "${PROGRAM} would not start on glibc ${FLOOR} (the release's floor):\n  ${problems}\n"
                      "Call what glibc ${FLOOR} has, or answer the call in src/platform/posix/glibc_floor.cpp.")
endif()
