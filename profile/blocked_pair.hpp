// What the library-blocked factor and update share: the kernel set of each
// data type and the reduction of one block of target columns by one chunk of
// source columns.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>

#include "kernels/ctp_kernels.hpp"
#include "kernels/column_update.hpp"
#include "profile/blocked_plan.hpp"
#include "profile/column_factor.hpp"
#include "profile/packed_chunks.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::blocked {

using cplx = std::complex<double>;

// The kernel sets, one per kind: the blocked kernels serve the dense rows
// of the real types; the nonsymmetric ones multiply rows by 1/d. The real
// sets keep the names (entries, pivots, real, nonsymmetric) under which the
// library exports their instantiations. Each names the kind's column kernel
// (cc: kernels/column_update.hpp; rn, cn take D), the column factor that
// finishes a partial block (cfs: profile/column_factor.hpp; rn, cn the L
// and U form), the routine id of the BLAS-blocked update, the set whose
// kernels take rn's and cn's U columns (upart: the symmetric partner's), and
// whether the factor's own chunks are packed once for the blocks they
// reduce (the real symmetric factor only).
template <class Tp, class Dp, bool Real, bool Scaled>
struct Kernels;
template <>
struct Kernels<double, double, true, false> : kind::rs {
  using upart = Kernels;
  static constexpr auto cc = &zyk__rscc_;
  static constexpr auto cfs = &zyk__rscfs_;
  static constexpr int64_t bcb_id = rid::rsbcb;
  static constexpr bool packs_chunks = true;
};
using RSk = Kernels<double, double, true, false>;
template <>
struct Kernels<double, double, true, true> : kind::rn {
  using upart = RSk;
  static constexpr auto cc = &zyk__rncc_;
  static constexpr auto cfs = &zyk__rncfs2_;
  static constexpr int64_t bcb_id = rid::rnbcb;
  static constexpr bool packs_chunks = false;
};
using RNk = Kernels<double, double, true, true>;
struct CHk : kind::ch {
  using upart = CHk;
  static constexpr auto cc = &zyk__chcc_;
  static constexpr auto cfs = &zyk__chcfs_;
  static constexpr int64_t bcb_id = rid::chbcb;
  static constexpr bool packs_chunks = false;
};
struct CSk : kind::cs {
  using upart = CSk;
  static constexpr auto cc = &zyk__cscc_;
  static constexpr auto cfs = &zyk__cscfs_;
  static constexpr int64_t bcb_id = rid::csbcb;
  static constexpr bool packs_chunks = false;
};
struct CNk : kind::cn {
  using upart = CSk;
  static constexpr auto cc = &zyk__cncc_;
  static constexpr auto cfs = &zyk__cncfs2_;
  static constexpr int64_t bcb_id = rid::cnbcb;
  static constexpr bool packs_chunks = false;
};

// Columns of one side of a reduction: the first rows and the pointers.
struct Side {
  const int64_t* first;
  const int64_t* cp;
};

// The column kernel as one task over columns JA..JZ, rows KA..KZ.
template <class K>
void column(typename K::T* base, const typename K::D* d, Side tgt, int64_t stride, int64_t limit, Side src,
            int64_t ja, int64_t jz, int64_t ka, int64_t kz) {
  const int64_t one = 1;
  if constexpr (K::nonsym)
    K::cc(&one, base, d, tgt.first, tgt.cp, &ja, &jz, &stride, &one, &limit, src.first, src.cp, &ka, &kz);
  else
    K::cc(&one, base, tgt.first, tgt.cp, &ja, &jz, &stride, &one, &limit, src.first, src.cp, &ka, &kz);
}

// The smallest grid row 1 + m*NB not below X.
constexpr int64_t up(int64_t x, int64_t nb) { return x + nb - 1 - ((x + nb - 2) % nb); }

