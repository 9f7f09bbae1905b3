# Reading the links of HTML pages, for the tests that follow them: the
# manual's own pages (tests/docs) and the dashboard's (tests/install).

# zyk_page_links(PAGE OUT): the targets of the href attributes of the HTML
# file PAGE, in order.
function(zyk_page_links page out)
  file(READ ${page} text)
  string(REGEX MATCHALL "href=\"[^\"]*\"" hrefs "${text}")
  list(TRANSFORM hrefs REPLACE "^href=\"(.*)\"$" "\\1")
  set(${out} ${hrefs} PARENT_SCOPE)
endfunction()

# zyk_split_link(LINK PATH ANCHOR): LINK without its "#anchor", and the anchor.
function(zyk_split_link link path anchor)
  set(a "")
  if(link MATCHES "#(.*)$")
    set(a ${CMAKE_MATCH_1})
    string(REGEX REPLACE "#.*$" "" link "${link}")
  endif()
  set(${path} "${link}" PARENT_SCOPE)
  set(${anchor} "${a}" PARENT_SCOPE)
endfunction()

# zyk_link_check(TARGET ANCHOR OUT): OUT is empty when the file TARGET
# exists (for a directory: its index.html, which a browser or a web
# server opens) and, when ANCHOR is not empty, holds an element of that
# id; otherwise it says what is wrong.
function(zyk_link_check target anchor out)
  if(IS_DIRECTORY ${target})
    set(target ${target}/index.html)
  endif()
  set(wrong "")
  if(NOT EXISTS ${target})
    set(wrong "${target} does not exist")
  elseif(anchor)
    file(READ ${target} text)
    string(FIND "${text}" "id=\"${anchor}\"" at)
    if(at EQUAL -1)
      set(wrong "${target} has no anchor ${anchor}")
    endif()
  endif()
  set(${out} "${wrong}" PARENT_SCOPE)
endfunction()
