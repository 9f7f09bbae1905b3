// The verdict writer of the element-kernel test: the lines of one check on
// the print unit for the error it found, under the PRINT bits (1 verdicts,
// 2 errors and their positions). SIZE is the largest magnitude of the
// reference values compared: the error allowed is 1.0E-10 times SIZE, and
// 1.0E-10 for values below 1. Each returns true when the check passed.
#pragma once

#include <cstdint>
#include <string_view>

namespace zyk::selftest {

// The determinant of the D-dimensional Jacobian ("RSDJ2"/"RSDJ3" TEST 1).
bool volume_verdict(int d, double error, double size, int64_t print);
// Its derivatives (TEST 2): the largest error at (ROW, COL) of DXY/DXYZ.
bool derivative_verdict(int d, double error, int64_t row, int64_t col, double size, int64_t print);
// A triple product: NAME "RSDWTP" or "RNDWTP", the largest error of S at
// (A, B) as the lines show it.
bool product_verdict(std::string_view name, double error, int64_t a, int64_t b, double size, int64_t print);

}  // namespace zyk::selftest
