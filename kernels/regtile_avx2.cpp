// The register-blocked kernels' bodies for AVX2 with FMA (4-double vectors,
// 16 registers: runs of 3 blocks). This file is compiled for that
// instruction set only; the kernels call it when the run-time choice of
// vector code allows.
#include "kernels/regtile_body.hpp"
#include "kernels/regtile_simd.hpp"

namespace zyk::simd {

const Bodies avx2 = bodies<3, false>();

}  // namespace zyk::simd
