// Vector-file arithmetic: one elementwise operation over every vector of a
// vector file X, optionally with a second file Y of the same shape, and one
// norm over all terms of all vectors. Files in memory are addressed in
// place; files on disk stream through two one-record buffers each.
#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdint>
#include <string>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "io/records/stream.hpp"
#include "reports/print_engine.hpp"
#include "reports/report_frame.hpp"
#include "reports/window_prints.hpp"
#include "reports/units.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::files {
namespace {

using cplx = std::complex<double>;

// Operation codes (IOPT) and norm codes (INORM).
enum Op : int64_t { NORM_ONLY = 0, UPDATE = 1, DIFFERENCE = 2, REPLACE = 3, OP_COUNT = 4 };
enum Norm : int64_t { MAX_NORM = 0, SUM_NORM = 1, EUCLID_NORM = 2, NORM_COUNT = 3 };

// IPRVV bit that prints every vector before and after its pass.
constexpr int64_t kPrintVectors = 4;

double modulus(double v) { return std::fabs(v); }
double modulus(cplx v) { return std::hypot(v.real(), v.imag()); }
double squared(double v) { return v * v; }
double squared(cplx v) { return v.real() * v.real() + v.imag() * v.imag(); }

// The zero test of a term's denominator: zero, or for the Euclidean norm a
// squared modulus that is not positive.
template <class T, int64_t Inorm>
bool zero_term(T den) {
  if constexpr (Inorm == EUCLID_NORM)
    return !(squared(den) > 0.0);
  else
    return den == T{};
}

// Applies the operation IOPT to X(1..NEQ) and adds the terms q(i) = NUM /
// DEN into ANORM: the largest |q|, the sum of |q| or the sum of |q|². A term
// whose DEN is zero stays out; its caution lines are printed on LUDBUG
// after the pass, in the order of the equations. The pass keeps four
// partial sums so that it vectorises; the largest-modulus norm is exact.
template <class T, int64_t Iopt, int64_t Inorm>
void vector_op(T* x, double alpha, const T* y, double* anorm, int64_t neq, int64_t ivec) {
  constexpr int kLanes = 4;
  double acc[kLanes] = {0.0, 0.0, 0.0, 0.0};
  if constexpr (Inorm == MAX_NORM) acc[0] = acc[1] = acc[2] = acc[3] = *anorm;
  int64_t zeros = 0;
  auto step = [&](int64_t i, double& lane) {
    T num, den;
    if constexpr (Iopt == UPDATE) {
      x[i] += alpha * y[i];
      num = y[i];
      den = x[i];
    } else if constexpr (Iopt == DIFFERENCE) {
      num = x[i] - y[i];
      den = x[i];
    } else if constexpr (Iopt == REPLACE) {
      num = y[i] - x[i];
      den = y[i];
      x[i] = y[i];
    } else {
      num = x[i];
      den = T(1.0);
    }
    double term;
    if constexpr (Inorm == EUCLID_NORM)
      term = Iopt == NORM_ONLY ? squared(num) : squared(num) / squared(den);
    else
      term = Iopt == NORM_ONLY ? modulus(num) : modulus(num) / modulus(den);
    if constexpr (Iopt != NORM_ONLY) {
      const bool zero = zero_term<T, Inorm>(den);
      zeros += zero;
      term = zero ? 0.0 : term;
    }
    lane = Inorm == MAX_NORM ? std::max(lane, term) : lane + term;
  };
  int64_t i = 0;
  for (; i + kLanes <= neq; i += kLanes)
    for (int l = 0; l < kLanes; ++l) step(i + l, acc[l]);
  for (; i < neq; ++i) step(i, acc[0]);
  if constexpr (Inorm == MAX_NORM)
    *anorm = std::max(std::max(acc[0], acc[1]), std::max(acc[2], acc[3]));
  else
    *anorm += (acc[0] + acc[1]) + (acc[2] + acc[3]);
  if (zeros == 0) return;
  for (int64_t k = 0; k < neq; ++k)
    if (zero_term<T, Inorm>(Iopt == REPLACE ? y[k] : x[k]))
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
  return raise_error(56, {value});
}

// The vectors of one file, one at a time: in place for a file in memory,
// otherwise through the two buffers of a stream (X read and written back,
// Y only read). The stream's region goes back when the object ends.
class VectorSource {
 public:
  VectorSource(int64_t lu, int64_t lenrec, int64_t nv, int64_t dtype, bool write_back)
      : lu_(lu), lenrec_(lenrec), nv_(nv), dtype_(dtype), write_back_(write_back),
        in_memory_(held_in_memory(lu)) {}
  ~VectorSource() {
    if (streaming_) zyk__bufclr_(ctrl_);
  }
  VectorSource(const VectorSource&) = delete;
  VectorSource& operator=(const VectorSource&) = delete;

