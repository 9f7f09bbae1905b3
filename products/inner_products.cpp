// Inner products of vector files, plain (xxDVVM) and diagonal-weighted
// (xxDDVM): one body each over the scalar, the symmetry of the result and
// the diagonal's type, sharing the row-slice rule, the reads of a slice, the
// packed combination and the prints.
#include "products/inner_products.hpp"

#include <algorithm>
#include <complex>
#include <optional>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/diagonal.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/product_traces.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::products {
namespace {

using cplx = std::complex<double>;

// Print bits of IPRVV and IPRDV.
constexpr int64_t kBanners = 1, kProgress = 2, kPrintSlices = 4, kPrintF = 8,
                  kPrintScaled = 0x10, kPrintDiagonal = 0x40, kCount = 0x400;
constexpr int64_t kCaptionScaled = 6, kCaptionDiagonal = 8, kCaptionX = 11, kCaptionY = 12;
// Symmetry codes the reports receive.
// The kernel function the dashboard times for the passes.
constexpr int64_t kFunctionMultiply = 2;

using DiagonalMultiply = void (*)(const double*, const int64_t*, const double*, const int64_t*,
                                  const int64_t*, double*, const int64_t*);

// What a member changes.
struct Member {
  int64_t id;
  int64_t sym;      // the ISYM of the kind
  int64_t opcode;   // on the first operand: 1 transpose, 2 conjugate transpose
  int64_t d_dtype;  // the diagonal's data type (weighted products)
  DiagonalMultiply scale;
  bool packed() const { return sym != sym::NONSYMMETRIC; }
};

template <class T>
constexpr bool kComplex = std::is_same_v<T, cplx>;
template <class T>
constexpr int64_t kWpe = kComplex<T> ? 2 : 1;
template <class T>
constexpr int64_t kDtype = kComplex<T> ? dtype::COMPLEX : dtype::REAL;

template <class T>
T* entries(int64_t offset) {
  return reinterpret_cast<T*>(pool_word(offset));
}

// The parameters a call sets for the multiply, restored on every return;
// IACCUM too when WITH_IACCUM.
class CallParams {
 public:
  CallParams(int64_t nvx, int64_t nvy, int64_t complex_unit, bool with_iaccum)
      : neqblk_(ipar(P::NEQBLK)), neqbio_(ipar(P::NEQBIO)), ijstep_(ipar(P::IJSTEP)),
        ialgor_(ipar(P::IALGOR)), iaccum_(ipar(P::IACCUM)), with_iaccum_(with_iaccum) {
    const int64_t big = std::max(nvx, nvy);
    ipar(P::NEQBIO) = big;
    ipar(P::NEQBLK) = std::min(neqblk_ != 0 ? neqblk_ : complex_unit, big);
    ipar(P::IJSTEP) = 1;
    ipar(P::IALGOR) = 0;
  }
  ~CallParams() {
    ipar(P::NEQBLK) = neqblk_;
    ipar(P::NEQBIO) = neqbio_;
    ipar(P::IJSTEP) = ijstep_;
    ipar(P::IALGOR) = ialgor_;
    if (with_iaccum_) ipar(P::IACCUM) = iaccum_;
  }
  CallParams(const CallParams&) = delete;
  CallParams& operator=(const CallParams&) = delete;

