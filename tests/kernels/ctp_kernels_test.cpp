// The register-blocked profile kernels against a column-by-column reference:
// the n-column kernels over the offsets, the tiled kernel over widths and
// dense lengths in every vector code, its refusal of K1 >= 1, and the walker
// on random profiles.
#include "kernels/ctp_kernels.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "exec/errors/error.hpp"
#include "kernels/column_update.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/exec/child.hpp"
#include "tests/oracle.hpp"
#include "tests/profile/segment_case.hpp"
#include "zykdat.hpp"
#include "zyknamc.hpp"

namespace zyk::test {
namespace {

constexpr int64_t kAbove = 140;  // rows stored above kb
constexpr int64_t kRows = kAbove + 140;

// Columns of a block with rows kb-140 .. kb+139, kb at index kAbove.
struct Block {
  int64_t n;
  std::vector<double> src, tgt, d;
  Block(int64_t width, uint64_t seed) : n(width), src(size_t(width * kRows)), tgt(size_t(width * kRows)) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& x : src) x = u(g);
    for (auto& x : tgt) x = u(g);
    for (int64_t i = 0; i < width; ++i) d.push_back(0.5 + std::fabs(u(g)));
  }
  double* x(int64_t a) { return src.data() + a * kRows + kAbove; }
  double* y(int64_t b) { return tgt.data() + b * kRows + kAbove; }
};

// The block's update written column by column: row a of every target loses
// the dense products over rows K1-1..min(0,K2)-1 and the products with the
// finished rows p < a of the block that are pivot rows; a pivot row is then
// scaled (rn).
void reference(Block& b, int64_t k1, int64_t k2, bool scaled) {
  for (int64_t c = 0; c < b.n; ++c) {
    double* y = b.y(c);
    for (int64_t a = 0; a < b.n; ++a) {
      const double* x = b.x(a);
      double s = 0.0;
      if (k1 < 1)
        for (int64_t t = k1 - 1; t <= std::min<int64_t>(0, k2) - 1; ++t) s += x[t] * y[t];
      for (int64_t p = 0; p < a && p < k2; ++p) s += x[p] * y[p];
      y[a] -= s;
      if (scaled && a < k2) y[a] *= b.d[size_t(a)];
    }
  }
}

// The targets of GOT against those of WANT, the update of each entry a sum
// of TERMS products of a source entry and a target entry (as updated), the
// scaling of a pivot row by at most 1.5 after it.
double update_error(const std::vector<double>& got, const Block& want, int64_t terms) {
  const double scale = 1.5 * oracle::max_abs(want.src) * std::max(1.0, oracle::max_abs(want.tgt));
  return oracle::difference_error(got, want.tgt, terms, scale);
}

void call_block(Block& b, int64_t k1, int64_t k2, bool scaled) {
  double* d = b.d.data();
  if (b.n == 2) {
    if (scaled) zyk__rnctp2_(&k1, &k2, d, b.x(0), b.x(1), b.y(0), b.y(1));
    else zyk__rsctp2_(&k1, &k2, b.x(0), b.x(1), b.y(0), b.y(1));
  } else if (b.n == 3) {
    if (scaled) zyk__rnctp3_(&k1, &k2, d, b.x(0), b.x(1), b.x(2), b.y(0), b.y(1), b.y(2));
    else zyk__rsctp3_(&k1, &k2, b.x(0), b.x(1), b.x(2), b.y(0), b.y(1), b.y(2));
  } else {
    if (scaled) zyk__rnctp4_(&k1, &k2, d, b.x(0), b.x(1), b.x(2), b.x(3), b.y(0), b.y(1), b.y(2), b.y(3));
    else zyk__rsctp4_(&k1, &k2, b.x(0), b.x(1), b.x(2), b.x(3), b.y(0), b.y(1), b.y(2), b.y(3));
  }
}

class CtpKernels : public SegmentRun {
 protected:
  void TearDown() override { reset_vector_code(); }
};

constexpr VectorCode kCodes[] = {VectorCode::Portable, VectorCode::Avx2, VectorCode::Avx512};

