// Vector-file arithmetic: one elementwise operation over every vector of a
// vector file X, optionally with a second file Y of the same shape, and one
// norm over all terms of all vectors. Files in memory are addressed in
// place; files on disk stream through a ring of one-record buffers each.
#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "files/print_engine.hpp"
#include "exec/text/report_frame.hpp"
#include "files/window_prints.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

using cplx = std::complex<double>;

// Operation codes (IOPT) and norm codes (INORM).
enum Op : int64_t { NORM_ONLY = 0, UPDATE = 1, DIFFERENCE = 2, REPLACE = 3, OP_COUNT = 4 };
enum Norm : int64_t { MAX_NORM = 0, SUM_NORM = 1, EUCLID_NORM = 2, NORM_COUNT = 3 };

// IPRVV bit that prints every vector before and after its pass.
constexpr int64_t kPrintVectors = 4;

// Two reals as one value (a register of the base instruction set): the
// operations act on each element as on a real.
using real2 = double __attribute__((vector_size(16)));
using mask2 = int64_t __attribute__((vector_size(16)));

double modulus(double v) { return std::fabs(v); }
double modulus(cplx v) { return std::hypot(v.real(), v.imag()); }
real2 modulus(real2 v) { return real2(mask2(v) & INT64_MAX); }
double squared(double v) { return v * v; }
double squared(cplx v) { return v.real() * v.real() + v.imag() * v.imag(); }
real2 squared(real2 v) { return v * v; }

// The zero test of a term's denominator: zero, or for the Euclidean norm a
// squared modulus that is not positive.
template <int64_t Inorm, class T>
bool zero_term(T den) {
  if constexpr (Inorm == EUCLID_NORM)
    return !(squared(den) > 0.0);
  else
    return den == T{};
}
template <int64_t Inorm>
mask2 zero_term(real2 den) {
  if constexpr (Inorm == EUCLID_NORM)
    return ~(squared(den) > real2{});
  else
    return den == real2{};
}

// One term of the norm (a real, or a pack of two): applies the operation
// IOPT to X and returns q = NUM / DEN as the norm takes it (|q|, or |q|²),
// 0 when DEN is zero, which ZERO then records. Y is read after X changed,
// as the same word when X and Y are one vector.
template <int64_t Iopt, int64_t Inorm, class V, class Z>
auto norm_term(V& x, const V& y, double alpha, Z& zero) {
  V num, den;
  if constexpr (Iopt == UPDATE) {
    x += alpha * y;
    num = y;
    den = x;
  } else if constexpr (Iopt == DIFFERENCE) {
    num = x - y;
    den = x;
  } else if constexpr (Iopt == REPLACE) {
    num = y - x;
    den = y;
    x = y;
  } else {
    num = x;
  }
  using R = decltype(squared(num));
  R term;
  if constexpr (Iopt == NORM_ONLY)
    term = Inorm == EUCLID_NORM ? squared(num) : modulus(num);
  else if constexpr (Inorm == EUCLID_NORM)
    term = squared(num) / squared(den);
  else
    term = modulus(num) / modulus(den);
  if constexpr (Iopt != NORM_ONLY) {
    const auto z = zero_term<Inorm>(den);
    zero |= z;
    term = z ? R{} : term;
  }
  return term;
}

// A partial sum with one more term: the larger of the two for the
// largest-modulus norm, else the sum.
template <int64_t Inorm, class R>
R add_term(R lane, R term) {
  if constexpr (Inorm == MAX_NORM)
    return lane < term ? term : lane;
  else
    return lane + term;
}

