# A calling program built against the installed library starts, solves and
# ends on a machine without the CUDA run time: the dynamic loader runs it
# without its cache (--inhibit-cache), which alone names the toolkit's
# directory, so the run time cannot be found. The library needs no GPU
# software to load; its GPU software check says the run time is missing and
# the run goes on without GPUs.
# Variables: those of tests/c_program.cmake (which compiles the program and
# runs it once as it stands), LOADER (the dynamic loader), SONAME (the CUDA
# run time's).
include(${CMAKE_CURRENT_LIST_DIR}/../c_program.cmake)
execute_process(COMMAND ${LOADER} --inhibit-cache ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C test program failed without the CUDA run time")
endif()
foreach(line "Could not load ${SONAME}" "This run will continue without GPUs.")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not printed: \"${line}\"")
  endif()
endforeach()