// K1 = -40 gives 41 dense rows (whole vectors of every width and a tail),
// K1 = -5 six (half a vector and single rows), K1 = -1 two (shorter than a
// vector but for the portable body).
TEST_F(CtpKernels, NColumnKernelsEqualTheColumnReferenceInEveryVectorCode) {
  for (VectorCode code : kCodes) {
    force_vector_code(code);
    for (int64_t n : {2, 3, 4})
      for (bool scaled : {false, true})
        for (int64_t k1 : {-40, -5, -1, 0, 1})
          for (int64_t k2 : std::vector<int64_t>{-3, 0, 1, 2, n}) {
            if (k1 > k2) continue;
            Block got(n, uint64_t(100 * n + 10 * (k1 + 40) + k2 + 3)), want = got;
            call_block(got, k1, k2, scaled);
            reference(want, k1, k2, scaled);
            EXPECT_LE(update_error(got.tgt, want, n + 1 - k1), oracle::kBound) << vector_code_name(code) << " n " << n << " rn " << scaled
                                                  << " K1 " << k1 << " K2 " << k2;
          }
  }
}

TEST_F(CtpKernels, RnctpThreeWithOnePivotRowScalesAndPassesOnRowOneOnly) {
  Block got(3, 7), before = got;
  const int64_t k1 = 1, k2 = 1;
  zyk__rnctp3_(&k1, &k2, got.d.data(), got.x(0), got.x(1), got.x(2), got.y(0), got.y(1), got.y(2));
  for (int64_t c = 0; c < 3; ++c) {
    const double r1 = before.y(c)[0] * before.d[0];
    EXPECT_DOUBLE_EQ(got.y(c)[0], r1);
    EXPECT_DOUBLE_EQ(got.y(c)[1], before.y(c)[1] - before.x(1)[0] * r1);
    EXPECT_DOUBLE_EQ(got.y(c)[2], before.y(c)[2] - before.x(2)[0] * r1);
  }
}

TEST_F(CtpKernels, ReportedCountsFollowTheTable) {
  ipar(P::LOGTIM) = 3;
  struct Case {
    int64_t n;
    bool scaled;
    int64_t k1, k2;
    double ops;
    int64_t id;
  };
  const Case cases[] = {
      {4, false, -3, 4, 176.0, rid::rsctp4}, {4, true, -3, 4, 208.0, rid::rnctp4},
      {2, false, -3, 1, 8 * 5 + 4, rid::rsctp2}, {3, true, 0, 2, 18 * 3 + 27, rid::rnctp3},
  };
  for (const Case& c : cases) {
    Block b(c.n, 3);
    const double before = report::operations_total(c.id);
    call_block(b, c.k1, c.k2, c.scaled);
    EXPECT_DOUBLE_EQ(report::operations_total(c.id) - before, c.ops) << "n " << c.n << " rn " << c.scaled;
  }
  // The tiled kernel: (2(N-K1)+1)N^2, rn (2(N-K1)+3)N^2; the 4-column
  // kernels it calls report their own work.
  for (bool scaled : {false, true}) {
    const int64_t n = 8, k1 = -32, k2 = n, id = scaled ? rid::rnctpn : rid::rsctpn;
    Block b(n, 4);
    std::vector<int64_t> cpk, cp;
    for (int64_t c = 0; c < n; ++c) {
      cpk.push_back(c * kRows + kAbove - 1);
      cp.push_back(c * kRows + kAbove - 1);
    }
    std::vector<double> w(size_t(ctp::work_words(n)));
    const double before = report::operations_total(id);
    if (scaled) zyk__rnctpn_(&n, &k1, &k2, b.src.data(), b.d.data(), cpk.data(), cp.data(), w.data());
    else zyk__rsctpn_(&n, &k1, &k2, b.src.data(), cpk.data(), cp.data(), w.data());
    EXPECT_DOUBLE_EQ(report::operations_total(id) - before, scaled ? 5312.0 : 5184.0);
  }
}

// The tiled kernel on a block whose source and target columns share one
// array (the source columns first), so that BASE is one shifted pointer.
struct Tiled {
  int64_t n;
  std::vector<double> base, d;
  std::vector<int64_t> cpk, cp;
  explicit Tiled(const Block& b) : n(b.n), base(b.src), d(b.d) {
    base.insert(base.end(), b.tgt.begin(), b.tgt.end());
    for (int64_t c = 0; c < n; ++c) {
      cpk.push_back(c * kRows + kAbove - 1);
      cp.push_back((n + c) * kRows + kAbove - 1);
    }
  }
  void run(int64_t k1, int64_t k2, bool scaled, std::vector<double>& w) {
    if (scaled) zyk__rnctpn_(&n, &k1, &k2, base.data(), d.data(), cpk.data(), cp.data(), w.data());
    else zyk__rsctpn_(&n, &k1, &k2, base.data(), cpk.data(), cp.data(), w.data());
  }
  // The target columns (the unpivoted triangle of a wide block of random
  // entries grows them by many orders).
  std::vector<double> targets(const Block& want) const {
    return std::vector<double>(base.begin() + ptrdiff_t(want.src.size()), base.end());
  }
};

