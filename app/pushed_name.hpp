// A name of the calling program on the library's routine stack for the
// length of a scope, so that call statistics and error reports name it.
#pragma once

#include "exec/calls/stack.hpp"

namespace gridranger {

class PushedName {
 public:
  explicit PushedName(const char* name, size_t len = 6) : name_(name), len_(len) {
    zykpsh_(name_, len_);
  }
  ~PushedName() { zykpop_(name_, len_); }
  PushedName(const PushedName&) = delete;
  PushedName& operator=(const PushedName&) = delete;

 private:
  const char* name_;
  size_t len_;  // six characters for the tasks' names
};

}  // namespace gridranger
