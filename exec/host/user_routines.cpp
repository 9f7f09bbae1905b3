// Dispatch of the registered user routines by routine id.
#include "exec/host/user_routines.hpp"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "exec/errors/error.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {

int user_routine_arguments(int64_t id) {
  // Ids 133..147 in order: block, slab, pivot, multiply, triangular solve, zykomp_, addpar_.
  constexpr int counts[] = {9, 9, 9, 9, 9, 7, 7, 4, 4, 13, 13, 11, 11, 2, 14};
  if (id < rid::FIRST_USER_ROUTINE || id > rid::LAST_USER_CALLABLE) return 0;
  return counts[id - rid::FIRST_USER_ROUTINE];
}

}  // namespace zyk

using namespace zyk;

namespace {

constexpr int kMaxArgs = 14;

template <size_t>
using Address = void*;

// Calls ROUTINE with the addresses A[I...] as its only arguments.
template <size_t... I>
void call_with(int64_t routine, void* const* a, std::index_sequence<I...>) {
  reinterpret_cast<void (*)(Address<I>...)>(routine)(a[I]...);
}

void call_with(int64_t routine, int n, void* const* a) {
  switch (n) {
    case 2: return call_with(routine, a, std::make_index_sequence<2>{});
    case 4: return call_with(routine, a, std::make_index_sequence<4>{});
    case 7: return call_with(routine, a, std::make_index_sequence<7>{});
    case 9: return call_with(routine, a, std::make_index_sequence<9>{});
    case 11: return call_with(routine, a, std::make_index_sequence<11>{});
    case 13: return call_with(routine, a, std::make_index_sequence<13>{});
    case 14: return call_with(routine, a, std::make_index_sequence<14>{});
  }
}

}  // namespace

extern "C" void zyk__zykusr_(const int64_t* id, ...) {
  const int n = user_routine_arguments(*id);
  const int64_t routine = n > 0 ? zykdat_[dat::USER_ENTRY + (*id - rid::FIRST_USER_ROUTINE)] : 0;
  if (routine == 0) {
    std::printf("zyk__zykusr: Subroutine not found./n");
    std::fflush(stdout);
    fatal_error(err::NOCODE);
  }
  void* a[kMaxArgs] = {};
  int i = 0;
  // Id 147 receives the dispatcher's own list, the id's address first.
  if (*id == rid::LAST_USER_CALLABLE) a[i++] = const_cast<int64_t*>(id);
  va_list ap;
  va_start(ap, id);
  for (; i < n; ++i) a[i] = va_arg(ap, void*);
  va_end(ap);
  call_with(routine, n, a);
}
