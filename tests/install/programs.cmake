# The installed programs run from the prefix: GridRanger solves a small real
# symmetric problem in memory from piped answers and ends with status 0 and
# its maximum error below 1e-10; zyktest runs its element-kernel test to the
# end of its script.
# Variables: PREFIX, BINDIR (relative to PREFIX), WORK (a directory of its own).
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/disk ${WORK}/html)
set(env ${CMAKE_COMMAND} -E env ZYKDISK=${WORK}/disk ZYKPAGE=${WORK}/disk ZYKHTML=${WORK}/html)

# Batch no, browser no; type 1, in memory, order 60, 1 vector, no cards; no
# other problem.
file(WRITE ${WORK}/answers.txt "n\nn\n1\nn\n60\n1\nRETURN\nn\n")
execute_process(COMMAND ${env} ${PREFIX}/${BINDIR}/GridRanger INPUT_FILE ${WORK}/answers.txt
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(WRITE ${WORK}/GridRanger.log "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed GridRanger ended with status ${rc} (log ${WORK}/GridRanger.log)")
endif()
if(NOT out MATCHES "MAXIMUM ERROR =([0-9.]+)e-([0-9]+)" OR CMAKE_MATCH_2 LESS 11)
  message(FATAL_ERROR "the installed GridRanger reports no maximum error below 1e-10 "
                      "(log ${WORK}/GridRanger.log)")
endif()

file(WRITE ${WORK}/fe.txt "QUIT\n")
execute_process(COMMAND ${env} ${PREFIX}/${BINDIR}/zyktest fe INPUT_FILE ${WORK}/fe.txt
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed zyktest ended with status ${rc}:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
