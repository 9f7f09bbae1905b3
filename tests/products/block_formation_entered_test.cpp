// The block formation over a D whose entries are still pending: D on disk
// entered by the library's row entry (zykrow_) or, for rn and cn, column
// entry (zykcol_) and windows (zykput_), in block and slab storage, formed
// through the general multiply with IACCUM +1 over the whole window and
// over a window that starts and ends inside blocks, D apart from C or D = C.
// C, read back whole by the extraction, holds D + op(A)·B inside the window
// and D outside it; both words 18 end 0. A slab C also factors and solves:
// its factor reads the upper halves of the diagonal blocks from [L], where
// the extraction does not look.
#include <gtest/gtest.h>

#include "tests/files/window_entry.hpp"
#include "tests/mvm/matrix_product_fixture.hpp"
#include "tests/oracle.hpp"
#include "zykdat.hpp"
#include "zykdefc.h"

namespace zyk::mvmtest {
namespace {

struct Window {
  int64_t mmrow, rows, mmcol, cols;  // rows, cols: the vectors of A and B
};

enum class By { rows, columns, upper_windows, lower_windows };

struct Pending {
  Type type;
  int64_t mfmat;
  By by;
  bool partial;
  bool d_is_c = false;
};
std::string pending_name(const testing::TestParamInfo<Pending>& i) {
  static const char* kNames[] = {"rs", "rn", "ch", "cs", "cn"};
  static const char* kBy[] = {"_rows", "_columns", "_upper_windows", "_lower_windows"};
  return std::string(kNames[int(i.param.type)]) + (i.param.mfmat == fmt::SLAB ? "_slab" : "_block") +
         kBy[int(i.param.by)] + (i.param.partial ? "_partial" : "_whole") +
         (i.param.d_is_c ? "_into_d" : "");
}

class PendingD : public SolveRun, public testing::WithParamInterface<Pending> {
 protected:
  template <class K>
  void run();
};

template <class K>
void PendingD::run() {
  using T = typename K::T;
  const Pending p = GetParam();
  const int64_t n = 21, k = 11;
  const Window w = p.partial ? Window{5, 9, 3, 12} : Window{0, n, 0, n};
  ipar(P::MDATAU) = 0;
  ipar(P::LOWASM) = 1;
  ipar(P::IREST) = 0;
  ipar(P::IPRA) = 0;
  int64_t c[lua::WORDS] = {}, dl[lua::WORDS] = {}, a[lux::WORDS] = {}, b[lux::WORDS] = {};
  int64_t* d = p.d_is_c ? c : dl;
  make_matrix<K>(n, p.mfmat, 8, 4, 1, 0, c);
  if (!p.d_is_c) make_matrix<K>(n, p.mfmat, 8, 4, 1, 0, d);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<int64_t> first(size_t(n), 1);
  const Dense<T> dd = make_dense<K>(first, 51);
  if (p.by == By::rows || p.by == By::columns) {
    const bool columns = p.by == By::columns;
    ASSERT_EQ(enter_by_calls(d, dd, first, columns, shuffled_order(n, 5)), 0);
    ASSERT_EQ(d[lua::ENTRY], columns && K::nonsym ? entry::COLUMNS : entry::ROWS);
  } else {
    const bool upper = p.by == By::upper_windows;
    const auto v = [&](int64_t r, int64_t q) { return std::complex<double>(dd(r - 1, q - 1)); };
    ASSERT_EQ(windowtest::enter_by_windows(d, kWords<T>, upper, v, 57), 0);
    ASSERT_EQ(d[lua::ENTRY], upper && !K::nonsym ? entry::WINDOW_UPPER : entry::WINDOW_LOWER);
  }
  open_vectors(k, kDtype<T>, w.rows, "PNDA", 0, a);
  open_vectors(k, kDtype<T>, w.cols, "PNDB", 0, b);
  const auto av = random_vectors<T>(k, w.rows, 52), bv = random_vectors<T>(k, w.cols, 53);
  put_vectors(a, av);
  put_vectors(b, bv);
  const bool conj = sizeof(T) == 16 && !(K::nonsym == false && K::herm == false);
  const char* op = conj ? "C" : "T";
  ipar(P::MMROW) = w.mmrow;
  ipar(P::MMCOL) = w.mmcol;
  int64_t iaccum = 1;
  ipar(P::NERROR) = 0;
  zykmm_(c, d, &iaccum, op, a, b, 1);
  ipar(P::MMROW) = ipar(P::MMCOL) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(zykdat_[dat::MM_CASE], 5);
  EXPECT_EQ(c[lua::ENTRY], entry::PLAIN);
  EXPECT_EQ(d[lua::ENTRY], entry::PLAIN);
  // The model: the stored triangle (every entry of rn, cn) of D, plus
  // op(A)·B inside the window; the symmetric types mirrored.
  const auto in_rows = [&](int64_t r) { return r >= w.mmrow && r < w.mmrow + w.rows; };
  const auto in_cols = [&](int64_t q) { return q >= w.mmcol && q < w.mmcol + w.cols; };
  Dense<T> want(n);
  for (int64_t q = 0; q < n; ++q)
    for (int64_t r = K::nonsym ? 0 : q; r < n; ++r) {
      T v = dd(r, q);
      if (in_rows(r) && in_cols(q)) {
        T s = T(0);
        for (int64_t e = 0; e < k; ++e) {
          const T ae = av[size_t(r - w.mmrow)][size_t(e)];
          s += (conj ? conj_of(ae) : ae) * bv[size_t(q - w.mmcol)][size_t(e)];
        }
        v += s;
      }
      if (r == q && K::herm) v = T(std::real(v));
      want(r, q) = v;
      if (!K::nonsym) want(q, r) = K::herm ? conj_of(v) : v;
    }
  std::vector<T> got(size_t(n * n));
  const int64_t lda = n;
  using Ex = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);
  const Ex ex = sizeof(T) == 8 ? (K::nonsym ? rndex_ : rsdex_) : (K::herm ? chdex_ : K::nonsym ? cndex_ : csdex_);
  ipar(P::NERROR) = 0;
  ex(c, reinterpret_cast<double*>(got.data()), &lda, &n);
  ASSERT_EQ(ipar(P::NERROR), 0);
  double scale = 0;
  for (const T& v : want.v) scale = std::max(scale, std::abs(v));
  int64_t wrong = 0;
  for (int64_t q = 0; q < n; ++q)
    for (int64_t r = 0; r < n; ++r)
      if (!(oracle::difference_error(got[size_t(r + q * n)], want(r, q), k + 1, scale) <= oracle::kBound) &&
          ++wrong <= 5)
        ADD_FAILURE() << "C(" << r + 1 << ", " << q + 1 << ") = " << got[size_t(r + q * n)]
                      << " want " << want(r, q);
  EXPECT_EQ(wrong, 0);
  // Factored and solved, a slab C is the model too.
  if (p.mfmat == fmt::SLAB) expect_slab_factor_solves<K>(c, want, 54);
  for (int64_t* f : {a, b}) zykcv_(f);
  zykcm_(c);
  if (!p.d_is_c) zykcm_(d);
}

TEST_P(PendingD, CHoldsDPlusTheProductInsideTheWindow) {
  with_member(GetParam().type, [this]<class M>() { run<M>(); });
}

std::vector<Pending> pending_cases() {
  std::vector<Pending> v;
  for (const Type t : {Type::rs, Type::rn, Type::ch, Type::cs, Type::cn})
    for (const bool partial : {false, true}) {
      const bool nonsym = t == Type::rn || t == Type::cn;
      v.push_back({t, fmt::BLOCK, By::rows, partial});
      if (!nonsym) continue;
      v.push_back({t, fmt::BLOCK, By::columns, partial});
      // Slab files: the upper halves of the diagonal blocks reach C's [U]
      // diagonal records, also those of diagonal blocks the window misses
      // (the last one, short, with the partial window).
      for (const By by : {By::rows, By::columns, By::upper_windows, By::lower_windows})
        for (const bool d_is_c : {false, true}) v.push_back({t, fmt::SLAB, by, partial, d_is_c});
    }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Entries, PendingD, testing::ValuesIn(pending_cases()), pending_name);

}  // namespace
}  // namespace zyk::mvmtest