 private:
  int64_t neqblk_, neqbio_, ijstep_, ialgor_, iaccum_;
  bool with_iaccum_;
};

// Rows per pass R (entries) from the longest record R0: what the largest
// free region holds for S streamed vectors, rounded down to whole sectors,
// never below one sector. The REGIONS still to be taken may each lose up
// to MALIGN words to their alignment: that room is kept aside, so that a
// call does not fail for memory where its slices would fit.
template <class T>
int64_t slice_rows(int64_t r0, int64_t s, int64_t regions) {
  if (s <= 0) return r0;
  const int64_t free = std::max<int64_t>(zyk__maxreg_() - regions * ipar(P::MALIGN), 0);
  const int64_t q = free / (s * kWpe<T>);
  if (q >= r0) return r0;
  const int64_t w = kComplex<T> ? std::max<int64_t>(ipar(P::LSECTR) / 2, 1) : ipar(P::LSECTR);
  const int64_t r = q - q % std::max<int64_t>(w, 1);
  return r > 0 ? r : w;
}

int64_t short_region(const files::PoolRegion& r, int64_t needed) {
  return raise_error(err::MEMORY, {r.first(), r.last(), needed});
}

// WORDS words of unit LU from record IREC (LENREC words) at word offset IOFF
// to pool offset MEM, synchronously; 0 or 1.
int64_t read_words(int64_t lu, int64_t irec, int64_t lenrec, int64_t ioff, int64_t mem,
                   int64_t words) {
  const int64_t move = 1, iwait = 1;
  int64_t handle = 0, at = mem;
  return zyk__read3_(&lu, &irec, &lenrec, &ioff, &at, &words, &move, &handle, &iwait);
}

// Rows R1..R1+K-1 of vectors 1..NV of unit LU into consecutive places of the
// region at MEM (leading dimension K); 0 or 1.
template <class T>
int64_t read_rows(int64_t lu, int64_t lenrec, int64_t nv, int64_t r1, int64_t k, int64_t mem) {
  for (int64_t i = 1; i <= nv; ++i)
    if (read_words(lu, i, lenrec, (r1 - 1) * kWpe<T>, mem + (i - 1) * k * kWpe<T>, k * kWpe<T>) != 0)
      return 1;
  return 0;
}

// One operand of the passes: the file in place, the whole of its first NV
// vectors in a region, or a region streamed slice by slice.
template <class T>
class Operand {
 public:
  // Takes the region the operand needs; 0 or 1. WHOLE_READ reads the
  // vectors at once when they fit one slice.
  int64_t set(int64_t lu, int64_t lenrec, int64_t nv, int64_t r, const char* name, bool whole_read) {
    lu_ = lu;
    lenrec_ = lenrec;
    nv_ = nv;
    if (files::held_in_memory(lu)) {
      base_ = files::memory_base(lu);
      return 0;
    }
    streamed_ = r < lenrec / kWpe<T>;
    const int64_t words = streamed_ ? r * nv * kWpe<T> : lenrec * nv;
    region_.emplace(false, words, name);
    if (region_->words() < words) return short_region(*region_, words);
    base_ = region_->first();
    if (!streamed_ && whole_read) return read_words(lu, 1, lenrec, 0, base_, lenrec * nv);
    return 0;
  }
  // The block of rows R1..R1+K-1 and its leading dimension (entries).
  int64_t load(int64_t r1, int64_t k, const T** block, int64_t* ld) {
    if (streamed_) {
      *block = entries<T>(base_);
      *ld = k;
      return read_rows<T>(lu_, lenrec_, nv_, r1, k, base_);
    }
    *block = entries<T>(base_) + (r1 - 1);
    *ld = lenrec_ / kWpe<T>;
    return 0;
  }
  bool streamed() const { return streamed_; }
  int64_t base() const { return base_; }

