#include "exec/text/product_traces.hpp"

#include <string>
#include <string_view>

#include "exec/text/concat.hpp"
#include "exec/text/progress_tables.hpp"
#include "exec/text/report_frame.hpp"
#include "zykdef.hpp"

namespace zyk::report {
namespace {

// A count or an index with exactly its decimal digits (a sign when negative):
// no blanks, no asterisks, whatever its size.
std::string n(int64_t v) { return std::to_string(v); }

// "{a,b}" or "[a,b]": the extent of an operand between OPEN and CLOSE.
std::string extent(char open, const std::string& a, const std::string& b, char close) {
  return open + a + "," + b + close;
}
std::string range(int64_t first, int64_t last) { return n(first) + ":" + n(last); }
// The number of indexes FIRST..LAST (wrapping, never overflowing, on absurd bounds).
std::string size_of(int64_t first, int64_t last) { return n(int64_t(uint64_t(last) - uint64_t(first) + 1)); }

constexpr int64_t kReal = 1;

std::string_view type_word(int64_t idtype) { return idtype == kReal ? " REAL" : " COMPLEX"; }

std::string_view symmetry_word(int64_t isym) {
  switch (isym) {
    case 1: return " SYMMETRIC";
    case 2: return " NONSYMMETRIC";
    case 3: return " HERMITIAN";
    default: return {};
  }
}

// " R<extent> = ", followed, when IACCUM is not 0, by the operand the product
// is added to or subtracted from: the same extent under the letter
// ACCUMULATED, then " + " or " - ".
std::string left_side(char result, const std::string& ext, char accumulated) {
  std::string line = std::string(" ") + result + ext + " = ";
  const int64_t iaccum = ipar(P::IACCUM);
  if (iaccum != 0) line += accumulated + ext + (iaccum > 0 ? " + " : " - ");
  return line;
}

int64_t trace(int entry, const std::string& line) {
  return run(entry, [&](RecordWriter& out) { out.write({line}); });
}

int64_t header(int entry, std::string_view middle) {
  const auto records = table_header(middle);
  return run(entry, [&](RecordWriter& out) { out.write({records[0], records[1]}); });
}

}  // namespace
}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" {

int64_t zyk__prt72_(const int64_t* n_eq, const int64_t* nv, const int64_t* idtype, const int64_t* isym) {
  const std::string rows = n(*n_eq), cols = n(*nv);
  const std::string b = extent('{', rows, cols, '}');
  return trace(72, left_side('Y', b, 'D') + "A" + extent('[', rows, rows, ']') + " * B" + b +
                       std::string(type_word(*idtype)) + std::string(symmetry_word(*isym)));
}

int64_t zyk__prt75_(const int64_t* n_eq, const int64_t* nvx, const int64_t* nvy, const int64_t* idtype,
                    const int64_t* isym) {
  const std::string rows = n(*n_eq), x = n(*nvx), y = n(*nvy);
  return trace(75, left_side('F', extent('[', x, y, ']'), 'F') + "X" + extent('{', rows, x, ']') + "T * Y" +
                       extent('{', rows, y, ']') + std::string(type_word(*idtype)) +
                       std::string(symmetry_word(*isym)));
}

int64_t zyk__prt69_(const char* trans, const int64_t* i1, const int64_t* i2, const int64_t* j1,
                    const int64_t* j2, const int64_t* k1, const int64_t* k2, const int64_t* idtype,
                    size_t trans_len) {
  const std::string m = size_of(*i1, *i2), k = size_of(*k1, *k2), cols = size_of(*j1, *j2);
  // A blank or missing TRANS is not "N": the first operand is transposed.
  const bool plain = trans_len > 0 && trans[0] == 'N';
  const std::string a =
      plain ? concat("A", extent('{', m, k, '}')) : concat("A", extent('{', k, m, '}'), "T");
  return trace(69, left_side('C', extent('{', range(*i1, *i2), range(*j1, *j2), '}'), 'D') + a + " * B" +
                       extent('{', range(*k1, *k2), cols, '}') + std::string(type_word(*idtype)));
}

int64_t zyk__prt71_(const int64_t* i1, const int64_t* i2, const int64_t* j1, const int64_t* j2,
                    const int64_t* k, const int64_t* idtype, const int64_t* isym) {
  const std::string inner = n(*k);
  return trace(71, left_side('C', extent('[', range(*i1, *i2), range(*j1, *j2), ']'), 'D') + "A" +
                       extent('{', inner, size_of(*i1, *i2), '}') + "T * B" +
                       extent('{', inner, size_of(*j1, *j2), '}') + std::string(type_word(*idtype)) +
                       std::string(symmetry_word(*isym)));
}

int64_t zyk__prt70_() { return header(70, kColumns); }
int64_t zyk__prt73_() { return header(73, kVectors); }

}  // extern "C"
