# Compiles the Fortran test program against the installed library (and its
# module zyk, for the programs that use it) and runs it with a data
# directory of its own, removed afterwards.
# Variables: PREFIX (install prefix), LIBDIR (its library directory), SOURCE,
# OUT, FC, FFLAGS.
separate_arguments(flags UNIX_COMMAND "${FFLAGS}")
execute_process(
  COMMAND ${FC} -std=gnu ${flags} ${SOURCE} -o ${OUT} -J ${OUT}.mod.d -I${PREFIX}/include
          -L${PREFIX}/${LIBDIR} -Wl,-rpath,${PREFIX}/${LIBDIR} -lzyk
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the Fortran test program failed")
endif()
set(disk ${OUT}.disk)
file(REMOVE_RECURSE ${disk})
file(MAKE_DIRECTORY ${disk})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ZYKDISK=${disk} ZYKPAGE=${disk} ${OUT} RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${disk})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the Fortran test program failed")
endif()