 private:
  int64_t lu_ = 0, lenrec_ = 0, nv_ = 0, base_ = 0;
  bool streamed_ = false;
  std::optional<files::PoolRegion> region_;
};

template <class T>
int64_t print_rows(const T* v, int64_t ld, int64_t r1, int64_t nv, int64_t k, int64_t cap) {
  const int64_t idtype = kDtype<T>, one = 1, last = r1 + ld - 1;
  return zyk__prtvec_(reinterpret_cast<const double*>(v), &idtype, &r1, &last, &one, &nv, &k, &cap);
}

template <class T>
int64_t print_f(const Member& m, const T* f, int64_t nvx, int64_t nvy) {
  const int64_t istore = m.sym, idtype = kDtype<T>;
  return zyk__zykprf_(reinterpret_cast<const double*>(f), &nvx, &nvy, &istore, &idtype);
}

void multiply(int64_t opcode, int64_t m, int64_t n, int64_t k, double alpha, const double* a,
              int64_t lda, const double* b, int64_t ldb, double beta, double* c, int64_t ldc,
              char trc) {
  const int64_t zero = 0;
  zyk__rsgemm_(&opcode, &zero, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
}
void multiply(int64_t opcode, int64_t m, int64_t n, int64_t k, double alpha, const cplx* a,
              int64_t lda, const cplx* b, int64_t ldb, double beta, cplx* c, int64_t ldc,
              char trc) {
  const int64_t zero = 0;
  const cplx al(alpha, 0.0), be(beta, 0.0);
  zyk__csgemm_(&opcode, &zero, &m, &n, &k, &al, a, &lda, b, &ldb, &be, c, &ldc, &trc);
}

// The lower triangle of G (NV x NV, leading dimension NV) into the packed F
// by the sign of IACCUM.
template <class T>
void combine_packed(T* f, const T* g, int64_t nv, int64_t iaccum) {
  int64_t at = 0;
  for (int64_t j = 0; j < nv; ++j)
    for (int64_t i = j; i < nv; ++i, ++at) {
      const T v = g[i + j * nv];
      f[at] = iaccum == 0 ? v : iaccum > 0 ? f[at] + v : f[at] - v;
    }
}

// The checks every product shares after its own: counts of at least 1 and
// no more than the file holds (error 21, then 40 with unit, count and NV).
int64_t check_count(const int64_t* l, int64_t nv) {
  if (nv < 1) return raise_error(err::NOWORK, {nv});
  if (nv > l[lux::NUMVEC]) return raise_error(err::MAXVEC, {l[lux::UNIT], l[lux::NUMVEC], nv});
  return 0;
}

// The dense work of the passes on the calling thread's dashboard timing.
template <class T>
void timed_multiply(const Member& m, int64_t nvx, int64_t nvy, int64_t k, double alpha,
                    const T* a, int64_t lda, const T* b, int64_t ldb, double beta, T* c,
                    int64_t ldc) {
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) dashboard_hooks.htmlfstart(&kFunctionMultiply);
  multiply(m.opcode, nvx, nvy, k, alpha, a, lda, b, ldb, beta, c, ldc, m.packed() ? 'L' : 'F');
  if (watch) {
    const double ops = (kComplex<T> ? 8.0 : 2.0) * double(k) * double(nvx) * double(nvy);
    dashboard_hooks.htmlfend(&ops);
  }
}

// ---------------------------------------------------------------- X^T Y

// The twin of the user entry: the user-call bookkeeping (the routine-stack
// entry and the call count of the id) is the entry's, so a call counts once.
template <class T>
int64_t inner_product(const Member& m, const int64_t* lux, const int64_t* luy, T* f, int64_t nvx,
                      int64_t nvy) {
  const int64_t ipr = ipar(P::IPRVV), iaccum = ipar(P::IACCUM);
  if ((ipr & kBanners) && zyk__prt11_() != 0) return 1;
  if ((ipr & kProgress) && zyk__prt25_() != 0) return 1;
  if (lux == nullptr || luy == nullptr) return files::missing_list({lux == nullptr ? 1 : 2});
  const int64_t n = lux[lux::NUMEQ], idtype = kDtype<T>;
  if ((ipr & (kBanners | kProgress)) && zyk__prt75_(&n, &nvx, &nvy, &idtype, &m.sym) != 0) return 1;
  zykdat_[dat::MAX_NVEC] = std::max({zykdat_[dat::MAX_NVEC], nvx, nvy});
  if (luy[lux::NUMEQ] != n) return raise_error(err::VVDIF);
  if (luy[lux::DTYPE] != idtype || lux[lux::DTYPE] != idtype) return raise_error(err::VDDIF);
  if (check_count(lux, nvx) != 0 || check_count(luy, nvy) != 0) return 1;
  if (files::check_vector_list(lux, {1}) != 0 || files::check_vector_list(luy, {2}) != 0) return 1;

  const bool packed = m.packed();
  const double alpha = !packed && iaccum < 0 ? -1.0 : 1.0;
  double beta = !packed && iaccum != 0 ? 1.0 : 0.0;
  const CallParams params(nvx, nvy, kComplex<T> ? 2 : 4, false);
  const int64_t lenx = lux[lux::LENREC], leny = luy[lux::LENREC];
  const bool x_disk = !files::held_in_memory(lux[lux::UNIT]);
  const bool y_disk = !files::held_in_memory(luy[lux::UNIT]);
  std::optional<files::PoolRegion> g;
  if (packed) {
    g.emplace(false, nvx * nvx * kWpe<T>, "[F]");
    if (g->words() < nvx * nvx * kWpe<T>) return short_region(*g, nvx * nvx * kWpe<T>);
  }
  const int64_t r = slice_rows<T>(std::max(lenx, leny) / kWpe<T>,
                                  (x_disk ? nvx : 0) + (y_disk ? nvy : 0),
                                  (x_disk ? 1 : 0) + (y_disk ? 1 : 0));
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) {
    const int64_t one = 1;
    dashboard_hooks.htmlvvv(&nvx, &nvy, &n, &nvx, &nvy, &r, &one, &idtype);
  }
  Operand<T> x, y;
  if (x.set(lux[lux::UNIT], lenx, nvx, r, "{X}", true) != 0) return 1;
  if (y.set(luy[lux::UNIT], leny, nvy, r, "{Y}", true) != 0) return 1;
  if ((ipr & kPrintF) && iaccum != 0 && print_f(m, f, nvx, nvy) != 0) return 1;
  T* c = packed ? entries<T>(g->first()) : f;
  const int64_t ldc = packed ? nvx : nvx;
  for (int64_t r1 = 1; r1 <= n; r1 += r) {
    const int64_t r2 = std::min(r1 + r - 1, n), k = r2 - r1 + 1;
    const T *xb = nullptr, *yb = nullptr;
    int64_t ldx = 0, ldy = 0;
    if (x.load(r1, k, &xb, &ldx) != 0) return 1;
    if ((ipr & kPrintSlices) && print_rows(xb, ldx, r1, nvx, k, kCaptionX) != 0) return 1;
    if (y.load(r1, k, &yb, &ldy) != 0) return 1;
    if ((ipr & kPrintSlices) && print_rows(yb, ldy, r1, nvy, k, kCaptionY) != 0) return 1;
    const int64_t one = 1, pass = (r1 - 1) / r + 1, started = 0, done = 1;
    if (watch) dashboard_hooks.htmlmm(&one, &one, &pass, &started);
    timed_multiply(m, nvx, nvy, k, alpha, xb, ldx, yb, ldy, beta, c, ldc);
    if (watch) dashboard_hooks.htmlmm(&one, &one, &pass, &done);
    beta = 1.0;
    if ((ipr & kProgress) && zyk__prt26_(&r1, &r2) != 0) return 1;
  }
  if (packed) combine_packed(f, c, nvx, iaccum);
  if ((ipr & kPrintF) && print_f(m, f, nvx, nvy) != 0) return 1;
  if (ipr & kCount) {
    const double pairs = packed ? double(nvx) * double(nvx + 1) / 2.0 : double(nvx) * double(nvy);
    const double ops = (kComplex<T> ? 8.0 : 2.0) * double(n) * pairs;
    zyk__prt37_(&ops, &m.id);
  }
  if ((ipr & kBanners) && zyk__prt12_() != 0) return 1;
  return 0;
}

