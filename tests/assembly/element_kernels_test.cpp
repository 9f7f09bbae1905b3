// The nineteen element kernels against a naive dense assembly: each record
// is first assembled into the dense element contribution E (type 1:
// E(LIST(a), LIST(b)) += R(a, b); type 2 the transpose; 3 and 4 the packed
// lower triangle and its mirror; 5 the last equation's row and column),
// then the piece must hold E's lower value E(c, r) at every stored (r, c)
// of its ranges ([U] part, nonsymmetric: E(r, c); slab position (p, q):
// E(q, p)) and D(c) must have gained E(c, c), the rest unchanged.
#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <sstream>
#include <vector>

#include "assembly/element_kernels.hpp"
#include "tests/oracle.hpp"

namespace {

using cplx = std::complex<double>;
constexpr int64_t kN = 12;

enum class Arith { RS, CH, CS };
const char* name(Arith a) { return a == Arith::RS ? "rs" : a == Arith::CH ? "ch" : "cs"; }

// Element values with non-trivial imaginary parts (real types: the real
// part); the Hermitian packed diagonal carries an imaginary part that the
// real D must drop.
cplx R(int64_t a, int64_t b) { return {double(3 * a + 7 * b) + 0.5, double(a) - 2.0 * double(b) + 0.25}; }

// The dense element contribution of a record, 1-based by equation.
using Dense = std::map<std::pair<int64_t, int64_t>, cplx>;
cplx mirror(cplx v, bool herm) { return herm ? std::conj(v) : v; }

Dense assemble(int itype, bool herm, const std::vector<int64_t>& list, const std::vector<cplx>& rec) {
  Dense e;
  const int64_t w = int64_t(list.size());
  auto L = [&](int64_t a) { return list[size_t(a)]; };
  switch (itype) {
    case 3:
    case 4:
      for (int64_t a = 0; a < w; ++a)
        for (int64_t b = 0; b <= a; ++b) {
          const cplx p = rec[size_t(a * (a + 1) / 2 + b)];
          e[{L(a), L(b)}] += p;
          if (b < a) e[{L(b), L(a)}] += mirror(p, herm);
        }
      break;
    case 5:
      for (int64_t k = 0; k + 1 < w; ++k) {
        e[{L(w - 1), L(k)}] += rec[size_t(k)];
        e[{L(k), L(w - 1)}] += mirror(rec[size_t(k)], herm);
      }
      e[{L(w - 1), L(w - 1)}] += rec[size_t(w - 1)];
      break;
    default:
      for (int64_t a = 0; a < w; ++a)
        for (int64_t b = 0; b < w; ++b) {
          const cplx v = rec[size_t(b * w + a)];  // R(a, b)
          if (itype == 2) {
            e[{L(b), L(a)}] += v;
          } else {
            e[{L(a), L(b)}] += v;
          }
        }
  }
  return e;
}
cplx at(const Dense& e, int64_t r, int64_t c) {
  auto it = e.find({r, c});
  return it == e.end() ? cplx(0.0) : it->second;
}

// A piece of a dense-in-its-rows target: columns 1..kN, rows IROW1..IROW2
// (block storage, or a full profile), IJSTEP 1, entry (r, c) at
// CP(c) + r with CP(c) = (c - 1) * kN - 1.
struct Piece {
  int64_t ja, jpl, irow1, irow2;
};
int64_t pos(int64_t r, int64_t c) { return (c - 1) * kN + (r - 1); }

struct Case {
  int itype;
  std::vector<int64_t> list;
};
std::vector<cplx> record_of(int itype, int64_t w, bool real) {
  int64_t n = itype == 3 || itype == 4 ? w * (w + 1) / 2 : itype == 5 ? w : w * w;
  std::vector<cplx> rec(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) rec[size_t(k)] = real ? cplx(R(k, k % 3).real()) : R(k, k % 3);
  return rec;
}

// The named kernel of the arithmetic, type and pass.
void call(Arith ar, int itype, bool upper, double* t, double* d, const int64_t* cp, const Piece& p,
          const std::vector<int64_t>& list, const double* rec) {
  const int64_t w = int64_t(list.size()), step = 1, idiag = upper ? 2 : 1;
  using Diag = void (*)(const int64_t*, double*, double*, const int64_t*, const int64_t*,
                        const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                        const int64_t*, const int64_t*, const double*);
  using Plain = void (*)(double*, double*, const int64_t*, const int64_t*, const int64_t*,
                         const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                         const int64_t*, const double*);
  const Plain rs[] = {nullptr, nullptr, nullptr, zyk__rscs3_, zyk__rscs4_, zyk__rscs5_};
  const Plain ch[] = {nullptr, zyk__chcs1_, zyk__chcs2_, zyk__chcs3_, zyk__chcs4_, zyk__chcs5_};
  const Plain cs[] = {nullptr, nullptr, nullptr, zyk__cscs3_, zyk__cscs4_, zyk__cscs5_};
  const Diag rsd[] = {nullptr, zyk__rscs1_, zyk__rscs2_}, csd[] = {nullptr, zyk__cscs1_, zyk__cscs2_};
  if (ar == Arith::CH) {
    ch[itype](t, d, cp, &p.ja, &p.jpl, &p.irow1, &p.irow2, &step, &w, list.data(), rec);
  } else if (itype <= 2) {
    (ar == Arith::RS ? rsd : csd)[itype](&idiag, t, d, cp, &p.ja, &p.jpl, &p.irow1, &p.irow2, &step,
                                         &w, list.data(), rec);
  } else {
    (ar == Arith::RS ? rs : cs)[itype](t, d, cp, &p.ja, &p.jpl, &p.irow1, &p.irow2, &step, &w,
                                       list.data(), rec);
  }
}

template <class V>
std::vector<double> words_of(const std::vector<cplx>& v) {
  std::vector<double> w;
  for (const cplx& x : v) {
    w.push_back(x.real());
    if constexpr (!std::is_same_v<V, double>) w.push_back(x.imag());
  }
  return w;
}

// One case of the profile and block kernels.
template <class V>
void check_piece(Arith ar, const Case& c, const Piece& p, bool upper) {
  const bool herm = ar == Arith::CH, real = ar == Arith::RS, cdiag = ar == Arith::CS;
  std::ostringstream what;
  what << name(ar) << " type " << c.itype << (upper ? " [U]" : "") << " columns " << p.ja << ".."
       << p.jpl << " rows " << p.irow1 << ".." << p.irow2;
  const int64_t w = int64_t(c.list.size());
  // The nonsymmetric routines read every record as a full matrix and take
  // type 2 through the first kernel, the others through the second.
  const int rec_type = upper ? (c.itype == 2 ? 2 : 1) : c.itype;
  const int kernel_type = upper ? (c.itype == 2 ? 1 : 2) : c.itype > 5 ? 1 : c.itype;
  const std::vector<cplx> rec = record_of(rec_type, w, real);
  const Dense e = assemble(rec_type, herm, c.list, rec);
  std::vector<V> t(size_t(kN * kN)), t0;
  std::vector<double> d(size_t(kN * (cdiag ? 2 : 1)));
  for (size_t k = 0; k < t.size(); ++k) t[k] = V(-double(k));
  for (size_t k = 0; k < d.size(); ++k) d[k] = 0.5 * double(k);
  t0 = t;
  const std::vector<double> d0 = d;
  std::vector<int64_t> cp(kN);
  for (int64_t j = 1; j <= kN; ++j) cp[size_t(j - 1)] = (j - 1) * kN - 1;
  const std::vector<double> rw = words_of<V>(rec);
  call(ar, kernel_type, upper, reinterpret_cast<double*>(t.data()), d.data(), cp.data(), p, c.list,
       rw.data());
  // An entry gathers its old value and at most one value of the record for
  // each equation of the list.
  const double scale = std::max({zyk::oracle::max_abs(t0), zyk::oracle::max_abs(d0), zyk::oracle::max_abs(rec)});
  const auto near = [&](auto got, auto want) {
    return zyk::oracle::difference_error(got, want, w + 1, scale) <= zyk::oracle::kBound;
  };
  int bad = 0;
  for (int64_t col = 1; col <= kN; ++col)
    for (int64_t r = 1; r <= kN; ++r) {
      V want = t0[size_t(pos(r, col))];
      if (r < col && col >= p.ja && col <= p.jpl && r >= p.irow1 && r <= p.irow2) {
        const cplx add = upper ? at(e, r, col) : at(e, col, r);
        if constexpr (std::is_same_v<V, double>) {
          want += add.real();
        } else {
          want += add;
        }
      }
      if (!near(t[size_t(pos(r, col))], want) && bad++ < 4)
        ADD_FAILURE() << what.str() << ": (" << r << ", " << col << ") holds "
                      << t[size_t(pos(r, col))] << ", want " << want;
    }
  for (int64_t col = 1; col <= kN; ++col) {
    cplx want = cdiag ? cplx(d0[size_t(2 * col - 2)], d0[size_t(2 * col - 1)]) : cplx(d0[size_t(col - 1)]);
    if (!upper && col >= p.ja && col <= p.jpl && col >= p.irow1 && col <= p.irow2)
      want += cdiag ? at(e, col, col) : cplx(at(e, col, col).real());
    const cplx got = cdiag ? cplx(d[size_t(2 * col - 2)], d[size_t(2 * col - 1)]) : cplx(d[size_t(col - 1)]);
    if (!near(got, want) && bad++ < 8)
      ADD_FAILURE() << what.str() << ": D(" << col << ") = " << got << ", want " << want;
  }
}

// Lists: unsorted with a repeated equation (types 1, 2, 4), increasing
// (type 3, with an equation past JPL), last-largest (type 5), one equation.
const std::vector<Case> kCases = {
    {1, {9, 3, 7, 5, 3}}, {2, {9, 3, 7, 5, 3}}, {4, {9, 3, 7, 5}}, {3, {3, 5, 7, 9}},
    {3, {2, 6, 11}},      {5, {3, 7, 5, 9}},    {5, {4, 2, 8}},    {1, {6}},
    {6, {8, 2, 4}},  // any other type: read as type 1
};
// Pieces: columns 4..8 of a profile (rows 1..8), an off-diagonal block
// (rows 1..4, columns 5..8), a diagonal block, nothing reachable.
const std::vector<Piece> kPieces = {{4, 8, 1, 8}, {5, 8, 1, 4}, {9, 12, 9, 12}, {1, 2, 10, 12}};

TEST(ElementKernels, SymmetricPiecesAgainstDenseAssembly) {
  for (const Case& c : kCases)
    for (const Piece& p : kPieces) {
      check_piece<double>(Arith::RS, c, p, false);
      check_piece<cplx>(Arith::CH, c, p, false);
      check_piece<cplx>(Arith::CS, c, p, false);
    }
}

// The [U] part of rn and cn: the first two kernels of rs and cs with
// IDIAG 2; D stays as it is.
TEST(ElementKernels, UpperPartOfNonsymmetricAgainstDenseAssembly) {
  for (const Case& c : kCases)
    for (const Piece& p : kPieces) {
      check_piece<double>(Arith::RS, c, p, true);
      check_piece<cplx>(Arith::CS, c, p, true);
    }
}

// The edge cases of the element kernels on a tiny piece.
TEST(ElementKernels, EdgeCases) {
  std::vector<int64_t> cp(kN);
  for (int64_t j = 1; j <= kN; ++j) cp[size_t(j - 1)] = (j - 1) * kN - 1;
  const int64_t step = 1;
  // w = 1: only D changes.
  {
    std::vector<double> t(kN * kN, 0.0), d(kN, 0.0);
    const int64_t list[1] = {5}, w = 1, idiag = 1, ja = 1, jpl = kN, r1 = 1, r2 = kN;
    const double rec[1] = {2.5};
    zyk__rscs1_(&idiag, t.data(), d.data(), cp.data(), &ja, &jpl, &r1, &r2, &step, &w, list, rec);
    for (double x : t) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(d[4], 2.5);
  }
  // Type 3, list 3, 7, 9, JPL 7: column 9 is not looked at, even though
  // its values would be in range.
  {
    std::vector<double> t(kN * kN, 0.0), d(kN, 0.0);
    const int64_t list[3] = {3, 7, 9}, w = 3, ja = 1, jpl = 7, r1 = 1, r2 = kN;
    const double rec[6] = {1, 2, 3, 4, 5, 6};
    zyk__rscs3_(t.data(), d.data(), cp.data(), &ja, &jpl, &r1, &r2, &step, &w, list, rec);
    EXPECT_EQ(t[size_t(pos(3, 7))], 2.0);
    EXPECT_EQ(d[2], 1.0);
    EXPECT_EQ(d[6], 3.0);
    EXPECT_EQ(d[8], 0.0);
    EXPECT_EQ(t[size_t(pos(3, 9))], 0.0);
  }
  // A Hermitian type 4 element: the mirrored coupling is conjugated and a
  // complex diagonal value adds only its real part to the real D.
  {
    std::vector<cplx> t(kN * kN, 0.0);
    std::vector<double> d(kN, 0.0);
    const int64_t list[2] = {8, 3}, w = 2, ja = 1, jpl = kN, r1 = 1, r2 = kN;
    // P_1(1) = (1, 9) at equation 8, P_2(1) = (2, 3) couples 3 (row 2) to 8
    // (column 1): A(3, 8) = (2, 3), so the stored (3, 8) is A(8, 3) = (2, -3).
    const double rec[6] = {1, 9, 2, 3, 4, 5};
    zyk__chcs4_(reinterpret_cast<double*>(t.data()), d.data(), cp.data(), &ja, &jpl, &r1, &r2, &step,
                &w, list, rec);
    EXPECT_EQ(t[size_t(pos(3, 8))], cplx(2, -3));
    EXPECT_EQ(d[7], 1.0);
    EXPECT_EQ(d[2], 4.0);
  }
}

// The slab forms: the first adds R(k, i) at (LIST(i), LIST(k)), the second
// R(i, k); a slab position (p, q) holds A(q, p), D is not touched.
TEST(ElementKernels, SlabFormsAgainstDenseAssembly) {
  const int64_t i1 = 4, i2 = 7, m = i2 - i1 + 1;
  std::vector<int64_t> rowtab(size_t(2 * m)), tabidx(kN), cp(kN);
  for (int64_t k = 0; k < m; ++k) {
    rowtab[size_t(k)] = k;
    rowtab[size_t(m + k)] = 2 * m - 1 - k;
  }
  for (int64_t j = 1; j <= kN; ++j) {
    cp[size_t(j - 1)] = (j - 1) * 2 * m;
    tabidx[size_t(j - 1)] = 1 + j % 2;
  }
  auto slab_pos = [&](int64_t p, int64_t q) {
    return cp[size_t(q - 1)] + rowtab[size_t((tabidx[size_t(q - 1)] - 1) * m + (p - i1))];
  };
  const std::vector<int64_t> list = {9, 5, 2, 6, 5};
  const int64_t w = int64_t(list.size());
  for (bool cx : {false, true})
    for (int form : {1, 2}) {
      const std::vector<cplx> rec = record_of(1, w, !cx);
      // The first form places a type 1 record, the second its transpose.
      const Dense e = assemble(form == 1 ? 1 : 2, false, list, rec);
      std::vector<cplx> t(size_t(kN * 2 * m));
      for (size_t k = 0; k < t.size(); ++k) t[k] = cplx(-double(k), cx ? 1.0 : 0.0);
      const std::vector<cplx> t0 = t;
      std::vector<double> tw = words_of<cplx>(t), rw = words_of<cplx>(rec);
      if (!cx) {
        tw.clear();
        for (const cplx& x : t) tw.push_back(x.real());
        rw.clear();
        for (const cplx& x : rec) rw.push_back(x.real());
      }
      auto k = cx ? (form == 1 ? zyk__cnss1_ : zyk__cnss2_) : (form == 1 ? zyk__rnss1_ : zyk__rnss2_);
      k(tw.data(), cp.data(), rowtab.data(), tabidx.data(), &i1, &i2, &w, list.data(), rw.data());
      std::vector<cplx> want = t0;
      for (int64_t p = i1; p <= i2; ++p)
        for (int64_t q = 1; q <= kN; ++q) want[size_t(slab_pos(p, q))] += at(e, q, p);
      // The old value and at most one value of the record for each equation of the list.
      const double scale = std::max(zyk::oracle::max_abs(t0), zyk::oracle::max_abs(rec));
      for (size_t x = 0; x < t.size(); ++x) {
        const cplx got = cx ? cplx(tw[2 * x], tw[2 * x + 1]) : cplx(tw[x]);
        const cplx wx = cx ? want[x] : cplx(want[x].real());
        EXPECT_LE(zyk::oracle::difference_error(got, wx, w + 1, scale), zyk::oracle::kBound) << (cx ? "cn" : "rn") << " form " << form << " at " << x;
      }
    }
}

}  // namespace