  // Takes the buffers and starts the first read; 0, or 1 after an error.
  int64_t start(std::string_view name) {
    if (in_memory_) return 0;
    const int64_t nrecmax = 1, nbuf = 2, stripe = ipar(P::MAXLMD);
    int64_t nrec = 0;
    if (zyk__bufset_(&dtype_, &lenrec_, &nrecmax, &nrec, &nbuf, &stripe, ctrl_, &mem_,
                     name.data(), int64_t(name.size())) != 0) {
      zyk__bufclr_(ctrl_);
      return 1;
    }
    streaming_ = true;
    // The write side trails the read side by two steps: a record goes back
    // in the step after the one that delivered it.
    const int64_t luw = write_back_ ? lu_ : 0, irecw = -1, irecr = 1, lo = 1, per = 1, step = 1;
    zyk__filset_(&luw, &lu_, &irecw, &irecr, &lo, &nv_, &per, &step, ctrl_);
    return zyk__asynio_(ctrl_, &mem_);
  }

  // Vector V (1-based): its first word; nullptr after a failed transfer.
  double* vector(int64_t v) {
    if (in_memory_)
      return reinterpret_cast<double*>(pool_word(memory_base(lu_) + (v - 1) * lenrec_));
    if (zyk__asynio_(ctrl_, &mem_) != 0) return nullptr;
    return reinterpret_cast<double*>(pool_word(mem_));
  }

  // The two steps that complete the last writes; 0 or 1.
  int64_t finish() {
    if (in_memory_) return 0;
    for (int k = 0; k < 2; ++k)
      if (zyk__asynio_(ctrl_, &mem_) != 0) return 1;
    return 0;
  }

 private:
  int64_t lu_, lenrec_, nv_, dtype_;
  bool write_back_, in_memory_, streaming_ = false;
  int64_t ctrl_[stream::WORDS] = {};
  int64_t mem_ = 0;
};

// The shape of X as its file holds it, and of Y as X and its own file
// hold it; error 19 otherwise.
int64_t check_shapes(const int64_t* lux, const int64_t* luy, int64_t iopt) {
  auto matches_file = [](const int64_t* l) {
    return records_of(l[lux::UNIT]) == l[lux::NUMVEC] &&
           record_length_of(l[lux::UNIT]) == l[lux::LENREC];
  };
  if (!matches_file(lux))
    return raise_error(19, {lux[lux::UNIT], lux[lux::LENREC], lux[lux::NUMVEC],
                            record_length_of(lux[lux::UNIT]), records_of(lux[lux::UNIT])});
  if (iopt == NORM_ONLY) return 0;
  const bool same = luy[lux::LENREC] == lux[lux::LENREC] && luy[lux::NUMVEC] == lux[lux::NUMVEC] &&
                    luy[lux::NUMEQ] == lux[lux::NUMEQ];
  if (!same || !matches_file(luy))
    return raise_error(19, {luy[lux::UNIT], luy[lux::LENREC], luy[lux::NUMVEC], lux[lux::LENREC],
                            lux[lux::NUMVEC]});
  return 0;
}

void vector_arith(const int64_t* lux, int64_t ialpha, const int64_t* luy, int64_t inorm,
                  double* a, int64_t iopt) {
  if (startup_state() == 6) {
    raise_error(43);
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
  if (check_shapes(lux, luy, iopt) != 0) return;
  const int64_t nv = lux[lux::NUMVEC], lenrec = lux[lux::LENREC], neq = lux[lux::NUMEQ];
  const int64_t dtype = lux[lux::DTYPE];
  *a = 0.0;
  if (nv < 1 || lenrec < 1) return;
  // A vector longer than its record would reach into the next one.
  const int64_t words = dtype == dtype::COMPLEX ? 2 * neq : neq;
  if (words > lenrec || (dtype != dtype::REAL && dtype != dtype::COMPLEX)) {
    raise_error(19, {lux[lux::UNIT], lenrec, nv, neq, dtype});
    return;
  }

  const bool uses_y = iopt != NORM_ONLY;
  VectorSource x(lux[lux::UNIT], lenrec, nv, dtype, iopt == UPDATE || iopt == REPLACE);
  VectorSource y(uses_y ? luy[lux::UNIT] : 0, lenrec, nv, dtype, false);
  if (x.start("ZYKVAR: {X} buf.") != 0) return;
  if (uses_y && y.start("ZYKVAR: {Y} buf.") != 0) return;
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
