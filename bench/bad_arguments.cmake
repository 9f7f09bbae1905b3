# Every bench refuses an argument it cannot use before it measures anything:
# the usage line on standard error and exit status 2.
# RUNS: one run a list item, the program and its arguments separated by "|".
set(faults "")
foreach(run ${RUNS})
  string(REPLACE "|" ";" command "${run}")
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc STREQUAL "2" OR NOT err MATCHES "cannot use the argument|an argument is missing"
     OR NOT err MATCHES "\nusage: ")
    list(APPEND faults "${run}: exit status ${rc}, printed \"${err}\"")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH RUNS n)
message(STATUS "${n} runs refused their arguments")
