// A named region of the memory pool taken through the stream set-up
// (zyk__bufset_) as one buffer, the way the solve and extraction entries take
// their tables, diagonal lists and vector buffers; given back by release()
// or at the end of the object, on error returns too.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/records/stream.hpp"
#include "zykstream.hpp"

namespace zyk::solve {

class Region {
 public:
  Region() = default;
  ~Region() { release(); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  // KIND 0 integer, 1 real, 2 complex; LENREC words (real words for every
  // kind) per record, NREC records wanted; GRANTED the records obtained.
  int64_t take(int64_t kind, int64_t lenrec, int64_t nrec, int64_t stripe, std::string_view name,
               int64_t* granted = nullptr) {
    held_ = true;  // the control record keeps whatever was granted
    const int64_t one = 1;
    int64_t got = 0;
    const int64_t st = zyk__bufset_(&kind, &lenrec, &nrec, &got, &one, &stripe, ctrl_, &mem_,
                                    name.data(), int64_t(name.size()));
    if (granted != nullptr) *granted = got;
    return st;
  }
  void release() {
    if (!held_) return;
    zyk__bufclr_(ctrl_);
    held_ = false;
  }
  // Pool offset of the first word, in real words.
  int64_t offset() const { return mem_; }

 private:
  int64_t ctrl_[stream::WORDS] = {};
  int64_t mem_ = 0;
  bool held_ = false;
};

}  // namespace zyk::solve
