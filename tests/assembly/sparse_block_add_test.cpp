// The sparse block add: a stored block (block layout by IJSTEP, written here
// from a dense block by the layout rule itself, not by the block locator)
// stored into or added to a slab whose places come from zyk__locslb_; every
// slab word is compared with the naive result.
#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <vector>

#include "assembly/sparse_block_add.hpp"
#include "files/storage.hpp"
#include "zykdef.hpp"

namespace {

using cplx = std::complex<double>;
using namespace zyk;

constexpr int64_t kN = 12, kNb = 4, kSlabs = 3, kIrow1 = 5, kIrow2 = 8;

// Place of (row r, column c), 0-based, inside a stored block of side NB:
// column-major for IJSTEP 1, else panels of IJSTEP columns stored by rows.
int64_t block_place(int64_t r, int64_t c, int64_t step) {
  if (step == 1) return r + kNb * c;
  return kNb * step * (c / step) + step * r + (c % step);
}
cplx B(int64_t r, int64_t c) { return {double(1 + r + 10 * c), 0.5 * double(r) - double(c)}; }

struct Slab {
  std::vector<int64_t> cp = std::vector<int64_t>(kN), rowtab = std::vector<int64_t>(2 * (kIrow2 - kIrow1 + 1)),
                       tabidx = std::vector<int64_t>(kN);
  int64_t pos(int64_t c, int64_t i) const {
    return cp[size_t(c - 1)] + rowtab[size_t((tabidx[size_t(c - 1)] - 1) * (kIrow2 - kIrow1 + 1) + (i - kIrow1))];
  }
};

Slab locate(bool cx) {
  Slab s;
  const int64_t idtype = cx ? 2 : 1, slast = kSlabs, kfirst = 2, i1 = kIrow1, i2 = kIrow2, n = kN;
  std::vector<int64_t> segoff(kSlabs), perm(kN);
  for (int64_t k = 0; k < kSlabs; ++k) segoff[size_t(k)] = k * kNb * kNb * idtype;
  for (int64_t k = 0; k < kN; ++k) perm[size_t(k)] = k + 1;
  zyk__locslb_(&i1, &i2, &n, &idtype, &slast, &kfirst, segoff.data(), perm.data(), s.cp.data(),
               s.rowtab.data(), s.tabidx.data());
  return s;
}

class SparseBlockAdd : public testing::Test {
 protected:
  void SetUp() override { saved_ = {ipar(P::NEQBIO), ipar(P::NEQBLK), ipar(P::IJSTEP)}; }
  void TearDown() override {
    ipar(P::NEQBIO) = saved_[0];
    ipar(P::NEQBLK) = saved_[1];
    ipar(P::IJSTEP) = saved_[2];
  }
  std::vector<int64_t> saved_;
};

TEST_F(SparseBlockAdd, BothArrangementsStoreAndAddAgainstTheSlabTables) {
  ipar(P::NEQBIO) = kNb;
  ipar(P::NEQBLK) = kNb;
  struct Block {
    int64_t js1, js2;
  };
  // Before the slab (arrangement 1), JS2 = IROW1 (arrangement 2), the
  // diagonal block, after it.
  const Block blocks[] = {{1, 4}, {5, 5}, {5, 8}, {9, 12}};
  for (int64_t step : {int64_t(1), kNb})
    for (bool cx : {false, true})
      for (int64_t ifirst : {int64_t(1), int64_t(2)})
        for (cplx alpha : {cplx(1.0), cplx(0.0), cplx(2.5), cplx(0.0, 1.0)}) {
          if (!cx && alpha.imag() != 0.0) continue;
          ipar(P::IJSTEP) = step;
          const Slab s = locate(cx);
          for (const Block& b : blocks) {
            std::ostringstream what;
            what << (cx ? "cn" : "rn") << " IJSTEP " << step << " IFIRST " << ifirst << " alpha "
                 << alpha << " block " << b.js1 << ".." << b.js2;
            const bool before = b.js2 < kIrow1;
            // The stored block: first index the equation c before the slab,
            // the slab equation otherwise.
            std::vector<cplx> src(kNb * kNb, cplx(777.0, 7.0));
            for (int64_t c = b.js1; c <= b.js2; ++c)
              for (int64_t i = kIrow1; i <= kIrow2; ++i) {
                const int64_t r = before ? c - b.js1 : i - kIrow1, k = before ? i - kIrow1 : c - b.js1;
                src[size_t(block_place(r, k, step))] = B(c, i);
              }
            const int64_t size = kSlabs * kNb * kNb;
            std::vector<cplx> t(static_cast<size_t>(size));
            for (int64_t k = 0; k < size; ++k) t[size_t(k)] = cplx(-double(k), cx ? 0.5 : 0.0);
            std::vector<cplx> want = t;
            for (int64_t c = b.js1; c <= b.js2; ++c)
              for (int64_t i = kIrow1; i <= kIrow2; ++i) {
                cplx v = cx ? B(c, i) : cplx(B(c, i).real());
                cplx& w = want[size_t(s.pos(c, i))];
                w = ifirst == 1 ? alpha * v : w + alpha * v;
              }
            // The kernels' words.
            std::vector<double> tw, sw;
            for (const cplx& x : t) {
              tw.push_back(x.real());
              if (cx) tw.push_back(x.imag());
            }
            for (const cplx& x : src) {
              sw.push_back(x.real());
              if (cx) sw.push_back(x.imag());
            }
            std::vector<int64_t> lidx(kNb + 1, -99);
            const int64_t neq = kN;
            const double a[2] = {alpha.real(), alpha.imag()};
            if (alpha == cplx(1.0)) {
              (cx ? zyk__cnsadd_ : zyk__rnsadd_)(&ifirst, sw.data(), lidx.data(), &b.js1, &b.js2,
                                                 &kIrow1, &kIrow2, tw.data(), &neq, s.cp.data(),
                                                 s.rowtab.data(), s.tabidx.data());
            } else {
              (cx ? zyk__cnsxpy_ : zyk__rnsxpy_)(&ifirst, a, sw.data(), lidx.data(), &b.js1, &b.js2,
                                                 &kIrow1, &kIrow2, tw.data(), &neq, s.cp.data(),
                                                 s.rowtab.data(), s.tabidx.data());
            }
            int bad = 0;
            for (int64_t k = 0; k < size; ++k) {
              const cplx got = cx ? cplx(tw[size_t(2 * k)], tw[size_t(2 * k + 1)]) : cplx(tw[size_t(k)]);
              const cplx wk = cx ? want[size_t(k)] : cplx(want[size_t(k)].real());
              if (got != wk && bad++ < 3)
                ADD_FAILURE() << what.str() << ": slab word " << k << " holds " << got << ", want " << wk;
            }
          }
        }
}

// Nothing is done for an empty slab range, nor before the slab for an empty
// block.
TEST_F(SparseBlockAdd, EmptyRangesDoNothing) {
  ipar(P::NEQBIO) = kNb;
  ipar(P::NEQBLK) = kNb;
  ipar(P::IJSTEP) = 1;
  const Slab s = locate(false);
  std::vector<double> t(kSlabs * kNb * kNb, 3.0), src(kNb * kNb, 1.0);
  std::vector<int64_t> lidx(kNb);
  const int64_t one = 1, neq = kN, js1 = 3, js2 = 2, r1 = 6, r2 = 5;
  zyk__rnsadd_(&one, src.data(), lidx.data(), &js1, &js2, &kIrow1, &kIrow2, t.data(), &neq,
               s.cp.data(), s.rowtab.data(), s.tabidx.data());
  zyk__rnsadd_(&one, src.data(), lidx.data(), &one, &js1, &r1, &r2, t.data(), &neq, s.cp.data(),
               s.rowtab.data(), s.tabidx.data());
  for (double x : t) EXPECT_EQ(x, 3.0);
}

}  // namespace
