// The array and element-record prints: one table body over column windows
// and row blocks for every way an array is described.
#include <complex>
#include <string>

#include "exec/calls/stack.hpp"
#include "exec/memory/memory_calls.hpp"
#include "files/file_calls.hpp"
#include "exec/text/format.hpp"
#include "files/print_engine.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::prints {
namespace {

// Element storage types of a submatrix record.
constexpr int64_t kElementPackedLower = 3, kElementPackedUpper = 4, kElementDiagonal = 5;
// Storage codes of zykprf_: 1 the packed triangle (3 too for the products'
// Hermitian results, internal form only).
constexpr int64_t kStorePacked = 1, kStorePackedHermitian = 3;

constexpr int kCaptionField = 36;  // the record caption's field

// Describes one table without owning its data: the entry points fill it in, print_array only reads
// it, and the caller's array and label lists must outlive the print.
struct ArrayTable {
  const double* a = nullptr;
  bool complex = false;
  int64_t ld = 1;
  bool packed = false;  // the lower triangle by rows: (r, c), c <= r, at c + r(r-1)/2
  int64_t nrow = 0, ncol = 0;
  int64_t row_shift = 0, col_shift = 0;  // added to the numbers of the window and labels
  const int64_t* row_eq = nullptr;       // global equations as row labels
  const int64_t* col_eq = nullptr;       // and as column labels
  std::string caption;                   // record caption line, empty for none
  bool global = false;                   // "GLOBAL" before the window text
  std::string_view heading = "ROW/COL";

  // Entry (R, C), 1-based.
  std::complex<double> entry(int64_t r, int64_t c) const {
    // The offset counts entries from 0. Packed entry (3, 2) gives 1 + 3 = 4, the fifth stored,
    // since rows 1 and 2 hold three before it; ld plays no part there. With ld 10, full entry (3,
    // 2) gives 2 + 10 = 12.
    const int64_t k = packed ? c - 1 + r * (r - 1) / 2 : r - 1 + ld * (c - 1);
    // A complex entry fills two consecutive doubles, hence the doubled offset.
    return complex ? std::complex<double>(a[2 * k], a[2 * k + 1]) : a[k];
  }
  // An equation list takes precedence over the shift, and must then reach as far as the highest
  // row printed.
  int64_t row_label(int64_t r) const { return row_eq ? row_eq[r - 1] : r + row_shift; }
  int64_t col_label(int64_t c) const { return col_eq ? col_eq[c - 1] : c + col_shift; }
};

std::string value_field(const PrintSettings& s, const ArrayTable& t, int64_t r, int64_t c, int w) {
  return t.complex ? s.cplx(t.entry(r, c), w) : s.real(t.entry(r, c).real(), w);
}

// "SUBMATRIX FILE( f), RECORD(      r)" centred in the line.
std::string record_caption(const PrintSettings& s, std::string_view kind, int64_t ifile,
                           int64_t irec) {
  // On a line of 80 characters the lead is (80 - 36) / 2 = 22; a line of 37 or fewer gets no lead.
  const int64_t lead = s.ncolpg > kCaptionField + 1 ? (s.ncolpg - kCaptionField) / 2 : 0;
  std::string text =
      std::string(kind) + "(" + fmt::I(ifile, 2) + "), RECORD(" + fmt::I(irec, 7) + ")";
  text.resize(kCaptionField, ' ');
  return std::string(size_t(lead), ' ') + text;
}

std::string array_window_line(const PrintSettings& s, const ArrayTable& t, int64_t r1, int64_t r2,
                              int64_t c1, int64_t c2) {
  // The window text gives shifted positions even when the labels are global equations.
  const std::string text =
      window_text(r1 + t.row_shift, r2 + t.row_shift, c1 + t.col_shift, c2 + t.col_shift, 2);
  // A line too narrow for centring gets the bare text, without the GLOBAL mark.
  if (s.ncolpg <= int64_t(text.size()) + 1) return text;
  std::string lead(size_t((s.ncolpg - int64_t(text.size())) / 2), ' ');
  // The word that marks the labels as global equations, where it does not
  // reach into the window text.
  if (t.global && lead.size() >= 6) lead.replace(0, 6, "GLOBAL");
  return lead + text;
}

// Cuts the table into column windows, and each window into row blocks that repeat the headings, so
// every block can be read by itself. The first failed write ends all the loops and comes back
// through the status.
int64_t print_array(const ArrayTable& t) {
  const PrintSettings s = PrintSettings::now();
  PrintLines out;
  // An empty record still leaves its caption in the print; an empty array without a caption writes
  // nothing.
  if (!t.caption.empty() && t.nrow <= 0) {
    out.line(t.caption);
    return out.status();
  }
  const int w = s.value_width(t.complex);
  const int64_t per_window = window_columns(s, w);
  // The print limits apply to the table's own row numbers, counted from 1 before any shift or
  // equation label.
  const int64_t r_first = std::max<int64_t>(1, s.neqpr1);
  const int64_t r_last = std::min(t.nrow, s.neqpr2);
  // Row r of the triangle has r entries, so no column beyond the last printed row exists; ncol is
  // not used for packed storage.
  const int64_t ncols = t.packed ? r_last : t.ncol;
  // True only when the rows need more than one block: with 50 rows a page, 50 rows give 49 >= 50,
  // false, and 51 rows give true.
  const bool new_page = r_last - r_first >= s.nrowpg;
  for (int64_t c1 = 1; c1 <= ncols && !out.failed(); c1 += per_window) {
    // Ten columns at four to a window print as 1..4, 5..8 and 9..10.
    const int64_t c2 = std::min(c1 + per_window - 1, ncols);
    for (int64_t r1 = r_first; r1 <= r_last && !out.failed(); r1 += s.nrowpg) {
      const int64_t r2 = std::min(r1 + s.nrowpg - 1, r_last);
      out.separator(new_page);
      if (!t.caption.empty()) out.line(t.caption);
      out.line(array_window_line(s, t, r1, r2, c1, c2));
      out.line(column_number_line(s, t.heading, w, c2 - c1 + 1,
                                  [&](int64_t k) { return t.col_label(c1 + k); }));
      for (int64_t r = r1; r <= r2 && !out.failed(); ++r) {
        if (t.packed && r < c1) continue;  // no entry of this row in the window
        std::string text = s.label(t.row_label(r));
        // A packed row stops at its diagonal: in window 5..8, row 6 prints columns 5 and 6 only.
        const int64_t c_end = t.packed ? std::min(r, c2) : c2;
        for (int64_t c = c1; c <= c_end; ++c) text += value_field(s, t, r, c, w);
        out.line(text);
      }
    }
  }
  return out.status();
}

// The common start of the array descriptions; callers then set packing, shifts, labels and
// caption. Any idtype other than 1 is taken as complex.
ArrayTable full_array(const double* a, int64_t ld, int64_t m, int64_t n, int64_t idtype) {
  ArrayTable t;
  t.a = a;
  t.complex = idtype != 1;
  t.ld = ld;
  t.nrow = m;
  t.ncol = n;
  return t;
}

// The leading dimension is nrow, as the columns follow each other without a gap.
int64_t print_stored(const double* a, int64_t nrow, int64_t ncol, bool packed, int64_t idtype) {
  ArrayTable t = full_array(a, nrow, nrow, ncol, idtype);
  t.packed = packed;
  return print_array(t);
}

}  // namespace
}  // namespace zyk::prints

