// The two forms the manual is written in: HTML pages (the layout the
// dashboard's links use: ZYK_Manual.html, doc/, sub/, par/) and man pages
// of the entry point families.
#pragma once

#include <string>

#include "site.hpp"

namespace zykdoc {

// The HTML of one page.
std::string html_page(const Site& site, const Page& page);

// The style sheet the pages link to (zyk.css beside ZYK_Manual.html).
std::string style_sheet();

// The man page (section 3) of a family page, and the page of one of its
// entry points that sources the family's.
std::string man_page(const Site& site, const Page& family);
std::string man_alias(const Page& family);

}  // namespace zykdoc
