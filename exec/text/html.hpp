// The escaping of a text from outside the library that an HTML page shows
// (paths, region labels, names the caller chose).
#pragma once

#include <string>
#include <string_view>

namespace zyk {

// TEXT with &, <, >, " and ' replaced by their character references.
std::string html_escape(std::string_view text);

}  // namespace zyk
