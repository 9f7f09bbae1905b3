# The README's commands in the order a newcomer reads them, on one clone: the
# install section's configure command makes the tree build/, then the
# configure step of scripts/run.sh and that of the normal build of
# scripts/test.sh take the same tree, each as the script runs it. The tree
# keeps the README's generator, and the tests are on after test.sh's step.
# Neither script configures a tree but through scripts/configure.sh.
# Variables: SOURCE (the clone), WORK (a directory of its own, for build/).
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} fails on the tree the steps before made:\n${out}")
  endif()
endfunction()

# The install section's commands: configure, build and install, in order.
file(STRINGS ${SOURCE}/README.md lines)
set(commands "")
set(inside FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ")
    set(inside FALSE)
    if(line STREQUAL "## Calling the library from a program")
      set(inside TRUE)
    endif()
  elseif(inside AND line MATCHES "^    cmake ")
    string(STRIP "${line}" line)
    list(APPEND commands "${line}")
  endif()
endforeach()
list(LENGTH commands n)
if(n LESS 3)
  message(FATAL_ERROR "the README's install section has not its three cmake commands: ${commands}")
endif()
list(GET commands 0 configure)
list(GET commands 1 build)
list(GET commands 2 install)
if(NOT configure MATCHES "^cmake -S \\. -B build( |$)" OR NOT build MATCHES "^cmake --build build( |$)"
   OR NOT install MATCHES "^cmake --install build( |$)")
  message(FATAL_ERROR "the README's install section does not configure, build and install build/: ${commands}")
endif()
string(REGEX REPLACE "^cmake -S \\. -B build" "" options "${configure}")
separate_arguments(options UNIX_COMMAND "${options}")
run("the README's configure command" ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build ${options})
file(STRINGS ${WORK}/build/CMakeCache.txt generator REGEX "^CMAKE_GENERATOR:")

# A script's configure step: the line that configures build/, its
# continuation lines joined, run by bash as the script runs it.
function(script_step script pattern)
  file(READ ${SOURCE}/scripts/${script} text)
  string(REGEX REPLACE "\\\\\n" " " text "${text}")
  if(text MATCHES "\n[ \t]*[^#\n]*cmake +-S")
    message(FATAL_ERROR "scripts/${script} configures a tree without scripts/configure.sh")
  endif()
  if(NOT text MATCHES "\n${pattern} build ([^\n]*)\n")
    message(FATAL_ERROR "scripts/${script} has no step '${pattern} build ...'")
  endif()
  run("the configure step of scripts/${script}" bash -c "scripts/configure.sh ${WORK}/build ${CMAKE_MATCH_1}")
endfunction()
script_step(run.sh "scripts/configure\\.sh")
script_step(test.sh "configure")

file(STRINGS ${WORK}/build/CMakeCache.txt after REGEX "^CMAKE_GENERATOR:")
if(NOT after STREQUAL generator)
  message(FATAL_ERROR "the scripts changed the tree's generator: ${generator} -> ${after}")
endif()
file(STRINGS ${WORK}/build/CMakeCache.txt tests REGEX "^ZYK_TESTS:")
if(NOT tests MATCHES "=ON$")
  message(FATAL_ERROR "after the configure step of scripts/test.sh the tests are off: ${tests}")
endif()
file(REMOVE_RECURSE ${WORK})
