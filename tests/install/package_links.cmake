# What the installed CMake package hands a program to link: ZYK::zyk, the
# shared library, nothing beside it (the library names the libraries it
# needs itself), ZYK::zyk_static the BLAS and the C++ run time its objects
# need.
# Variables: PREFIX, WORK (a directory of its own), GENERATOR, MAKE_PROGRAM.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.20)
project(links LANGUAGES C)
find_package(ZYK REQUIRED)
foreach(target zyk zyk_static)
  get_target_property(links ZYK::${target} INTERFACE_LINK_LIBRARIES)
  file(WRITE ${CMAKE_BINARY_DIR}/${target}.links "${links}")
endforeach()
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK} -B ${WORK}/build -G ${GENERATOR}
                        -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_PREFIX_PATH=${PREFIX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "find_package(ZYK) failed:\n${out}")
endif()
file(READ ${WORK}/build/zyk.links shared)
file(READ ${WORK}/build/zyk_static.links static)
if(NOT shared STREQUAL "links-NOTFOUND")
  message(FATAL_ERROR "ZYK::zyk hands a shared link more than the library: ${shared}")
endif()
if(NOT static MATCHES "blas" OR NOT static MATCHES "stdc\\+\\+")
  message(FATAL_ERROR "ZYK::zyk_static lacks the BLAS or the C++ run time: ${static}")
endif()
file(REMOVE_RECURSE ${WORK})