// Applies the operation IOPT to X(1..NEQ) and adds the terms q(i) = NUM /
// DEN into ANORM: the largest |q|, the sum of |q| or the sum of |q|². A term
// whose DEN is zero stays out; its caution lines are printed on LUDBUG
// after the pass, in the order of the equations. The pass keeps four
// partial sums, equation i of each group of four going to sum i mod 4 and
// the equations after the last group to sum 0; real vectors that do not
// overlap take each group as two packs. The largest-modulus norm is exact.
template <class T, int64_t Iopt, int64_t Inorm>
void vector_op(T* x, double alpha, const T* y, double* anorm, int64_t neq, int64_t ivec) {
  constexpr int kLanes = 4;
  double acc[kLanes] = {0.0, 0.0, 0.0, 0.0};
  if constexpr (Inorm == MAX_NORM) acc[0] = acc[1] = acc[2] = acc[3] = *anorm;
  bool zeros = false;
  int64_t i = 0;
  const bool apart = x + neq <= y || y + neq <= x;
  if constexpr (std::is_same_v<T, double>) {
    if (apart) {
      // Sums 0, 1 in the first pack, 2, 3 in the second.
      real2 lanes[2];
      mask2 zmask{};
      std::memcpy(lanes, acc, sizeof lanes);
      for (; i + kLanes <= neq; i += kLanes) {
        for (int h = 0; h < 2; ++h) {
          real2 xv, yv;
          std::memcpy(&xv, x + i + 2 * h, sizeof xv);
          std::memcpy(&yv, y + i + 2 * h, sizeof yv);
          lanes[h] = add_term<Inorm>(lanes[h], norm_term<Iopt, Inorm>(xv, yv, alpha, zmask));
          if constexpr (Iopt == UPDATE || Iopt == REPLACE)
            std::memcpy(x + i + 2 * h, &xv, sizeof xv);
        }
      }
      std::memcpy(acc, lanes, sizeof lanes);
      zeros = zmask[0] != 0 || zmask[1] != 0;
    }
  }
  for (; i + kLanes <= neq; i += kLanes)
    for (int l = 0; l < kLanes; ++l)
      acc[l] = add_term<Inorm>(acc[l], norm_term<Iopt, Inorm>(x[i + l], y[i + l], alpha, zeros));
  for (; i < neq; ++i)
    acc[0] = add_term<Inorm>(acc[0], norm_term<Iopt, Inorm>(x[i], y[i], alpha, zeros));
  if constexpr (Inorm == MAX_NORM)
    *anorm = std::max(std::max(acc[0], acc[1]), std::max(acc[2], acc[3]));
  else
    *anorm += (acc[0] + acc[1]) + (acc[2] + acc[3]);
  if (!zeros) return;
  for (int64_t k = 0; k < neq; ++k)
    if (zero_term<Inorm>(Iopt == REPLACE ? y[k] : x[k]))
      unit_printf(debug_unit(), "ZYKVAN: CAUTION: X(%7lld,%7lld) = 0\n", (long long)ivec,
                  (long long)(k + 1));
}

// The pass of one vector for codes known only at run time; an IOPT or
// INORM outside its range does nothing.
template <class T>
void vector_pass(T* x, int64_t ialpha, const T* y, int64_t inorm, double* anorm, int64_t iopt,
                 int64_t neq, int64_t ivec) {
  using Pass = void (*)(T*, double, const T*, double*, int64_t, int64_t);
  static constexpr Pass passes[OP_COUNT][NORM_COUNT] = {
      {vector_op<T, 0, 0>, vector_op<T, 0, 1>, vector_op<T, 0, 2>},
      {vector_op<T, 1, 0>, vector_op<T, 1, 1>, vector_op<T, 1, 2>},
      {vector_op<T, 2, 0>, vector_op<T, 2, 1>, vector_op<T, 2, 2>},
      {vector_op<T, 3, 0>, vector_op<T, 3, 1>, vector_op<T, 3, 2>}};
  if (uint64_t(iopt) >= uint64_t(OP_COUNT) || uint64_t(inorm) >= uint64_t(NORM_COUNT)) return;
  passes[iopt][inorm](x, double(ialpha), y, anorm, neq, ivec);
}

// INCORE is 0 for the call and restored on every return.
class IncoreZero {
 public:
  IncoreZero() : saved_(ipar(P::INCORE)) { ipar(P::INCORE) = 0; }
  ~IncoreZero() { ipar(P::INCORE) = saved_; }
  IncoreZero(const IncoreZero&) = delete;
  IncoreZero& operator=(const IncoreZero&) = delete;

 private:
  int64_t saved_;
};

// The refusal of an operation code: the list-directed line on LUDBUG, then
// error 56.
int refuse(std::string_view text, int64_t value) {
  const std::string line = report::list_line(text, value) + " IS NOT IMPLEMENTED\n";
  unit_write(debug_unit(), line);
  return raise_error(err::NOCODE, {value});
}

// The vectors of one file, one at a time: in place for a file in memory,
// otherwise through a ring of one-record buffers in one pool region. The
// next record is read while the current one is worked on. A file written
// back (X) gets a third buffer, so that the previous record goes back to
// the file while the next one is read and the current one is worked on,
// and no step waits for a write; with room for two buffers only, a
// buffer's write is waited for before the next read goes into it. The
// buffers are set up once: a step only posts transfers and waits for them.
class VectorRing {
 public:
  VectorRing(int64_t lu, int64_t lenrec, int64_t nv, bool write_back)
      : lu_(lu), lenrec_(lenrec), nv_(nv), write_back_(write_back),
        in_memory_(held_in_memory(lu)) {}
  // Transfers still pending after a failure end before the region goes back.
  ~VectorRing() {
    for (int64_t& h : handle_)
      if (h != 0) zyk__wait_(&h);
  }
  VectorRing(const VectorRing&) = delete;
  VectorRing& operator=(const VectorRing&) = delete;

