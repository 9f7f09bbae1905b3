// A pool cut down for the length of a scope: all but WORDS of what one
// request can still obtain is taken as a region, and given back at the end.
#pragma once

#include <cstdint>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"

namespace zyk_test {

class Squeeze {
 public:
  explicit Squeeze(int64_t words) {
    const int64_t take = zyk__maxreg_() - words, limit = 0, len = 7;
    if (take > 0) zyk__getrmd_(&take, &md1_, &md2_, &limit, "squeeze", &len);
  }
  ~Squeeze() {
    if (md2_ >= md1_) zyk__retrmd_(&md1_, &md2_);
  }
  Squeeze(const Squeeze&) = delete;
  Squeeze& operator=(const Squeeze&) = delete;

 private:
  int64_t md1_ = 1, md2_ = 0;
};

}  // namespace zyk_test
