# Packs the release archives (cmake -P; cmake/package.cmake passes the
# programs there are): stages each system's files beside OUT, writes the
# archives and their SHA256SUMS into OUT.
#
# The same sources and programs give the same bytes. Every time inside is
# SOURCE_DATE_EPOCH: taken from the environment when set there and not
# empty, else the time of the source tree's last commit, else (not a git
# checkout) 1980-01-01, the first time a zip can hold. Entries go in in byte order,
# with modes 0755 (programs, folders) and 0644 (texts), owner 0/0 and no
# owner names; zip writes no extra fields (-X: no Unix times or owners) and
# its DOS times as UTC, gzip no name and no time (-n).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)

set(stage_root ${OUT}.stage)
file(REMOVE_RECURSE ${stage_root})
file(MAKE_DIRECTORY ${OUT})
file(GLOB old ${OUT}/znpatch-*.zip ${OUT}/znpatch-*.tar.gz ${OUT}/znpatch_*.deb ${OUT}/SHA256SUMS)
if(old)
  file(REMOVE ${old})
endif()

# Runs a command; stops the packing with `what` when it fails.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed})")
  endif()
endfunction()

# Gives a staged file or folder its mode and the time SOURCE_DATE_EPOCH.
function(settle path mode)
  if(mode STREQUAL "0755")
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  run("Setting the time of ${path}" touch -h -d @${epoch} ${path})
endfunction()

# Copies a program into the folder `dir` as `target`, stripped when a strip
# tool is given. binutils writes the time into the header of a Windows
# program it strips unless SOURCE_DATE_EPOCH says 0, which is what the link
# wrote (no time).
function(add_program dir source target strip)
  file(COPY_FILE ${source} ${dir}/${target})
  if(strip)
    run("${strip} on ${target}" ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
        ${strip} ${dir}/${target})
  endif()
  settle(${dir}/${target} 0755)
endfunction()

# A text of the tree (UTF-8, any line ends; `source` is its path there) with
# the version filled in, as `form` says: "unix" (UTF-8, LF), "windows"
# (UTF-8 with a byte-order mark, CR LF), "crlf" (UTF-8, CR LF) or "dos"
# (code page 437, CR LF; a character that code page lacks stops the packing).
function(add_text dir source target form)
  file(READ ${SOURCE}/${source} text)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
  string(REPLACE "@DATE@" "${date}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  if(form STREQUAL "unix")
    file(WRITE ${dir}/${target} "${text}")
  else()
    string(REPLACE "\n" "\r\n" text "${text}")
    if(form STREQUAL "crlf")
      file(WRITE ${dir}/${target} "${text}")
    elseif(form STREQUAL "windows")
      string(ASCII 239 187 191 bom)
      file(WRITE ${dir}/${target} "${bom}${text}")
    else()
      file(WRITE ${stage_root}/${target}.utf8 "${text}")
      run("Converting ${source} to code page 437" iconv -f UTF-8 -t IBM437
          INPUT_FILE ${stage_root}/${target}.utf8 OUTPUT_FILE ${dir}/${target})
      file(REMOVE ${stage_root}/${target}.utf8)
    endif()
  endif()
  settle(${dir}/${target} 0644)
endfunction()

# Zips the files of `dir` (no folder) into OUT/`name`.zip.
function(write_zip dir name)
  if(NOT ZIP)
    message(FATAL_ERROR "No zip (Info-ZIP) for ${name}.zip: install it (tools/packages.txt)")
  endif()
  file(GLOB entries RELATIVE ${dir} ${dir}/*)
  list(SORT entries)
  run("Writing ${name}.zip" ${ZIP} -X -D -9 -q ${OUT}/${name}.zip ${entries}
      WORKING_DIRECTORY ${dir})
  set(archives ${archives} ${name}.zip PARENT_SCOPE)
endfunction()

set(archives)

if(WINDOWS_DIR AND EXISTS ${WINDOWS_DIR}/znpatch.exe)
  set(name znpatch-${VERSION}-windows-x86_64)
  set(dir ${stage_root}/${name})
  file(MAKE_DIRECTORY ${dir})
  add_program(${dir} ${WINDOWS_DIR}/znpatch.exe znpatch.exe "${WINDOWS_STRIP}")
  add_text(${dir} packaging/windows-de.txt LIESMICH.TXT windows)
  add_text(${dir} packaging/windows-en.txt README.TXT windows)
  add_text(${dir} LICENSE LICENSE.TXT crlf)
  write_zip(${dir} ${name})
else()
  message(WARNING "No Windows archive: this build has no MinGW-w64 compiler")
endif()

if(DOS_PROGRAM AND EXISTS ${DOS_PROGRAM})
  set(name znpatch-${VERSION}-dos)
  set(dir ${stage_root}/${name})
  file(MAKE_DIRECTORY ${dir})
  add_program(${dir} ${DOS_PROGRAM} ZNPATCH.COM "")
  add_text(${dir} packaging/dos-de.txt LIESMICH.TXT dos)
  add_text(${dir} packaging/dos-en.txt README.TXT dos)
  add_text(${dir} LICENSE LICENSE.TXT dos)
  write_zip(${dir} ${name})
else()
  message(WARNING "No DOS archive: this build has no compiler for 16-bit DOS")
endif()

set(name znpatch-${VERSION}-linux-x86_64)
set(dir ${stage_root}/${name})
file(MAKE_DIRECTORY ${dir})
add_program(${dir} ${LINUX_PROGRAM} znpatch "${STRIP}")
add_text(${dir} packaging/znpatch.1 znpatch.1 unix)
add_text(${dir} packaging/linux-de.txt LIESMICH unix)
add_text(${dir} packaging/linux-en.txt README unix)
add_text(${dir} LICENSE LICENSE unix)
settle(${dir} 0755)
if(NOT TAR)
  message(FATAL_ERROR "No tar for ${name}.tar.gz")
endif()
execute_process(
  COMMAND ${TAR} --create --format=ustar --sort=name --owner=0 --group=0 --numeric-owner
          --mtime=@${epoch} --file=- ${name}
  COMMAND gzip -9 -n
  WORKING_DIRECTORY ${stage_root}
  OUTPUT_FILE ${OUT}/${name}.tar.gz
  RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0$")
  message(FATAL_ERROR "Writing ${name}.tar.gz failed (${results})")
endif()
list(APPEND archives ${name}.tar.gz)

include(${CMAKE_CURRENT_LIST_DIR}/package_deb.cmake)

# The checksums, as sha256sum writes and checks them.
set(sums "")
list(SORT archives)
foreach(archive IN LISTS archives)
  file(SHA256 ${OUT}/${archive} hash)
  string(APPEND sums "${hash}  ${archive}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
foreach(file IN LISTS archives ITEMS SHA256SUMS)
  settle(${OUT}/${file} 0644)
endforeach()
file(REMOVE_RECURSE ${stage_root})
list(JOIN archives " " written)
message(STATUS "Wrote ${OUT}: ${written} SHA256SUMS")
