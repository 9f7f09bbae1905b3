# The checks that keep the manual and the library in agreement catch each
# kind of disagreement: a copy of the manual's sources (or of the header,
# or of the export list) with one fault, and zykmanual --check must refuse
# it, naming the fault; the copy without a fault passes.
# Variables: ZYKMANUAL (the program), SOURCE (docs/manual), HEADER_I (the
# preprocessed header), HEADER, EXPORTS, WORK.
cmake_minimum_required(VERSION 3.20)

# Each case, its fields apart by "@@": a name, the file of the copy it
# changes (relative to the copy of the sources, or "header" / "exports"),
# the text replaced, its replacement, and what the report must say.
set(cases
  "control@@@@@@@@"
  "an entry point documented nowhere@@sub/05-factor.md@@`csdf_`, `cndf_`.@@`csdf_`.@@cndf_ is declared in zykdefc.h and documented on no page"
  "a name that is no entry point@@doc/ch_1.md@@whose name is lower case@@whose name (`rsdq_`) is lower case@@`rsdq_` is no entry point"
  "an error that is not in the catalogue@@doc/errors.md@@(`ZYK_ERR_OPEN` is 6)@@(`ZYK_ERR_OPENED` is 6)@@`ZYK_ERR_OPENED` is no error of the catalogue"
  "a link to no page@@doc/ch_1.md@@([MAXMD](par/maxmd) words)@@([MAXMD](par/maxmdx) words)@@a link to par/maxmdx, which is no page"
  "a link to no heading@@doc/ch_2.md@@[User routines](doc/ch_4#user-routines)@@[User routines](doc/ch_4#no-routines)@@no heading of doc/ch_4"
  "a parameter documented nowhere@@doc/parameters.md@@| `IFKEEP` |@@| `IFKEPT` |@@par/ifkeep: IFKEEP is documented in no parameter table"
  "a start value written by hand@@doc/parameters.md@@| `NSUPD` | | |@@| `NSUPD` | 5 | |@@come from the library's table"
  "a family page the routine names need@@sub/03-files.md@@## zykcpy: copy a file@@## zykcopy: copy a file@@sub/zykcpy: no page for zykcpy_"
  "a page without its entry points@@sub/06-solve.md@@Entry points: `rsdex_`@@Entries: `rsdex_`@@sub/xxdex: no \"Entry points:\""
  "a header comment naming no function@@header@@/* Word copies and clear. */@@/* Word copies and clear, zyknone_. */@@names zyknone_ in a comment"
  "an export the header does not declare@@exports@@zykend_@@zykend_\\nzykextra_@@zykextra_ is exported and not declared"
)

foreach(c ${cases})
  string(REPLACE "@@" ";" fields "${c}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 from)
  list(GET fields 3 to)
  list(GET fields 4 expected)
  string(REPLACE "\\n" "\n" to "${to}")
  set(dir ${WORK}/case)
  file(REMOVE_RECURSE ${dir})
  file(COPY ${SOURCE}/ DESTINATION ${dir}/manual)
  configure_file(${HEADER} ${dir}/zykdefc.h COPYONLY)
  configure_file(${EXPORTS} ${dir}/exports.txt COPYONLY)
  if(file STREQUAL "header")
    set(path ${dir}/zykdefc.h)
  elseif(file STREQUAL "exports")
    set(path ${dir}/exports.txt)
  elseif(file)
    set(path ${dir}/manual/${file})
  endif()
  if(file)
    file(READ ${path} text)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: ${file} holds no \"${from}\" to change")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE ${path} "${text}")
  endif()
  execute_process(COMMAND ${ZYKMANUAL} --source ${dir}/manual --header-i ${HEADER_I} --header ${dir}/zykdefc.h
                          --exports ${dir}/exports.txt --version 0 --check
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(name STREQUAL "control")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the manual as it is does not pass its checks:\n${out}")
    endif()
  else()
    string(FIND "${out}" "${expected}" said)
    if(rc EQUAL 0 OR said EQUAL -1)
      message(FATAL_ERROR "${name}: the check did not report \"${expected}\" (status ${rc}):\n${out}")
    endif()
  endif()
  message(STATUS "${name}: caught")
endforeach()
file(REMOVE_RECURSE ${WORK})
