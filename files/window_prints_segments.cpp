// The segment print: a piece of a matrix in column storage (profile columns,
// dense blocks, slabs) as titled windows of a lower or upper triangle, a
// diagonal block or a full block.
#include <complex>
#include <string>

#include "files/print_engine.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"

namespace zyk::prints {
namespace {

enum class Kind { Lower, Diagonal, Upper, Full };

struct Title {
  std::string_view text;  // 40 characters
  Kind kind;
};
// The titles by caption code 1..18.
constexpr Title kTitles[] = {
    {"LOWER TRIANGULAR MATRIX BEFORE FACTORING", Kind::Lower},
    {"UPPER TRIANGULAR MATRIX BEFORE FACTORING", Kind::Upper},
    {"LOWER TRIANGULAR MATRIX AFTER  FACTORING", Kind::Lower},
    {"UPPER TRIANGULAR MATRIX AFTER  FACTORING", Kind::Upper},
    {"         LOWER TRIANGULAR MATRIX        ", Kind::Lower},
    {"         UPPER TRIANGULAR MATRIX        ", Kind::Upper},
    {" DIAGONAL MATRIX BLOCK BEFORE FACTORING ", Kind::Full},
    {" DIAGONAL MATRIX BLOCK AFTER  FACTORING ", Kind::Full},
    {"          DIAGONAL MATRIX BLOCK         ", Kind::Full},
    {"          SLAB BEFORE FACTORING         ", Kind::Full},
    {"          SLAB AFTER FACTORING          ", Kind::Full},
    {"LOWER TRIANGLUAR FACTOR [LD]            ", Kind::Lower},
    {"LOWER TRIANGLUAR MATRIX BEFORE MULTIPLY ", Kind::Lower},
    {" DIAGONAL MATRIX BLOCK BEFORE MULTIPLY  ", Kind::Diagonal},
    {"UPPER TRIANGLUAR MATRIX BEFORE MULTIPLY ", Kind::Upper},
    {"LOWER TRIANGLUAR MATRIX AFTER  MULTIPLY ", Kind::Lower},
    {" DIAGONAL MATRIX BLOCK  AFTER MULTIPLY  ", Kind::Diagonal},
    {"UPPER TRIANGLUAR MATRIX AFTER  MULTIPLY ", Kind::Upper},
};
constexpr int64_t kTitleCount = int64_t(std::size(kTitles));
constexpr int64_t kTitleLen = 40;

struct Segment {
  const double* a;
  const int64_t* first;  // FIRST(j) at first[j - 1]; first[0] < 0: no profile
  const int64_t* cp;
  const int64_t* label;  // label[0] != 0: table rows labelled LABEL(r)
  bool complex;
  int64_t ijstep;

  bool profile() const { return first[0] >= 0; }
  int64_t first_row(int64_t j) const { return profile() ? first[j - 1] : 1; }
  int64_t row_label(int64_t r) const { return label[0] != 0 ? label[r - 1] : r; }
  // Row K of stored column J, at CP(J) + K * IJSTEP entries from A.
  std::complex<double> entry(int64_t k, int64_t j) const {
    const int64_t e = cp[j - 1] + k * ijstep;
    return complex ? std::complex<double>(a[2 * e], a[2 * e + 1]) : a[e];
  }
};

// The diagonal mark in W characters.
std::string diagonal_mark(int w) {
  const std::string_view mark = w >= 9 ? "DIAGONAL" : w >= 6 ? "DIAG." : "D";
  return PrintSettings::fit(mark, w);
}

class SegmentPrint {
 public:
  SegmentPrint(const PrintSettings& s, const Segment& seg, const Title& title)
      : s_(s),
        seg_(seg),
        title_(title),
        w_(s_.value_width(seg.complex)),
        per_window_(window_columns(s_, w_)) {}

  // The stored columns C1..C2, rows R1..R2 (rows of the upper triangle end
  // at I2 too).
  int64_t print(int64_t c1, int64_t c2, int64_t r1, int64_t r2, int64_t i2) {
    out_.separator(c2 - c1 >= s_.nrowpg);
    if (title_.kind == Kind::Upper)
      upper(c1, c2, r1, i2);
    else
      by_stored_columns(c1, c2, r1, r2);
    out_.line("");
    return out_.status();
  }

 private:
  std::string value(int64_t k, int64_t j) const {
    return seg_.complex ? s_.cplx(seg_.entry(k, j), w_) : s_.real(seg_.entry(k, j).real(), w_);
  }

