# A wine prefix of the build's own, never the user's ~/.wine: the tests
# under wine must not depend on, nor change, what the user keeps there.
#
# Wine fills a new prefix on its first start, which takes tens of seconds
# and must not happen in the middle of the tests (several of them at once,
# or a test's own time bound running). So the prefix is made here, once,
# when the build is configured, and every later configure finds it made.

# Makes PREFIX with `wineboot --init` unless it is already made, and waits
# for wine's server to have written it out.
function(velmorat_wine_prefix prefix wine)
  if(EXISTS ${prefix}/system.reg)
    return()
  endif()
  message(STATUS "Making the wine prefix ${prefix}")
  get_filename_component(wine_directory ${wine} DIRECTORY)
  find_program(VELMORAT_WINESERVER NAMES wineserver64 wineserver PATHS ${wine_directory} /usr/lib/wine
               NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} WINEDEBUG=-all ${wine} wineboot --init
    COMMAND_ECHO NONE
    RESULT_VARIABLE booted
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 600)
  if(booted EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${prefix} ${VELMORAT_WINESERVER} -w
                    TIMEOUT 120)
  endif()
  if(NOT booted EQUAL 0 OR NOT EXISTS ${prefix}/system.reg)
    file(REMOVE_RECURSE ${prefix})
    message(FATAL_ERROR "wineboot --init could not make the wine prefix ${prefix} (${booted}):\n${output}")
  endif()
endfunction()