  // Takes the buffers and starts the first read; 0, or 1 after an error.
  int64_t start(std::string_view name) {
    if (in_memory_) return 0;
    // The third buffer only where the pool has room for it: short of
    // that, the two buffers of a plain stream.
    const int64_t want = write_back_ && zyk__maxreg_() / lenrec_ >= kMaxBuffers ? kMaxBuffers : 2;
    region_.emplace(false, want * lenrec_, name);
    nbuf_ = std::min(want, region_->words() / lenrec_);
    if (nbuf_ < 2) return raise_error(err::MEMORY, {region_->first(), region_->last(), 2 * lenrec_});
    return read(1);
  }

  // Vector V (1-based, in order): its first word; nullptr after a failed
  // transfer. The vector before it is done with.
  double* vector(int64_t v) {
    if (in_memory_)
      return reinterpret_cast<double*>(pool_word(memory_base(lu_) + (v - 1) * lenrec_));
    if (write_back_ && v > 1 && write(v - 1) != 0) return nullptr;
    if (v < nv_ && read(v + 1) != 0) return nullptr;
    const int b = slot(v);
    if (wait(b) != 0) return nullptr;
    return reinterpret_cast<double*>(pool_word(buffer(b)));
  }

  // Writes back the last vector and waits for every transfer; 0 or 1.
  int64_t finish() {
    if (in_memory_) return 0;
    if (write_back_ && write(nv_) != 0) return 1;
    for (int b = 0; b < nbuf_; ++b)
      if (wait(b) != 0) return 1;
    return 0;
  }

 private:
  static constexpr int kMaxBuffers = 3;

  int slot(int64_t v) const { return int((v - 1) % nbuf_); }
  int64_t buffer(int b) const { return region_->first() + b * lenrec_; }
  int64_t wait(int b) { return handle_[b] == 0 ? 0 : zyk__wait_(&handle_[b]); }
  // Starts the read of record V into its buffer once the buffer's own
  // write has ended.
  int64_t read(int64_t v) {
    const int b = slot(v);
    if (wait(b) != 0) return 1;
    int64_t mem = buffer(b);
    const int64_t ioff = 0, move = 1, iwait = 0;
    return zyk__read3_(&lu_, &v, &lenrec_, &ioff, &mem, &lenrec_, &move, &handle_[b], &iwait);
  }
  int64_t write(int64_t v) {
    const int b = slot(v);
    const int64_t mem = buffer(b), ioff = 0, iwait = 0;
    return zyk__write3_(&lu_, &v, &lenrec_, &ioff, &mem, &lenrec_, &handle_[b], &iwait);
  }

  int64_t lu_, lenrec_, nv_;
  bool write_back_, in_memory_;
  int64_t nbuf_ = 0;
  std::optional<PoolRegion> region_;
  int64_t handle_[kMaxBuffers] = {};
};

// The shape of X as its file holds it, and of Y as X and its own file
// hold it; error 19 otherwise.
int64_t check_shapes(const int64_t* lux, const int64_t* luy, int64_t iopt) {
  auto matches_file = [](const int64_t* l) {
    return records_of(l[lux::UNIT]) == l[lux::NUMVEC] &&
           record_length_of(l[lux::UNIT]) == l[lux::LENREC];
  };
  if (!matches_file(lux))
    return raise_error(err::VVDIF, {lux[lux::UNIT], lux[lux::LENREC], lux[lux::NUMVEC],
                            record_length_of(lux[lux::UNIT]), records_of(lux[lux::UNIT])});
  if (iopt == NORM_ONLY) return 0;
  const bool same = luy[lux::LENREC] == lux[lux::LENREC] && luy[lux::NUMVEC] == lux[lux::NUMVEC] &&
                    luy[lux::NUMEQ] == lux[lux::NUMEQ];
  if (!same || !matches_file(luy))
    return raise_error(err::VVDIF, {luy[lux::UNIT], luy[lux::LENREC], luy[lux::NUMVEC], lux[lux::LENREC],
                            lux[lux::NUMVEC]});
  return 0;
}

