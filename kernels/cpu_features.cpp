// The run-time choice of vector code.
#include "kernels/cpu_features.hpp"

#include <algorithm>
#include <atomic>

namespace zyk {
namespace {

// -1: no forced choice.
std::atomic<int> forced{-1};

// Picks the strongest vector code the processor supports and lets a forced choice lower it.
// Detection runs once and its result is kept; the forced value is an atomic that vector_code reads
// on each call, so a change affects later calls only.
VectorCode detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // The AVX-512 bodies use the 32 registers for 4-double vectors too.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
    return VectorCode::Avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorCode::Avx2;
#endif
  return VectorCode::Portable;
}

}  // namespace

VectorCode vector_code_available() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const VectorCode available = detect();
  return available;
}

VectorCode vector_code() {
  const int f = forced.load(std::memory_order_relaxed);
  const VectorCode best = vector_code_available();
  if (f < 0) return best;
  // Taking the minimum relies on the enumerators rising with capability: forcing Avx512 where only
  // Avx2 is available gives Avx2.
  return static_cast<VectorCode>(std::min(f, static_cast<int>(best)));
}

void force_vector_code(VectorCode code) {
  forced.store(static_cast<int>(code), std::memory_order_relaxed);
}

void reset_vector_code() { forced.store(-1, std::memory_order_relaxed); }

const char* vector_code_name(VectorCode code) {
  switch (code) {
    case VectorCode::Avx512: return "avx512";
    case VectorCode::Avx2: return "avx2";
    default: return "portable";
  }
}

}  // namespace zyk