// Block JB..JB+NB-1 (first rows FMIN..FMAX) reduced by the source columns
// KB..KB+NB-1, rows below NEQSUB. The ragged rows go to the column kernel
// (NB <= 4) or the walker, the rows from t on, where every column of both
// holds every row, to the n-column or the tiled kernel (work area W). The
// real kernels' work goes to the task's TALLY. PACKS: the chunks packed once
// by their owners, which the tiled kernel reads when it holds this one.
template <class K>
void apply_pair(typename K::T* base, const typename K::D* d, Side tgt, int64_t stride, Side src, int64_t jb,
                int64_t kb, int64_t nb, int64_t fmin, int64_t fmax, int64_t neqsub, double* w, ctp::Tally& tally,
                const PackedChunks* packs = nullptr) {
  const int64_t je = jb + nb - 1, ke = kb + nb - 1;
  int64_t gmin = src.first[kb - 1], gmax = gmin;
  for (int64_t k = kb + 1; k <= ke; ++k) {
    gmin = std::min(gmin, src.first[k - 1]);
    gmax = std::max(gmax, src.first[k - 1]);
  }
  const int64_t c = std::max(gmin, fmin);
  if constexpr (K::complex) {
    if (c <= ke) column<K>(base, d, tgt, stride, std::min(ke + 1, neqsub), src, jb, je, kb, ke);
  } else {
    if (ctp::tiled_width(nb) && !(kb <= neqsub && neqsub <= ke) && std::max(gmax, fmax) <= kb && c < kb) {
      // Every column of both holds the rows of the chunk: the tiled kernel
      // takes the whole pair, its ragged rows above the chunk read as 0
      // outside each column's profile, rather than the walker them one
      // 4 x 4 block (and one inner product per ragged entry) at a time.
      const int64_t k1 = c - kb + 1, k2 = std::min(neqsub - kb, nb);
      if (k1 <= k2)
        ctp::ragged_tiled(nb, k1, k2, kb, base + kb - 1, K::nonsym ? d + kb - 1 : nullptr, src.cp + kb - 1,
                          tgt.cp + jb - 1, src.first + kb - 1, tgt.first + jb - 1, w, tally,
                          packs ? packs->rows_for(kb, jb, c) : nullptr);
      return;
    }
    int64_t t = std::max(up(gmax, nb), up(fmax, nb));
    if (nb >= 5) {
      if (!ctp::tiled_width(nb)) t = ke + 1;
      else if (kb <= neqsub && neqsub <= ke) t = ke;
      else if (t == kb) t = ke + 1;
    }
    if (c < t) {
      const int64_t limit = std::min(t, neqsub);
      if (nb <= 4) column<K>(base, d, tgt, stride, limit, src, jb, je, kb, ke);
      else
        ctp::walker(base, K::nonsym ? d : nullptr, tgt.first, tgt.cp, jb, je, limit, src.first, src.cp, kb, ke, tally);
    }
    if (t > kb) return;  // the ragged rows were all of the pair
    const int64_t k1 = t - kb + 1, k2 = std::min(neqsub - kb, nb);
    if (k2 <= t - kb) return;
    const double* x[4];
    double* y[4];
    if (nb <= 4)
      for (int64_t a = 0; a < nb; ++a) {
        x[a] = base + src.cp[kb + a - 1] + kb;
        y[a] = base + tgt.cp[jb + a - 1] + kb;
      }
    const double* dk = K::nonsym ? d + kb - 1 : nullptr;
    if (nb <= 4) ctp::block(int(nb), k1, k2, dk, x, y, tally);
    else
      ctp::tiled(nb, k1, k2, base + kb - 1, dk, src.cp + kb - 1, tgt.cp + jb - 1, w, tally,
                 packs ? packs->rows_for(kb, jb, t) : nullptr);
  }
}

// The end of a pass over the factored rows that starts at KSTART: the rows
// whose entries from row FMIN on (those that can meet the task's columns)
// stay within LCACHE, ended on the block grid, at least one row block, at
// most K2.
inline int64_t pass_end(int64_t kstart, int64_t k2, int64_t fmin, int64_t nb, int64_t lcache) {
  int64_t count = 0, x = kstart - 1;
  for (int64_t k = kstart; k <= k2; ++k) {
    count += std::max<int64_t>(0, k - fmin);
    if (count > lcache) {
      int64_t end = x - x % nb;
      if (end <= kstart - 1) end = kstart - 1 + nb;
      return std::min(end, k2);
    }
    x = k;
  }
  return k2;
}

// Lowest and highest first row of columns JB..JE.
struct Firsts {
  int64_t min, max;
};
inline Firsts firsts(const int64_t* first, int64_t jb, int64_t je) {
  Firsts f{first[jb - 1], first[jb - 1]};
  for (int64_t j = jb + 1; j <= je; ++j) {
    f.min = std::min(f.min, first[j - 1]);
    f.max = std::max(f.max, first[j - 1]);
  }
  return f;
}

}  // namespace zyk::blocked

// The per-kind entry points of the blocked factors and updates, NAME built
// on the kernel set KS: the factors call the file's factor(Factor<KS>,
// task, plan), the updates its run<KS>(...). The symmetric types read one
// set of column pointers and no D; rn, cn the pointers of the L rows and the
// U columns, and the updates multiply the rows by the reciprocal pivots D.
// PLAN, the last argument, is the segment driver's (profile/blocked_plan.hpp).
#define ZYK_BLOCKED_FACTOR_SYM(name, KS)                                                                \
  int64_t name(const int64_t* task, KS::T* base, KS::D* d, const int64_t* first, const int64_t* cp,      \
               const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,           \
               const int64_t* jseg, const Plan* plan) {                                                 \
    return factor(Factor<KS>{base, d, first, cp, cp, reach, *j1, *j2, *j3, *jseg, *jseg}, *task, *plan); \
  }
#define ZYK_BLOCKED_FACTOR_NONSYM(name, KS)                                                                \
  int64_t name(const int64_t* task, KS::T* base, KS::D* d, const int64_t* first, const int64_t* cpl,        \
               const int64_t* cpu, const int64_t* reach, const int64_t* j1, const int64_t* j2,             \
               const int64_t* j3, const int64_t* jseg, const int64_t* jseg0, const Plan* plan) {           \
    return factor(Factor<KS>{base, d, first, cpl, cpu, reach, *j1, *j2, *j3, *jseg, *jseg0}, *task, *plan); \
  }
#define ZYK_BLOCKED_UPDATE_SYM(name, KS)                                                           \
  void name(const int64_t* task, KS::T* base, const int64_t* first, const int64_t* cp,            \
            const int64_t* j1, const int64_t* j2, const int64_t* stride, const int64_t* firstk,    \
            const int64_t* cpk, const int64_t* k1, const int64_t* k2, const Plan* plan) {          \
    run<KS>(task, base, nullptr, first, cp, j1, j2, stride, firstk, cpk, k1, k2, *plan);           \
  }
#define ZYK_BLOCKED_UPDATE_NONSYM(name, KS)                                                        \
  void name(const int64_t* task, KS::T* base, const KS::D* d, const int64_t* first,               \
            const int64_t* cp, const int64_t* j1, const int64_t* j2, const int64_t* stride,        \
            const int64_t* firstk, const int64_t* cpk, const int64_t* k1, const int64_t* k2,       \
            const Plan* plan) {                                                                    \
    run<KS>(task, base, d, first, cp, j1, j2, stride, firstk, cpk, k1, k2, *plan);                 \
  }
