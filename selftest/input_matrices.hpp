// The stored input matrices of a self-test: NUMAI matrix files "LUAI01"..
// of the structure of the factor file, each holding the same matrix and
// weighted 1/NUMAI, so that the assemble-and-factor call sums them to that
// matrix once. They are filled through one of the data-entry paths:
// assembly, rows (zykrow_), columns (zykcol_), row or column windows
// (zykput_).
#pragma once

#include <cstdint>

#include "zykdefc.h"
#include "zyklua.hpp"

namespace zyk::selftest {

// The data-entry paths, by |ZYKROW|.
enum class EntryPath : int64_t {
  ASSEMBLY = 0,
  ROWS = 1,
  COLUMNS = 2,
  ROW_WINDOWS = 3,
  COLUMN_WINDOWS = 4,
};

// What a fill needs of the test.
struct InputFill {
  int64_t zykrow = 0;              // the path; negative: equations N..1
  int64_t dtype = 1, sym = 1;      // data type (1 real, 2 complex) and symmetry code
  const int64_t* loweq = nullptr;  // the test profile LOWEQ(1..n)
  int64_t n = 0;
  const int64_t* lus = nullptr;  // the submatrix files of the pass (path 0)
  int64_t nsub = 0;
  decltype(&rsda_) assemble = nullptr;  // assemble-only entry for the files' storage (path 0)
  bool announce = true;                 // zyksub_: the "Generating" line on standard output
};

class InputMatrices {
 public:
  static constexpr int kMax = 20;

  // Opens COUNT (0..20) new files of the structure of the factor list F and
  // sets their coefficients: real 1/COUNT, complex (1/COUNT, 0).
  void open(const int64_t* f, int64_t count);
  // Closes the files; the lists are cleared.
  void close();
  // Fills every file with the test matrix of the path (below). MAXMD and
  // MDUSED are as before when it returns.
  void fill(const InputFill& in);

  int64_t count() const { return count_; }
  const int64_t* lists() const { return lists_; }
  // The coefficients of the assemble-and-factor call: real for the real
  // and Hermitian types, complex pairs for complex symmetric and
  // nonsymmetric.
  const double* coefficients(int64_t dtype, int64_t sym) const {
    return dtype == 1 || sym == sym::HERMITIAN ? c_ : cc_;
  }

 private:
  void assemble(const InputFill& in);
  void enter(const InputFill& in);

  int64_t count_ = 0;
  int64_t lists_[kMax * lua::WORDS] = {};
  double c_[kMax] = {};
  double cc_[2 * kMax] = {};
};

// Row or column I (1-based) of the test matrix M on the profile LOWEQ into
// W (N terms, complex as pairs), as the data-entry path PATH gives it.
// M(L, j) and M(j, L) are the off-diagonal entries of column j with
// L = LOWEQ(j) < j: -1 (real), (-1, -1) (complex), and for the Hermitian
// type (-1, -1) below the diagonal and (-1, +1) above it wherever a path
// gives the upper value. The diagonal is 1 + c(i), (1, 1)(1 + c(i)) or
// (2(1 + c(i)), 0), c(i) the columns j > i with LOWEQ(j) = i.
void test_matrix_line(EntryPath path, int64_t dtype, int64_t sym, const int64_t* loweq, int64_t n,
                      int64_t i, double* w);

}  // namespace zyk::selftest
