# The time of the release's files (cmake -P scripts include this, with
# SOURCE the top of the tree): SOURCE_DATE_EPOCH from the environment when
# set there and not empty, else the time of the tree's last commit, else
# (not a git checkout) 1980-01-01, the first time a zip can hold. Sets
# `epoch`, puts it into the environment for the tools run afterwards, sets
# `date` (its day, as the man page shows it) and the time zone UTC.
# Set but empty, it counts as unset.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch 315532800)
  find_program(GIT git)
  if(GIT AND EXISTS ${SOURCE}/.git)
    execute_process(COMMAND ${GIT} -C ${SOURCE} log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND commit_time MATCHES "^[0-9]+$")
      set(epoch ${commit_time})
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is no count of seconds: ${epoch}")
endif()
# The times written as UTC, whatever zone the build runs in.
set(ENV{TZ} UTC)
string(TIMESTAMP date "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH's day

