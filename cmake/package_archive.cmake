# Packs the release archive (cmake -P; cmake/package.cmake passes the
# programs there are): stages the files in OUT/package/znpatch-VERSION,
# writes their checksums, and zips the folder into OUT/znpatch-VERSION.zip.
cmake_minimum_required(VERSION 3.25)

set(name znpatch-${VERSION})
set(stage ${OUT}/package/${name})
file(REMOVE_RECURSE ${OUT}/package)
file(MAKE_DIRECTORY ${stage})
set(files)

# Copies a program into the archive under `target`, stripped when a strip
# tool is given.
function(add_program source target strip)
  file(COPY_FILE ${source} ${stage}/${target})
  if(strip)
    execute_process(COMMAND ${strip} ${stage}/${target} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${strip} failed on ${target}")
    endif()
  endif()
  file(CHMOD ${stage}/${target} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(files ${files} ${target} PARENT_SCOPE)
endfunction()

# A text with the version filled in and CR LF line ends (it is read on DOS
# and Windows too).
function(add_text source target)
  file(READ ${source} text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${stage}/${target} "${text}")
  set(files ${files} ${target} PARENT_SCOPE)
endfunction()

add_program(${LINUX_PROGRAM} znpatch "${STRIP}")
if(DOS_PROGRAM AND EXISTS ${DOS_PROGRAM})
  add_program(${DOS_PROGRAM} ZNPATCH.COM "")
else()
  message(WARNING "No ZNPATCH.COM: this build has no compiler for 16-bit DOS")
endif()
if(WINDOWS_DIR AND EXISTS ${WINDOWS_DIR}/znpatch.exe)
  add_program(${WINDOWS_DIR}/znpatch.exe znpatch.exe "${WINDOWS_STRIP}")
else()
  message(WARNING "No znpatch.exe: this build has no MinGW-w64 compiler")
endif()
add_text(${SOURCE}/README.md README.MD)
add_text(${SOURCE}/packaging/usage-de.txt LIESMICH.TXT)
add_text(${SOURCE}/packaging/usage-en.txt USAGE.TXT)

# The checksums, as sha256sum writes and checks them.
set(sums "")
foreach(f IN LISTS files)
  file(SHA256 ${stage}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${stage}/SHA256.TXT "${sums}")

file(REMOVE ${OUT}/${name}.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${OUT}/package RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not write ${OUT}/${name}.zip")
endif()
message(STATUS "Wrote ${OUT}/${name}.zip")
