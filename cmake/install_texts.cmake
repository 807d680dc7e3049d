# Installs the texts of the release (run by `cmake --install`, see
# cmake/install.cmake): the man page and the two Linux readmes with the
# version and SOURCE_DATE_EPOCH's day filled in, the changelog and the
# licence, as they are. Expects SOURCE (the tree), STAGE (a folder of the
# build's own, in which each install fills one of its own), VERSION and the
# folders MANDIR and DOCDIR (relative to the prefix, or absolute).
cmake_policy(VERSION 3.25)  # cmake_install.cmake sets none
include(${SOURCE}/cmake/source_date.cmake)

string(RANDOM LENGTH 12 run)
set(STAGE ${STAGE}/${run})
file(MAKE_DIRECTORY ${STAGE})
foreach(text packaging/znpatch.1:znpatch.1 packaging/linux-en.txt:README
             packaging/linux-de.txt:LIESMICH)
  string(REPLACE ":" ";" pair "${text}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${SOURCE}/${from} content)
  string(REPLACE "@VERSION@" "${VERSION}" content "${content}")
  string(REPLACE "@DATE@" "${date}" content "${content}")
  string(REPLACE "\r\n" "\n" content "${content}")
  file(WRITE ${STAGE}/${to} "${content}")
endforeach()

foreach(folder MANDIR DOCDIR)
  if(NOT IS_ABSOLUTE "${${folder}}")
    set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
  endif()
endforeach()
set(text_mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL ${STAGE}/znpatch.1 DESTINATION "${MANDIR}/man1" ${text_mode})
file(INSTALL ${STAGE}/README ${STAGE}/LIESMICH ${SOURCE}/CHANGELOG.md ${SOURCE}/LICENSE
     DESTINATION "${DOCDIR}" ${text_mode})
file(REMOVE_RECURSE ${STAGE})
