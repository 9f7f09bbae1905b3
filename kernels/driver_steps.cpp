// The steps the level-3 drivers share.
#include "kernels/driver_steps.hpp"

#include <atomic>
#include <cstdint>

#include "exec/calls/opcount.hpp"
#include "exec/calls/timers.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "exec/threads/progress.hpp"
#include "kernels/cpu_share.hpp"
#include "zykdef.hpp"

namespace zyk::driver {

Published::~Published() {
  shared_word(zykdat_[word_]).store(decision, std::memory_order_relaxed);
  // A tile_side still at 0 leaves the word as an earlier call set it.
  if (tile_side > 0) shared_word(zykdat_[dat::NEQTIL]).store(tile_side, std::memory_order_relaxed);
  if (square_ == SquareTiles::always || (square_ == SquareTiles::with_side && tile_side > 0))
    shared_word(zykdat_[dat::NEQTIL_COLS]).store(0, std::memory_order_relaxed);
}

// Conjugation undoes itself, so the constructor and the destructor can share this one routine.
void ConjugatedColumns::flip() {
  const int64_t one = 1;
  for (int64_t j = 0; j < cols_; ++j) {
    // With cols_ = 4 and j = 1, lower covers rows 1 to 3 and upper rows 0 and 1; both include the
    // diagonal.
    const int64_t i0 = stored_ == Stored::lower ? j : 0;
    const int64_t len = stored_ == Stored::all     ? rows_
                        : stored_ == Stored::upper ? j + 1
                                                   : cols_ - j;
    cplx* col = a_ + i0 + j * lda_;
    cvconj_(col, &one, col, &one, &len);
  }
}

Share request_share(int64_t kind, int64_t pct, double size) {
  zyk__cpur1_(&kind, &pct, &size);
  // KIND counts from 1, so kind 1 reads the word at CPURAT itself.
  return {pct, zykdr8_[dr8::CPURAT + kind - 1]};
}

double start_clock() {
  double t0 = 0.0;
  zyk__waltim_(&t0);
  zykdr8_[dr8::GPUEND] = 0.0;
  return t0;
}

int64_t close_split(int64_t kind, bool measured, bool gpu_ran, bool cpu_ran, double t0,
                    int64_t pct) {
  double t1 = 0.0;
  // The CPU's end is taken before the wait below, so that waiting for the GPU does not count as
  // CPU time.
  zyk__waltim_(&t1);
  if (gpu_ran) gpu_entries.gpusyn();
  // Only a call whose GPU tasks ran has a GPU time to compare.
  if (measured && gpu_ran) {
    // GPUEND is read only after the wait. With t0 = 10, t1 = 14 and GPUEND = 15, tc is 4 and tg is
    // 5.
    const double tc = cpu_ran ? t1 - t0 : 0.0, tg = zykdr8_[dr8::GPUEND] - t0;
    zyk__cpur2_(&kind, &pct, &tc, &tg);
  }
  return pct;
}

void dashboard_start() {
  if (ipar(P::IWATCH) > 0) {
    const int64_t zero = 0;
    dashboard_hooks.htmltstart(&zero);
  }
}

void dashboard_end(double ops) {
  // IWATCH is read afresh here, so start and stop pair up only if it keeps its sign in between.
  if (ipar(P::IWATCH) > 0) {
    const int64_t zero = 0;
    dashboard_hooks.htmltend(&zero, &ops);
  }
}

void report_ops(double ops, int64_t id) {
  if (ipar(P::LOGTIM) >= 3 || ipar(P::IWATCH) > 0) zyk__prt37_(&ops, &id);
}

}  // namespace zyk::driver
