# A calling program built against the installed library starts, solves and
# ends on a machine without the CUDA run time: the dynamic loader runs it
# without its cache (--inhibit-cache), which alone names the toolkit's
# directory, so the run time cannot be found. The library needs no GPU
# software to load; its GPU software check says the run time is missing and
# the run goes on without GPUs.
# Variables: PREFIX (install prefix), SOURCE, OUT, CC, CFLAGS, LOADER (the
# dynamic loader), SONAME (the CUDA run time's).
separate_arguments(flags UNIX_COMMAND "${CFLAGS}")
execute_process(
  COMMAND ${CC} -std=c11 ${flags} ${SOURCE} -o ${OUT} -I${PREFIX}/include
          -L${PREFIX}/lib -Wl,-rpath,${PREFIX}/lib -lzyk -ldl -lm
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the C test program failed")
endif()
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
