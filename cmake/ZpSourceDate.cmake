# zp_source_date(OUT SOURCE_DIR): the date of the source as YYYY-MM-DD (UTC), never
# the day of the build: SOURCE_DATE_EPOCH when it is set (reproducible builds),
# else the time of the last commit when SOURCE_DIR is a git checkout, else a
# fixed date.
function(zp_source_date out source_dir)
  set(_epoch "")
  if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(_epoch "$ENV{SOURCE_DATE_EPOCH}")
  elseif(EXISTS ${source_dir}/.git)
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE _epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(NOT _epoch MATCHES "^[0-9]+$")
    set(_epoch 1797552000)  # 2026-12-18, the first release
  endif()
  # string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set: lend it our time.
  set(_saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${_epoch})
  string(TIMESTAMP _date "%Y-%m-%d" UTC)
  if(_saved STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} "${_saved}")
  endif()
  set(${out} ${_date} PARENT_SCOPE)
endfunction()
