# Compiles the calling program SOURCE against the installed library with
# OpenBLAS linked before it (-lopenblas -lzyk, so that the program's list of
# libraries names OpenBLAS first) and runs it with the loader's report of its
# bindings: the program checks the library's results, and no call of the
# library to dgeadd_, zgeadd_ or zaxpyc_ may be bound to another library.
# Variables: PREFIX (install prefix), LIBDIR (its library directory),
# BLASDIR (the directory of libopenblas.so), SOURCE, OUT, CC, CFLAGS, READELF.
cmake_minimum_required(VERSION 3.20)
separate_arguments(flags UNIX_COMMAND "${CFLAGS}")
execute_process(
  COMMAND ${CC} -std=c11 ${flags} ${SOURCE} -o ${OUT} -I${PREFIX}/include -Wl,--no-as-needed
          -L${BLASDIR} -Wl,-rpath,${BLASDIR} -lopenblas -L${PREFIX}/${LIBDIR} -Wl,-rpath,${PREFIX}/${LIBDIR}
          -lzyk -lm
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the calling program failed")
endif()

execute_process(COMMAND ${READELF} -d ${OUT} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
list(FIND needed "Shared library: [libopenblas.so.0]" blas)
list(FIND needed "Shared library: [libzyk.so.1]" zyk)
if(NOT rc EQUAL 0 OR blas EQUAL -1 OR zyk EQUAL -1 OR NOT blas LESS zyk)
  message(FATAL_ERROR "the program does not need OpenBLAS before the library: ${needed}")
endif()

set(ENV{LD_DEBUG} bindings)
execute_process(COMMAND ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE bindings)
unset(ENV{LD_DEBUG})
set(faults "")
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "FAILED: [^\n]*" failed "${out}")
  list(JOIN failed "\n" text)
  list(APPEND faults "the calling program failed (${rc}):\n${text}")
endif()
# "binding file /.../libzyk.so.1 [0] to /.../libopenblas.so.0 [0]: normal symbol `dgeadd_'"
string(REGEX MATCHALL "binding file [^ \n]*libzyk[^ \n]* [^\n]* to [^ \n]+ [^\n]*symbol `(dgeadd_|zgeadd_|zaxpyc_)'"
       lines "${bindings}")
foreach(line ${lines})
  if(line MATCHES " to ([^ ]+) " AND NOT CMAKE_MATCH_1 MATCHES "libzyk")
    list(APPEND faults "the library's call bound to another library: ${line}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
