// The BLAS wrappers: 64-bit sizes narrowed with a check, each call made on
// a thread whose BLAS runs on one thread (exec/threads/blas_thread.hpp).
#include "kernels/blas.hpp"

#include <atomic>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "exec/errors/error.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

using zyk::blas::cplx;
using dcx = __complex__ double;  // the Fortran COMPLEX*16 function result

// The standard Fortran interface: every argument by reference, 32-bit
// integers, one hidden length per character argument at the end.
extern "C" {
// Passes 64-bit calls on to the 32-bit Fortran BLAS. Each wrapper builds a Narrow for its routine,
// narrows every integer argument through it, and calls the BLAS only if ready() accepts them all.
// The Fortran traits pick the double or complex routine at compile time, so one template body
// serves both scalars. gemm and trsm also bump process-wide atomic counters, which call_counts
// reads back.
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*,
            const double*, const int*, const double*, const int*, const double*, double*,
            const int*, size_t, size_t);
void zgemm_(const char*, const char*, const int*, const int*, const int*, const cplx*,
            const cplx*, const int*, const cplx*, const int*, const cplx*, cplx*, const int*,
            size_t, size_t);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*,
            const double*, const double*, const int*, double*, const int*, size_t, size_t,
            size_t, size_t);
void ztrsm_(const char*, const char*, const char*, const char*, const int*, const int*,
            const cplx*, const cplx*, const int*, cplx*, const int*, size_t, size_t, size_t,
            size_t);
void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*, size_t);
void zgemv_(const char*, const int*, const int*, const cplx*, const cplx*, const int*,
            const cplx*, const int*, const cplx*, cplx*, const int*, size_t);
void dger_(const int*, const int*, const double*, const double*, const int*, const double*,
           const int*, double*, const int*);
void zgeru_(const int*, const int*, const cplx*, const cplx*, const int*, const cplx*,
            const int*, cplx*, const int*);
double ddot_(const int*, const double*, const int*, const double*, const int*);
// The result comes back by value as the compiler's built-in complex type, the gfortran convention,
// so to_cplx has to convert it before it leaves the wrappers.
dcx zdotu_(const int*, const cplx*, const int*, const cplx*, const int*);
dcx zdotc_(const int*, const cplx*, const int*, const cplx*, const int*);
void daxpy_(const int*, const double*, const double*, const int*, double*, const int*);
void zaxpy_(const int*, const cplx*, const cplx*, const int*, cplx*, const int*);
void dscal_(const int*, const double*, double*, const int*);
void zscal_(const int*, const cplx*, cplx*, const int*);
void dcopy_(const int*, const double*, const int*, double*, const int*);
void zcopy_(const int*, const cplx*, const int*, cplx*, const int*);
int idamax_(const int*, const double*, const int*);
int izamax_(const int*, const cplx*, const int*);
}

namespace zyk::blas {

namespace {

// Narrows the sizes of one call; remembers the first that does not fit.
class Narrow {
 public:
  explicit Narrow(const char* routine) : routine_(routine) {}
  // A value outside the int range yields 0 as a filler that never reaches the BLAS, because
  // ready() then refuses the call. Negative values pass, since BLAS increments may be negative.
  // For example, 2147483647 is returned unchanged, while 2147483648 becomes 0 and is kept in bad_.
  int operator()(int64_t v) {
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
      // Only the first misfit is kept: once ok_ is false, later ones leave bad_ alone.
      if (ok_) bad_ = v;
      ok_ = false;
      return 0;
    }
    return static_cast<int>(v);
  }
  // True when every size fitted. Otherwise reports error 63 (the run ends
  // unless IERROR is set) and makes sure OpenBLAS runs on one thread.
  bool ready() {
    // ok_ reflects only the sizes narrowed so far, so a wrapper must narrow all its arguments
    // before it asks ready().
    if (!ok_) {
      unit_printf(ipar(P::LUERR), " ZYK BLAS: argument %lld of %s exceeds the BLAS integer range\n",
                  static_cast<long long>(bad_), routine_);
      raise_error(err::BLAS, {bad_});
      return false;
    }
    // Done on the calling thread before each accepted call, so a wrapper that skipped ready()
    // would lose the one-thread setting as well as the range check.
    prepare_thread();
    return true;
  }

