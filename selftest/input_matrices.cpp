// The input matrices of a self-test and their fill through the data-entry
// paths. One work vector serves every file: each row or column of the test
// matrix is built once and given to all files before the next is built, so
// that all files are open for entry at the same time; the memory limit
// MAXMD is raised by one share of the free memory for each file as its
// entry begins (the entry sizes its buffers from the limit it sees), and
// set back when every entry has ended.
#include "selftest/input_matrices.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "exec/text/report_frame.hpp"
#include "exec/text/units.hpp"
#include "selftest/pass_scopes.hpp"
#include "zykdef.hpp"

namespace zyk::selftest {
namespace {

constexpr const char* kNames[InputMatrices::kMax] = {
    "LUAI01", "LUAI02", "LUAI03", "LUAI04", "LUAI05", "LUAI06", "LUAI07",
    "LUAI08", "LUAI09", "LUAI10", "LUAI11", "LUAI12", "LUAI13", "LUAI14",
    "LUAI15", "LUAI16", "LUAI17", "LUAI18", "LUAI19", "LUAI20"};
constexpr size_t kNameLength = 6;

// The tail of the "Generating" line, by path.
const char* path_text(EntryPath p) {
  switch (p) {
    case EntryPath::ASSEMBLY: return " from user routines";
    case EntryPath::ROWS: return " using ZYKROW";
    case EntryPath::COLUMNS: return " using ZYKCOL";
    case EntryPath::ROW_WINDOWS: return " using ZYKPUT by rows";
    case EntryPath::COLUMN_WINDOWS: return " using ZYKPUT by columns";
  }
  return "";
}

// The list-directed line "Generating", N, " input files", TAIL.
void announce(int64_t n, const char* tail) {
  unit_write(kUnitStdout, report::list_line("Generating", n) + " input files" + tail + "\n");
}

// Term T (1-based) of W: its real and imaginary part.
void set_term(double* w, int64_t dtype, int64_t t, double re, double im) {
  if (dtype == 1) {
    w[t - 1] = re;
  } else {
    w[2 * (t - 1)] = re;
    w[2 * (t - 1) + 1] = im;
  }
}

void add_term(double* w, int64_t dtype, int64_t t, double re, double im) {
  if (dtype == 1) {
    w[t - 1] += re;
  } else {
    w[2 * (t - 1)] += re;
    w[2 * (t - 1) + 1] += im;
  }
}

}  // namespace

void test_matrix_line(EntryPath path, int64_t dtype, int64_t sym, const int64_t* loweq, int64_t n,
                      int64_t i, double* w) {
  std::fill(w, w + n * dtype, 0.0);
  const bool herm = sym == sym::HERMITIAN;
  // One unit of the diagonal, and the off-diagonal value below it.
  const double ure = herm ? 2.0 : 1.0, uim = dtype == 2 && !herm ? 1.0 : 0.0;
  set_term(w, dtype, i, ure, uim);
  const int64_t l = loweq[i - 1];
  if (l < i) {
    // Column i holds M(L, i), above the diagonal; row i M(i, L), below.
    const bool upper = path == EntryPath::COLUMNS || path == EntryPath::COLUMN_WINDOWS;
    set_term(w, dtype, l, -1.0, herm && upper ? 1.0 : -1.0);
  }
  for (int64_t j = i + 1; j <= n; ++j) {
    if (loweq[j - 1] != i) continue;
    // Each coupling to a later column adds one unit to the diagonal; row i
    // holds M(i, j) above the diagonal, column i M(j, i) below.
    add_term(w, dtype, i, ure, uim);
    const bool upper = path == EntryPath::ROWS || path == EntryPath::ROW_WINDOWS;
    set_term(w, dtype, j, -1.0, herm && upper ? 1.0 : -1.0);
  }
}

void InputMatrices::open(const int64_t* f, int64_t count) {
  count_ = std::clamp<int64_t>(count, 0, kMax);
  for (int64_t k = 0; k < count_; ++k) {
    zykom_(f, kNames[k], lists_ + k * lua::WORDS, kNameLength);
    c_[k] = 1.0 / double(count_);
    cc_[2 * k] = c_[k];
    cc_[2 * k + 1] = 0.0;
  }
}

void InputMatrices::close() {
  for (int64_t k = 0; k < count_; ++k) zykcm_(lists_ + k * lua::WORDS);
  std::fill(std::begin(lists_), std::end(lists_), 0);
  count_ = 0;
}

void InputMatrices::fill(const InputFill& in) {
  if (count_ == 0) return;
  if (in.zykrow == 0) {
    assemble(in);
  } else {
    enter(in);
  }
}

// Path 0: each file assembled from the element files and the matrix source
// of the test (its block routines or built-in test matrix).
void InputMatrices::assemble(const InputFill& in) {
  ParamScope source(P::MDATAU, 1);
  if (in.announce) announce(count_, path_text(EntryPath::ASSEMBLY));
  for (int64_t k = 0; k < count_; ++k) {
    // Each assembly makes the test matrix's diagonal anew.
    zyktst_[tst::DIAG_DONE] = 0;
    in.assemble(in.lus, &in.nsub, lists_ + k * lua::WORDS);
  }
  // The assemble-and-factor call makes it again from the matrix source.
  zyktst_[tst::DIAG_DONE] = 0;
}

// Paths 1 to 4: rows or columns of the test matrix, entered into every file.
void InputMatrices::enter(const InputFill& in) {
  const int64_t n = in.n, m = in.zykrow < 0 ? -in.zykrow : in.zykrow;
  const bool known = m >= 1 && m <= 4;
  const EntryPath path = known ? EntryPath(m) : EntryPath::COLUMN_WINDOWS;
  UserWords<double> work(n * in.dtype);
  double* w = work.data();
  const int64_t share = (ipar(P::MAXMD) - ipar(P::MDUSED)) / count_;
  ParamScope limit(P::MAXMD, ipar(P::MAXMD));
  int64_t level = ipar(P::MDUSED);
  if (in.announce) {
    if (known) {
      announce(count_, path_text(path));
    } else {
      unit_write(kUnitStdout, report::list_line("Bad value of ZYKROW on input", in.zykrow) + "\n");
    }
  }
  auto list = [&](int64_t k) { return lists_ + k * lua::WORDS; };
  const int64_t zero = 0, one = 1, end = n + 1;
  for (int64_t k = 0; k < count_; ++k) {
    level += share;
    ipar(P::MAXMD) = level;
    switch (path) {
      case EntryPath::ROWS: zykrow_(&zero, w, list(k)); break;
      case EntryPath::COLUMNS: zykcol_(&zero, w, list(k)); break;
      case EntryPath::ROW_WINDOWS: zykput_(list(k), &one, &n, &zero, &zero, w, &one); break;
      default: zykput_(list(k), &n, &one, &zero, &zero, w, &n); break;
    }
  }
  const bool reverse = in.zykrow < 0;
  for (int64_t s = 1; s <= n; ++s) {
    const int64_t i = reverse ? n + 1 - s : s;
    test_matrix_line(path, in.dtype, in.sym, in.loweq, n, i, w);
    for (int64_t k = 0; k < count_; ++k) {
      switch (path) {
        case EntryPath::ROWS: zykrow_(&i, w, list(k)); break;
        case EntryPath::COLUMNS: zykcol_(&i, w, list(k)); break;
        case EntryPath::ROW_WINDOWS: zykput_(list(k), &one, &n, &i, &one, w, &one); break;
        default: zykput_(list(k), &n, &one, &one, &i, w, &n); break;
      }
    }
  }
  for (int64_t k = 0; k < count_; ++k) {
    switch (path) {
      case EntryPath::ROWS: zykrow_(&end, w, list(k)); break;
      case EntryPath::COLUMNS: zykcol_(&end, w, list(k)); break;
      default: zykput_(list(k), &zero, &zero, &end, &zero, w, &n); break;
    }
  }
}

}  // namespace zyk::selftest
