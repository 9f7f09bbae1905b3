# A Fortran program that uses the installed module compiles with INTEGER(8)
# arguments and fails to compile when it passes a default INTEGER, as a
# scalar or as a list.
# Variables: INCLUDE (the installed header directory), FC, WORK (a
# directory of its own).
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# Each case: what it is, the program's declarations, the argument the
# compiler must refuse (none: it must compile).
set(cases
    "right|integer(8) :: n = 10, lua(25)|"
    "a default INTEGER order|integer :: n = 10\n  integer(8) :: lua(25)|neq"
    "a default INTEGER list|integer(8) :: n = 10\n  integer :: lua(25)|lua")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 what)
  list(GET case 1 declarations)
  list(GET case 2 refused)
  string(MAKE_C_IDENTIFIER "${what}" stem)
  file(WRITE ${WORK}/${stem}.f90
       "program kinds\n  use zyk\n  implicit none\n  ${declarations}\n"
       "  call rsdi([-1_8], n, 'KINDS', lua)\nend program\n")
  execute_process(COMMAND ${FC} -fsyntax-only -I${INCLUDE} ${WORK}/${stem}.f90
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT refused)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${what}: the program does not compile:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${what}: the program compiles; the module must refuse it")
  elseif(NOT out MATCHES "Type mismatch in argument [^ a-z]*${refused}[^ a-z]")
    message(FATAL_ERROR "${what}: the compiler refuses it for another reason:\n${out}")
  endif()
endforeach()
