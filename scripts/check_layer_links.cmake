# Fails when a layer's library calls (or reads) a symbol that only a layer
# above it defines: the calls must run down the layers as the includes do.
# LAYERS: the layers from the bottom up; ARCHIVES: their static libraries,
# in the same order; NM: the nm program; STAMP: written when all is well.
cmake_minimum_required(VERSION 3.20)
list(LENGTH LAYERS count)
math(EXPR last "${count} - 1")

# The layer that defines each global symbol (the lowest one, for symbols
# several layers define, such as inline functions).
foreach(i RANGE ${last})
  list(GET ARCHIVES ${i} archive)
  execute_process(COMMAND ${NM} -g -P --defined-only ${archive}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${archive}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^ \n:]+ [A-Za-z]" defined "${out}")
  foreach(entry ${defined})
    string(STRIP "${entry}" entry)
    string(REGEX REPLACE " .*" "" symbol "${entry}")
    if(NOT DEFINED "def_${symbol}")
      set("def_${symbol}" ${i})
    endif()
  endforeach()
endforeach()

set(faults "")
foreach(i RANGE ${last})
  list(GET LAYERS ${i} layer)
  list(GET ARCHIVES ${i} archive)
  # -A names the member: "archive[member]: symbol U".
  execute_process(COMMAND ${NM} -u -P -A ${archive} OUTPUT_VARIABLE out ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line ${lines})
    if(NOT line MATCHES "\\[([^]]+)\\]: ([^ ]+) ")
      continue()
    endif()
    set(member ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    if(DEFINED "def_${symbol}")
      if(${def_${symbol}} GREATER ${i})
        list(GET LAYERS ${def_${symbol}} above)
        string(APPEND faults "  ${layer}/${member} uses ${symbol}, defined in ${above}/\n")
      endif()
    endif()
  endforeach()
endforeach()
if(faults)
  file(REMOVE ${STAMP})
  string(REPLACE ";" " " order "${LAYERS}")
  message(FATAL_ERROR "A layer uses a symbol of a layer above it (from the bottom: ${order}):\n${faults}")
endif()
file(TOUCH ${STAMP})
