// The sweeps of kernels/finite.hpp: the body of the vector code the
// processor runs.
#include "kernels/finite.hpp"

#include "kernels/cpu_features.hpp"
#include "kernels/finite_body.hpp"

namespace zyk::kernels {

bool all_finite_avx2(const double* x, int64_t n);
bool any_zero_avx2(const double* d, int64_t n);

bool all_finite(const double* x, int64_t n) {
  if (vector_code() != VectorCode::Portable) return all_finite_avx2(x, n);
  return all_finite_body<v2>(x, n);
}

int64_t first_zero(const double* d, int64_t n) {
  const bool zero = vector_code() != VectorCode::Portable ? any_zero_avx2(d, n) : any_zero_body<v2>(d, n);
  if (!zero) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (d[i] == 0.0) return i + 1;
  return 0;
}

}  // namespace zyk::kernels
