# The complete programs of the manual, as a reader copies them: each is
# compiled against the installed library without a warning and run in a
# data directory of its own; it must end with status 0 (each checks its
# own residual). A program that takes the argument "restart" runs again
# with it, after its first run, in the same directory: the second run
# reopens the files the first one kept.
# Variables: EXAMPLES (the programs, as the manual's build wrote them),
# PREFIX, LIBDIR, CC, FLAGS, WORK.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(GLOB programs ${EXAMPLES}/*.c)
if(NOT programs)
  message(FATAL_ERROR "the manual holds no complete program (${EXAMPLES})")
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
foreach(source ${programs})
  get_filename_component(name ${source} NAME_WE)
  set(dir ${WORK}/${name})
  file(MAKE_DIRECTORY ${dir}/disk)
  execute_process(COMMAND ${CC} -std=c11 -Wall -Wextra ${flags} ${source} -o ${dir}/${name} -I${PREFIX}/include
                          -L${PREFIX}/${LIBDIR} -Wl,-rpath,${PREFIX}/${LIBDIR} -lzyk -lm
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR out MATCHES "warning")
    message(FATAL_ERROR "the manual's ${name}.c does not compile cleanly:\n${out}")
  endif()
  file(READ ${source} text)
  set(runs "plain")
  if(text MATCHES "\"restart\"")
    list(APPEND runs restart)
  endif()
  foreach(run ${runs})
    set(args "")
    if(run STREQUAL "restart")
      set(args restart)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ZYKDISK=${dir}/disk ${dir}/${name} ${args}
                    WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the manual's ${name} ${args} ended with status ${rc}:\n${out}")
    endif()
    string(REGEX MATCHALL "${name}: [^\n]*" said "${out}")
    list(JOIN said " / " said)
    message(STATUS "${name} ${args}: ${said}")
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK})