  // The title, window and column-number lines of one block of a window.
  void heading(int64_t r1, int64_t r2, int64_t k1, int64_t k2) {
    const int64_t t = std::max<int64_t>(1, (s_.ncolpg - kTitleLen) / 2);
    out_.line(std::string(size_t(t), ' ') + std::string(title_.text));
    const int64_t v = s_.ncolpg >= kTitleLen + 2 ? (s_.ncolpg - kTitleLen) / 2 : 0;
    out_.line(std::string(size_t(v), ' ') + window_text(r1, r2, k1, k2, 1));
    out_.line(
        column_number_line(s_, "ROW/COL", w_, k2 - k1 + 1, [&](int64_t i) { return k1 + i; }));
  }

  // Table columns are the stored columns, table rows the rows up to the
  // window's last column.
  void upper(int64_t c1, int64_t c2, int64_t r1, int64_t i2) {
    const std::string blank(size_t(w_), ' ');
    for (int64_t k1 = c1; k1 <= c2 && !out_.failed(); k1 += per_window_) {
      const int64_t k2 = std::min(k1 + per_window_ - 1, c2);
      const int64_t last = std::min(k2, i2);
      for (int64_t b1 = r1; b1 <= last && !out_.failed(); b1 += s_.nrowpg) {
        const int64_t b2 = std::min(b1 + s_.nrowpg - 1, last);
        heading(b1, b2, k1, k2);
        for (int64_t r = b1; r <= b2 && !out_.failed(); ++r) {
          std::string text = s_.label(seg_.row_label(r));
          for (int64_t j = k1; j <= k2; ++j)
            text += r < seg_.first_row(j) ? blank
                    : r == j              ? diagonal_mark(w_)
                    : r > j               ? blank
                                          : value(r, j);
          out_.line(text);
        }
      }
    }
  }

  // Table columns are the rows, table rows the stored columns (for the
  // triangles from the window's first column on).
  void by_stored_columns(int64_t c1, int64_t c2, int64_t r1, int64_t r2) {
    const std::string blank(size_t(w_), ' ');
    const bool lower = title_.kind == Kind::Lower;
    for (int64_t k1 = r1; k1 <= r2 && !out_.failed(); k1 += per_window_) {
      const int64_t k2 = std::min(k1 + per_window_ - 1, r2);
      const int64_t from = title_.kind == Kind::Full ? c1 : std::max(c1, k1);
      for (int64_t j1 = from; j1 <= c2 && !out_.failed(); j1 += s_.nrowpg) {
        const int64_t j2 = std::min(j1 + s_.nrowpg - 1, c2);
        heading(j1, j2, k1, k2);
        for (int64_t j = j1; j <= j2 && !out_.failed(); ++j) {
          std::string text = s_.label(seg_.row_label(j));
          for (int64_t k = k1; k <= k2; ++k) {
            if (k < seg_.first_row(j)) {
              text += blank;
            } else if (lower && k == j) {
              text += diagonal_mark(w_);
            } else if (lower && k > j) {
              break;  // a line of the lower triangle stops at its mark
            } else {
              text += value(k, j);
            }
          }
          out_.line(text);
        }
      }
    }
  }

  PrintSettings s_;
  Segment seg_;
  Title title_;
  int w_;
  int64_t per_window_;
  PrintLines out_;
};

int64_t print_segment(const Segment& seg, int64_t j1, int64_t j2, int64_t i1, int64_t i2,
                      int64_t icap) {
  if (icap < 1 || icap > kTitleCount) return 0;
  const PrintSettings s = PrintSettings::now();
  const int64_t c1 = std::max(s.neqpr1, j1);
  const int64_t c2 = std::min(j2, s.neqpr2);
  if (c2 < c1) return 0;
  int64_t lowest = 1;
  if (seg.profile()) {
    lowest = c2;
    for (int64_t j = c1; j <= c2; ++j) lowest = std::min(lowest, seg.first[j - 1]);
  }
  const int64_t r1 = std::max(i1, lowest);
  const int64_t r2 = std::min(i2, j2);
  if (r2 < r1) return 0;
  SegmentPrint p(s, seg, kTitles[icap - 1]);
  return p.print(c1, c2, r1, r2, i2);
}

}  // namespace
}  // namespace zyk::prints

using namespace zyk;
using namespace zyk::prints;

extern "C" int64_t zyk__prtseg_(const double* a, const int64_t* first, const int64_t* cp,
                                const int64_t* label, const int64_t* j1, const int64_t* j2,
                                const int64_t* i1, const int64_t* i2, const int64_t* idtype,
                                const int64_t* icap) {
  const Segment seg{a, first, cp, label, *idtype != 1, ipar(P::IJSTEP)};
  return print_segment(seg, *j1, *j2, *i1, *i2, *icap);
}
