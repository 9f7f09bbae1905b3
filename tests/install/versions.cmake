# The version macros of the installed zykdefc.h against what the installed
# library and packages carry: ZYK_ABI_VERSION is the soname's number and the
# first of the shared library's file name, ZYK_VERSION_MAJOR the second;
# MAJOR.MINOR.PATCH is the version of the CMake package ZYK and of zyk.pc.
# Variables: PREFIX, LIBDIR, READELF.
cmake_minimum_required(VERSION 3.20)

set(header ${PREFIX}/include/zykdefc.h)
foreach(part VERSION_MAJOR VERSION_MINOR VERSION_PATCH ABI_VERSION)
  file(STRINGS ${header} line REGEX "^#define ZYK_${part} +[0-9]+ *$")
  list(LENGTH line n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${header} defines ZYK_${part} ${n} times")
  endif()
  string(REGEX REPLACE "^#define ZYK_${part} +([0-9]+) *$" "\\1" ${part} "${line}")
endforeach()
set(release ${VERSION_MAJOR}.${VERSION_MINOR}.${VERSION_PATCH})

set(faults "")
set(lib ${PREFIX}/${LIBDIR})
execute_process(COMMAND ${READELF} -d ${lib}/libzyk.so OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
  message(FATAL_ERROR "${lib}/libzyk.so has no soname")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "libzyk.so.${ABI_VERSION}")
  string(APPEND faults "  the soname is ${CMAKE_MATCH_1}, ZYK_ABI_VERSION ${ABI_VERSION}\n")
endif()
file(REAL_PATH ${lib}/libzyk.so file)
get_filename_component(file ${file} NAME)
if(NOT file STREQUAL "libzyk.so.${ABI_VERSION}.${VERSION_MAJOR}")
  string(APPEND faults "  the shared library is ${file}, not libzyk.so.${ABI_VERSION}.${VERSION_MAJOR}\n")
endif()

# find_package(ZYK <release>) asks the package's version file.
set(PACKAGE_FIND_VERSION ${release})
set(PACKAGE_FIND_VERSION_MAJOR ${VERSION_MAJOR})
set(PACKAGE_FIND_VERSION_MINOR ${VERSION_MINOR})
set(PACKAGE_FIND_VERSION_PATCH ${VERSION_PATCH})
include(${lib}/cmake/ZYK/ZYKConfigVersion.cmake)
if(NOT PACKAGE_VERSION STREQUAL release OR NOT PACKAGE_VERSION_EXACT)
  string(APPEND faults "  the CMake package is version ${PACKAGE_VERSION}, the header ${release}\n")
endif()
file(STRINGS ${lib}/pkgconfig/zyk.pc pc REGEX "^Version:")
if(NOT pc STREQUAL "Version: ${release}")
  string(APPEND faults "  zyk.pc has '${pc}', the header ${release}\n")
endif()

if(faults)
  message(FATAL_ERROR "The versions differ:\n${faults}")
endif()
message(STATUS "release ${release}, ABI ${ABI_VERSION}: header, library and packages agree")
