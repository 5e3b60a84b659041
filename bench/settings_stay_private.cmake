# Runs a benchmark program with the home and XDG folders pointed at an empty
# folder, then fails when the program left anything in it.
file(REMOVE_RECURSE ${HOME_DIR})
file(MAKE_DIRECTORY ${HOME_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${HOME_DIR} XDG_CONFIG_HOME=${HOME_DIR}/.config
          XDG_DATA_HOME=${HOME_DIR}/.local/share XDG_CACHE_HOME=${HOME_DIR}/.cache
          QT_QPA_PLATFORM=offscreen ${BENCH} --benchmark_filter=${FILTER} --benchmark_min_time=0
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BENCH} failed: ${result}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES false ${HOME_DIR}/*)
file(GLOB_RECURSE hidden LIST_DIRECTORIES false ${HOME_DIR}/.*)
list(APPEND left ${hidden})
file(REMOVE_RECURSE ${HOME_DIR})
if(left)
  message(FATAL_ERROR "the benchmark wrote into the user's folders: ${left}")
endif()
