// A whole matrix entered into a matrix file through the window calls of
// zykput_, as a caller fills a file piece by piece: the start in upper or
// lower mode, rectangular windows of random shape that tile the matrix in a
// shuffled order (with whole rows and columns written again over them, and
// windows running past the last equation), then the end. A file on disk is
// left with its pending windows (word 18 = 3 or 4), one in library memory
// stored at once (word 18 = 0).
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"

namespace zyk::windowtest {

// VALUE(r, c), 1-based, for every position of the window; WORDS 1 (real)
// or 2 (complex) per value. Returns NERROR of the first failing call, 0.
inline int64_t enter_by_windows(int64_t* lua, int64_t words, bool upper,
                                const std::function<std::complex<double>(int64_t, int64_t)>& value,
                                uint64_t seed) {
  const int64_t n = lua[lua::NUMEQ], zero = 0, one = 1, minus = -1, after = n + 1;
  std::vector<double> none(1);
  ipar(P::NERROR) = 0;
  // Upper mode starts with JCOL1 >= IROW1, lower mode with JCOL1 < IROW1.
  if (upper)
    zykput_(lua, &one, &n, &zero, &zero, none.data(), &one);
  else
    zykput_(lua, &n, &one, &zero, &minus, none.data(), &n);
  if (ipar(P::NERROR) != 0) return ipar(P::NERROR);

  std::mt19937_64 g(seed);
  const auto pick = [&](int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(g);
  };
  struct Window {
    int64_t r1, c1, nr, nc;
  };
  std::vector<Window> cover;
  const auto cuts = [&] {
    std::vector<int64_t> v{1};
    while (v.back() <= n) v.push_back(v.back() + pick(1, 7));
    return v;
  };
  const std::vector<int64_t> rc = cuts(), cc = cuts();
  for (size_t i = 0; i + 1 < rc.size(); ++i)
    for (size_t j = 0; j + 1 < cc.size(); ++j)
      cover.push_back({rc[i], cc[j], rc[i + 1] - rc[i], cc[j + 1] - cc[j]});
  for (int k = 0; k < 3; ++k) {
    cover.push_back({pick(1, n), 1, 1, n + 2});
    cover.push_back({1, pick(1, n), n, 1});
  }
  std::shuffle(cover.begin(), cover.end(), g);
  for (const Window& w : cover) {
    // LDA two rows longer than the window; that padding is never read.
    const int64_t lda = w.nr + 2;
    std::vector<double> a(size_t(lda * w.nc * words), 7.5e29);
    for (int64_t c = w.c1; c < w.c1 + w.nc; ++c)
      for (int64_t r = w.r1; r < w.r1 + w.nr; ++r) {
        // Past the last equation: zeros (the last block's padding).
        const std::complex<double> v = r <= n && c <= n ? value(r, c) : 0.0;
        double* to = &a[size_t(((c - w.c1) * lda + r - w.r1) * words)];
        to[0] = v.real();
        if (words == 2) to[1] = v.imag();
      }
    zykput_(lua, &w.nr, &w.nc, &w.r1, &w.c1, a.data(), &lda);
    if (ipar(P::NERROR) != 0) return ipar(P::NERROR);
  }
  zykput_(lua, &zero, &zero, &after, &zero, none.data(), &n);
  return ipar(P::NERROR);
}

}  // namespace zyk::windowtest
