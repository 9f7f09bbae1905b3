// A parameter changed for the length of a scope and given back at its end.
#pragma once

#include <cstdint>

#include "zykdef.hpp"

namespace zyk {

class BorrowedParam {
 public:
  explicit BorrowedParam(int k) : k_(k), saved_(ipar(k)) {}
  BorrowedParam(int k, int64_t value) : BorrowedParam(k) { ipar(k) = value; }
  ~BorrowedParam() { ipar(k_) = saved_; }
  BorrowedParam(const BorrowedParam&) = delete;
  BorrowedParam& operator=(const BorrowedParam&) = delete;

 private:
  int k_;
  int64_t saved_;
};

}  // namespace zyk
