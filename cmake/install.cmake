# What `cmake --install` puts under the prefix, in the GNU directories: the
# shared and static libraries, the programs GridRanger and zyktest, the C
# headers (zykdefc.h and the error names zykerr.h), the Fortran interface
# module (when the build has a Fortran compiler), the CMake package ZYK
# (targets ZYK::zyk and ZYK::zyk_static) and the pkg-config file zyk.pc. The
# target zyk_package builds all of it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(CheckLanguage)

add_custom_target(zyk_package)
add_dependencies(zyk_package zyk zyk_static)

# The error catalogue, which the installed error header and the Fortran
# module are written from.
set(zyk_error_sources ${CMAKE_CURRENT_SOURCE_DIR}/include/zykerr.def
    ${CMAKE_CURRENT_SOURCE_DIR}/include/zykerr_details.def ${CMAKE_CURRENT_SOURCE_DIR}/cmake/error_catalogue.cmake)

# zykerr.h: the error names and what their detail words hold.
set(zyk_generated_include ${CMAKE_CURRENT_BINARY_DIR}/include)
add_custom_command(
  OUTPUT ${zyk_generated_include}/zykerr.h
  COMMAND ${CMAKE_COMMAND} -DERRORS=${CMAKE_CURRENT_SOURCE_DIR}/include/zykerr.def
          -DDETAILS=${CMAKE_CURRENT_SOURCE_DIR}/include/zykerr_details.def -DOUT=${zyk_generated_include}/zykerr.h
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/error_header.cmake
  DEPENDS ${zyk_error_sources} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/error_header.cmake
  COMMENT "Writing the error header"
  VERBATIM)
add_custom_target(zyk_error_header ALL DEPENDS ${zyk_generated_include}/zykerr.h)
add_dependencies(zyk_package zyk_error_header)

# The Fortran module zyk: its source written from the template in include/
# with the data-type lists of the kinds header, compiled for its .mod file.
check_language(Fortran)
if(CMAKE_Fortran_COMPILER)
  enable_language(Fortran)
  set(zyk_fortran_dir ${CMAKE_CURRENT_BINARY_DIR}/fortran)
  add_custom_command(
    OUTPUT ${zyk_fortran_dir}/zyk.f90
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_CURRENT_SOURCE_DIR}/include/zyk.f90.in
            -DKINDS=${CMAKE_CURRENT_SOURCE_DIR}/include/zykkinds.hpp
            -DHEADER=${CMAKE_CURRENT_SOURCE_DIR}/include/zykdefc.h
            -DERRORS=${CMAKE_CURRENT_SOURCE_DIR}/include/zykerr.def
            -DDETAILS=${CMAKE_CURRENT_SOURCE_DIR}/include/zykerr_details.def -DOUT=${zyk_fortran_dir}/zyk.f90
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/fortran_module.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/zyk.f90.in ${CMAKE_CURRENT_SOURCE_DIR}/include/zykkinds.hpp
            ${CMAKE_CURRENT_SOURCE_DIR}/include/zykdefc.h ${zyk_error_sources}
            ${CMAKE_CURRENT_SOURCE_DIR}/cmake/fortran_module.cmake
    COMMENT "Writing the Fortran interface module"
    VERBATIM)
  add_library(zyk_fortran OBJECT ${zyk_fortran_dir}/zyk.f90)
  set_target_properties(zyk_fortran PROPERTIES Fortran_MODULE_DIRECTORY ${zyk_fortran_dir}/modules)
  add_dependencies(zyk_package zyk_fortran)
  install(FILES ${zyk_fortran_dir}/zyk.f90 ${zyk_fortran_dir}/modules/zyk.mod
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(ZYK_FORTRAN_MODULE ON)
else()
  message(STATUS "Fortran: no compiler, the Fortran interface module is not built")
  set(ZYK_FORTRAN_MODULE OFF)
endif()

# The link items a program needs beside the library, from the build's own
# usage requirements (zyk_base): imported libraries by their files (a BLAS
# found by name included), the threads as Threads::Threads, plain names
# (dl) as they are.
function(zyk_link_items target out)
  set(items "")
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(file ${target} IMPORTED_LOCATION)
      if(NOT file)
        get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
        list(GET configs 0 config)
        get_target_property(file ${target} IMPORTED_LOCATION_${config})
      endif()
      list(APPEND items ${file})
    endif()
  endif()
  foreach(link ${links})
    # A target that a subdirectory linked (CUDA::) is known here once its
    # package is found here too.
    if(link MATCHES "^CUDA::" AND NOT TARGET ${link})
      find_package(CUDAToolkit QUIET)
    endif()
    if(link STREQUAL "Threads::Threads")
      list(APPEND items Threads::Threads)
    elseif(TARGET ${link})
      zyk_link_items(${link} more)
      list(APPEND items ${more})
    elseif(link MATCHES "::")
      # The markers of a link made from another directory (::@...), or a
      # target that cannot be placed.
      if(NOT link MATCHES "^::@")
        message(FATAL_ERROR "The installed library's link item ${link} is no target known here")
      endif()
    elseif(NOT link MATCHES "^\\$<")
      list(APPEND items ${link})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES items)
  set(${out} ${items} PARENT_SCOPE)
