# What the install puts under the documentation directories: the manual's
# pages as the build wrote them, every one, under DOCDIR/manual (where the
# dashboard links); a man page (section 3) for every entry point the
# library exports, which sources its family's page; and the CHANGELOG.
# Variables: PREFIX, MANUAL (the manual's directory under PREFIX), DOCDIR,
# MANDIR, BUILT (the manual in the build tree), EXPORTS (the committed
# export list), HEADER (the installed zykdefc.h).
cmake_minimum_required(VERSION 3.20)
set(failures "")
file(GLOB_RECURSE built RELATIVE ${BUILT} ${BUILT}/*)
if(NOT built)
  message(FATAL_ERROR "the build wrote no manual in ${BUILT}")
endif()
foreach(f ${built})
  if(NOT EXISTS ${PREFIX}/${MANUAL}/${f})
    list(APPEND failures "${PREFIX}/${MANUAL}/${f} is not installed")
  endif()
endforeach()
foreach(f ZYK_Manual.html index.html zyk.css doc/copyright.html doc/parameters.html doc/errors.html
          doc/reference.html doc/stripe.html doc/ch_7.html doc/ch_8.html doc/Ch_5.html)
  list(FIND built ${f} at)
  if(at EQUAL -1)
    list(APPEND failures "the manual has no ${f}")
  endif()
endforeach()
# The functions of the export list: those the installed header declares
# with a parameter list.
file(STRINGS ${EXPORTS} exported REGEX "^[a-z]")
file(READ ${HEADER} header)
foreach(symbol ${exported})
  string(REGEX MATCH "[ *]${symbol}\\(" declared "${header}")
  if(NOT declared)
    continue()  # a shared state block, or a function of the per-type macros
  endif()
  set(page ${PREFIX}/${MANDIR}/man3/${symbol}.3)
  if(NOT EXISTS ${page})
    list(APPEND failures "no man page ${page}")
    continue()
  endif()
  file(STRINGS ${page} first LIMIT_COUNT 1)
  if(first MATCHES "^\\.so (man3/.*)$")
    if(NOT EXISTS ${PREFIX}/${MANDIR}/${CMAKE_MATCH_1})
      list(APPEND failures "${page} sources ${CMAKE_MATCH_1}, which is not installed")
    endif()
  endif()
endforeach()
if(NOT EXISTS ${PREFIX}/${DOCDIR}/CHANGELOG.md)
  list(APPEND failures "no ${PREFIX}/${DOCDIR}/CHANGELOG.md")
endif()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
