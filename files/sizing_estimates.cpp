// Memory estimates of the factorization and of vector work, and the
// auxiliary work area of the reduced-operation algorithms.
#include <cmath>
#include <string>
#include <string_view>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/concat.hpp"
#include "files/sizing.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::sizing {

int64_t isqrt(int64_t x) {
  if (x < 1) return 0;
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(x)));
  while (r > 0 && r > x / r) --r;  // r * r > x, without overflow
  while (r + 1 <= x / (r + 1)) ++r;
  return r;
}

int64_t free_words() {
  if (ipar(P::NOOPEN) != 0) return obtainable_words(ipar(P::MAXMD) - ipar(P::MDUSED));
  return zyk__maxreg_();
}

namespace {

// IALGOR bits: 1 the Winograd-Strassen multiply, 2 the complex products of the
// update kernels from three real products, 4 whole complex products formed
// from three real products on real copies of the operands.
constexpr int64_t kStrassen = 1, kThreeProduct = 2, kWhole3M = 4;
// Per-task lengths are whole multiples of this; the total ends with one more.
constexpr int64_t kAuxUnit = 512;
// The profile kernels of INSIDE = 1 on real data with blocks above 4 need
// this many words per task.
constexpr int64_t kInsideKernelWords = 24576;

void say(std::string_view text) { unit_write(kUnitStdout, concat(" ", text, "\n")); }

// The algorithm bits that can be used with the storage in force: 0, with the
// reason on standard output and IALGOR reset, when they cannot.
int64_t usable_algorithms() {
  const int64_t bits = ipar(P::IALGOR);
  if (bits == 0) return 0;
  const int64_t ijstep = ipar(P::IJSTEP);
  if (ipar(P::MFMAT) == kProfileStorage) {
    say("Reduced operations not available for profile matrices.");
  } else if (ijstep != 0 && ijstep != 1 && ijstep != ipar(P::NEQBIO)) {
    say("Reduced operations not available for IJSTEP=NEQBLK stride.");
    say("ZYK Parameter IJSTEP...=" + fmt::I(ijstep, 12));
    say("ZYK Parameter NEQBLK...=" + fmt::I(ipar(P::NEQBLK), 12));
    say("ZYK Parameter IALGOR...=" + fmt::I(bits, 12));
  } else {
    return bits;
  }
  say("ZYK Parameter IALGOR set to 0");
  ipar(P::IALGOR) = 0;
  return 0;
}

// The panel multiplier m of the Strassen work area: with f block columns per
// I/O block and g = f^2/MAXCPU tasks' share, m doubles while the doubled panel
// still divides f and the next power of four q still divides g.
int64_t panel_multiplier(int64_t neqbio, int64_t neqblk, int64_t maxcpu) {
  const int64_t f = std::max<int64_t>(1, idiv(neqbio, neqblk));
  const int64_t g = std::max<int64_t>(1, idiv(f * f, maxcpu));
  int64_t m = 1;
  if (neqbio != neqblk * f || f * f != maxcpu * g) return m;
  for (int64_t q = 4; 2 * m <= f && q <= g && f % (2 * m) == 0 && g % q == 0; q *= 4) m *= 2;
  return m;
}

int64_t per_task_words(int64_t idtype, int64_t bits) {
  const int64_t neqbio = ipar(P::NEQBIO), neqblk = ipar(P::NEQBLK);
  const int64_t maxcpu = ipar(P::MAXCPU), ijstep = ipar(P::IJSTEP);
  const bool complex = idtype == kComplex;
  int64_t laux = 0;
  if (bits & kStrassen) {
    const bool one_panel = maxcpu == 1 && (ijstep == 1 || ijstep == neqbio);
    const int64_t e = one_panel ? neqbio : neqblk * panel_multiplier(neqbio, neqblk, maxcpu);
    laux = (2 * neqbio + 4 * e) / 2 + e * e + (2 * neqbio * e) / 3 + 32;
    if (complex) {
      if (!(bits & kWhole3M)) laux *= 2;
      if (bits & kThreeProduct) laux += 2 * (2 * neqbio * e + e * e);
    }
  } else if ((bits & kThreeProduct) && complex) {
    laux = 2 * neqblk * (neqbio + neqblk);
  }
  if (!complex && ipar(P::MFMAT) == kProfileStorage && ipar(P::INSIDE) == 1 && ijstep == 1 &&
      neqblk > 4)
    laux = kInsideKernelWords;
  return round_up(laux, kAuxUnit);
}

// The total of zyk__lenaux_ with IJSTEP 0 read as 1 (and NEQBIO as B when B
// is given), both restored afterwards.
int64_t aux_total(int64_t idtype, const int64_t* neqbio) {
  BorrowedParam bio(P::NEQBIO), step(P::IJSTEP);
  if (neqbio) ipar(P::NEQBIO) = *neqbio;
  if (ipar(P::IJSTEP) == 0) ipar(P::IJSTEP) = 1;
  int64_t total = 0;
  zyk__lenaux_(&idtype, &zykdat_[dat::LENAUX], &total);
  return total;
}

}  // namespace
}  // namespace zyk::sizing

