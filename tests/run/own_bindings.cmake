# The shared library's calls of its own exported functions are bound when it
# is linked: among its dynamic relocations none names a function that the
# library defines and exports (a JUMP_SLOT is a call through the procedure
# linkage table; a GLOB_DAT or absolute relocation an address taken, as for
# a table of routines), since the dynamic loader would bind it to the first
# library of the program that exports the name. Relocations of the shared
# state blocks (data) stay: the library uses the program's copy of a block.
# -DREADELF= -DLIBRARY=
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${READELF} -W --dyn-syms ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} --dyn-syms failed on ${LIBRARY}")
endif()
# "  318: 00000000000d38e0    57 FUNC    GLOBAL DEFAULT   12 dgeadd_": the
# functions defined (a section number, not UND) and global or weak.
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(functions "")
foreach(line ${lines})
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ (FUNC|IFUNC) +(GLOBAL|WEAK) +[A-Z]+ +[0-9]+ ([^ @]+)")
    list(APPEND functions ${CMAKE_MATCH_3})
  endif()
endforeach()
list(LENGTH functions exported)
if(exported EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: no exported function found in\n${symbols}")
endif()

execute_process(COMMAND ${READELF} -W --relocs ${LIBRARY} OUTPUT_VARIABLE relocs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} --relocs failed on ${LIBRARY}")
endif()
# "000000000030e0d8  0000013e00000007 R_X86_64_JUMP_SLOT  00000000000d38e0 dgeadd_ + 0"
string(REGEX MATCHALL "[^\n]+" lines "${relocs}")
set(faults "")
set(count 0)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-f]+ +[0-9a-f]+ +(R_[A-Z0-9_]+) +[0-9a-f]+ +([^ @]+)")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(name IN_LIST functions)
      math(EXPR count "${count} + 1")
      list(APPEND faults "${type} ${name}")
    endif()
  endif()
endforeach()
if(faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${LIBRARY}: ${count} dynamic relocations name functions the library exports itself, "
                      "which the loader may bind to another library's functions of the same names:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: no dynamic relocation names one of its ${exported} exported functions")
