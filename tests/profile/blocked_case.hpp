// Test helpers of the blocked segment kernels: a run with a multiply scratch
// area of 4 task slices, REACH as the profile factorization builds it, and
// the relative difference of two factored segments.
#pragma once

#include <algorithm>
#include <vector>

#include "kernels/ctp_kernels.hpp"
#include "tests/profile/segment_case.hpp"
#include "zykdat.hpp"

namespace zyk::test {

// A run with a multiply scratch area of 4 slices, each long enough for the
// widest tiled block.
class BlockedRun : public SegmentRun {
 protected:
  void SetUp() override {
    SegmentRun::SetUp();
    scratch_.assign(size_t(4 * ctp::work_words(128)), 0.0);
    saved_ = {zykmem_[mem::RBASE], zykdat_[dat::ISCRAT], zykdat_[dat::LENAUX]};
    zykmem_[mem::RBASE] = static_cast<int64_t>(reinterpret_cast<intptr_t>(scratch_.data()));
    zykdat_[dat::ISCRAT] = 0;
    zykdat_[dat::LENAUX] = ctp::work_words(128);
    ipar(P::IERROR) = 1;
  }
  void TearDown() override {
    zykmem_[mem::RBASE] = saved_[0];
    zykdat_[dat::ISCRAT] = saved_[1];
    zykdat_[dat::LENAUX] = saved_[2];
    SegmentRun::TearDown();
  }
  std::vector<double> scratch_;
  std::vector<int64_t> saved_;
};

// REACH(j): the last column of 1..N whose first row is at most j, or N.
inline std::vector<int64_t> make_reach(const std::vector<int64_t>& first, bool last_only) {
  const int64_t n = int64_t(first.size());
  std::vector<int64_t> reach(size_t(n), n);
  if (!last_only)
    for (int64_t j = 1; j <= n; ++j) {
      int64_t r = j;
      for (int64_t k = j; k <= n; ++k)
        if (first[size_t(k - 1)] <= j) r = k;
      reach[size_t(j - 1)] = r;
    }
  return reach;
}

template <class Seg>
double relative_difference(const Seg& got, const Seg& want) {
  double m = 0.0, norm = 0.0;
  for (size_t i = 0; i < want.base.size(); ++i) {
    m = std::max(m, magnitude(got.base[i] - want.base[i]));
    norm = std::max(norm, magnitude(want.base[i]));
  }
  for (size_t i = 0; i < want.d.size(); ++i) {
    m = std::max(m, magnitude(got.d[i] - want.d[i]));
    norm = std::max(norm, magnitude(want.d[i]));
  }
  return m / norm;
}

// The segment factor driver of K on columns J1..J2 (up to J3).
template <class K>
int64_t factor(typename K::Seg& p, const std::vector<int64_t>& reach, int64_t j1, int64_t j2, int64_t j3,
               int64_t jseg, int64_t jseg0) {
  const int64_t* f = p.first.data();
  if constexpr (std::is_same_v<K, RS>)
    return zyk__rspf_(p.base.data(), p.d.data(), f, p.cu.data(), reach.data(), &j1, &j2, &j3, &jseg);
  else if constexpr (std::is_same_v<K, CH>)
    return zyk__chpf_(p.base.data(), p.d.data(), f, p.cu.data(), reach.data(), &j1, &j2, &j3, &jseg);
  else if constexpr (std::is_same_v<K, CS>)
    return zyk__cspf_(p.base.data(), p.d.data(), f, p.cu.data(), reach.data(), &j1, &j2, &j3, &jseg);
  else if constexpr (std::is_same_v<K, RN>)
    return zyk__rnpf_(p.base.data(), p.d.data(), f, p.cl.data(), p.cu.data(), reach.data(), &j1, &j2, &j3, &jseg,
                      &jseg0);
  else
    return zyk__cnpf_(p.base.data(), p.d.data(), f, p.cl.data(), p.cu.data(), reach.data(), &j1, &j2, &j3, &jseg,
                      &jseg0);
}

// The segment update of J1..J2 by K1..K2, rows STRIDE apart (rn, cn: both
// parts).
template <class K>
void update(typename K::Seg& p, int64_t j1, int64_t j2, int64_t k1, int64_t k2, int64_t stride = 1) {
  using T = typename K::T;
  using D = typename K::D;
  const int64_t* f = p.first.data();
  if constexpr (K::nonsym) {
    pc_call<T, D>(Drive<K>::update, p.base.data(), p.d.data(), f, p.cu.data(), j1, j2, stride, f, p.cl.data(), k1, k2);
    pc_call<T, D>(Drive<K>::scaled, p.base.data(), p.d.data(), f, p.cl.data(), j1, j2, stride, f, p.cu.data(), k1, k2);
  } else {
    pc_call<T, D>(Drive<K>::update, p.base.data(), p.d.data(), f, p.cu.data(), j1, j2, stride, f, p.cu.data(), k1, k2);
  }
}

}  // namespace zyk::test
