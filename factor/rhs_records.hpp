// The right-hand sides that the reductions while factoring read vector by
// vector, when the input and output vector files differ in record length.
#pragma once

#include <algorithm>
#include <cstdint>

#include "io/store/file_store.hpp"
#include "zyklux.hpp"

namespace zyk::solve {

// Reads COUNT vectors from record FIRST on of the unit of LUX (records of
// LENIN words) into the pool at word BASE, LENOUT words apart, the shorter of
// the two lengths of each, waiting for each read. 0, or 1 when a read failed.
inline int64_t read_vectors(const int64_t* lux, int64_t first, int64_t count, int64_t lenin,
                            int64_t lenout, int64_t base) {
  const int64_t n = std::min(lenin, lenout), zero = 0, move = 1, wait = 1;
  for (int64_t v = 0; v < count; ++v) {
    const int64_t rec = first + v;
    int64_t mem = base + v * lenout, handle = 0;
    if (zyk__read3_(&lux[lux::UNIT], &rec, &lenin, &zero, &mem, &n, &move, &handle, &wait) != 0)
      return 1;
  }
  return 0;
}

}  // namespace zyk::solve
