/*
 * Turns the routine stack and the call trace into printed lines. All output passes through
 * stack_line, and ids become names through routine_name, where pushed user names stay whole and
 * internal names are fitted to a fixed width. The trace functions write to LUPR and indent by the
 * depth their caller hands them. The stack listing instead reads the stack words itself and writes
 * to the unit it is given.
 */
#include "exec/calls/stack_print.hpp"

#include <algorithm>
#include <cstring>

#include "exec/calls/stack.hpp"
#include "exec/text/concat.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using fmt::I;

bool pushed_name(int64_t id) { return id >= rid::FIRST_PUSHED_NAME; }

std::string name_of(int64_t id) { return routine_name(int(id)); }

// The first 6 characters of a routine name, or a pushed user name in full.
std::string trace_name(int64_t id) {
  if (pushed_name(id)) return name_of(id);
  // Six blanks are added before the cut, so a three-letter name still fills six columns.
  return (name_of(id) + "      ").substr(0, 6);
}

// The registered application name, as one line.
void application_name(int64_t lu) {
  // The stored length is forced into the field's range before it bounds the read.
  const int64_t n = std::clamp<int64_t>(zykdat_[dat::ANAME_LEN], 0, chr::ANAME_LEN - 1);
  const char* a = chr_at(chr::ANAME);
  stack_line(lu, concat(" ", std::string_view(a, strnlen(a, size_t(n)))));
}

// Three blanks a level; a negative depth counts as 0, since it would turn into a huge size_t.
std::string indent(int64_t depth) { return std::string(size_t(3 * std::max<int64_t>(depth, 0)), ' '); }

}  // namespace

void stack_line(int64_t lu, std::string_view text) {
  unit_printf(lu, "%.*s\n", int(text.size()), text.data());
}

void trace_entry(int64_t id, int64_t depth) {
  stack_line(ipar(P::LUPR), concat(" ", indent(depth), "-->", trace_name(id)));
}

void trace_exit(int64_t id, int64_t depth) {
  const int64_t lu = ipar(P::LUPR);
  stack_line(lu, concat(" ", indent(depth), "<--", trace_name(id)));
  if (depth == 1) {
    application_name(lu);
    stack_line(lu, "");
  }
}

void trace_queuing(int64_t id, int64_t depth) {
  const int64_t lu = ipar(P::LUPR);
  if (depth == 1) {
    stack_line(lu, "");
    application_name(lu);
  }
  // A queued task appears one level below DEPTH because it is not stacked itself.
  stack_line(lu, concat(" ", indent(depth + 1), "-->", trace_name(id), " Queuing Task",
                        I(zykdat_[dat::CPTASKS] + 1, 3)));
}

}  // namespace zyk

using namespace zyk;

extern "C" void zyk__prtstk_(const int64_t* unit) {
  const int64_t lu = *unit;
  if (startup_state() <= 1) {
    stack_line(lu, "ZYK is initializing: Stack not available");
    return;
  }
  // NENTRY is capped at STACK_MAX, so the listing stays within the stack words.
  const int64_t depth = std::min<int64_t>(zykdat_[dat::NENTRY], dat::STACK_MAX);
  if (depth <= 0) {
    for (const char* l : {"", " ZYK subroutine stack is empty", "", ""}) stack_line(lu, l);
    return;
  }
  stack_line(lu, "");
  stack_line(lu, " ZYK subroutine stack for traced subroutines");
  stack_line(lu, " Current stack pointer value (NENTRY) =" + I(depth, 10));
  for (const char* l : {"", "    Stack          Subr.", "     Ptr.   Who    Name",
                        "    =====   ===   ======"})
    stack_line(lu, l);
  for (int64_t k = 1; k <= depth; ++k) {
    const int64_t id = zykdat_[dat::STACK + k];
    const std::string name = name_of(id);
    stack_line(lu, I(k, 7) + (pushed_name(id) ? "     USR" : "     ZYK") + "   " +
                       (pushed_name(id) ? name : (name + "        ").substr(0, 8)));
  }
}
