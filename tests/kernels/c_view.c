/* A calling program in C: the vector utilities through the C view of the
 * library's header. Returns the number of failed checks. */
#include <stdint.h>

#include "zykdefc.h"

int zyk_c_view_vectors(void) {
  int failures = 0;
  double a[4] = {1.0, -4.0, 2.0, 3.0}, b[4] = {10.0, 20.0, 30.0, 40.0}, c[4] = {0};
  int64_t one = 1, four = 4, two = 2, nc = 0, seed = 1;
  double big = 0.0;
  double za[2] = {0.0, 1.0}, zx[2] = {2.0, 3.0}, zy[2] = {1.0, 1.0};

  vmov_(a, &one, c, &one, &four);
  failures += c[3] != 3.0;
  vsub_(a, &one, b, &one, c, &one, &four);
  failures += c[1] != 24.0;
  maxmgv_(a, &one, &big, &nc, &four);
  failures += big != 4.0 || nc != 2;
  vclr_(c, &one, &four);
  failures += c[0] != 0.0 || c[3] != 0.0;
  cvmov_(a, &one, c, &one, &two);
  failures += c[2] != 2.0;
  /* (0 + i)(2 - 3i) = 3 + 2i */
  zaxpyc_(&one, za, zx, &one, zy, &one);
  failures += zy[0] != 4.0 || zy[1] != 3.0;
  vecran_(&seed, c, &one, &two);
  failures += seed != 123465433;
  seed = 1;
  cvran_(&seed, c, &one, &one);
  failures += seed != 123465433;
  return failures;
}
