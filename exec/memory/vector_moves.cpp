// Contiguous word moves and the strided clear used by the parameter, I/O and
// matrix-file layers.
#include <cstring>

#include "zykdefc.h"

extern "C" {

void zyk__imove_(const int64_t* src, int64_t* dst, const int64_t* n) {
  if (*n > 0) std::memcpy(dst, src, size_t(*n) * sizeof(int64_t));
}

void zyk__rmove_(const double* src, double* dst, const int64_t* n) {
  if (*n > 0) std::memcpy(dst, src, size_t(*n) * sizeof(double));
}

// C(1 + (i-1)*IC) = 0 for i = 1..N; the walk starts at the first element given
// whatever the sign of IC.
void vclr_(double* c, const int64_t* ic, const int64_t* n) {
  const int64_t inc = *ic, count = *n;
  if (inc == 1) {
    if (count > 0) std::memset(c, 0, size_t(count) * sizeof(double));
    return;
  }
  for (int64_t i = 0; i < count; ++i) c[i * inc] = 0.0;
}

}  // extern "C"