 private:
  // Borrowed, not copied: the name must outlive the object, which the string literals passed here
  // do.
  const char* routine_;
  bool ok_ = true;
  // Meaningful only while ok_ is false.
  int64_t bad_ = 0;
};

// The call counts of gemm and trsm, by scalar.
std::atomic<int64_t> gemm_calls[2], trsm_calls[2];
// Position of a scalar in the call counters: 0 for double, 1 for complex. call_counts relies on
// the same numbering.
template <class T>
constexpr int scalar_index() {
  return std::is_same_v<T, double> ? 0 : 1;
}

cplx to_cplx(dcx z) { return {__real__ z, __imag__ z}; }

// The Fortran routines of each scalar, with their names for messages.
template <class T>
struct Fortran;

// The routines are compile-time constants, so choosing one costs nothing at run time. dot is a
// real function only to match the complex specialisation, where the result needs converting.
template <>
struct Fortran<double> {
  static constexpr auto gemm = dgemm_;
  static constexpr auto trsm = dtrsm_;
  static constexpr auto gemv = dgemv_;
  static constexpr auto ger = dger_;
  static constexpr auto axpy = daxpy_;
  static constexpr auto scal = dscal_;
  static constexpr auto copy = dcopy_;
  static constexpr auto iamax = idamax_;
  static double dot(const int* n, const double* x, const int* ix, const double* y, const int* iy) {
    return ddot_(n, x, ix, y, iy);
  }
  // Indexed by Routine, so the order must follow that enum: GER is 3 and gives "dger".
  static constexpr const char* name[] = {"dgemm", "dtrsm", "dgemv", "dger",  "ddot",
                                         "daxpy", "dscal", "dcopy", "idamax"};
};

// ger and dot map to the unconjugated zgeru and zdotu, which keeps their meaning the same as for
// double; the conjugated product is reached only through dotc.
template <>
struct Fortran<cplx> {
  static constexpr auto gemm = zgemm_;
  static constexpr auto trsm = ztrsm_;
  static constexpr auto gemv = zgemv_;
  static constexpr auto ger = zgeru_;
  static constexpr auto axpy = zaxpy_;
  static constexpr auto scal = zscal_;
  static constexpr auto copy = zcopy_;
  static constexpr auto iamax = izamax_;
  static cplx dot(const int* n, const cplx* x, const int* ix, const cplx* y, const int* iy) {
    return to_cplx(zdotu_(n, x, ix, y, iy));
  }
  static constexpr const char* name[] = {"zgemm", "ztrsm", "zgemv", "zgeru", "zdotu",
                                         "zaxpy", "zscal", "zcopy", "izamax"};
};

// The values are indices into both name tables; a new routine needs its entry at the same position
// in each.
enum Routine { GEMM, TRSM, GEMV, GER, DOT, AXPY, SCAL, COPY, IAMAX };

template <class T>
Narrow narrow(Routine r) {
  return Narrow(Fortran<T>::name[r]);
}

}  // namespace

template <class T>
int gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, S<T> alpha, const T* a, int64_t lda,
         const T* b, int64_t ldb, S<T> beta, T* c, int64_t ldc) {
  Narrow w = narrow<T>(GEMM);
  // The declarators are evaluated from left to right, so the misfit reported is the first in this
  // order. With m = 100, n = 3000000000 and lda = 4000000000 the message names 3000000000.
  const int m4 = w(m), n4 = w(n), k4 = w(k), la = w(lda), lb = w(ldb), lc = w(ldc);
  if (!w.ready()) return 1;
  // Counted after the check, so a refused call does not show up in the totals. Relaxed order is
  // enough because the counter guards no other data.
  gemm_calls[scalar_index<T>()].fetch_add(1, std::memory_order_relaxed);
  // The scalars and letters are by-value parameters, so their addresses stay valid for the whole
  // call. The two trailing ones are the hidden lengths of ta and tb.
  Fortran<T>::gemm(&ta, &tb, &m4, &n4, &k4, &alpha, a, &la, b, &lb, &beta, c, &lc, 1, 1);
  return 0;
}

template <class T>
int trsm(char side, char uplo, char ta, char diag, int64_t m, int64_t n, S<T> alpha, const T* a,
         int64_t lda, T* b, int64_t ldb) {
  Narrow w = narrow<T>(TRSM);
  const int m4 = w(m), n4 = w(n), la = w(lda), lb = w(ldb);
  if (!w.ready()) return 1;
  trsm_calls[scalar_index<T>()].fetch_add(1, std::memory_order_relaxed);
  // Four letters, hence four hidden lengths of 1 at the end.
  Fortran<T>::trsm(&side, &uplo, &ta, &diag, &m4, &n4, &alpha, a, &la, b, &lb, 1, 1, 1, 1);
  return 0;
}

template <class T>
int gemv(char ta, int64_t m, int64_t n, S<T> alpha, const T* a, int64_t lda, const T* x,
         int64_t incx, S<T> beta, T* y, int64_t incy) {
  Narrow w = narrow<T>(GEMV);
  // The increments go through the same check as the sizes and keep their sign; a negative one
  // makes the BLAS walk that vector from its far end.
  const int m4 = w(m), n4 = w(n), la = w(lda), ix = w(incx), iy = w(incy);
  if (!w.ready()) return 1;
  Fortran<T>::gemv(&ta, &m4, &n4, &alpha, a, &la, x, &ix, &beta, y, &iy, 1);
  return 0;
}

