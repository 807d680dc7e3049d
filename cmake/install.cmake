# `cmake --install BUILD [--prefix PREFIX]` (DESTDIR honoured) puts the
# release into GNU's folders under the prefix (/usr/local unless told):
#   bin/znpatch                  the release program, stripped (also of the
#                                compilers' .comment)
#   share/man/man1/znpatch.1     the man page
#   share/doc/znpatch/           README and LIESMICH (the Linux readmes),
#                                CHANGELOG.md and LICENSE
# The Debian package is this install into a folder of its own
# (cmake/package_deb.cmake). Included by cmake/package.cmake, which makes
# the release program.
include(GNUInstallDirs)

install(TARGETS znpatch_release RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(CMAKE_STRIP)
  install(CODE "
    set(program \"${CMAKE_INSTALL_BINDIR}/znpatch\")
    if(NOT IS_ABSOLUTE \"\${program}\")
      set(program \"\${CMAKE_INSTALL_PREFIX}/\${program}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment \"\$ENV{DESTDIR}\${program}\"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"Stripping \$ENV{DESTDIR}\${program} failed\")
    endif()")
endif()
install(CODE "
  set(SOURCE \"${CMAKE_SOURCE_DIR}\")
  set(STAGE \"${CMAKE_BINARY_DIR}/install-texts\")
  set(VERSION \"${PROJECT_VERSION}\")
  set(MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_texts.cmake\")")
