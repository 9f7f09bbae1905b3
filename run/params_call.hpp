// The routine-stack bracket of the parameter calls.
#pragma once

#include <cstdint>
#include <optional>

#include "exec/calls/stack.hpp"
#include "zykdef.hpp"

namespace zyk::params {

// Pushes the call's routine id for its lifetime. With KEEP_LOGTIM (the card
// reader and zykist_) the pop sees LOGTIM as it was at entry, so that a new
// LOGTIM takes effect after the call; the new value is then put back.
class ParamCall {
 public:
  ParamCall(int64_t id, bool keep_logtim) : keep_(keep_logtim), saved_(ipar(P::LOGTIM)) {
    call_.emplace(id);
  }
  ~ParamCall() {
    // Only the calls that keep LOGTIM write it: the reading calls also run
    // on worker threads, beside others that read LOGTIM.
    if (!keep_) {
      call_.reset();
      return;
    }
    // A call that left LOGTIM as it was writes nothing: a worker's zykist_
    // must not write the word the parent's routine stack is reading.
    const int64_t now = ipar(P::LOGTIM);
    if (now == saved_) {
      call_.reset();
      return;
    }
    ipar(P::LOGTIM) = saved_;
    call_.reset();
    ipar(P::LOGTIM) = now;
  }
  ParamCall(const ParamCall&) = delete;
  ParamCall& operator=(const ParamCall&) = delete;

 private:
  bool keep_;
  int64_t saved_;
  std::optional<UserCall> call_;
};

}  // namespace zyk::params