// The user entry of X^T Y: echo, the address and start-up checks, the twin.
template <class T>
void inner_entry(const Member& m, const int64_t* lux, const int64_t* luy, double* f, int64_t nvx,
                 int64_t nvy) {
  const UserCall call(m.id);
  int64_t foff = 0;
  if (checked_real_offset(f, &foff) != 0) return;
  if (m.packed())
    files::echo({files::index_of(lux), files::index_of(luy), foff, nvx});
  else
    files::echo({files::index_of(lux), files::index_of(luy), foff, nvx, nvy});
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) dashboard_hooks.htmlrstart(&m.id);
  inner_product(m, lux, luy, reinterpret_cast<T*>(f), nvx, nvy);
  if (watch) dashboard_hooks.htmlrend();
}

// ------------------------------------------------------------ X^T D Y

template <class T>
void weighted_product(const Member& m, const int64_t* lux, const int64_t* lud, const int64_t* luy,
                      double* fw, int64_t nvx, int64_t nvy) {
  const UserCall call(m.id);
  const bool packed = m.packed();
  int64_t foff = 0;
  if (checked_real_offset(fw, &foff) != 0) return;
  if (packed)
    files::echo({files::index_of(lux), files::index_of(lud), foff, nvx});
  else
    files::echo({files::index_of(lux), files::index_of(lud), files::index_of(luy), foff, nvx, nvy});
  T* f = reinterpret_cast<T*>(fw);
  const int64_t ipr = ipar(P::IPRDV), iaccum = ipar(P::IACCUM);
  if ((ipr & kBanners) && zyk__prt32_() != 0) return;
  if ((ipr & kProgress) && zyk__prt34_() != 0) return;
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  if (lux == nullptr || lud == nullptr || (!packed && luy == nullptr)) {
    files::missing_list({lux == nullptr ? 1 : lud == nullptr ? 2 : 3});
    return;
  }
  const int64_t n = lux[lux::NUMEQ], idtype = kDtype<T>;
  zykdat_[dat::MAX_NVEC] = std::max({zykdat_[dat::MAX_NVEC], nvx, nvy});
  if (lux[lux::DTYPE] != idtype) {
    raise_error(err::VDDIF);
    return;
  }
  if (lud[lux::NUMEQ] != n) {
    raise_error(err::VVDIF);
    return;
  }
  if (lud[lux::DTYPE] != m.d_dtype) {
    // The Hermitian type refuses a complex diagonal as a mismatch of files.
    raise_error(m.sym == sym::HERMITIAN ? err::VVDIF : err::VDDIF);
    return;
  }
  if (!packed && luy[lux::NUMEQ] != n) {
    raise_error(err::VVDIF);
    return;
  }
  if (!packed && luy[lux::DTYPE] != idtype) {
    raise_error(err::VDDIF);
    return;
  }
  if (check_count(lux, nvx) != 0 || (!packed && check_count(luy, nvy) != 0)) return;
  // The diagonal's first record must hold N entries.
  const int64_t d_wpe = m.d_dtype == dtype::COMPLEX ? 2 : 1;
  if (lud[lux::LENREC] < n * d_wpe) {
    raise_error(err::VVDIF, {lud[lux::UNIT], lud[lux::LENREC], n});
    return;
  }
  // The lists against their files; the diagonal may be a matrix file's.
  if (files::check_vector_list(lux, {1}) != 0 || files::check_vector_list(lud, {2}, true) != 0 ||
      (!packed && files::check_vector_list(luy, {3}) != 0))
    return;

  const double alpha = !packed && iaccum < 0 ? -1.0 : 1.0;
  double beta = !packed && iaccum != 0 ? 1.0 : 0.0;
  const CallParams params(nvx, nvy, kComplex<T> ? 2 : 4, true);
  const int64_t lux_u = lux[lux::UNIT], lenx = lux[lux::LENREC];
  const int64_t luy_u = packed ? lux_u : luy[lux::UNIT], leny = packed ? lenx : luy[lux::LENREC];
  const bool x_disk = !files::held_in_memory(lux_u), y_disk = !files::held_in_memory(luy_u);

  // The diagonal: in place, or its first record read into "{D}".
  std::optional<files::PoolRegion> dreg;
  int64_t dbase = 0;
  if (files::held_in_memory(lud[lux::UNIT])) {
    dbase = files::memory_base(lud[lux::UNIT]);
  } else {
    const int64_t words = lud[lux::LENREC];
    dreg.emplace(false, words, "{D}");
    if (dreg->words() < words) return (void)short_region(*dreg, words);
    dbase = dreg->first();
    if (read_words(lud[lux::UNIT], 1, words, 0, dbase, words) != 0) return;
  }
  const double* d = reinterpret_cast<const double*>(pool_word(dbase));
  if (ipr & kPrintDiagonal) {
    const int64_t one = 1, last = lud[lux::LENREC] / d_wpe;
    if (zyk__prtvec_(d, &m.d_dtype, &one, &last, &one, &one, &n, &kCaptionDiagonal) != 0) return;
  }
  std::optional<files::PoolRegion> g;
  if (packed) {
    g.emplace(false, nvx * nvx * kWpe<T>, "[F]");
    if (g->words() < nvx * nvx * kWpe<T>) return (void)short_region(*g, nvx * nvx * kWpe<T>);
  }
  const int64_t r0 = (packed ? lenx : std::max(lenx, leny)) / kWpe<T>;
  const bool y_region = packed ? x_disk : y_disk;
  const int64_t r = slice_rows<T>(r0, nvx + (y_region ? nvy : 0), 1 + (y_region ? 1 : 0));
  const bool x_whole = r >= lenx / kWpe<T>;
  const int64_t xd_words = (x_whole ? lenx / kWpe<T> : r) * nvx * kWpe<T>;
  files::PoolRegion xd(false, xd_words, "{XD}");
  if (xd.words() < xd_words) return (void)short_region(xd, xd_words);
  // A copy also of a file held in memory: the scaling never writes a file.
  if (x_whole && read_words(lux_u, 1, lenx, 0, xd.first(), lenx * nvx) != 0) return;

  // The second operand: for the symmetric types the unscaled X.
  Operand<T> second;
  std::optional<files::PoolRegion> copy;
  bool copy_slices = false;
  if (!packed) {
    if (second.set(luy_u, leny, nvy, r, "{Y}", true) != 0) return;
  } else if (!x_disk) {
    if (second.set(lux_u, lenx, nvx, r, "{Y}", false) != 0) return;
  } else {
    const int64_t words = x_whole ? lenx * nvx : r * nvx * kWpe<T>;
    copy.emplace(false, words, "{Y}");
    if (copy->words() < words) return (void)short_region(*copy, words);
    copy_slices = !x_whole;
    if (x_whole) std::copy_n(entries<double>(xd.first()), words, entries<double>(copy->first()));
  }

  T* c = packed ? entries<T>(g->first()) : f;
  for (int64_t r1 = 1; r1 <= n; r1 += r) {
    const int64_t r2 = std::min(r1 + r - 1, n), k = r2 - r1 + 1;
    T* xs = nullptr;
    int64_t ldx = 0;
    if (x_whole) {
      xs = entries<T>(xd.first()) + (r1 - 1);
      ldx = lenx / kWpe<T>;
    } else {
      if (read_rows<T>(lux_u, lenx, nvx, r1, k, xd.first()) != 0) return;
      xs = entries<T>(xd.first());
      ldx = k;
    }
    if ((ipr & kPrintSlices) && print_rows<T>(xs, ldx, r1, nvx, k, kCaptionX) != 0) return;
    const T* ys = nullptr;
    int64_t ldy = 0;
    if (copy) {
      if (copy_slices) {
        std::copy_n(xs, k * nvx, entries<T>(copy->first()));
        ys = entries<T>(copy->first());
        ldy = k;
      } else {
        ys = entries<T>(copy->first()) + (r1 - 1);
        ldy = lenx / kWpe<T>;
      }
    } else if (second.load(r1, k, &ys, &ldy) != 0) {
      return;
    }
    if ((ipr & kPrintSlices) && print_rows(ys, ldy, r1, nvy, k, kCaptionY) != 0) return;
    {
      // The diagonal multiply reads IACCUM: 0 scales the slice in place.
      ipar(P::IACCUM) = 0;
      m.scale(d + (r1 - 1) * d_wpe, &k, reinterpret_cast<const double*>(xs), &ldx, &nvx,
              reinterpret_cast<double*>(xs), &ldx);
      ipar(P::IACCUM) = iaccum;
    }
    if ((ipr & kPrintScaled) && print_rows<T>(xs, ldx, r1, nvx, k, kCaptionScaled) != 0) return;
    timed_multiply(m, nvx, nvy, k, alpha, static_cast<const T*>(xs), ldx, ys, ldy, beta, c,
                   packed ? nvx : nvx);
    beta = 1.0;
    if ((ipr & kProgress) && zyk__prt26_(&r1, &r2) != 0) return;
  }
  if (packed) combine_packed(f, c, nvx, iaccum);
  if ((ipr & kPrintF) && print_f(m, f, nvx, nvy) != 0) return;
  if (ipr & kCount) {
    const double pairs =
        packed ? double(nvx) * double(nvx + 1) / 2.0 + double(nvx) : double(nvx) * double(nvy + 1);
    const double ops = (kComplex<T> ? 8.0 : 2.0) * double(n) * pairs;
    zyk__prt37_(&ops, &m.id);
  }
  if (ipr & kBanners) zyk__prt33_();
}

