# Follows every link of the dashboard's pages to a file: a calling program
# (dashboard_run.c) compiled against the installed library runs with the
# dashboard on and ZYKMAN unset, once as the demonstration program and once
# as an example program, and every link of the pages it wrote must open a
# file that exists: the manual's pages in the installed manual (the default
# manual location is the manual installed beside the library, here the
# staging prefix), the dashboard's own pages beside them. A link to a
# directory opens its index.html; a link with an anchor needs the anchor.
# Only the addresses of other sites (http:, https:) are not followed.
# Variables: PREFIX, LIBDIR, MANUAL (the manual's directory under PREFIX),
# SOURCE, CC, FLAGS, WORK. The installed tree is also copied to another
# place and the run made with the copy's library, whose links must reach
# the copy's manual.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../page_links.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/disk)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
# The installed tree copied elsewhere, as a user moves one: its library
# must link the manual beside it, not the one of the place it came from.
set(moved ${WORK}/moved)
file(COPY ${PREFIX}/${LIBDIR}/ DESTINATION ${moved}/${LIBDIR} FILES_MATCHING PATTERN "libzyk.so*")
file(COPY ${PREFIX}/${MANUAL}/ DESTINATION ${moved}/${MANUAL})
foreach(prefix ${PREFIX} ${moved})
  string(MD5 tag "${prefix}")
  execute_process(COMMAND ${CC} -std=c11 ${flags} ${SOURCE} -o ${WORK}/dashboard_run_${tag} -I${PREFIX}/include
                          -L${prefix}/${LIBDIR} -Wl,-rpath,${prefix}/${LIBDIR} -lzyk
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the dashboard program does not compile:\n${out}")
  endif()
endforeach()

set(failures "")
# Each run: the name the program registers, the prefix of its library.
foreach(run "GridRanger@@${PREFIX}" "Example_1@@${PREFIX}" "GridRanger@@${moved}")
  string(REPLACE "@@" ";" run "${run}")
  list(GET run 0 name)
  list(GET run 1 prefix)
  string(MD5 tag "${prefix}")
  set(manual_url "file://${prefix}/${MANUAL}")
  set(pages ${WORK}/pages_${name}_${tag})
  file(MAKE_DIRECTORY ${pages})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ZYKMAN ZYKHTML=${pages} ZYKDISK=${WORK}/disk
                          ${WORK}/dashboard_run_${tag} ${name}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the dashboard program (${name}) ended with status ${rc}:\n${out}")
  endif()
  file(GLOB html RELATIVE ${pages} ${pages}/*.html)
  if(NOT html)
    message(FATAL_ERROR "the run as ${name} wrote no dashboard page in ${pages}")
  endif()
  set(manual_links 0)
  set(followed "")
  foreach(page ${html})
    zyk_page_links(${pages}/${page} hrefs)
    foreach(link ${hrefs})
      if(link MATCHES "^https?://")
        continue()
      endif()
      zyk_split_link("${link}" link anchor)
      if(link MATCHES "^file://")
        math(EXPR manual_links "${manual_links} + 1")
        string(FIND "${link}" "${manual_url}" at)
        if(NOT at EQUAL 0)
          list(APPEND failures "${name}/${page}: ${link} is not in the installed manual ${manual_url}")
          continue()
        endif()
        string(REGEX REPLACE "^file://" "" target "${link}")
      else()
        string(REGEX REPLACE "^\\./" "" link "${link}")
        set(target ${pages}/${link})
      endif()
      zyk_link_check(${target} "${anchor}" wrong)
      if(wrong)
        list(APPEND failures "${name}/${page}: the link ${link}: ${wrong}")
      endif()
      list(APPEND followed ${link})
    endforeach()
  endforeach()
  # The links the run must have had: the layout the pages link by.
  set(expected ${manual_url}/ZYK_Manual.html ${manual_url}/doc/copyright.html ${manual_url}/sub/xxdf.html
               ${manual_url}/sub/xxds.html ${manual_url}/par/nsupd.html)
  if(name STREQUAL "GridRanger")
    list(APPEND expected ${manual_url}/doc/ch_8.html ${manual_url}/doc/stripe.html
                         ${manual_url}/doc/parameters.html ${manual_url}/par/iwatch.html
                         ${manual_url}/par/maxmd.html)
  else()
    list(APPEND expected ${manual_url}/doc/Ch_5.html)
  endif()
  foreach(e ${expected})
    list(FIND followed ${e} at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: no page links ${e}")
    endif()
  endforeach()
  message(STATUS "${name} (${prefix}): ${manual_links} links to the manual, every link followed")
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
file(REMOVE_RECURSE ${WORK})