void vector_arith(const int64_t* lux, int64_t ialpha, const int64_t* luy, int64_t inorm,
                  double* a, int64_t iopt) {
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  const IncoreZero incore;
  // Codes are tested as unsigned numbers: a negative code is too large.
  if (uint64_t(inorm) >= uint64_t(NORM_COUNT)) {
    refuse("ZYKVAN: INORM =", inorm);
    return;
  }
  if (uint64_t(iopt) >= uint64_t(OP_COUNT)) {
    refuse("ZYKVAN: IOPT =", iopt);
    return;
  }
  if (iopt == UPDATE && ialpha != 1 && ialpha != -1) {
    refuse("ZYKVAN: IOPT=1; IALPHA =", ialpha);
    return;
  }
  if (lux == nullptr || (iopt != NORM_ONLY && luy == nullptr)) {
    missing_list({lux == nullptr ? 1 : 3});
    return;
  }
  if (check_shapes(lux, luy, iopt) != 0) return;
  const int64_t nv = lux[lux::NUMVEC], lenrec = lux[lux::LENREC], neq = lux[lux::NUMEQ];
  const int64_t dtype = lux[lux::DTYPE];
  *a = 0.0;
  if (nv < 1 || lenrec < 1) return;
  // A vector longer than its record would reach into the next one.
  const int64_t words = dtype == dtype::COMPLEX ? 2 * neq : neq;
  if (words > lenrec || (dtype != dtype::REAL && dtype != dtype::COMPLEX)) {
    raise_error(err::VVDIF, {lux[lux::UNIT], lenrec, nv, neq, dtype});
    return;
  }
  if (check_vector_list(lux, {1}) != 0 || (iopt != NORM_ONLY && check_vector_list(luy, {3}) != 0))
    return;

  const bool uses_y = iopt != NORM_ONLY;
  VectorRing x(lux[lux::UNIT], lenrec, nv, iopt == UPDATE || iopt == REPLACE);
  VectorRing y(uses_y ? luy[lux::UNIT] : 0, lenrec, nv, false);
  // Y's two buffers first: X takes a third one only from what is left.
  if (uses_y && y.start("ZYKVAR: {Y} buf.") != 0) return;
  if (x.start("ZYKVAR: {X} buf.") != 0) return;
  // With IPRVV bit 4 each vector is printed on LUPR before and after its
  // pass; 0, or 1 after a failed write.
  const bool print = (ipar(P::IPRVV) & kPrintVectors) != 0;
  const auto show = [&](const char* name, int64_t v, const char* when, const double* vec) {
    prints::PrintLines out;
    out.record(report::list_line(std::string("ZYKVAN: ") + name + "(*,", v) + ") " + when +
               " PROCESSING");
    if (out.failed()) return int64_t(1);
    const int64_t one = 1, full = 0;
    return zyk__zykprf_(vec, &neq, &one, &full, &dtype);
  };
  double sum = 0.0;
  for (int64_t v = 1; v <= nv; ++v) {
    double* xv = x.vector(v);
    if (xv == nullptr) return;
    double* yv = xv;
    if (uses_y && (yv = y.vector(v)) == nullptr) return;
    if (print && (show("X", v, "BEFORE", xv) != 0 || (uses_y && show("Y", v, "BEFORE", yv) != 0)))
      return;
    if (dtype == dtype::REAL)
      zyk__rscvan_(xv, &ialpha, yv, &inorm, &sum, &iopt, &neq, &v);
    else
      zyk__cscvan_(xv, &ialpha, yv, &inorm, &sum, &iopt, &neq, &v);
    if (print && show("X", v, "AFTER", xv) != 0) return;
  }
  if (x.finish() != 0 || (uses_y && y.finish() != 0)) return;
  *a = inorm == EUCLID_NORM ? std::sqrt(sum) : sum;
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zyk__rscvan_(double* x, const int64_t* ialpha, const double* y, const int64_t* inorm,
                  double* anorm, const int64_t* iopt, const int64_t* neq, const int64_t* ivec) {
  vector_pass<double>(x, *ialpha, y, *inorm, anorm, *iopt, *neq, *ivec);
}

void zyk__cscvan_(double* x, const int64_t* ialpha, const double* y, const int64_t* inorm,
                  double* anorm, const int64_t* iopt, const int64_t* neq, const int64_t* ivec) {
  vector_pass<cplx>(reinterpret_cast<cplx*>(x), *ialpha, reinterpret_cast<const cplx*>(y), *inorm,
                  anorm, *iopt, *neq, *ivec);
}

void zykvan_(const int64_t* lux, const int64_t* ialpha, const int64_t* luy, const int64_t* inorm,
             double* a, const int64_t* iopt) {
  const UserCall call(rid::ZYKVAN);
  echo({index_of(lux), *ialpha, index_of(luy), *inorm, zyk__locrmd_(a), *iopt});
  vector_arith(lux, *ialpha, luy, *inorm, a, *iopt);
}

}  // extern "C"
