// Performance-page timing hooks of the kernels, with do-nothing placeholder
// bodies in placeholders.cpp until the Performance page is built.
#pragma once

#include <cstdint>

extern "C" {
// Performance-page timing of kernel function F and of thread T's sections,
// with their operation counts FLOPS.
void zyk__htmlfstart_(const int64_t* f);
void zyk__htmlfend_(const double* flops);
void zyk__htmltstart_(const int64_t* t);
void zyk__htmltend_(const int64_t* t, const double* flops);
}