endfunction()
zyk_link_items(zyk_base zyk_install_links)

# The static library's objects need the C++ run time, which a program
# linked by the C or Fortran compiler does not get: the libraries the C++
# compiler links beyond those of the C compiler.
set(zyk_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM zyk_cxx_runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_DUPLICATES zyk_cxx_runtime)

# In the build tree the libraries carry zyk_base, the build's own settings
# (include paths into the sources, definitions); installed they carry the
# installed header directory, and the static library the link items: the
# shared library names the libraries it needs itself (and finds them by
# its run path), so a program linked with it needs no more.
foreach(target zyk zyk_static)
  set(links "")
  if(target STREQUAL "zyk_static")
    set(links ${zyk_install_links} ${zyk_cxx_runtime})
  endif()
  list(TRANSFORM links PREPEND "$<INSTALL_INTERFACE:")
  list(TRANSFORM links APPEND ">")
  get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
  list(TRANSFORM usage REPLACE "^zyk_base$" "$<BUILD_INTERFACE:zyk_base>")
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${usage};${links}")
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS zyk zyk_static EXPORT ZYKTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The demonstration program and the self-test program, each with its own
# static copy of the library.
install(TARGETS GridRanger zyktest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/zykdefc.h ${zyk_generated_include}/zykerr.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(zyk_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZYK)
install(EXPORT ZYKTargets NAMESPACE ZYK:: DESTINATION ${zyk_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ZYKConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/ZYKConfig.cmake
                              INSTALL_DESTINATION ${zyk_cmake_dir}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZYKConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZYKConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ZYKConfigVersion.cmake
        DESTINATION ${zyk_cmake_dir})

# The flags of a shared library FILE for a static link (pkg-config
# --static): -L its directory and -l its name, so that under -static the
# linker takes the archive beside it, then -l each library it needs itself
# (its DT_NEEDED entries but the C library and the loader), which an archive
# does not name.
function(zyk_static_link_flags file out)
  get_filename_component(dir ${file} DIRECTORY)
  get_filename_component(base ${file} NAME)
  string(REGEX REPLACE "^lib(.+)\\.so(\\..*)?$" "\\1" name "${base}")
  set(flags -L${dir} -l${name})
  if(CMAKE_READELF)
    execute_process(COMMAND ${CMAKE_READELF} -d ${file} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    # Without its brackets: a CMake list does not split inside them.
    string(REPLACE "[" " " dynamic "${dynamic}")
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*lib[a-z0-9_+-]+\\.so" needed "${dynamic}")
    foreach(entry IN LISTS needed)
      string(REGEX REPLACE ".*lib([a-z0-9_+-]+)\\.so$" "\\1" lib "${entry}")
      if(NOT lib MATCHES "^(c|ld-linux.*)$")
        list(APPEND flags -l${lib})
      endif()
    endforeach()
  endif()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# zyk.pc, its paths relative to its own directory so that the installed
# tree may move. A static link takes Libs.private: the link items above, as
# flags, and the C++ run time of the library's objects.
set(zyk_pc_private "")
foreach(item ${zyk_install_links} ${zyk_cxx_runtime})
  if(item STREQUAL "Threads::Threads")
    if(CMAKE_THREAD_LIBS_INIT)
      list(APPEND zyk_pc_private ${CMAKE_THREAD_LIBS_INIT})
    endif()
  elseif(IS_ABSOLUTE "${item}" AND item MATCHES "\\.so(\\.[0-9.]+)?$")
    zyk_static_link_flags(${item} flags)
    list(APPEND zyk_pc_private ${flags})
  elseif(IS_ABSOLUTE "${item}" OR item MATCHES "^-")
    list(APPEND zyk_pc_private ${item})
  else()
    list(APPEND zyk_pc_private -l${item})
  endif()
endforeach()
list(JOIN zyk_pc_private " " ZYK_PC_LIBS_PRIVATE)
set(zyk_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZYK_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(ZYK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${zyk_pc_dir}")
  set(ZYK_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /prefix/${zyk_pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZYK_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/zyk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zyk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zyk.pc DESTINATION ${zyk_pc_dir})
