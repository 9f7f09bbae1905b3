// Writing and reading the description of a striped file's layout.
//
// The description is text, one fact a line:
//   ZYK STRIPED FILE LAYOUT
//   QUEUES 2 STRIPES 2 VOLUMES 2 PIECE_BYTES 4096
//   VOLUME 0 LAST_RECORD 256 RAW_START 0
//   VOLUME 1 LAST_RECORD 300 RAW_START 0
#include "io/stripes/stripe_layout.hpp"

#include <cstdio>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "io/store/unit_files.hpp"

namespace zyk::io {
namespace {

constexpr const char* kHeader = "ZYK STRIPED FILE LAYOUT";

bool in_counts(int64_t n) { return n >= 1 && n <= fil::STRIPE_MAX; }

// The next line of IN, to be read word by word; false at the end.
bool next_line(std::istream& in, std::istringstream* line) {
  std::string text;
  if (!std::getline(in, text)) return false;
  line->clear();
  line->str(text);
  return true;
}

bool expect(std::istream& in, const char* word) {
  std::string w;
  return static_cast<bool>(in >> w) && w == word;
}

}  // namespace

std::string layout_path(const std::string& name, int64_t iotype) {
  return unit_path(name + kLayoutSuffix, 0, 0, 0, iotype);
}

bool write_layout(const std::string& path, const StripeLayout& l) {
  // Written beside and renamed into place: a reader never meets half a
  // description.
  const std::string fresh = path + ".new";
  {
    std::ofstream out(fresh, std::ios::trunc);
    out << kHeader << "\n";
    out << "QUEUES " << l.nq << " STRIPES " << l.ns << " VOLUMES " << l.nv << " PIECE_BYTES "
        << l.piece_bytes << "\n";
    for (int64_t v = 0; v < l.nv; ++v) {
      char start[40];
      std::snprintf(start, sizeof start, "%.0f", l.raw_start[v]);
      out << "VOLUME " << v << " LAST_RECORD " << l.last_record[v] << " RAW_START " << start
          << "\n";
    }
    out.close();
    if (!out) {
      std::remove(fresh.c_str());
      return false;
    }
  }
  if (std::rename(fresh.c_str(), path.c_str()) == 0) return true;
  std::remove(fresh.c_str());
  return false;
}

LayoutRead read_layout(const std::string& path, StripeLayout* l) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return LayoutRead::Missing;
  std::ifstream in(path);
  std::string header;
  if (!in || !std::getline(in, header) || header != kHeader) return LayoutRead::Unreadable;
  std::istringstream line;
  StripeLayout r;
  if (!next_line(in, &line) || !expect(line, "QUEUES") || !(line >> r.nq) ||
      !expect(line, "STRIPES") || !(line >> r.ns) || !expect(line, "VOLUMES") || !(line >> r.nv) ||
      !expect(line, "PIECE_BYTES") || !(line >> r.piece_bytes))
    return LayoutRead::Unreadable;
  if (!in_counts(r.nq) || !in_counts(r.ns) || !in_counts(r.nv) || r.piece_bytes < 1)
    return LayoutRead::Unreadable;
  int64_t before = 0;
  for (int64_t v = 0; v < r.nv; ++v) {
    int64_t index = -1;
    if (!next_line(in, &line) || !expect(line, "VOLUME") || !(line >> index) || index != v ||
        !expect(line, "LAST_RECORD") || !(line >> r.last_record[v]) || !expect(line, "RAW_START") ||
        !(line >> r.raw_start[v]))
      return LayoutRead::Unreadable;
    // Volumes hold consecutive runs of records, in volume order.
    if (r.last_record[v] < before || r.raw_start[v] < 0) return LayoutRead::Unreadable;
    before = r.last_record[v];
  }
  if (before < 1) return LayoutRead::Unreadable;
  *l = r;
  return LayoutRead::Found;
}

void remove_layout(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace zyk::io
