// Column update kernels: one body over the five data types.
#include "kernels/column_update.hpp"

#include <algorithm>

#include "exec/calls/stack.hpp"
#include "kernels/inner_product.hpp"
#include "exec/calls/opcount.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using cplx = std::complex<double>;

// Reduces target columns by factored columns, with one template body whose kind type K supplies
// the scalar, conjugation, pivot scaling and routine id. The C entry points pack their arguments
// into an Update; update opens the routine-stack entry, lengths picks the task's columns, and
// column does the arithmetic. Product lengths are summed on the way back up and turned into an
// operation count. rs_lengths and rn_lengths enter at lengths, so they bypass the stack entry and
// the report.
struct RS : kind::rs { static constexpr int64_t id = rid::rscc; };
struct CH : kind::ch { static constexpr int64_t id = rid::chcc; };
struct CS : kind::cs { static constexpr int64_t id = rid::cscc; };
struct RN : kind::rn { static constexpr int64_t id = rid::rncc; };
struct CN : kind::cn { static constexpr int64_t id = rid::cncc; };

double times(double a, double b) { return a * b; }
// Written out as the plain formula, without the NaN and infinity recovery that the std::complex
// operator may perform. For example, (1+2i)(3+4i) gives -5+10i.
cplx times(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Borrowed pointers and bounds of one call. The index arrays are read with 1-based column numbers,
// hence the [j - 1] in column. d is null for the symmetric kinds, which never read it.
template <class K>
struct Update {
  using T = typename K::T;
  T* base;
  const T* d;  // rn, cn: the reciprocal pivots, 1-based by equation
  const int64_t *first, *cp, *firstk, *cpk;
  int64_t j1, j2, stride, limit, k1, k2;
};

// Column j; returns the summed lengths of its products.
template <class K>
double column(const Update<K>& u, int64_t j) {
  using T = typename K::T;
  const int64_t m = u.first[j - 1];
  if (m >= u.limit) return 0.0;
  const int64_t step = ipar(P::IJSTEP);
  T* target = u.base + u.cp[j - 1];
  double count = 0.0;
  // A symmetric kind has nothing to subtract in row m, so it starts at m + 1; a nonsymmetric one
  // starts at m because that row still needs scaling.
  for (int64_t i = std::max(u.k1, K::nonsym ? m : m + 1); i <= u.k2; ++i) {
    // The product covers rows t to min(i, limit) - 1. With m = 3, firstk(7) = 5, limit = 6 and i =
    // 7, t is 5 and n is 1: only row 5 contributes.
    const int64_t t = std::max(u.firstk[i - 1], m), n = std::min(i, u.limit) - t;
    // An empty product still lets a nonsymmetric row through to its scaling below.
    if (n < 0 || (n == 0 && !K::nonsym)) continue;
    T& e = target[i * u.stride];
    if (n > 0) {
      const T* f = u.base + (u.cpk[i - 1] + t * step);
      const T* w = target + t * u.stride;
      // The rows read end before row i, so the entry being updated is never part of its own
      // product.
      e -= column_kernel::inner<K::herm>(n, f, step, w, u.stride);
      count += double(n);
    }
    if constexpr (K::nonsym)
      if (i < u.limit) e = times(e, u.d[i - 1]);
  }
  return count;
}

template <class K>
double lengths(const Update<K>& u, int64_t task, int64_t nstep) {
  double count = 0.0;
  // With j1 = 10, j2 = 20, task 2 and nstep 4 this takes columns 11, 15 and 19, so tasks 1 to
  // nstep share no column. The lower bound of 1 keeps a zero nstep from looping forever.
  for (int64_t j = u.j1 + task - 1; j <= u.j2; j += std::max<int64_t>(nstep, 1)) count += column(u, j);
  return count;
}

template <class K>
void update(const Update<K>& u, int64_t task, int64_t nstep) {
  InternalCall call(K::id);
  const double ops = K::madd * lengths(u, task, nstep);
  const int64_t id = K::id;
  zyk__prt37_(&ops, &id);
}

}  // namespace

namespace column_kernel {

double rs_lengths(double* base, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2, int64_t limit,
                  const int64_t* firstk, const int64_t* cpk, int64_t k1, int64_t k2) {
  return lengths(Update<RS>{base, nullptr, first, cp, firstk, cpk, j1, j2, 1, limit, k1, k2}, 1, 1);
}

double rn_lengths(double* base, const double* d, const int64_t* first, const int64_t* cp, int64_t j1, int64_t j2,
                  int64_t limit, const int64_t* firstk, const int64_t* cpk, int64_t k1, int64_t k2) {
  return lengths(Update<RN>{base, d, first, cp, firstk, cpk, j1, j2, 1, limit, k1, k2}, 1, 1);
}

}  // namespace column_kernel
}  // namespace zyk

using namespace zyk;

extern "C" {

// rn, cn multiply the entries by the reciprocal pivots D.
#define ZYK_SYM_CC(k, K)                                                                                 \
  void zyk__##k##cc_(const int64_t* task, K::T* base, const int64_t* first, const int64_t* cp,           \
                     const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* nstep,  \
                     const int64_t* limit, const int64_t* firstk, const int64_t* cpk, const int64_t* k1, \
                     const int64_t* k2) {                                                                \
    update(Update<K>{base, nullptr, first, cp, firstk, cpk, *j1, *j2, *stride, *limit, *k1, *k2}, *task, \
           *nstep);                                                                                      \
  }
// The prefix and letters are pasted together, so rn gives zyk__rncc_. Unlike the symmetric form,
// it takes d right after base.
#define ZYK_NONSYM_CC(k, K)                                                                          \
  void zyk__##k##cc_(const int64_t* task, K::T* base, const K::D* d, const int64_t* first,           \
                     const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* stride, \
                     const int64_t* nstep, const int64_t* limit, const int64_t* firstk,              \
                     const int64_t* cpk, const int64_t* k1, const int64_t* k2) {                     \
    update(Update<K>{base, d, first, cp, firstk, cpk, *j1, *j2, *stride, *limit, *k1, *k2}, *task,   \
           *nstep);                                                                                  \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_CC)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_CC)
#undef ZYK_SYM_CC
#undef ZYK_NONSYM_CC

}  // extern "C"
