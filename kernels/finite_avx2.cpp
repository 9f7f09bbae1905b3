// The sweeps of kernels/finite.hpp for AVX2 (this file is compiled for that
// instruction set only; the run-time choice of vector code calls it).
#include "kernels/finite_body.hpp"

namespace zyk::kernels {

bool all_finite_avx2(const double* x, int64_t n) { return all_finite_body<v4>(x, n); }
bool any_zero_avx2(const double* d, int64_t n) { return any_zero_body<v4>(d, n); }

}  // namespace zyk::kernels
