# Writes the installed C header of the error names, zykerr.h: a macro
# ZYK_ERR_<NAME> for each named error of the catalogue, with a comment of its
# title and of what its detail words hold.
# Variables: ERRORS (include/zykerr.def), DETAILS (include/zykerr_details.def),
# OUT.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/error_catalogue.cmake)
zyk_read_errors(${ERRORS} ${DETAILS})

set(text [=[/*
 * ZYKlib: the numbers of the errors by name, as the parameter NERROR holds
 * them after a failing call, and what each error leaves in its detail
 * words. The build writes this file from the library's error catalogue.
 *
 * With the parameter IERROR 1 a failing call returns to the program with
 * NERROR set and the detail words below stored; the library prints no
 * error report then (a few calls print a line on what failed). With
 * IERROR 0, the default, the library prints its report and ends the
 * process. Some errors end the process whatever IERROR holds: their
 * descriptions say so. Set NERROR to 0 to go on after an error.
 *
 * The integer detail words D1..D9 are zykdat_[ZYK_DAT_DETAIL + 1] ..
 * zykdat_[ZYK_DAT_DETAIL + 9], the real detail words R1..R9
 * zykdr8_[ZYK_DR8_DETAIL + 1] .. zykdr8_[ZYK_DR8_DETAIL + 9] (zykdefc.h).
 * An error writes the words its description names; the others keep what an
 * earlier error left. A word listed more than once holds one of its cases.
 */
#ifndef ZYKERR_H
#define ZYKERR_H
]=])

foreach(n IN LISTS ZYK_ERROR_NUMBERS)
  set(name ZYK_ERR_${ZYK_ERROR_NAME_${n}})
  set(head "${n} ${name}")
  if(NOT ZYK_ERROR_TITLE_${n} STREQUAL "")
    string(APPEND head ": ${ZYK_ERROR_TITLE_${n}}")
  endif()
  zyk_wrap_text("${head}" 74 lines)
  list(POP_FRONT lines first)
  string(APPEND text "\n/* ${first}\n")
  foreach(line IN LISTS lines)
    string(APPEND text " *     ${line}\n")
  endforeach()
  set(previous "")
  list(LENGTH ZYK_ERROR_WORDS_${n} rows)
  math(EXPR last "${rows} - 1")
  foreach(i RANGE ${last})
    list(GET ZYK_ERROR_WORDS_${n} ${i} word)
    list(GET ZYK_ERROR_TEXTS_${n} ${i} row)
    if(word STREQUAL "NOTE")
      set(label "")
    elseif(word STREQUAL previous)
      set(label "    ")
    else()
      set(label "${word}  ")
    endif()
    set(previous ${word})
    string(LENGTH "${label}" indent)
    string(REPEAT " " ${indent} hang)
    math(EXPR width "73 - ${indent}")
    zyk_wrap_text("${row}" ${width} lines)
    set(first TRUE)
    foreach(line IN LISTS lines)
      if(first)
        string(APPEND text " *   ${label}${line}\n")
        set(first FALSE)
      else()
        string(APPEND text " *   ${hang}${line}\n")
      endif()
    endforeach()
  endforeach()
  string(APPEND text " */\n#define ${name} ${n}\n")
endforeach()
string(APPEND text "\n#endif\n")

file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
