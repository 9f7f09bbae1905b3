# Runs the include check (CHECK) with the layer graph GRAPH on the fixture
# tree TREE and holds it to what is expected: with no FAULTS it must pass
# and write its stamp; with FAULTS (lines parted by "|") it must fail,
# print each of them and leave no stamp. STAMP: the stamp's path.
file(TOUCH ${STAMP})
if(NOT FAULTS)
  file(REMOVE ${STAMP})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -DGRAPH=${GRAPH} -DSTAMP=${STAMP} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT FAULTS)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${STAMP})
    message(FATAL_ERROR "the check failed on a tree that keeps to the graph (${rc}):\n${out}")
  endif()
  return()
endif()
if(rc EQUAL 0 OR EXISTS ${STAMP})
  message(FATAL_ERROR "the check passed a tree with includes outside the graph:\n${out}")
endif()
string(REPLACE "|" ";" faults "${FAULTS}")
foreach(fault ${faults})
  string(FIND "${out}" "\n    ${fault}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check's message lacks \"${fault}\":\n${out}")
  endif()
endforeach()
