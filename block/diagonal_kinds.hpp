// What the five data types of the diagonal block factor differ in, and the
// block addressing they share. Internal to block/.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <type_traits>

#include "block/diagonal.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "profile/pivot.hpp"
#include "zykkinds.hpp"
#include "zyknamc.hpp"

namespace zyk::diag {

using cplx = std::complex<double>;

// The name of the stops, the routine ids, the operations of an order-N
// factor (N^3 times OPS), NEQBLK of the small kernels (0: none), and the
// GPU route's routines: the CPU copy task of a panel (xxL2U for the
// symmetric types, the transpose xTRANS for rn, cn) and the GPU block
// factor of its square (its slot in the GPU entry table).
struct RS : kind::rs {
  static constexpr const char* name = " ZYK__RSBDIA:";
  static constexpr int64_t bbf_id = rid::rsbbf, bbfs_id = rid::rsbbfs, bdia_id = rid::rsbdia;
  static constexpr double ops = 0.3333333333333333;
  static constexpr int64_t small = 4;
  static constexpr auto copy = &zyk__rsl2u_;
  static constexpr zyk_gpu_task_t GpuEntries::*gpu_factor = &GpuEntries::rscubf;
};
struct RN : kind::rn {
  static constexpr const char* name = " ZYK__RNBDIA:";
  static constexpr int64_t bbf_id = rid::rnbbf, bbfs_id = rid::rnbbfs, bdia_id = rid::rnbdia;
  static constexpr double ops = 0.6666666666666666;
  static constexpr int64_t small = 4;
  static constexpr auto copy = &zyk__dtrans_;
  static constexpr zyk_gpu_task_t GpuEntries::*gpu_factor = &GpuEntries::rncubf;
};
struct CH : kind::ch {
  static constexpr const char* name = " ZYK__CHBDIA:";
  static constexpr int64_t bbf_id = rid::chbbf, bbfs_id = rid::chbbfs, bdia_id = rid::chbdia;
  static constexpr double ops = 1.3333333333333333;
  static constexpr int64_t small = 0;  // no small kernels
  static constexpr auto copy = &zyk__chl2u_;
  static constexpr zyk_gpu_task_t GpuEntries::*gpu_factor = &GpuEntries::chcubf;
};
struct CS : kind::cs {
  static constexpr const char* name = " ZYK__CSBDIA:";
  static constexpr int64_t bbf_id = rid::csbbf, bbfs_id = rid::csbbfs, bdia_id = rid::csbdia;
  static constexpr double ops = 1.3333333333333333;
  static constexpr int64_t small = 2;
  static constexpr auto copy = &zyk__csl2u_;
  static constexpr zyk_gpu_task_t GpuEntries::*gpu_factor = &GpuEntries::cscubf;
};
struct CN : kind::cn {
  static constexpr const char* name = " ZYK__CNBDIA:";
  static constexpr int64_t bbf_id = rid::cnbbf, bbfs_id = rid::cnbbfs, bdia_id = rid::cnbdia;
  static constexpr double ops = 2.6666666666666665;
  static constexpr int64_t small = 2;
  static constexpr auto copy = &zyk__ztrans_;
  static constexpr zyk_gpu_task_t GpuEntries::*gpu_factor = &GpuEntries::cncubf;
};

// The conjugate of X for the Hermitian type, X itself otherwise.
template <class K, class T>
inline T mirror(T x) {
  if constexpr (K::herm) return std::conj(x);
  else return x;
}

// The amount S of a diagonal slot that the pivot test adds to D: ch tests
// the real part.
template <class K>
inline typename K::D slot_amount(typename K::T a) {
  if constexpr (std::is_same_v<typename K::D, double>) return std::real(a);
  else return a;
}

// Entry (r, c), 1-based, of a block with leading dimension LD and storage
// step S: ((c-1) div s)·s·LD + (r-1)·s + (c-1) mod s.
struct BlockAddr {
  int64_t ld, s;
  int64_t at(int64_t r, int64_t c) const { return (c - 1) / s * s * ld + (r - 1) * s + (c - 1) % s; }
};

// The reciprocal pivot R of pivot value V as the U diagonal stores it without
// INVDIA: the pivot 1/R, or 1e300 in the pivot's direction when |R| <= 1e-300
// (V gives the direction when R was replaced by 0).
inline constexpr double kTinyReciprocal = 1e-300, kHugePivot = 1e300;
inline double pivot_of(double r, double v) {
  if (std::fabs(r) > kTinyReciprocal) return 1.0 / r;
  return (r != 0.0 ? r : v) < 0.0 ? -kHugePivot : kHugePivot;
}
inline cplx pivot_of(cplx r, cplx v) {
  if (std::hypot(r.real(), r.imag()) > kTinyReciprocal) return pivot::reciprocal(r);
  const cplx w = r != 0.0 ? std::conj(r) : v;
  const double a = std::hypot(w.real(), w.imag());
  if (!(a > 0.0) || !std::isfinite(a)) return {kHugePivot, 0.0};
  return {kHugePivot * (w.real() / a), kHugePivot * (w.imag() / a)};
}

// The settings of one diagonal block factor: its driver (xxBBF) reads the
// parameter table once and hands them to the dense factor and to every
// panel task, so that no parameter word changes for them. NEQBLK is the
// panel width the driver chose (NEQBLK, narrowed to the block drivers'
// width or to NEQBD); NEQBIO and IJSTEP the block's layout; NEQSUB the
// first equation that takes no pivot; NEQBD the caller's panel width (the
// small kernels stay off when it is NEQBLK); MAXCPU the tasks; IPOLLD how
// the tasks wait; INVDIA the reciprocal pivots in the U diagonal (rn, cn);
// NAN_SCANS the debug scans of IPRDBG.
struct Plan {
  int64_t neqblk, neqbio, ijstep, neqsub, neqbd, maxcpu, ipolld;
  bool invdia, nan_scans;
};
// The plan as the parameter table holds it.
Plan table_plan();

// The dense factor xxBDIA of the N x N block A with leading dimension LDA.
// PANEL_STEP 0: the column or the row case by the plan's IJSTEP against
// LDA; s > 0: the column case on block addressing with step s (column c
// from ((c-1) div s)·s·LDA + (c-1) mod s, rows s apart). Returns 0, or 1
// when stopped (NERROR set).
template <class K>
int64_t dense_factor(int64_t ieq, int64_t n, typename K::D* d, typename K::T* a, typename K::T* b, int64_t lda,
                     int64_t panel_step, const Plan& plan);

// One panel task's call (xxBBFS): the plan and the arguments, in the
// driver's frame. The driver posts panel_task<K> with the address of this
// record as the one argument; node n of NTASK takes panels n+1, n+1+NTASK,
// ..., meeting the others through ZYKPOLL.colfin. W (rs, ch, cs) is the work
// block, B (rn, cn) the second block.
template <class K>
struct PanelCall {
  Plan plan;
  int64_t ieq, n, ntask;
  typename K::D* d;
  typename K::T* a;
  typename K::T* w;
};
// Returns 1 when the task's own panel failed or the step was aborted by
// another task (NERROR set), else 0.
template <class K>
int64_t panel_task(const PanelCall<K>* call);

}  // namespace zyk::diag
