// The run-time choice of vector code. The kernels that have bodies for
// several instruction sets ask which one to run; the choice is made once from
// what the processor offers, and a test can force each body in turn.
#pragma once

namespace zyk {

// The vector code of the kernels, from the narrowest to the widest.
enum class VectorCode : int { Portable = 0, Avx2 = 1, Avx512 = 2 };

// The widest vector code this processor runs (AVX2 needs FMA as well;
// AVX-512 needs its foundation instructions).
VectorCode vector_code_available();

// The vector code the kernels run: the forced one, else the widest available.
VectorCode vector_code();

// Test hook: makes the kernels run CODE (a code the processor lacks falls
// back to the widest it has); reset_vector_code() returns to the automatic
// choice. Not for use while kernels run on other threads.
void force_vector_code(VectorCode code);
void reset_vector_code();

// "portable", "avx2", "avx512".
const char* vector_code_name(VectorCode code);

}  // namespace zyk
