// A value stored into a block routine's array of either type: the array is
// passed as double*, and holds complex values when CX is set.
#pragma once

#include <complex>
#include <cstdint>

namespace zyk_test {

inline void put(double* a, bool cx, int64_t pos, std::complex<double> v) {
  if (cx) {
    reinterpret_cast<std::complex<double>*>(a)[pos] = v;
  } else {
    a[pos] = v.real();
  }
}

}  // namespace zyk_test