TEST_F(CtpKernels, TiledKernelEqualsTheReferenceInEveryVectorCode) {
  for (VectorCode code : kCodes) {
    force_vector_code(code);
    for (int64_t n : {8, 12, 64, 128})
      for (int64_t rows : {1, 32, 33, 100})
        for (int64_t k2 : std::vector<int64_t>{n, 0, -5})
          for (bool scaled : {false, true}) {
            const int64_t k1 = std::min<int64_t>(0, k2) + 1 - rows;
            Block want(n, uint64_t(n * 1000 + rows * 10 + k2 + 5));
            Tiled got(want);
            std::vector<double> w(size_t(ctp::work_words(n)), std::nan(""));
            got.run(k1, k2, scaled, w);
            reference(want, k1, k2, scaled);
            EXPECT_LE(update_error(got.targets(want), want, n + 1 - k1), oracle::kBound) << vector_code_name(code) << " N " << n << " rows " << rows << " K2 "
                                             << k2 << " rn " << scaled;
          }
  }
}

// A block's own products over the rows above it: columns with random first
// rows (some below every row, some above), the entries above them NaN so
// that any product that reads one shows; rows of two whole chunks and a
// part; the upper entries alone and the full square, with and without the
// row scales, in every vector code.
TEST_F(CtpKernels, BlockProductsEqualTheMaskedSumsInEveryVectorCode) {
  constexpr int64_t lo = 5, hi = 71, height = 80;
  for (VectorCode code : kCodes) {
    force_vector_code(code);
    for (int64_t n : {8, 12, 40})
      for (bool upper : {false, true})
        for (bool scaled : {false, true}) {
          std::mt19937_64 g(uint64_t(n * 4 + 2 * upper + scaled));
          std::uniform_real_distribution<double> u(-1.0, 1.0);
          std::uniform_int_distribution<int64_t> top(lo - 3, hi + 2);
          std::vector<int64_t> first, cpa, cpb;
          std::vector<double> base(size_t(2 * n * height)), scale(static_cast<size_t>(height));
          for (auto& x : scale) x = 0.5 + std::fabs(u(g));
          for (int64_t c = 0; c < n; ++c) {
            first.push_back(top(g));
            cpa.push_back(c * height - 1);
            cpb.push_back((n + c) * height - 1);
            for (int64_t k = 1; k <= height; ++k)
              for (int64_t side : {c, n + c})
                base[size_t(side * height + k - 1)] = k < first.back() ? std::nan("") : u(g);
          }
          std::vector<double> w(size_t(ctp::work_words(n)), std::nan(""));
          ctp::block_products(n, base.data(), cpa.data(), cpb.data(), first.data(), scaled ? scale.data() : nullptr,
                              lo, hi, upper, w.data());
          double worst = 0.0;
          for (int64_t p = 0; p < n; ++p)
            for (int64_t q = upper ? p + 1 : 0; q < n; ++q) {
              double sum = 0.0;
              for (int64_t k = std::max({lo, first[size_t(p)], first[size_t(q)]}); k < hi; ++k)
                sum += base[size_t(cpa[size_t(p)] + k)] * (scaled ? scale[size_t(k - 1)] : 1.0) *
                       base[size_t(cpb[size_t(q)] + k)];
              const double got = ctp::tile_entry(n, w.data() + ctp::kTileArea, p, q);
              // Entries below 1 in size, row scales below 1.5.
              worst = std::max(worst, oracle::difference_error(got, -sum, hi - lo, 1.5));
            }
          EXPECT_LE(worst, oracle::kBound) << vector_code_name(code) << " N " << n << " upper " << upper << " scaled "
                                  << scaled;
        }
  }
}

