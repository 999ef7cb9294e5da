# cmake -DSRC=SOURCE_DIR -DWORK=EMPTY_FOLDER -P check_source_date.cmake
# The date the manual pages and the metadata carry is the source's, never the
# build's: SOURCE_DATE_EPOCH first, else the last commit, else the fixed date.
include(${SRC}/cmake/ZpSourceDate.cmake)

function(expect what got want)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${what}: got '${got}', want '${want}'")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/plain ${WORK}/repo)

# A checkout whose last commit is of 2001-02-03, also at 23:30 in a zone east of UTC.
find_package(Git REQUIRED)
execute_process(COMMAND ${GIT_EXECUTABLE} -C ${WORK}/repo init -q COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "GIT_COMMITTER_DATE=2001-02-04T01:30:00+02:00"
                        ${GIT_EXECUTABLE} -C ${WORK}/repo -c user.name=t -c user.email=t@example.invalid
                        commit -q --allow-empty -m first
                COMMAND_ERROR_IS_FATAL ANY)

unset(ENV{SOURCE_DATE_EPOCH})
zp_source_date(d ${WORK}/repo)
expect("last commit" "${d}" "2001-02-03")
expect("SOURCE_DATE_EPOCH left unset" "$ENV{SOURCE_DATE_EPOCH}" "")
zp_source_date(d ${WORK}/plain)
expect("no checkout" "${d}" "2026-12-18")

set(ENV{SOURCE_DATE_EPOCH} 86400)
zp_source_date(d ${WORK}/repo)
expect("SOURCE_DATE_EPOCH wins over the commit" "${d}" "1970-01-02")
expect("SOURCE_DATE_EPOCH kept" "$ENV{SOURCE_DATE_EPOCH}" "86400")

set(ENV{SOURCE_DATE_EPOCH} "yesterday")
zp_source_date(d ${WORK}/plain)
expect("a SOURCE_DATE_EPOCH that is no number is ignored" "${d}" "2026-12-18")

file(REMOVE_RECURSE ${WORK})
