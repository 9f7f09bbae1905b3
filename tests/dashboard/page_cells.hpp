// Reading a written page back: its tables by caption, their rows as the
// texts of their cells.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace zyk_test {

using Rows = std::vector<std::vector<std::string>>;

// The rows of HTML, each as the texts of its cells.
inline Rows cells_of(const std::string& html) {
  static const std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>"), cell("<t[dh][^>]*>([\\s\\S]*?)</t[dh]>");
  Rows rows;
  for (std::sregex_iterator r(html.begin(), html.end(), row), end; r != end; ++r) {
    const std::string body = (*r)[1];
    std::vector<std::string> cells;
    for (std::sregex_iterator c(body.begin(), body.end(), cell); c != end; ++c) cells.push_back((*c)[1]);
    rows.push_back(cells);
  }
  return rows;
}

// The table of PAGE whose caption starts with CAPTION, "" when there is none.
inline std::string table_of(const std::string& page, const std::string& caption) {
  const size_t at = page.find("<caption>" + caption);
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</table>", at) - at);
}

// The row whose first cell is FIRST, empty when there is none.
inline std::vector<std::string> row_of(const Rows& rows, const std::string& first) {
  for (const auto& r : rows)
    if (!r.empty() && r[0] == first) return r;
  return {};
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace zyk_test
