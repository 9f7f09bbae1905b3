// A name of the calling program on the library's routine stack for the
// length of a scope, so that call statistics and error reports name it.
#pragma once

#include "exec/calls/stack.hpp"

namespace gridranger {

class PushedName {
 public:
  explicit PushedName(const char* name) : name_(name) { zykpsh_(name_, 6); }
  ~PushedName() { zykpop_(name_, 6); }
  PushedName(const PushedName&) = delete;
  PushedName& operator=(const PushedName&) = delete;

 private:
  const char* name_;  // six characters
};

}  // namespace gridranger
