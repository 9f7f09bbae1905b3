// Scopes of the self-test interpreter: a library parameter changed for the
// lifetime of an object, and words of user memory given back at its end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "exec/memory/memory_calls.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

namespace zyk::selftest {

inline int64_t* ibase() { return reinterpret_cast<int64_t*>(zykmem_[mem::IBASE]); }
inline double* rbase() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }

// Sets library parameter K to V for the lifetime of the object.
class ParamScope {
 public:
  ParamScope(int k, int64_t v, bool active = true) : k_(k), old_(ipar(k)), active_(active) {
    if (active_) ipar(k_) = v;
  }
  ~ParamScope() {
    if (active_) ipar(k_) = old_;
  }
  ParamScope(const ParamScope&) = delete;
  ParamScope& operator=(const ParamScope&) = delete;

 private:
  int k_;
  int64_t old_;
  bool active_;
};

// N words of user memory, given back at the end of the scope.
template <class T>
class UserWords {
 public:
  explicit UserWords(int64_t n) : n_(std::max<int64_t>(n, 1)) {
    if constexpr (std::is_same_v<T, int64_t>) {
      zykimg_(ibase(), &off_, &n_);
    } else {
      zykrmg_(rbase(), &off_, &n_);
    }
  }
  ~UserWords() {
    if constexpr (std::is_same_v<T, int64_t>) {
      zykimr_(ibase(), &off_, &n_);
    } else {
      zykrmr_(rbase(), &off_, &n_);
    }
  }
  UserWords(const UserWords&) = delete;
  UserWords& operator=(const UserWords&) = delete;
  T* data() {
    if constexpr (std::is_same_v<T, int64_t>) {
      return ibase() + off_;
    } else {
      return rbase() + off_;
    }
  }
  int64_t offset() const { return off_; }

 private:
  int64_t n_, off_ = 0;
};

}  // namespace zyk::selftest
