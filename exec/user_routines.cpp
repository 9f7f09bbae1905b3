// Dispatch of the registered user routines by routine id.
#include "exec/user_routines.hpp"

#include <cstdarg>
#include <cstdio>

#include "exec/error.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

// Calls a registered user routine through the address that zykdat_ holds for its id. The
// dispatcher takes the argument count from a table, collects that many pointers from its variadic
// list, and hands them with the address to a switch that casts the address to a function type of
// that arity. A routine with a new arity therefore needs its count, a case in the switch and
// enough room in the pointer array.
int user_routine_arguments(int64_t id) {
  // Ids 133..147 in order: block, slab, pivot, multiply, triangular solve, zykomp_, addpar_.
  constexpr int counts[] = {9, 9, 9, 9, 9, 7, 7, 4, 4, 13, 13, 11, 11, 2, 14};
  if (id < rid::FIRST_USER_ROUTINE || id > rid::LAST_USER_CALLABLE) return 0;
  // With ids starting at 133, id 138 reads index 5 and gets 7 arguments.
  return counts[id - rid::FIRST_USER_ROUTINE];
}

}  // namespace zyk

using namespace zyk;

namespace {

// Equals the largest entry of counts; a larger count would overrun the array in zyk__zykusr_.
constexpr int kMaxArgs = 14;

// Calls ROUTINE with exactly N of the addresses in A.
void call_with(int64_t routine, int n, void* const* a) {
  // Each distinct value in counts has a case; any other N returns without calling anything.
  switch (n) {
    case 2:
      reinterpret_cast<void (*)(void*, void*)>(routine)(a[0], a[1]);
      break;
    case 4:
      reinterpret_cast<void (*)(void*, void*, void*, void*)>(routine)(a[0], a[1], a[2], a[3]);
      break;
    case 7:
      reinterpret_cast<void (*)(void*, void*, void*, void*, void*, void*, void*)>(routine)(a[0], a[1], a[2], a[3],
                                                                                            a[4], a[5], a[6]);
      break;
    case 9:
      reinterpret_cast<void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*)>(routine)(
          a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
      break;
    case 11:
      reinterpret_cast<void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*)>(
          routine)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
      break;
    case 13:
      reinterpret_cast<void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                                void*)>(routine)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                                                 a[11], a[12]);
      break;
    case 14:
      reinterpret_cast<void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                                void*, void*)>(routine)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                                        a[10], a[11], a[12], a[13]);
      break;
  }
}

}  // namespace

extern "C" void zyk__zykusr_(const int64_t* id, ...) {
  const int n = user_routine_arguments(*id);
  // Testing n first keeps an id outside the range from indexing zykdat_; it yields 0, as an empty
  // entry does.
  const int64_t routine = n > 0 ? zykdat_[dat::USER_ENTRY + (*id - rid::FIRST_USER_ROUTINE)] : 0;
  if (routine == 0) {
    std::printf("zyk__zykusr: Subroutine not found./n");
    std::fflush(stdout);
    fatal_error(56);
  }
  void* a[kMaxArgs] = {};
  int i = 0;
  // Id 147 receives the dispatcher's own list, the id's address first.
  if (*id == rid::LAST_USER_CALLABLE) a[i++] = const_cast<int64_t*>(id);
  va_list ap;
  va_start(ap, id);
  // For id 147, i is already 1, so 13 pointers are read here to make 14.
  for (; i < n; ++i) a[i] = va_arg(ap, void*);
  va_end(ap);
  call_with(routine, n, a);
}
