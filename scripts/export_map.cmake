# The version script of the shared library: the symbols a calling program
# may use are global, every other one is local. They are the user entry
# points of the routine ids 1-132 of include/zykroutines.def (each id's name
# in lower case with a trailing underscore) and the entry points and shared
# state blocks of include/zykexports.def. A name that the library does not
# define (the initialiser the calling program supplies, an id that names no
# routine of its own) exports nothing. Run at configure time, again when
# either list changes.

# OUT: the version script written.
function(zyk_export_map out)
  set(routines ${PROJECT_SOURCE_DIR}/include/zykroutines.def)
  set(others ${PROJECT_SOURCE_DIR}/include/zykexports.def)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${routines} ${others})
  set(names "")
  file(STRINGS ${routines} rows REGEX "^ZYK_ROUTINE\\([0-9]+, [A-Za-z0-9]+\\)")
  foreach(row ${rows})
    string(REGEX REPLACE "^ZYK_ROUTINE\\(([0-9]+), ([A-Za-z0-9]+)\\)$" "\\1;\\2" row "${row}")
    list(GET row 0 id)
    list(GET row 1 name)
    if(id GREATER_EQUAL 1 AND id LESS_EQUAL 132)
      string(TOLOWER "${name}_" name)
      list(APPEND names ${name})
    endif()
  endforeach()
  list(LENGTH names count)
  if(NOT count EQUAL 132)
    message(FATAL_ERROR "${routines}: ${count} named user routine ids, not 132")
  endif()
  file(STRINGS ${others} rows REGEX "^ZYK_EXPORT\\(")
  foreach(row ${rows})
    if(NOT row MATCHES "^ZYK_EXPORT\\(([A-Za-z0-9_]+)\\)$")
      message(FATAL_ERROR "${others}: cannot read \"${row}\"")
    endif()
    list(APPEND names ${CMAKE_MATCH_1})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  list(JOIN names ";\n    " global)
  file(CONFIGURE OUTPUT ${out} CONTENT "{\n  global:\n    ${global};\n  local: *;\n};\n")
endfunction()
