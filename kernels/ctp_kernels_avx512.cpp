// The register-blocked profile kernels' vector bodies for AVX-512 (this file
// is compiled for that instruction set only; the run-time choice of vector
// code calls it).
#include "kernels/ctp_body.hpp"

namespace zyk::ctp {

void tile_products_avx512(int64_t n, int64_t l, const double* w, const double* const* tp, double* t, int64_t p0,
                        int64_t p1, int64_t q0) {
  tile_products_body<v8>(n, l, w, tp, t, p0, p1, q0);
}

void column_sums_avx512(int n, const double* const* x, const double* const* y, int64_t lo, int64_t len,
                        double* s) {
  column_sums_any<v8>(n, x, y, lo, len, s);
}

void pack_sources_avx512(int64_t n, int64_t l, const double* const* s, const int64_t* from, int64_t c0, int64_t c1,
                    double* w) {
  pack_sources_body(n, l, s, from, c0, c1, w);
}

}  // namespace zyk::ctp