// The stop records error 12 with the details (W's address, 3, N, K1, K2);
// the child's fatal report (IPRERR 1) shows the stored words. W sits at a
// low fixed address, so that the report's ten-digit field holds it.
TEST_F(CtpKernels, TiledKernelStopsTheRunOnADenseStartInsideTheBlock) {
  const size_t bytes = sizeof(double) * size_t(ctp::work_words(8));
  void* low = mmap(reinterpret_cast<void*>(intptr_t{0x20000000}), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  double* w = low == MAP_FAILED ? nullptr : static_cast<double*>(low);
  const ChildResult r = run_in_child([w] {
    ipar(P::LUERR) = 6;
    ipar(P::IPRERR) = 1;
    Block b(8, 1);
    Tiled t(b);
    std::vector<double> own(size_t(ctp::work_words(8)));
    const int64_t n = 8, k1 = 1, k2 = 8;
    zyk__rsctpn_(&n, &k1, &k2, t.base.data(), t.cpk.data(), t.cp.data(), w ? w : own.data());
  });
  if (w) munmap(low, bytes);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.status, kReturned);
  EXPECT_NE(r.out.find("\nERROR CALLING SUBROUTINE XXCTPN\n   N  =    8\n   K1 =    1\n   K2 =    8\n"
                       " EXECUTION STOPPED.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find(" * ZYK_ERR_ARRAY      *\n"), std::string::npos) << r.err;
  const std::string address = w ? " 536870912" : "";  // 0x20000000
  EXPECT_NE(r.err.find(" ARRAY DIMENSION ERROR.\n     LOCATION OF FIRST WORD OF ARRAY.......=" + address),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("     NUMBER OF ARRAY DIMENSIONS............=         3\n"
                       "     DIMENSION (1) IS......................=         8\n"
                       "     DIMENSION (2) IS......................=         1\n"
                       "     DIMENSION (3) IS......................=         8\n"),
            std::string::npos)
      << r.err;
}

// The column kernel as the reference of a pair: target columns J1..J2 of
// Q (rn: its L rows) reduced by its source columns KF..KL, rows below LIMIT.
template <bool Scaled, class Seg>
void column_reference(Seg& q, const std::vector<double>& d, int64_t j1, int64_t j2, int64_t limit, int64_t kf,
                      int64_t kl) {
  const int64_t one = 1;
  if constexpr (Scaled)
    zyk__rncc_(&one, q.base.data(), d.data(), q.first.data(), q.cl.data(), &j1, &j2, &one, &one, &limit,
               q.first.data(), q.cu.data(), &kf, &kl);
  else
    zyk__rscc_(&one, q.base.data(), q.first.data(), q.cu.data(), &j1, &j2, &one, &one, &limit, q.first.data(),
               q.cu.data(), &kf, &kl);
}

// The largest difference of the entries of P and Q relative to Q's largest.
template <class Seg>
double relative_difference(const Seg& p, const Seg& q) {
  double m = 0.0, norm = 0.0;
  for (size_t i = 0; i < p.base.size(); ++i) {
    m = std::max(m, std::fabs(p.base[i] - q.base[i]));
    norm = std::max(norm, std::fabs(q.base[i]));
  }
  return m / norm;
}

// A random profile pair for the walker: target columns J1..J2 after the
// source columns KF..kl, both with random first rows. LIMIT at most KF is
// the way the drivers call it (the ragged rows in runs, then the dense
// blocks); above KF the call reads rows it writes.
template <bool Scaled>
void walker_case(uint64_t seed, int64_t targets, int64_t limit, int64_t kf = 9) {
  using K = std::conditional_t<Scaled, RN, RS>;
  std::mt19937_64 g(seed);
  const int64_t kl = kf + 4 * 5 + int64_t(seed % 3), j1 = kl + 3, j2 = j1 + targets - 1, n = j2;
  typename K::Seg p = make_profile<K>(n, 40, seed);
  std::vector<double> d(static_cast<size_t>(n));
  for (auto& x : d) x = 0.5 + std::uniform_real_distribution<double>(0.0, 1.0)(g);
  typename K::Seg q = p;
  // Both sides of rs use the same columns; rn targets its L rows by U columns.
  const int64_t* tcp = Scaled ? p.cl.data() : p.cu.data();
  if constexpr (Scaled)
    zyk__rncub4_(p.base.data(), d.data(), p.first.data(), tcp, &j1, &j2, &limit, p.first.data(), p.cu.data(), &kf,
                 &kl);
  else
    zyk__rscub4_(p.base.data(), p.first.data(), tcp, &j1, &j2, &limit, p.first.data(), p.cu.data(), &kf, &kl);
  column_reference<Scaled>(q, d, j1, j2, limit, kf, kl);
  EXPECT_LE(relative_difference(p, q), 1e-12)
      << "seed " << seed << " targets " << targets << " limit " << limit << " KF " << kf;
}

TEST_F(CtpKernels, WalkerEqualsTheColumnKernelOnRandomProfilesInEveryVectorCode) {
  for (VectorCode code : kCodes) {
    force_vector_code(code);
    SCOPED_TRACE(vector_code_name(code));
    for (uint64_t seed = 1; seed <= 6; ++seed)
      for (int64_t targets = 1; targets <= 13; ++targets)
        for (int64_t limit : {int64_t(kAllEquations), int64_t(20), int64_t(10), int64_t(9), int64_t(6)}) {
          walker_case<false>(seed * 31 + uint64_t(targets), targets, limit);
          walker_case<true>(seed * 37 + uint64_t(targets), targets, limit);
        }
    // Source columns far from the top: ragged rows of both sides below LIMIT.
    for (uint64_t seed = 1; seed <= 6; ++seed)
      for (int64_t limit : {int64_t(30), int64_t(22)}) {
        walker_case<false>(seed * 41, 13, limit, 30);
        walker_case<true>(seed * 43, 13, limit, 30);
      }
  }
}

// A block of N target columns after a chunk of N source columns at row KB,
// every column holding the chunk's rows and starting at a random row above
// it (some exactly at KB, some at the top): the tiled kernel with its
// ragged rows read as 0 outside the profiles against the column kernel.
template <bool Scaled>
void ragged_case(uint64_t seed, int64_t n, int64_t limit_from_kb) {
  using K = std::conditional_t<Scaled, RN, RS>;
  std::mt19937_64 g(seed);
  const int64_t kb = 1 + 3 * n, ke = kb + n - 1, jb = ke + 1 + n, je = jb + n - 1, cols = je;
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= cols; ++j) {
    int64_t f = std::uniform_int_distribution<int64_t>(1, kb)(g);
    if (j % 7 == 0) f = kb;
    if (j % 5 == 0) f = 1;
    first.push_back(std::min(f, j));
  }
  typename K::Seg p = make_profile<K>(cols, cols, seed, 1, false, first);
  std::vector<double> d(static_cast<size_t>(cols));
  for (auto& x : d) x = 0.5 + std::uniform_real_distribution<double>(0.0, 1.0)(g);
  typename K::Seg q = p;
  const int64_t limit = limit_from_kb == kAllEquations ? kAllEquations : kb + limit_from_kb;
  const int64_t *tcp = Scaled ? p.cl.data() : p.cu.data(), *f = p.first.data();
  std::vector<double> w(size_t(ctp::work_words(n)), std::nan(""));
  const int64_t k1 = 2 - kb, k2 = std::min(limit - kb, n), id = Scaled ? rid::rnctpn : rid::rsctpn;
  const double before = report::operations_total(id);
  {
    // Its work reported when the tally ends, as the entry reports it.
    ctp::Tally tally;
    ctp::ragged_tiled(n, k1, k2, kb, p.base.data() + kb - 1, Scaled ? d.data() + kb - 1 : nullptr,
                      p.cu.data() + kb - 1, tcp + jb - 1, f + kb - 1, f + jb - 1, w.data(), tally);
  }
  EXPECT_DOUBLE_EQ(report::operations_total(id) - before, double(2 * (n - k1) + (Scaled ? 3 : 1)) * double(n * n));
  column_reference<Scaled>(q, d, jb, je, limit, kb, ke);
  EXPECT_LE(relative_difference(p, q), 1e-12) << "seed " << seed << " N " << n << " limit kb+" << limit_from_kb;
}

TEST_F(CtpKernels, RaggedTiledKernelEqualsTheColumnKernelInEveryVectorCode) {
  ipar(P::LOGTIM) = 3;
  for (VectorCode code : kCodes) {
    force_vector_code(code);
    SCOPED_TRACE(vector_code_name(code));
    for (int64_t n : {8, 12, 32})
      // The limit past the block (every row a pivot row), at its first row
      // and above it (the ragged rows before the limit only).
      for (int64_t limit : {int64_t(kAllEquations), int64_t(0), int64_t(-5)})
        for (uint64_t seed = 1; seed <= 3; ++seed) {
          ragged_case<false>(seed * 53 + uint64_t(n), n, limit);
          ragged_case<true>(seed * 59 + uint64_t(n), n, limit);
        }
  }
}

}  // namespace
}  // namespace zyk::test
