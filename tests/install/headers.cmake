# The installed C headers, zykdefc.h and zykerr.h, compile without a warning
# in every language version a calling program may use: C99, C11 and C17
# under -Wstrict-prototypes, C++11 to C++20, in C++ both as they are and
# inside the program's own extern "C" { } (the habit with C headers). Each
# program also uses what the headers give: a prototype, a task type, an
# error name, the version macros and, in C++, zyk_complex as
# std::complex<double>.
# Variables: INCLUDE (the installed header directory), CC, CXX, WORK.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(uses [=[
static void task(void) {}
int uses(void);
int uses(void) {
  zyk_task_t t = task;
  int64_t lux[10] = {0};
  (void)t;
  (void)lux;
  (void)&zykcv_;
#if ZYK_VERSION_MAJOR < 1 || ZYK_ABI_VERSION < 1 || ZYK_VERSION_MINOR < 0 || ZYK_VERSION_PATCH < 0
#error the version macros are missing
#endif
  return ZYK_ERR_OPEN;
}
]=])
file(WRITE ${WORK}/program.c "#include \"zykdefc.h\"\n#include \"zykerr.h\"\n${uses}")
file(WRITE ${WORK}/plain.cpp
     "#include \"zykdefc.h\"\n#include \"zykerr.h\"\n#include <complex>\n${uses}"
     "static_assert(sizeof(zyk_complex) == 16, \"\");\n"
     "std::complex<double> complex_value(zyk_complex z) { return z; }\n")
file(WRITE ${WORK}/wrapped.cpp
     "extern \"C\" {\n#include \"zykdefc.h\"\n#include \"zykerr.h\"\n}\n#include <complex>\n${uses}"
     "std::complex<double> complex_value(zyk_complex z) { return z; }\n")

set(faults "")
foreach(case c99|program.c c11|program.c c17|program.c c++11|plain.cpp c++14|plain.cpp c++17|plain.cpp
             c++20|plain.cpp c++11|wrapped.cpp c++17|wrapped.cpp c++20|wrapped.cpp)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 std)
  list(GET case 1 source)
  if(source MATCHES "\\.c$")
    set(compiler ${CC} -Wstrict-prototypes)
  else()
    set(compiler ${CXX})
  endif()
  execute_process(COMMAND ${compiler} -std=${std} -Wall -Wextra -pedantic -Werror -c ${source} -o ${std}.o
                          -I${INCLUDE}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND faults "${source} as ${std}:\n${out}\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "The installed headers do not compile cleanly:\n${faults}")
endif()
file(REMOVE_RECURSE ${WORK})