using namespace zyk;
using namespace zyk::prints;

extern "C" {

void zykprf_(const double* a, const int64_t* nrow, const int64_t* ncol, const int64_t* istore,
             const int64_t* idtype) {
  user_print(rid::ZYKPRF, [&] {
    files::echo({zyk__locrmd_(a), *nrow, *ncol, *istore, *idtype});
    // Only code 1 selects the triangle here; any other code, 3 included, prints as a full array.
    return print_stored(a, *nrow, *ncol, *istore == kStorePacked, *idtype);
  });
}

int64_t zyk__zykprf_(const double* a, const int64_t* nrow, const int64_t* ncol,
                     const int64_t* istore, const int64_t* idtype) {
  const bool packed = *istore == kStorePacked || *istore == kStorePackedHermitian;
  return print_stored(a, *nrow, *ncol, packed, *idtype);
}

int64_t zyk__zykprf2_(const double* a, const int64_t* lda, const int64_t* m, const int64_t* n,
                      const int64_t* idtype) {
  return print_array(full_array(a, *lda, *m, *n, *idtype));
}

// Prints as zyk__zykprf2_ does, but the status is dropped, so the caller gets no sign of a failed
// write.
void zyk__zykprfc_(const double* a, const int64_t* lda, const int64_t* m, const int64_t* n,
                   const int64_t* idtype) {
  print_array(full_array(a, *lda, *m, *n, *idtype));
}

int64_t zyk__zykprf3_(const double* a, const int64_t* lda, const int64_t* idtype,
                      const int64_t* ir1, const int64_t* ir2, const int64_t* jc1,
                      const int64_t* jc2) {
  // A already points at entry (IR1, JC1), so the table is indexed from 1 and only its numbering is
  // shifted: rows 11..15 become five rows with a shift of 10, and table row 1 is labelled 11.
  ArrayTable t = full_array(a, *lda, *ir2 - *ir1 + 1, *jc2 - *jc1 + 1, *idtype);
  t.row_shift = *ir1 - 1;
  t.col_shift = *jc1 - 1;
  return print_array(t);
}

int64_t zyk__prtelm_(const int64_t* irec, const int64_t* ifile, const int64_t* idtype,
                     const double* a, const int64_t* n, const int64_t* itype, const int64_t* ieq) {
  const PrintSettings s = PrintSettings::now();
  const bool diagonal = *itype == kElementDiagonal;
  // The diagonal is shown as one row of N entries; leading dimension 1 makes entry (1, c) the c-th
  // stored value. With N = 0 the row count is 0 too, so print_array writes the caption alone.
  ArrayTable t = full_array(a, diagonal ? 1 : *n, diagonal && *n > 0 ? 1 : *n, *n, *idtype);
  t.packed = *itype == kElementPackedLower || *itype == kElementPackedUpper;
  // One list labels both directions, as rows and columns of an element matrix belong to the same
  // equations.
  t.row_eq = t.col_eq = ieq;
  t.global = true;
  t.caption = record_caption(s, "SUBMATRIX FILE", *ifile, *irec);
  return print_array(t);
}

int64_t zyk__prtelv_(const int64_t* irec, const int64_t* ifile, const int64_t* idtype,
                     const double* v, const int64_t* n, const int64_t* ieq, const int64_t* jv1,
                     const int64_t* nv) {
  const PrintSettings s = PrintSettings::now();
  ArrayTable t = full_array(v, *n, *n, *nv, *idtype);
  t.row_eq = ieq;
  // Only the rows carry equations; columns carry vector numbers, so JV1 = 5 labels the first
  // column 5.
  t.col_shift = *jv1 - 1;
  t.global = true;
  t.heading = "ROW/VEC";
  t.caption = record_caption(s, "SUBVECTOR FILE", *ifile, *irec);
  return print_array(t);
}

}  // extern "C"
