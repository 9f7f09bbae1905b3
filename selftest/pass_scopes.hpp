// Scopes the self-test interpreter keeps around the library calls of a
// pass: a library parameter set for the lifetime of an object, and arrays
// of user memory given back when they go out of scope.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "exec/memory/memory_calls.hpp"
#include "zykdef.hpp"

namespace zyk::selftest {

inline int64_t* user_ibase() { return reinterpret_cast<int64_t*>(zykmem_[mem::IBASE]); }
inline double* user_rbase() { return reinterpret_cast<double*>(zykmem_[mem::RBASE]); }
inline double* user_cbase() { return reinterpret_cast<double*>(zykmem_[mem::CBASE]); }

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
      zykimg_(user_ibase(), &off_, &n_);
    } else {
      zykrmg_(user_rbase(), &off_, &n_);
    }
  }
  ~UserWords() {
    if constexpr (std::is_same_v<T, int64_t>) {
      zykimr_(user_ibase(), &off_, &n_);
    } else {
      zykrmr_(user_rbase(), &off_, &n_);
    }
  }
  UserWords(const UserWords&) = delete;
  UserWords& operator=(const UserWords&) = delete;
  T* data() {
    if constexpr (std::is_same_v<T, int64_t>) {
      return user_ibase() + off_;
    } else {
      return user_rbase() + off_;
    }
  }
  int64_t offset() const { return off_; }

 private:
  int64_t n_, off_ = 0;
};

// N values of data type DTYPE (1 real, 2 complex) in user memory, seen as
// reals (a complex value is two of them).
class UserValues {
 public:
  UserValues(int64_t dtype, int64_t n) : complex_(dtype == 2), n_(std::max<int64_t>(n, 1)) {
    if (complex_) {
      zykcmg_(user_cbase(), &off_, &n_);
    } else {
      zykrmg_(user_rbase(), &off_, &n_);
    }
  }
  ~UserValues() {
    if (complex_) {
      zykcmr_(user_cbase(), &off_, &n_);
    } else {
      zykrmr_(user_rbase(), &off_, &n_);
    }
  }
  UserValues(const UserValues&) = delete;
  UserValues& operator=(const UserValues&) = delete;
  double* data() { return complex_ ? user_cbase() + 2 * off_ : user_rbase() + off_; }

 private:
  bool complex_;
  int64_t n_, off_ = 0;
};

}  // namespace zyk::selftest