template <class T>
int ger(int64_t m, int64_t n, S<T> alpha, const T* x, int64_t incx, const T* y, int64_t incy,
        T* a, int64_t lda) {
  Narrow w = narrow<T>(GER);
  const int m4 = w(m), n4 = w(n), ix = w(incx), iy = w(incy), la = w(lda);
  if (!w.ready()) return 1;
  // No character arguments here, so no hidden lengths follow.
  Fortran<T>::ger(&m4, &n4, &alpha, x, &ix, y, &iy, a, &la);
  return 0;
}

template <class T>
T dot(int64_t n, const T* x, int64_t incx, const T* y, int64_t incy) {
  Narrow w = narrow<T>(DOT);
  const int n4 = w(n), ix = w(incx), iy = w(incy);
  // A caller cannot tell this zero from a true zero product by the value alone; only the error
  // state shows the refusal.
  if (!w.ready()) return T(0);
  return Fortran<T>::dot(&n4, x, &ix, y, &iy);
}

// Not a template, because conjugation matters only for complex data. The name is given directly
// since the trait tables have no entry for it.
cplx dotc(int64_t n, const cplx* x, int64_t incx, const cplx* y, int64_t incy) {
  Narrow w("zdotc");
  const int n4 = w(n), ix = w(incx), iy = w(incy);
  if (!w.ready()) return 0.0;
  return to_cplx(zdotc_(&n4, x, &ix, y, &iy));
}

template <class T>
int axpy(int64_t n, S<T> alpha, const T* x, int64_t incx, T* y, int64_t incy) {
  Narrow w = narrow<T>(AXPY);
  const int n4 = w(n), ix = w(incx), iy = w(incy);
  if (!w.ready()) return 1;
  // Both vectors are passed with their own narrowed increment; y is updated in place.
  Fortran<T>::axpy(&n4, &alpha, x, &ix, y, &iy);
  return 0;
}

template <class T>
int scal(int64_t n, S<T> alpha, T* x, int64_t incx) {
  Narrow w = narrow<T>(SCAL);
  const int n4 = w(n), ix = w(incx);
  if (!w.ready()) return 1;
  Fortran<T>::scal(&n4, &alpha, x, &ix);
  return 0;
}

template <class T>
int copy(int64_t n, const T* x, int64_t incx, T* y, int64_t incy) {
  Narrow w = narrow<T>(COPY);
  const int n4 = w(n), ix = w(incx), iy = w(incy);
  if (!w.ready()) return 1;
  Fortran<T>::copy(&n4, x, &ix, y, &iy);
  return 0;
}

// The BLAS returns a 32-bit, 1-based position, widened here. Callers must subtract 1 before
// indexing a C array, and must handle 0 first, which stands for an empty vector as well as a
// refused size.
template <class T>
int64_t iamax(int64_t n, const T* x, int64_t incx) {
  Narrow w = narrow<T>(IAMAX);
  const int n4 = w(n), ix = w(incx);
  if (!w.ready()) return 0;
  return Fortran<T>::iamax(&n4, x, &ix);
}

// Four independent loads, so calls running on other threads may be counted in one figure and not
// yet in another. The order of the values must match the fields of CallCounts: double gemm and
// trsm, then the complex pair.
CallCounts call_counts() {
  auto get = [](const std::atomic<int64_t>& c) { return c.load(std::memory_order_relaxed); };
  return {get(gemm_calls[0]), get(trsm_calls[0]), get(gemm_calls[1]), get(trsm_calls[1])};
}

// The header only declares the templates, so other source files can link to them only through
// these explicit instantiations. A new wrapper template must be added to this list; dotc is an
// ordinary function and needs no entry.
#define ZYK_BLAS_INSTANTIATE(T)                                                              \
  template int gemm<T>(char, char, int64_t, int64_t, int64_t, S<T>, const T*, int64_t,        \
                       const T*, int64_t, S<T>, T*, int64_t);                                \
  template int trsm<T>(char, char, char, char, int64_t, int64_t, S<T>, const T*, int64_t, T*, \
                       int64_t);                                                             \
  template int gemv<T>(char, int64_t, int64_t, S<T>, const T*, int64_t, const T*, int64_t,    \
                       S<T>, T*, int64_t);                                                   \
  template int ger<T>(int64_t, int64_t, S<T>, const T*, int64_t, const T*, int64_t, T*,       \
                      int64_t);                                                              \
  template T dot<T>(int64_t, const T*, int64_t, const T*, int64_t);                          \
  template int axpy<T>(int64_t, S<T>, const T*, int64_t, T*, int64_t);                       \
  template int scal<T>(int64_t, S<T>, T*, int64_t);                                          \
  template int copy<T>(int64_t, const T*, int64_t, T*, int64_t);                             \
  template int64_t iamax<T>(int64_t, const T*, int64_t);
ZYK_BLAS_INSTANTIATE(double)
ZYK_BLAS_INSTANTIATE(cplx)
#undef ZYK_BLAS_INSTANTIATE

}  // namespace zyk::blas
