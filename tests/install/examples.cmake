# Builds the examples against the installed library one way and runs each:
# a first run that factors and solves out of core and keeps its files, then
# a restart from the kept files; each run must end with status 0 and print a
# residual below 1e-12, and the restart must leave the data directory empty.
#   WAY cmake         find_package(ZYK), the shared library (ZYK::zyk); the
#                     programs run by ctest in the examples' own build
#   WAY cmake-static  the same with the static library (ZYK::zyk_static)
#                     through its exported usage requirements
#   WAY pkg-config    the compilers with the flags of zyk.pc
#   WAY pkg-config-static  fully static programs (-static) with the flags
#                     of pkg-config --static
# Variables: WAY, PREFIX, LIBDIR (relative to PREFIX), EXAMPLES (their
# sources), WORK (a directory of its own), CC, CXX, FC (may be empty), FLAGS
# (compile and link flags of the build, e.g. the sanitizers), GENERATOR,
# MAKE_PROGRAM, PKG_CONFIG, READELF.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/build)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# The residual a run printed in OUT must be below 1e-12.
function(check_residual what out)
  if(NOT out MATCHES "residual *([0-9.]+[eE][-+][0-9]+)")
    message(FATAL_ERROR "${what} printed no residual:\n${out}")
  endif()
  set(residual ${CMAKE_MATCH_1})
  string(REGEX REPLACE "[eE]-([0-9]+)$" ";\\1" parts "${residual}")
  list(LENGTH parts n)
  set(small FALSE)
  if(n EQUAL 2)
    list(GET parts 1 exponent)
    if(exponent GREATER 12)
      set(small TRUE)
    endif()
  endif()
  if(NOT small)
    message(FATAL_ERROR "${what}: residual ${residual}, not below 1e-12")
  endif()
  message(STATUS "${what}: residual ${residual}")
endfunction()

function(check_empty disk)
  file(GLOB left ${disk}/*)
  if(left)
    message(FATAL_ERROR "the restarts left files behind: ${left}")
  endif()
endfunction()

set(programs first_solve first_solve_cpp)
if(FC)
  list(APPEND programs first_solve_f)
endif()

if(WAY MATCHES "^cmake")
  set(static OFF)
  if(WAY STREQUAL "cmake-static")
    set(static ON)
  endif()
  set(languages -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX})
  if(FC)
    list(APPEND languages -DCMAKE_Fortran_COMPILER=${FC})
  else()
    list(APPEND languages -DCMAKE_Fortran_COMPILER=NOTFOUND)
  endif()
  run(${CMAKE_COMMAND} -S ${EXAMPLES} -B ${WORK}/build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DZYK_STATIC=${static} ${languages} "-DCMAKE_C_FLAGS=${FLAGS}"
      "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_Fortran_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK}/build)
  # The examples' own tests: each program, then its restart.
  run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK}/build --output-on-failure -V)
  list(LENGTH programs n)
  math(EXPR tests "2 * ${n}")
  if(NOT output MATCHES "100% tests passed, 0 tests failed out of ${tests}\n")
    message(FATAL_ERROR "ctest in the examples' build did not run the ${tests} runs:\n${output}")
  endif()
  foreach(program ${programs})
    string(REGEX MATCHALL "${program}: [^\n]*residual *[0-9.]+[eE][-+][0-9]+" runs "${output}")
    list(LENGTH runs n)
    if(NOT n EQUAL 2)
      message(FATAL_ERROR "${program} did not print two residuals:\n${output}")
    endif()
    foreach(line ${runs})
      check_residual("${program}" "${line}")
    endforeach()
  endforeach()
  check_empty(${WORK}/build/zykdisk)
  file(REMOVE_RECURSE ${WORK})
  return()
endif()

if(NOT WAY MATCHES "^pkg-config")
  message(FATAL_ERROR "WAY ${WAY}: not a way to build the examples")
endif()
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
set(static "")
set(link "")
if(WAY STREQUAL "pkg-config-static")
  set(static --static)
  set(link -static)
endif()
foreach(what cflags libs)
  execute_process(COMMAND ${PKG_CONFIG} ${static} --${what} zyk RESULT_VARIABLE rc OUTPUT_VARIABLE ${what}
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not find zyk.pc under ${PREFIX}/${LIBDIR}/pkgconfig")
  endif()
  separate_arguments(${what} UNIX_COMMAND "${${what}}")
endforeach()
set(rpath "")
if(NOT static)
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir zyk OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(rpath -Wl,-rpath,${libdir})
endif()
run(${CC} ${link} ${flags} ${cflags} ${EXAMPLES}/first_solve.c -o build/first_solve ${libs} ${rpath} -lm)
run(${CXX} -std=c++17 ${link} ${flags} ${cflags} ${EXAMPLES}/first_solve.cpp -o build/first_solve_cpp ${libs}
    ${rpath})
if(FC)
  run(${FC} ${link} ${flags} ${cflags} ${EXAMPLES}/first_solve.f90 -o build/first_solve_f -J build ${libs}
      ${rpath})
endif()
if(static)
  foreach(program ${programs})
    execute_process(COMMAND ${READELF} -d build/${program} WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE dynamic)
    if(dynamic MATCHES "NEEDED")
      message(FATAL_ERROR "${program}, linked with -static, needs shared libraries:\n${dynamic}")
    endif()
  endforeach()
endif()

foreach(program ${programs})
  set(disk ${WORK}/${program}.disk)
  file(MAKE_DIRECTORY ${disk})
  foreach(mode first restart)
    set(arguments "")
    if(mode STREQUAL "restart")
      set(arguments restart)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ZYKDISK=${disk} ZYKPAGE=${disk}
                            ${WORK}/build/${program} ${arguments}
                    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    file(WRITE ${WORK}/${program}.${mode}.log "${out}")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${program} ${arguments} ended with status ${rc} (log ${WORK}/${program}.${mode}.log)")
    endif()
    check_residual("${program} ${arguments}" "${out}")
  endforeach()
  check_empty(${disk})
endforeach()
file(REMOVE_RECURSE ${WORK})
