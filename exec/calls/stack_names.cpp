// Names of the calling program's own routines on the routine stack
// (zykpsh_/zykpop_): they get the ids 737 onward in the order first pushed.
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/sem.hpp"
#include "exec/calls/stack.hpp"
#include "exec/calls/stack_print.hpp"
#include "exec/threads/threads.hpp"
#include "exec/text/format.hpp"
#include "exec/text/debug_traces.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

constexpr int kMaxNameLength = dch::USER_NAME_LEN - 1;  // 32 and a NUL

// The name of the call: up to its first blank or control character.
std::string_view user_name(const char* name, size_t len) {
  // The name ends at LEN, at 32 characters or at the first byte of 32 or below, whichever comes
  // first, so "SOLVE  X" gives "SOLVE". The unsigned cast keeps bytes above 127 from counting as
  // negative and ending the name.
  size_t n = 0;
  while (n < len && n < size_t(kMaxNameLength) && static_cast<unsigned char>(name[n]) > 32) ++n;
  return {name, n};
}

// K counts from 1: entry 1 starts at USER_NAMES itself and entry 2 lies USER_NAME_LEN bytes
// further on.
char* user_entry(int64_t k) { return dch_at(dch::USER_NAMES + dch::USER_NAME_LEN * int(k - 1)); }

// Entry 1..count holding NAME, or 0.
int64_t find_user_name(std::string_view name) {
  // enter_user_name raises the counter before it tests the limit, so the counter can stand above
  // the table size; the clamp keeps the scan inside the table.
  const int64_t count = std::min<int64_t>(zykdat_[dat::NUSERNAMES], rid::MAX_PUSHED_NAMES);
  for (int64_t k = 1; k <= count; ++k) {
    const char* e = user_entry(k);
    // Lengths are compared first, so "SOL" does not match a stored "SOLVE".
    if (strnlen(e, dch::USER_NAME_LEN) == name.size() && std::memcmp(e, name.data(), name.size()) == 0)
      return k;
  }
  return 0;
}

// Names are kept when bit 8 of LOGTIM is set or IWATCH is nonzero; push and pop ask the same
// question.
bool user_names_on() { return ((ipar(P::LOGTIM) & 8) | ipar(P::IWATCH)) != 0; }

[[noreturn]] void too_many_names(std::string_view name) {
  const int64_t lu = ipar(P::LUPR);
  stack_line(lu, " ZYKPSH CALLED WITH TOO MANY DIFFERENT SUBROUTINES");
  stack_line(lu, " Subroutine name.........................=" + std::string(name));
  stack_line(lu, " Maximum allowed value...................=" + fmt::I(rid::MAX_PUSHED_NAMES, 10));
  const int64_t ludbug = ipar(P::LUDBUG);
  zyk__prtstk_(&ludbug);
  stop_run("ZYKPSH: Too many user routine names");
}

// Entry of NAME, added when new. The first name of a program that registered
// none also becomes the application name.
int64_t enter_user_name(std::string_view name) {
  // The caller holds calls_mutex across the lookup and the insertion; otherwise two threads
  // pushing the same new name could each add an entry.
  if (const int64_t k = find_user_name(name)) return k;
  const int64_t k = ++zykdat_[dat::NUSERNAMES];
  if (k == 1 && zykdat_[dat::ANAME_LEN] == 0) {
    char* aname = chr_at(chr::ANAME);
    std::memcpy(aname, name.data(), name.size());
    aname[name.size()] = '\0';
    zykdat_[dat::ANAME_LEN] = int64_t(name.size());
    if (ipar(P::IWATCH) > 0) {
      const int64_t page = 0, urgency = 1;
      dashboard_hooks.htmlupdate(&page, &urgency);
    }
  }
  // The limit is tested before the entry address is formed, so nothing is written behind the
  // table.
  if (k > rid::MAX_PUSHED_NAMES) too_many_names(name);
  char* e = user_entry(k);
  std::memcpy(e, name.data(), name.size());
  e[name.size()] = '\0';
  return k;
}

void not_pushed(const char* given, size_t len) {
  const int64_t lu = ipar(P::LUPR);
  stack_line(lu, "");
  stack_line(lu, " Current routine name....................=" +
                     std::string(given, strnlen(given, len)));
  stack_line(lu, "");
  const int64_t count = std::min<int64_t>(zykdat_[dat::NUSERNAMES], rid::MAX_PUSHED_NAMES);
  if (count > 0) {
    stack_line(lu, " ZYKPOP CALLED WITH AN INVALID ROUTINE NAME");
    stack_line(lu, " List of known user routines:");
    // At most the first ten names are listed, however many are registered.
    for (int64_t k = 1; k <= std::min<int64_t>(count, 10); ++k)
      stack_line(lu, std::string(" ") + user_entry(k));
  }
  stack_line(lu, "");
  stack_line(lu, " ZYKPOP: Trying to pop a routine that was not pushed");
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zykpsh_(const char* name, size_t len) {
  if (!user_names_on()) return;
  if (startup_state() == 0) {
    zyk__prt60_();
    end_process();
  }
  const std::string_view n = user_name(name, len);
  // An empty name is ignored here, while zykpop_ reports it as not pushed.
  if (n.empty()) return;  // no name to push
  int64_t k;
  {
    std::lock_guard lock(calls_mutex());
    k = enter_user_name(n);
  }
  const bool workers = zykdat_[dat::CHCPUS] > 0;
  // The id is the entry number shifted past the internal ids, and zykpop_ must use the same sum to
  // find the routine again.
  const int64_t id = rid::LAST_INTERNAL + k, lock = workers ? -1 : 0;
  const int64_t node = workers ? zyk__mynode_() : 0;
  double time = 0.0;
  zyk__ipush_(&id, &lock, &node, &time);
}

void zykpop_(const char* name, size_t len) {
  if (!user_names_on()) return;
  // With CHCPUS above 0 a pop takes effect on node 0 alone; other nodes leave before the name is
  // looked up.
  if (zykdat_[dat::CHCPUS] > 0 && zyk__mynode_() != 0) return;
  const std::string_view n = user_name(name, len);
  int64_t k;
  {
    std::lock_guard lock(calls_mutex());
    k = n.empty() ? 0 : find_user_name(n);
  }
  // Zero means that the name was never registered. The run goes on after the message, with the
  // stack untouched.
  if (k == 0) {
    not_pushed(name, len);
    return;
  }
  const int64_t id = rid::LAST_INTERNAL + k;
  zyk__ipop_(&id);
}

}  // extern "C"
