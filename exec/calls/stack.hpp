// The routine stack: every routine brackets its body with a push and a pop of
// its routine id, which feed error reports, call counts and timing.
//
// Ids 1-147 are pushed with zyk__push_ (the record-I/O user routines with
// zyk__pushl_), internal ids 148-736 with zyk__push3_ (timed GPU kernels with
// zyk__pusht_), names of the calling program with zykpsh_ (ids from 737).
// Only the parent keeps the stack and the timers; worker threads only count
// their calls. Internal pushes and pops cost one test when LOGTIM lacks its
// bit value 2 and the dashboard is off; user pushes do their deferred work
// and return when LOGTIM <= 0.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
void zyk__push_(const int64_t* id);   // user-callable ids 1..147
void zyk__pop_(const int64_t* id);
void zyk__pushl_(const int64_t* id);  // the record-I/O user routines
void zyk__popl_(const int64_t* id);
void zyk__push3_(const int64_t* id);  // internal ids 148..736
void zyk__pop3_(const int64_t* id);
void zyk__pusht_(const int64_t* id, double* time, const int64_t* flag);  // timed GPU kernels
void zyk__popt_(const int64_t* id, double* time, const int64_t* flag);
void zykpsh_(const char* name, size_t len);  // user names, ids from 737
void zykpop_(const char* name, size_t len);

// The shared bodies. NODE is the caller's node (0 the parent); TIME > 0
// receives the wall-clock seconds of the push, under the statistics lock when
// LOCKFLAG has bit value 1. The first call of an id takes that lock in any
// case, to list the id.
void zyk__ipush_(const int64_t* id, const int64_t* lockflag, const int64_t* node, double* time);
void zyk__ipop_(const int64_t* id);

// Prints the routine stack on print unit UNIT.
void zyk__prtstk_(const int64_t* unit);
}

namespace zyk {

// Counts one call of routine ID (1..the last id) by NODE, listing the id at
// its first call, as a push does, but without stacking it.
void count_routine_call(int64_t id, int64_t node);

// Brackets a routine body with the routine stack: PUSH at construction and
// POP at destruction, of the routine's id.
template <void (*Push)(const int64_t*), void (*Pop)(const int64_t*)>
class StackCall {
 public:
  explicit StackCall(int64_t id) : id_(id) { Push(&id_); }
  ~StackCall() { Pop(&id_); }
  StackCall(const StackCall&) = delete;
  StackCall& operator=(const StackCall&) = delete;

 private:
  int64_t id_;
};

// A user entry point (ids 1..147).
using UserCall = StackCall<zyk__push_, zyk__pop_>;
// An internal routine (ids 148..736).
using InternalCall = StackCall<zyk__push3_, zyk__pop3_>;
// A user record routine: the record-I/O push also makes the record calls of
// several threads run one at a time.
using RecordCall = StackCall<zyk__pushl_, zyk__popl_>;

}  // namespace zyk