// The members: the ids of the two calls and the diagonal multiply of the
// weighted product (rn, cn take the symmetric one of their scalar).
template <class K, int64_t Dvvm, int64_t Ddvm, DiagonalMultiply Scale>
struct Calls : K {
  static constexpr int64_t dvvm = Dvvm, ddvm = Ddvm;
  static constexpr DiagonalMultiply scale = Scale;
};
struct RS : Calls<kind::rs, rid::RSDVVM, rid::RSDDVM, zyk__rspdvm_> {};
struct RN : Calls<kind::rn, rid::RNDVVM, rid::RNDDVM, zyk__rspdvm_> {};
struct CH : Calls<kind::ch, rid::CHDVVM, rid::CHDDVM, zyk__chpdvm_> {};
struct CS : Calls<kind::cs, rid::CSDVVM, rid::CSDDVM, zyk__cspdvm_> {};
struct CN : Calls<kind::cn, rid::CNDVVM, rid::CNDDVM, zyk__cspdvm_> {};

// Hermitian products conjugate the first operand (opcode 2).
template <class K>
constexpr Member kDvvm{K::dvvm, K::isym, K::herm ? 2 : 1, K::complex_diagonal ? dtype::COMPLEX : dtype::REAL,
                       nullptr};
template <class K>
constexpr Member kDdvm{K::ddvm, K::isym, K::herm ? 2 : 1, K::complex_diagonal ? dtype::COMPLEX : dtype::REAL,
                       K::scale};

}  // namespace
}  // namespace zyk::products

