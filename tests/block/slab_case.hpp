// A slab in the slab layout (L part by rows, U part by columns, over one
// array) built from a dense matrix, with the dense views the tests compare:
// IJSTEP 1 (rows of L and columns of U NEQBIO apart, each contiguous) or
// IJSTEP = NEQBLK (sub-blocks of NEQBLK rows of L, column-major, and groups
// of NEQBLK columns of U, row-major, each with leading dimension NEQBLK).
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "zykdef.hpp"

namespace zyk_test {

using cplx = std::complex<double>;

template <class T>
T scalar(double re, double im) {
  if constexpr (std::is_same_v<T, double>) {
    (void)im;
    return re;
  } else {
    return T(re, im);
  }
}

// A dense matrix of rows NFIRST..NLASTR and columns NFIRST..NLASTC.
template <class T>
struct Dense {
  int64_t nfirst, nlastc, nlastr;
  std::vector<T> v;
  Dense(int64_t f, int64_t c, int64_t r) : nfirst(f), nlastc(c), nlastr(r), v(size_t((r - f + 1) * (c - f + 1))) {}
  T& operator()(int64_t r, int64_t c) { return v[size_t((c - nfirst) * (nlastr - nfirst + 1) + (r - nfirst))]; }
  T operator()(int64_t r, int64_t c) const {
    return v[size_t((c - nfirst) * (nlastr - nfirst + 1) + (r - nfirst))];
  }
};

template <class T>
Dense<T> random_dense(int64_t f, int64_t c, int64_t r, unsigned seed) {
  Dense<T> a(f, c, r);
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (auto& x : a.v) x = scalar<T>(u(g), u(g));
  return a;
}

// The storage of one slab with the layout the parameters IJSTEP, NEQBLK and
// NEQBIO describe (set them before building).
template <class T>
struct SlabStore {
  int64_t nfirst, nlastc, nlastr, step, neqblk, neqbio;
  std::vector<T> mem;
  std::vector<int64_t> lptr, uptr;
  std::vector<T> d;
  std::vector<int64_t> ipiv;

  SlabStore(int64_t f, int64_t c, int64_t r)
      : nfirst(f), nlastc(c), nlastr(r), step(zyk::ipar(zyk::P::IJSTEP)), neqblk(zyk::ipar(zyk::P::NEQBLK)),
        neqbio(zyk::ipar(zyk::P::NEQBIO)), lptr(size_t(r), 0), uptr(size_t(std::max(c, f)), 0),
        d(size_t(std::max(c, f)), T(0.0)), ipiv(size_t(std::max(c, f)), 0) {
    const int64_t width = c - f + 1;
    int64_t top = 0;
    if (step == 1) {
      // Blocks of NEQBIO rows from NFIRST; each row NEQBIO entries.
      for (int64_t b = f; b <= r; b += neqbio) {
        for (int64_t q = b; q <= std::min(b + neqbio - 1, r); ++q) lptr[size_t(q - 1)] = top + (q - b) * neqbio - f;
        top += neqbio * neqbio;
      }
      for (int64_t j = f; j <= c; ++j) uptr[size_t(j - 1)] = top + (j - f) * neqbio - f;
      top += neqbio * std::max<int64_t>(width, 1);
    } else {
      for (int64_t b = f; b <= r; b += step) {
        for (int64_t q = b; q <= std::min(b + step - 1, r); ++q) lptr[size_t(q - 1)] = top + (q - b) - step * f;
        top += step * std::max<int64_t>(width, 1);
      }
      for (int64_t b = f; b <= c; b += step) {
        for (int64_t j = b; j <= std::min(b + step - 1, c); ++j) uptr[size_t(j - 1)] = top + (j - b) - step * f;
        top += step * std::max<int64_t>(width, 1);
      }
    }
    mem.assign(size_t(top), T(0.0));
  }

  T& l(int64_t r, int64_t c) { return mem[size_t(lptr[size_t(r - 1)] + step * c)]; }
  T& u(int64_t r, int64_t c) { return mem[size_t(uptr[size_t(c - 1)] + step * r)]; }

  void load(const Dense<T>& a) {
    for (int64_t r = nfirst; r <= nlastr; ++r)
      for (int64_t c = nfirst; c <= nlastc; ++c) l(r, c) = a(r, c);
  }
};

}  // namespace zyk_test
