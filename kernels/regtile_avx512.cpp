// The register-blocked kernels' bodies for AVX-512 (4-double vectors in 32
// registers: runs of 4 blocks). This file is compiled for that instruction
// set only; the kernels call it when the run-time choice of vector code
// allows.
#include "kernels/regtile_body.hpp"
#include "kernels/regtile_simd.hpp"

namespace zyk::simd {

const Bodies avx512 = bodies<4, true>();

}  // namespace zyk::simd
