/*
 * Subtracts the contribution of one pass's factored columns from all right-hand sides, in batches
 * of at most NVB vectors. One template, reduce, serves the five types, and the C entry points at
 * the end choose the type and cut the pass flags to bit 0. It first settles how batches reach
 * memory. Each batch then has its pointers shifted onto the buffer where needed, is updated and,
 * on the last pass of a symmetric type, scaled. Passes must come in factorization order, because
 * each one reads values that earlier ones left in the vectors.
 */
#include "factor/profile_forward_while_factoring.hpp"

#include <algorithm>
#include <complex>
#include <type_traits>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "factor/rhs_records.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_store.hpp"
#include "kernels/diagonal.hpp"
#include "profile/segment_update.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::solve {
namespace {

using cplx = std::complex<double>;

// The routine ids; the symmetric types also the scaling X := D·X of their
// vectors (kernels/diagonal.hpp).
struct RS : kind::rs {
  static constexpr int id = rid::rspfr2;
  static constexpr auto scale = &zyk__rscdvm_;
};
struct RN : kind::rn { static constexpr int id = rid::rnpfr2; };
struct CH : kind::ch {
  static constexpr int id = rid::chpfr2;
  static constexpr auto scale = &zyk__chcdvm_;
};
struct CS : kind::cs {
  static constexpr int id = rid::cspfr2;
  static constexpr auto scale = &zyk__cscdvm_;
};
struct CN : kind::cn { static constexpr int id = rid::cnpfr2; };

// Bits of IPRF that ask for the vectors to be printed at each stage; the line below holds the
// caption codes handed to the print.
constexpr int64_t kBefore = 4, kAfterForward = 8, kAfterScaling = 0x10;
constexpr int64_t kCapBefore = 1, kCapForward = 2, kCapScaled = 3;

// The vector columns of NB vectors from column NEQ + 1 on, relative to a
// buffer at real index BUF and back: the offset counts values.
void relocate(int64_t* vecptr, int64_t neq, int64_t nb, int64_t buf, int64_t words, int64_t sign) {
  // BUF counts reals from pool word 0 while the pointers count values from 1, hence the division
  // and the −1. For a complex batch at BUF = 200 the offset is 99, so pointer 1 becomes 100, which
  // is word 200. BUF must be a multiple of WORDS, or the division loses a real.
  const int64_t off = sign * (buf / words - 1);
  for (int64_t k = 1; k <= nb; ++k) vecptr[neq + k - 1] += off;
}

template <class K>
int64_t reduce(const double* diag, const int64_t* firstrow, const int64_t* colptr, int64_t kfirst,
               int64_t klast, const int64_t* lux, const int64_t* luxout, const int64_t* vecrow,
               int64_t* vecptr, int64_t nvb, int64_t nrhs, int64_t* stream, bool first, bool last) {
  using T = typename K::T;
  InternalCall call(K::id);
  constexpr int64_t words = sizeof(T) / 8;
  const int64_t neq = lux[lux::NUMEQ], lenin = lux[lux::LENREC], lenout = luxout[lux::LENREC];
  const int64_t ldx = lenout / words, iprf = ipar(P::IPRF);
  const int64_t idtype = words == 2 ? dtype::COMPLEX : dtype::REAL;
  const int64_t luo = luxout[lux::UNIT];
  const bool out_memory = fil_at(fil::MEMKIND, int(luo)) < 0;
  enum class Mode { ONE_BATCH, COPY, STREAM } mode;
  // With NVB = 4, NRHS = 10 and the output on disk, the first pass copies if the record lengths
  // differ and streams otherwise. Either way the vectors end up in LUXOUT, so later passes stream
  // from there.
  if (nvb >= nrhs) {
    mode = Mode::ONE_BATCH;
  } else if (!out_memory && first && lenin != lenout) {
    mode = Mode::COPY;
  } else {
    mode = Mode::STREAM;
  }
  int64_t buf = 0;
  if (mode == Mode::ONE_BATCH) {
    buf = out_memory ? fil_at(fil::BASE, int(luo)) : stream[stream::BUFOFF];
  } else if (mode == Mode::STREAM) {
    // The write position starts two batches before record 1 (NVB = 4 gives −7), because a batch
    // can only be written after it has been read and reduced. The call below primes the stream
    // before the loop makes its own call for each batch.
    const int64_t lur = first ? lux[lux::UNIT] : luo, irecw = 1 - 2 * nvb, one = 1;
    zyk__filset_(&luo, &lur, &irecw, &one, &one, &nrhs, &nvb, &nvb, stream);
    if (zyk__asynio_(stream, &buf) != 0) return 1;
  }
  // The update kernel takes a single base for factor and vectors, so both sets of pointers must
  // count from pool word 0.
  T* const base = reinterpret_cast<T*>(pool_word(0));
  const int64_t one = 1, stride = 1;
  // NVB must be at least 1 for the loop to advance. NRHS = 10 with NVB = 4 gives batches of 4, 4
  // and 2.
  for (int64_t m = 1; m <= nrhs; m += nvb) {
    const int64_t nb = std::min(nrhs - m + 1, nvb);
    if (mode == Mode::COPY) {
      buf = stream[stream::BUFOFF];
      if (read_vectors(lux, m, nb, lenin, lenout, buf) != 0) return 1;
    } else if (mode == Mode::STREAM) {
      if (zyk__asynio_(stream, &buf) != 0) return 1;
    }
    // A single batch keeps its pointers as passed, so the caller must already have made them
    // absolute.
    const bool moved = mode != Mode::ONE_BATCH;
    if (moved) relocate(vecptr, neq, nb, buf, words, 1);
    const double* x = reinterpret_cast<const double*>(pool_word(buf));
    const int64_t v1 = m, v2 = m + nb - 1;
    auto show = [&](int64_t bit, int64_t cap) {
      return (iprf & bit) != 0 ? zyk__prtvec_(x, &idtype, &one, &ldx, &v1, &v2, &neq, &cap) : 0;
    };
    if (first && show(kBefore, kCapBefore) != 0) return 1;
    // X(i, NEQ + k) −= Σ_r S(r, i)·X(r, NEQ + k) over the pass's columns,
    // the stored factor entries taken as they are for every type.
    const int64_t j1 = neq + 1, j2 = neq + nb;
    if constexpr (words == 1) {
      zyk__rspc_(base, vecrow, vecptr, &j1, &j2, &stride, firstrow, colptr, &kfirst, &klast);
    } else {
      zyk__cspc_(base, vecrow, vecptr, &j1, &j2, &stride, firstrow, colptr, &kfirst, &klast);
    }
    // Scaling has to wait for the last pass: later columns still subtract multiples of the
    // unscaled values in the rows above them.
    if (last) {
      if (show(kAfterForward, kCapForward) != 0) return 1;
      // The test must stay a compile-time one, since the nonsymmetric types define no scale member
      // and pass a null DIAG.
      if constexpr (!K::nonsym) {
        // X := D·X over the eliminated equations, whatever IACCUM says.
        const int64_t n = std::min(ipar(P::NEQSUB) - 1, neq);
        // NEQSUB is the first equation left uneliminated: with NEQ = 100, a value of 81 scales 80
        // rows and 101 scales all 100.
        if (n > 0) {
          const int64_t saved = ipar(P::IACCUM);
          ipar(P::IACCUM) = 0;
          double* xw = reinterpret_cast<double*>(pool_word(buf));
          K::scale(diag, &n, xw, &ldx, &nb, xw, &ldx);
          ipar(P::IACCUM) = saved;
        }
        if (show(kAfterScaling, kCapScaled) != 0) return 1;
      }
    }
    // The whole batch goes out in one write from record M on, and it is waited for because the
    // next batch is read into the same buffer.
    if (mode == Mode::COPY) {
      const int64_t n = lenout * nb, zero = 0, wait = 1;
      int64_t handle = 0;
      if (zyk__write3_(&luo, &m, &lenout, &zero, &buf, &n, &handle, &wait) != 0) return 1;
    }
    // Pointers go back to being relative to the batch, since the next batch may sit in another
    // buffer and the caller reuses them in the next pass.
    if (moved) relocate(vecptr, neq, nb, buf, words, -1);
  }
  // Two more calls without new work let the stream finish the batches it still holds.
  if (mode == Mode::STREAM) {
    int64_t spare = 0;
    for (int step = 0; step < 2; ++step)
      if (zyk__asynio_(stream, &spare) != 0) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;

extern "C" {

#define ZYK_PFR2_SYM(k, K)                                                                          \
  int64_t zyk__##k##pfr2_(const double* diag, const int64_t* firstrow, const int64_t* colptr,       \
                          const int64_t* kfirst, const int64_t* klast, const int64_t* lux,          \
                          const int64_t* luxout, const int64_t* vecrow, int64_t* vecptr,            \
                          const int64_t* nvb, const int64_t* nrhs, int64_t* stream,                 \
                          const int64_t* firstpass, const int64_t* lastpass) {                      \
    return reduce<K>(diag, firstrow, colptr, *kfirst, *klast, lux, luxout, vecrow, vecptr,          \
                     *nvb, *nrhs, stream, *firstpass & 1, *lastpass & 1);                           \
  }
#define ZYK_PFR2_NONSYM(k, K)                                                                       \
  int64_t zyk__##k##pfr2_(const int64_t* firstrow, const int64_t* colptr, const int64_t* kfirst,    \
                          const int64_t* klast, const int64_t* lux, const int64_t* luxout,          \
                          const int64_t* vecrow, int64_t* vecptr, const int64_t* nvb,               \
                          const int64_t* nrhs, int64_t* stream, const int64_t* firstpass,           \
                          const int64_t* lastpass) {                                                \
    return reduce<K>(nullptr, firstrow, colptr, *kfirst, *klast, lux, luxout, vecrow, vecptr,       \
                     *nvb, *nrhs, stream, *firstpass & 1, *lastpass & 1);                           \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_PFR2_SYM)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_PFR2_NONSYM)
#undef ZYK_PFR2_SYM
#undef ZYK_PFR2_NONSYM

}  // extern "C"
