# Compiles the C test program against the installed library and runs it.
# Variables: PREFIX (install prefix), LIBDIR (its library directory), SOURCE,
# OUT, CC, CFLAGS.
separate_arguments(flags UNIX_COMMAND "${CFLAGS}")
execute_process(
  COMMAND ${CC} -std=c11 ${flags} ${SOURCE} -o ${OUT} -I${PREFIX}/include
          -L${PREFIX}/${LIBDIR} -Wl,-rpath,${PREFIX}/${LIBDIR} -lzyk -ldl -lm
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the C test program failed")
endif()
execute_process(COMMAND ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C test program failed")
endif()
