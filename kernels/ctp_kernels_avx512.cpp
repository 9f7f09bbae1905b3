// The tiled profile kernel's tile products for AVX512 (this file is compiled
// for that instruction set only; the run-time choice of vector code calls it).
#include "kernels/ctp_body.hpp"

namespace zyk::ctp {

void tile_products_avx512(int64_t n, int64_t l, const double* w, double* t) { tile_products_body(n, l, w, t); }

}  // namespace zyk::ctp
