// The printed text of the windowed prints read back: a section per caption
// line, holding the rows that follow it (the row label and the numbers of
// the row, real and imaginary parts as separate numbers).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zyk::test {

struct PrintRow {
  int64_t label = 0;
  std::vector<double> values;
};

struct PrintSection {
  std::string caption;  // the caption line without its leading and trailing blanks
  std::vector<PrintRow> rows;
};

// Sections of TEXT: a line that contains KEY starts one; a line of an
// integer followed by numbers in E format is a row of the current one.
// Headings and blank lines are passed over. A print wider than a line
// repeats its caption over the next columns: their numbers go on the
// rows already read, in order.
inline std::vector<PrintSection> print_sections(const std::string& text,
                                                const std::vector<std::string>& keys) {
  std::vector<PrintSection> out;
  size_t next_row = 0;  // the row that the next data line continues
  bool continued = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    bool caption = false;
    for (const std::string& k : keys) caption = caption || line.find(k) != std::string::npos;
    if (caption) {
      const size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
      const std::string cap = line.substr(a, b - a + 1);
      continued = !out.empty() && out.back().caption == cap;
      next_row = 0;
      if (!continued) out.push_back({cap, {}});
      continue;
    }
    if (out.empty() || line.find('E') == std::string::npos) continue;
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream words(line);
    std::string w;
    PrintRow row;
    char* end = nullptr;
    if (!(words >> w) || (row.label = std::strtoll(w.c_str(), &end, 10), *end != '\0')) continue;
    while (words >> w) row.values.push_back(std::strtod(w.c_str(), nullptr));
    std::vector<PrintRow>& rows = out.back().rows;
    if (continued && next_row < rows.size() && rows[next_row].label == row.label) {
      std::vector<double>& v = rows[next_row].values;
      v.insert(v.end(), row.values.begin(), row.values.end());
    } else {
      rows.push_back(row);
    }
    ++next_row;
  }
  return out;
}

// A printed number (four digits) against the value it shows.
inline bool shows(double printed, double value) {
  return std::fabs(printed - value) <= 5e-4 * std::fabs(value) + 1e-300;
}

}  // namespace zyk::test
