# The installed error names against the catalogue of the sources: the
# header zykerr.h and the Fortran module (when installed) define exactly the
# names and numbers of include/zykerr.def, and the header describes for each
# error exactly the detail words that include/zykerr_details.def lists.
# Variables: ERRORS, DETAILS (the sources), HEADER (the installed zykerr.h),
# MODULE (the installed zyk.f90, or empty).
cmake_minimum_required(VERSION 3.20)

set(faults "")
macro(fault text)
  string(APPEND faults "  ${text}\n")
endmacro()

# The NAME=number pairs a file defines: its lines that match REGEX, each
# replaced by PAIR (which names REGEX's groups), sorted.
function(defined_pairs file regex pair out)
  file(STRINGS ${file} lines REGEX "${regex}")
  set(pairs "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${regex}" "${pair}" line "${line}")
    list(APPEND pairs ${line})
  endforeach()
  list(SORT pairs)
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

defined_pairs(${ERRORS} "^ZYK_ERROR\\( *([0-9]+) *, *([A-Z0-9_]+) *,.*$" "\\2=\\1" expected)
list(LENGTH expected count)
if(count EQUAL 0)
  message(FATAL_ERROR "${ERRORS} names no error")
endif()

macro(compare what pairs)
  set(missing ${expected})
  set(extra ${pairs})
  list(REMOVE_ITEM missing ${pairs} "")
  list(REMOVE_ITEM extra ${expected} "")
  if(missing)
    fault("${what} lacks ${missing}")
  endif()
  if(extra)
    fault("${what} has ${extra}, which the catalogue does not")
  endif()
endmacro()

defined_pairs(${HEADER} "^#define ZYK_ERR_([A-Z0-9_]+) +([0-9]+) *$" "\\1=\\2" header_pairs)
compare("${HEADER}" "${header_pairs}")
if(MODULE)
  defined_pairs(${MODULE} "^ *integer\\(8\\), parameter :: ZYK_ERR_([A-Z0-9_]+) = ([0-9]+) *$" "\\1=\\2"
                module_pairs)
  compare("${MODULE}" "${module_pairs}")
endif()

# The detail words each error's rows name, against the words the header's
# comment of that error labels (a label: D1..D9 or R1..R9 first on a line).
file(STRINGS ${DETAILS} rows REGEX "^ZYK_ERROR_WORD\\(")
foreach(row IN LISTS rows)
  if(row MATCHES "^ZYK_ERROR_WORD\\( *([0-9]+) *, *([DR][1-9]) *,")
    list(APPEND words_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
file(STRINGS ${HEADER} lines)
set(number "")
foreach(line IN LISTS lines)
  if(line MATCHES "^/\\* ([0-9]+) ZYK_ERR_")
    set(number ${CMAKE_MATCH_1})
    set(labels_${number} "")
  elseif(number AND line MATCHES "^ \\*   ([DR][1-9])  ")
    list(APPEND labels_${number} ${CMAKE_MATCH_1})
  elseif(line MATCHES "^#define ZYK_ERR_")
    set(number "")
  endif()
endforeach()
foreach(pair IN LISTS expected)
  string(REGEX REPLACE "^.*=" "" n "${pair}")
  set(want ${words_${n}})
  set(have ${labels_${n}})
  list(REMOVE_DUPLICATES want)
  if(NOT "${want}" STREQUAL "${have}")
    fault("error ${n}: the header describes the words '${have}', the catalogue '${want}'")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "The installed error names differ from the catalogue:\n${faults}")
endif()
list(LENGTH expected count)
message(STATUS "${count} error names, the same in the catalogue and the installed files")
