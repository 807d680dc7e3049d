# The Debian package, znpatch_VERSION_amd64.deb, beside the archives
# (included by cmake/package_archive.cmake, which has set `epoch`, `run`
# and `settle`): `cmake --install` of the build BUILD_DIR with the prefix
# /usr into a folder of its own, then as Debian keeps a package's files:
# the man page compressed, /usr/share/doc/znpatch/copyright in Debian's
# machine-readable form (with the licence, which then is not a file of its
# own) and changelog.gz (CHANGELOG.md in Debian's form), the lintian
# overrides with their reasons, and DEBIAN/control (its Depends read by
# dpkg-shlibdeps) and md5sums. dpkg-deb packs it with owner root and every
# time at SOURCE_DATE_EPOCH, so that two builds give the same bytes. Without
# dpkg-deb or dpkg-shlibdeps (not a Debian system) the package is left out.
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT BUILD_DIR OR NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
  message(WARNING "No Debian package: this system has no dpkg-deb and dpkg-shlibdeps (dpkg-dev)")
  return()
endif()

set(deb_name znpatch_${VERSION}_amd64.deb)
# dpkg-shlibdeps reads the package's name from debian/control and expects
# the program where the package's files are staged: debian/znpatch.
set(deb_top ${stage_root}/deb)
set(deb_root ${deb_top}/debian/znpatch)
set(doc ${deb_root}/usr/share/doc/znpatch)
file(REMOVE_RECURSE ${deb_top})
file(MAKE_DIRECTORY ${deb_top}/debian)
file(WRITE ${deb_top}/debian/control "Source: znpatch\n\nPackage: znpatch\nArchitecture: amd64\n")
run("cmake --install into the package's folder"
    ${CMAKE_COMMAND} -E env DESTDIR=${deb_root}
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)

# The documents as Debian has them: copyright holds the licence.
file(REMOVE ${doc}/LICENSE ${doc}/CHANGELOG.md)
file(READ ${SOURCE}/packaging/debian/copyright.in copyright)
file(STRINGS ${SOURCE}/LICENSE licence)
foreach(line IN LISTS licence)
  if(line STREQUAL "")
    string(APPEND copyright " .\n")
  else()
    string(APPEND copyright " ${line}\n")
  endif()
endforeach()
file(WRITE ${doc}/copyright "${copyright}")

# CHANGELOG.md in Debian's form, newest first: one entry a version, each
# line of its items under a star, the day of its heading.
file(STRINGS ${SOURCE}/CHANGELOG.md changes)
set(changelog "")
set(entry_day "")
macro(end_entry)
  if(entry_day)
    execute_process(COMMAND date -u -R -d "${entry_day} 00:00:00"
                    OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "CHANGELOG.md: no day in ${entry_day}")
    endif()
    string(APPEND changelog "\n -- the znpatch developers <znpatch@invalid>  ${when}\n")
  endif()
endmacro()
foreach(line IN LISTS changes)
  if(line MATCHES "^## \\[([^]]+)\\] - ([0-9]+-[0-9]+-[0-9]+)$")
    end_entry()
    if(NOT changelog STREQUAL "")
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "znpatch (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    set(entry_day ${CMAKE_MATCH_2})
  elseif(entry_day AND line MATCHES "^- (.*)")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(entry_day AND line MATCHES "^  (.*)")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
end_entry()
file(WRITE ${doc}/changelog "${changelog}")

set(overrides ${deb_root}/usr/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${SOURCE}/packaging/debian/lintian-overrides ${overrides}/znpatch)

# Compressed as Debian wants them, with no name and no time inside.
foreach(file ${deb_root}/usr/share/man/man1/znpatch.1 ${doc}/changelog)
  run("Compressing ${file}" gzip -9 -n -f ${file})
endforeach()

# DEBIAN/control: what the program needs, read from its libraries.
execute_process(COMMAND ${DPKG_SHLIBDEPS} -O -edebian/znpatch/usr/bin/znpatch
                WORKING_DIRECTORY ${deb_top}
                OUTPUT_VARIABLE shlibs ERROR_VARIABLE shlibs_errors RESULT_VARIABLE failed)
if(failed OR NOT shlibs MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${shlibs_errors}")
endif()
set(depends ${CMAKE_MATCH_1})

# Every file and folder of the package with its mode and time; its size
# as dpkg-gencontrol counts it (each file in KiB, rounded up; a folder 1);
# md5sums of the files.
file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE ${deb_root} ${deb_root}/*)
list(SORT files)
set(size 0)
set(md5sums "")
foreach(file IN LISTS files)
  if(IS_DIRECTORY ${deb_root}/${file})
    settle(${deb_root}/${file} 0755)
    math(EXPR size "${size} + 1")
  else()
    if(file STREQUAL "usr/bin/znpatch")
      settle(${deb_root}/${file} 0755)
    else()
      settle(${deb_root}/${file} 0644)
    endif()
    file(SIZE ${deb_root}/${file} bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    file(MD5 ${deb_root}/${file} md5)
    string(APPEND md5sums "${md5}  ${file}\n")
  endif()
endforeach()
settle(${deb_root} 0755)

file(MAKE_DIRECTORY ${deb_root}/DEBIAN)
file(READ ${SOURCE}/packaging/debian/control.in control)
string(REPLACE "@VERSION@" "${VERSION}" control "${control}")
string(REPLACE "@INSTALLED_SIZE@" "${size}" control "${control}")
string(REPLACE "@DEPENDS@" "${depends}" control "${control}")
file(WRITE ${deb_root}/DEBIAN/control "${control}")
file(WRITE ${deb_root}/DEBIAN/md5sums "${md5sums}")
settle(${deb_root}/DEBIAN 0755)
settle(${deb_root}/DEBIAN/control 0644)
settle(${deb_root}/DEBIAN/md5sums 0644)

run("dpkg-deb of ${deb_name}" ${DPKG_DEB} --root-owner-group -Zxz --build ${deb_root}
    ${OUT}/${deb_name})
list(APPEND archives ${deb_name})
