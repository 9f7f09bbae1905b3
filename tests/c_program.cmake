# Compiles the C test program against the installed library and runs it
# with a data directory of its own in ZYKDISK, removed afterwards.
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
set(disk ${OUT}.disk)
file(REMOVE_RECURSE ${disk})
file(MAKE_DIRECTORY ${disk})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ZYKDISK=${disk} ${OUT} RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${disk})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C test program failed")
endif()
