// Element triple products that a calling program uses to form element
// matrices before it writes them to a submatrix file:
//   rsdwtp_: S := S + W·Bᵀ·D·B, the upper triangle packed by columns;
//   rndwtp_: S := S + W·Aᵀ·D·C, the full M by M matrix by columns.
// D is N by N, B (A, C) N by M, all column-major with leading dimension N.
// Both run one body: column j of the right factor gives t := W·D·C(:, j),
// then row i of the result gains A(:, i)ᵀ·t.
#include <cstdint>
#include <optional>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "files/file_calls.hpp"
#include "kernels/blas.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyknamc.hpp"

namespace zyk::assembly {
namespace {

// The intermediate vector t lives in a local buffer of this many values,
// which bounds N.
constexpr int64_t kMaxOrder = 32;
// Orders up to this one are computed with sums of fixed length, unrolled
// by the compiler; larger ones through the BLAS dot product.
constexpr int64_t kWrittenOut = 6;

// t := W·D·c for a compile-time order: the products W·c(l) first, then the
// rows of D.
template <int N>
void weighted_column_fixed(double w, const double* d, const double* c, double* t) {
  double wc[N];
  for (int l = 0; l < N; ++l) wc[l] = w * c[l];
  for (int r = 0; r < N; ++r) {
    double sum = 0.0;
    for (int l = 0; l < N; ++l) sum += d[r + l * N] * wc[l];
    t[r] = sum;
  }
}

template <int N>
double dot_fixed(const double* x, const double* y) {
  double sum = 0.0;
  for (int l = 0; l < N; ++l) sum += x[l] * y[l];
  return sum;
}

// The step functions of one order.
struct Steps {
  void (*column)(double, const double*, const double*, double*, int64_t);
  double (*dot)(const double*, const double*, int64_t);
};

template <int N>
constexpr Steps fixed_steps() {
  return {[](double w, const double* d, const double* c, double* t, int64_t) {
            weighted_column_fixed<N>(w, d, c, t);
          },
          [](const double* x, const double* y, int64_t) { return dot_fixed<N>(x, y); }};
}

// Orders 7..32: t(r) = W · (row r of D)·c, one dot product per row.
constexpr Steps blas_steps() {
  return {[](double w, const double* d, const double* c, double* t, int64_t n) {
            for (int64_t r = 0; r < n; ++r) t[r] = w * blas::dot(n, d + r, n, c, int64_t(1));
          },
          [](const double* x, const double* y, int64_t n) {
            return blas::dot(n, x, int64_t(1), y, int64_t(1));
          }};
}

Steps steps_for(int64_t n) {
  static constexpr Steps fixed[kWrittenOut] = {fixed_steps<1>(), fixed_steps<2>(), fixed_steps<3>(),
                                              fixed_steps<4>(), fixed_steps<5>(), fixed_steps<6>()};
  return n <= kWrittenOut ? fixed[n - 1] : blas_steps();
}

// S += W·Aᵀ·D·C. PACKED: A = C and only rows i <= j of column j are formed,
// stored at j(j-1)/2 + i; otherwise all M rows, stored at (j-1)M + i.
template <bool Packed>
void triple_product(double w, const double* a, const double* d, const double* c, double* s,
                    int64_t n, int64_t m) {
  const Steps st = steps_for(n);
  double t[kMaxOrder];
  double* out = s;  // walks S in storage order
  for (int64_t j = 0; j < m; ++j) {
    st.column(w, d, c + j * n, t, n);
    const int64_t rows = Packed ? j + 1 : m;
    for (int64_t i = 0; i < rows; ++i) *out++ += st.dot(a + i * n, t, n);
  }
}

// The entry of one kernel: a routine-stack entry only when N is refused or
// LOGTIM records internal routines, so that the common call costs nothing.
template <bool Packed>
void triple_product_entry(int64_t id, std::initializer_list<int64_t> echo_args, double w,
                          const double* a, const double* d, const double* c, double* s, int64_t n,
                          int64_t m) {
  const bool valid = n >= 1 && n <= kMaxOrder;
  std::optional<UserCall> call;
  if (!valid || ipar(P::LOGTIM) > 1) {
    call.emplace(id);
    files::echo(echo_args);
  }
  if (!valid) {
    raise_error(err::VALUE, {n, kMaxOrder});
    return;  // the guard pops the entry before the error return
  }
  triple_product<Packed>(w, a, d, c, s, n, m);
}

}  // namespace
}  // namespace zyk::assembly

using namespace zyk;
using namespace zyk::assembly;

extern "C" {

void rsdwtp_(const double* w, const double* b, const double* d, double* s, const int64_t* n,
             const int64_t* m) {
  triple_product_entry<true>(
      rid::RSDWTP,
      {zyk__locrmd_(w), zyk__locrmd_(b), zyk__locrmd_(d), zyk__locrmd_(s), *n, *m}, *w, b, d, b,
      s, *n, *m);
}

void rndwtp_(const double* w, const double* a, const double* d, const double* c, double* s,
             const int64_t* n, const int64_t* m) {
  triple_product_entry<false>(rid::RNDWTP,
                              {zyk__locrmd_(w), zyk__locrmd_(a), zyk__locrmd_(d), zyk__locrmd_(c),
                               zyk__locrmd_(s), *n, *m},
                              *w, a, d, c, s, *n, *m);
}

}  // extern "C"