using namespace zyk;
using namespace zyk::sizing;

extern "C" {

void zyk__lenaux_(const int64_t* idtype, int64_t* laux, int64_t* ltotal) {
  InternalCall call(rid::lenaux);
  const int64_t bits = usable_algorithms();
  *laux = per_task_words(*idtype, bits);
  const int64_t neqbio = ipar(P::NEQBIO);
  *ltotal =
      (*laux > 0 ? ipar(P::MAXCPU) * *laux + kAuxUnit : 0) +
      ((bits & kWhole3M) && *idtype == kComplex ? round_up(4 * neqbio * neqbio, kAuxUnit) : 0) +
      kAuxUnit;
}

int64_t zyk__matest_(const int64_t* n, const int64_t* nseg, const int64_t* nrhs,
                     const int64_t* idtype, const int64_t* istype) {
  InternalCall call(rid::matest);
  const int64_t neq = *n, s = *nseg, r = *nrhs, t = *idtype, y = *istype;
  const int64_t incore = ipar(P::INCORE), mfmat = ipar(P::MFMAT);
  const bool on_disk = incore != 1;
  const int64_t b = ipar(P::NEQBIO) != 0 ? ipar(P::NEQBIO) : idiv(neq, s);
  const int64_t d = y == kHermitian ? neq : neq * t;  // words of one diagonal

  int64_t words = 2 * neq + 2 * neq * t;
  if (mfmat == kProfileStorage) {
    if (y == kNonsymmetric) {
      words += neq + 2 * s + (on_disk ? 3 * neq + 2 * s : 0);
    } else {
      words += neq + s + (on_disk ? 2 * neq + 2 * s : 0);
      if (on_disk && ipar(P::LUOK) != 0 && y != kHermitian) words += neq;
    }
    words += 4;
  } else {
    words += b + (on_disk ? 2 * neq + 3 * s : 0);
    if (mfmat == kSlabStorage) words += s * b + s + neq;
    if (y != kNonsymmetric && incore != 0) words += t * b * b;
  }
  if (r > 0) words += ipar(P::LBUFSI) + ipar(P::LBUFSR) + 4 * r * s;
  if (on_disk) words += 2 * d;
  return words + aux_total(t, &b);
}

int64_t zyk__vecest_(const int64_t* n, const int64_t* nseg, const int64_t* lenrec,
                     const int64_t* nvec, const int64_t* idtype, const int64_t* istype) {
  const int64_t neq = *n, s = *nseg, y = *istype;
  const bool on_disk = ipar(P::INCORE) != 1;
  const int64_t f = y == kHermitian ? 1 : *idtype;  // one word a value for Hermitian data
  int64_t words = 0;
  if (ipar(P::MFMAT) == kProfileStorage) {
    words = 2 * *nvec + (on_disk ? (y == kNonsymmetric ? 3 : 2) * neq + s + f * neq : 0);
  } else {
    words = on_disk ? 3 * s + 2 * neq + ipar(P::NEQBIO) + f * neq : ipar(P::NEQBIO);
  }
  words += aux_total(*idtype, nullptr);
  if (on_disk) words += 2 * *lenrec;
  return words;
}

double zyk__round_(const double* x) { return *x; }

}  // extern "C"
