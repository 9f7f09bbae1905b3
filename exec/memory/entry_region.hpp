// A named region of the pool (integer or real words) that a start call holds
// until the entry it starts owns it: given back at the end of the scope
// unless kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "exec/memory/memory_calls.hpp"

namespace zyk {

class EntryRegion {
 public:
  explicit EntryRegion(bool integer) : integer_(integer) {}
  ~EntryRegion() {
    if (!kept_) release();
  }
  EntryRegion(const EntryRegion&) = delete;
  EntryRegion& operator=(const EntryRegion&) = delete;
  // N words named NAME, at most MAXLMD words of the limit (0: none).
  void get(int64_t n, int64_t maxlmd, std::string_view name) {
    const int64_t len = int64_t(name.size());
    if (integer_)
      zyk__getimd_(&n, &md1_, &md2_, &maxlmd, name.data(), &len);
    else
      zyk__getrmd_(&n, &md1_, &md2_, &maxlmd, name.data(), &len);
  }
  void release() {
    give_back(integer_, md1_, md2_);
    md1_ = 1;
    md2_ = 0;
  }
  // Gives back words MD1..MD2 of a region an entry kept (none when MD2 < MD1).
  static void give_back(bool integer, int64_t md1, int64_t md2) {
    if (md2 < md1) return;
    if (integer)
      zyk__retimd_(&md1, &md2);
    else
      zyk__retrmd_(&md1, &md2);
  }
  void keep() { kept_ = true; }
  int64_t first() const { return md1_; }
  int64_t last() const { return md2_; }
  int64_t words() const { return md2_ - md1_ + 1; }

 private:
  bool integer_, kept_ = false;
  int64_t md1_ = 1, md2_ = 0;
};

}  // namespace zyk