using namespace zyk::products;

extern "C" {

// The symmetric types take one count NV of vectors, rn, cn one for each file.
#define ZYK_SYM_PRODUCTS(k, K)                                                                      \
  void k##dvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv) {             \
    inner_entry<K::T>(kDvvm<K>, lux, luy, f, *nv, *nv);                                             \
  }                                                                                                 \
  int64_t zyk__##k##dvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nv) {   \
    return inner_product<K::T>(kDvvm<K>, lux, luy, reinterpret_cast<K::T*>(f), *nv, *nv);           \
  }                                                                                                 \
  void k##ddvm_(const int64_t* lux, const int64_t* lud, double* f, const int64_t* nv) {             \
    weighted_product<K::T>(kDdvm<K>, lux, lud, nullptr, f, *nv, *nv);                               \
  }
#define ZYK_NONSYM_PRODUCTS(k, K)                                                                   \
  void k##dvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,              \
                const int64_t* nvy) {                                                               \
    inner_entry<K::T>(kDvvm<K>, lux, luy, f, *nvx, *nvy);                                           \
  }                                                                                                 \
  int64_t zyk__##k##dvvm_(const int64_t* lux, const int64_t* luy, double* f, const int64_t* nvx,    \
                          const int64_t* nvy) {                                                     \
    return inner_product<K::T>(kDvvm<K>, lux, luy, reinterpret_cast<K::T*>(f), *nvx, *nvy);         \
  }                                                                                                 \
  void k##ddvm_(const int64_t* lux, const int64_t* lud, const int64_t* luy, double* f,              \
                const int64_t* nvx, const int64_t* nvy) {                                           \
    weighted_product<K::T>(kDdvm<K>, lux, lud, luy, f, *nvx, *nvy);                                 \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_SYM_PRODUCTS)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_NONSYM_PRODUCTS)
#undef ZYK_SYM_PRODUCTS
#undef ZYK_NONSYM_PRODUCTS

}  // extern "C"
