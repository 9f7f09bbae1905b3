// tinput_: the self-test dialogue. It reads NAME=value lines from the
// terminal or a file into the test words of zyktst_, keeps lists and ranges
// of values per slot, and returns when the next test is ready.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/text/concat.hpp"
#include "exec/text/text.hpp"
#include "exec/text/units.hpp"
#include "selftest/dialogue.hpp"
#include "selftest/input_lines.hpp"
#include "zykdef.hpp"

namespace zyk::selftest {
namespace {

constexpr int64_t kMaxBadLines = 100;  // the next bad line ends the run
constexpr size_t kMaxFileName = tch::FILE_NAME_LEN;
constexpr int64_t kTerminalUnit = 5, kFileUnit = 4;
constexpr std::string_view kInterpreterName = "Demo";  // pushed by the interpreter
constexpr std::string_view kBadInput = " BAD INPUT TO ZYK.  DATA IGNORED.";
constexpr int kExitFailedTest = 1, kExitBadLines = 2;
constexpr int64_t kAny = std::numeric_limits<int64_t>::max();

// The accepted values of the integer commands (any value for the others).
struct Bounds {
  int64_t lo = -kAny - 1, hi = kAny;
};
Bounds bounds(int n) {
  switch (n) {
    case 2: case 3: return {1, kAny};   // EQUATIONS, VECTORS
    case 5: return {0, kAny};           // BANDWIDTH
    case 7: return {0, 4};              // MTEST
    case 9: return {0, 20};             // NUMAI
    case 12: case 13: case 14: return {0, 2};  // IOA, IOX, IOB
    case 15: return {0, 3};             // IPROF
    case 16: return {-2, 4};            // ZYKROW
    case 18: case 19: return {0, 1};    // NEWZYK, ITCOPY
    case 20: return {0, 3};             // MMTEST
    default: return {};
  }
}

int64_t& word(int w) { return zyktst_[w]; }
int64_t input_unit() { return word(tst::INPUT_UNIT); }
bool from_terminal() { return input_unit() == word(tst::TERMINAL_UNIT); }

// One line as read: the text as typed and upper-cased, W its last non-blank.
struct Line {
  std::string typed, upper;
  size_t w = 0;
  char at(size_t pos) const { return upper[pos - 1]; }  // positions from 1
  std::string_view upper_part(size_t from, size_t to) const {
    return from > to ? std::string_view() : std::string_view(upper).substr(from - 1, to - from + 1);
  }
  std::string_view typed_part(size_t from, size_t to) const {
    return from > to ? std::string_view() : std::string_view(typed).substr(from - 1, to - from + 1);
  }
};

// A rejected line: the slot it addressed (0 none) and how much of it to echo.
struct Bad {
  int slot = 0;
  size_t echo = 0;  // echo positions 1 .. ECHO; 0 echoes up to W
};

// The counters of one call of tinput_.
struct Phase {
  int64_t lines = 0, bad = 0;
  int read_errors = 0;
};

[[noreturn]] void quit(int status) {
  if (!from_terminal()) unit_close(input_unit());
  const int64_t lupr = ipar(P::LUPR), luerr = ipar(P::LUERR);
  zykend_();
  zykpop_(kInterpreterName.data(), kInterpreterName.size());
  if (lupr != kUnitStdout) unit_close(lupr);
  if (luerr != kUnitStderr) unit_close(luerr);
  std::fflush(nullptr);
  std::exit(status);
}

[[noreturn]] void quit() { quit(run_failed() ? kExitFailedTest : 0); }

void set_input_unit(int64_t lu) {
  word(tst::INPUT_UNIT) = lu;
  zykist_("LUINPT", &lu, 6);
}

void end_of_file() {
  unit_close(input_unit());
  set_input_unit(word(tst::TERMINAL_UNIT));
  set_current_file_name(terminal_name());
}

// Item of command N as its value: a number, or the code of a word.
std::optional<int64_t> read_item(int n, std::string_view item) {
  const char first = item.empty() ? ' ' : item[0];
  switch (n) {
    case MODULE: {
      constexpr std::string_view names[] = {"RS", "RN", "CH", "CS", "CN"};
      for (int c = 0; c < 5; ++c)
        if (item.substr(0, 2) == names[c]) return c + 1;
      return std::nullopt;
    }
    case SPARSITY: {
      const std::string_view letters = "FBRPD";
      const size_t c = letters.find(first);
      if (first == ' ' || c == letters.npos) return std::nullopt;
      return int64_t(c) + 1;
    }
    case REDUCE:
      if (first == 'N') return 0;
      if (first == 'Y') return 1;
      return std::nullopt;
    case DISK:  // the first letter of AP or HOST
      if (first == 'A') return 0;
      if (first == 'H') return 1;
      return std::nullopt;
    default: {
      const auto v = read_integer(item);
      if (!v) return std::nullopt;
      const Bounds b = bounds(n);
      if (*v < b.lo || *v > b.hi) return std::nullopt;
      return v;
    }
  }
}

// The value row of slot J: value V at row(j)[v].
int64_t* row(int j) { return zyktst_ + tst::ROWS + tst::ROW_LEN * j; }

// A line addressing slot J: a list of items or a range low:high after
// position P. Returns a rejection or nothing when the values are stored.
std::optional<Bad> read_slot(const Line& l, size_t p, int n, int j, const Phase& ph) {
  struct Item {
    size_t from, to;
  };
  std::vector<Item> items;
  bool range = false, comma = false;
  size_t start = p + 1;
  for (size_t pos = p + 1; pos <= l.w; ++pos) {
    const char c = l.at(pos);
    if (c == ',' && !range) {
      if (pos == start) return Bad{j, pos};
      items.push_back({start, pos - 1});
      comma = true;
      start = pos + 1;
    } else if (c == ',') {
      comma = true;
    } else if (c == ':' && !range) {
      if (!items.empty() || pos == start) return Bad{j, pos};
      items.push_back({start, pos - 1});
      range = true;
      start = pos + 1;
    }
  }
  if (start > l.w) return Bad{j, 0};
  items.push_back({start, l.w});
  // A row holds 5 values: a longer list is refused before anything is stored.
  if (!range && items.size() > size_t(tst::ROW_LEN)) return Bad{j, 0};
  if (comma) zyktst_[tst::STAMP + j] = ph.lines;
  zyktst_[tst::COUNT + j] = range ? -1 : int64_t(items.size());
  for (size_t v = 1; v <= items.size(); ++v) {
    const Item& it = items[v - 1];
    const auto value = read_item(n, l.upper_part(it.from, it.to));
    if (!value) return Bad{j, it.to};
    row(j)[v] = *value;
    if (v == 1) set_slot(j, *value);
  }
  return std::nullopt;
}

// "ZYKIST name=values": the name in columns 8 to P - 1, "=" in column 9 to 14.
std::optional<Bad> read_zykist(const Line& l, size_t p, const Phase& ph) {
  if (p < 9 || p > 14) return Bad{};
  std::string_view name = l.upper_part(8, p - 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const int k = name.empty() ? 0 : int_param_number(name);
  // Only the first 111 parameters have a slot and a value row.
  if (k == 0 || k > tst::NSLOTS - tst::TEST_SLOTS) return Bad{};
  return read_slot(l, p, ZYKIST, tst::TEST_SLOTS + k, ph);
}

void reset_defaults() {
  const int64_t unit = input_unit();
  std::copy(zyktst_ + tst::SAVED, zyktst_ + tst::SAVED + tst::SAVED_WORDS, zyktst_);
  word(tst::INPUT_UNIT) = unit;
  word(tst::SOURCE) = 1;
  word(tst::NTESTS) = 0;
}

std::optional<Bad> open_file(std::string_view name) {
  if (!from_terminal() || name.size() > kMaxFileName) return Bad{};
  const std::string path(name);
  const int64_t lu = word(tst::FILE_UNIT);
  if (!unit_open(lu, path.c_str(), true)) return Bad{};
  set_input_unit(lu);
  set_current_file_name(name);
  return std::nullopt;
}

enum class Next { Read, Ready, NewPhase };
struct Outcome {
  Next next = Next::Read;
  std::optional<Bad> bad;
};

// Commands 21 to 41: one value, the text after "=".
Outcome run_command(int n, const Line& l, size_t p) {
  const std::string_view value = l.upper_part(p + 1, l.w);
  if (command_kind(n) == 2) {
    const auto v = read_item(n, value);
    if (!v) return {Next::Read, Bad{}};
    // PRINT, IERTOL, LOOP and RANDOM set the word before their own number.
    if (n == PRINT || n == IERTOL || n == LOOP || n == RANDOM) word(n - 1) = *v;
    return {};
  }
  switch (n) {
    case FILE_CMD: return {Next::Read, open_file(l.typed_part(p + 1, l.w))};
    case COMMENT:
      to_copies("");
      to_copies(concat(" ", l.typed_part(p + 1, l.w)));
      return {};
    case GOSTATUS:
    case GO:
      word(tst::SHOW_STATUS) = n == GOSTATUS ? 1 : 0;
      start_tests();
      return {Next::Ready, std::nullopt};
    case QUIT:
      word(tst::QUIT) = 1;
      quit();
    case STATUS: status_block(); return {};
    case MODIFY: changed_listing(); return {};
    case ZYKSET: zykset_(); return {};
    case RESET: reset_defaults(); return {Next::NewPhase, std::nullopt};
    case WRITE: zyk__wrtest_(); return {};
    default: return {};  // accepted, no effect
  }
}

Outcome parse(const Line& l, const Phase& ph) {
  const size_t eq = l.upper.find('=');
  const size_t p = (eq == std::string::npos || eq >= l.w) ? l.w + 1 : eq + 1;
  if (p == 1) return {Next::Read, Bad{}};
  std::string key(l.upper_part(1, std::min<size_t>(4, p - 1)));
  key.resize(4, ' ');
  int n = 0;
  for (int c = 1; c <= NCOMMANDS && n == 0; ++c)
    if (command_name(c, 4) == key) n = c;
  if (n == 0) return {Next::Read, Bad{}};
  const int slot = n < ZYKIST || (n > ZYKIST && n <= tst::TEST_SLOTS) ? n : 0;
  if (command_kind(n) != 0 && p >= l.w) return {Next::Read, Bad{slot, 0}};
  if (n == ZYKIST) return {Next::Read, read_zykist(l, p, ph)};
  if (slot != 0) return {Next::Read, read_slot(l, p, n, slot, ph)};
  return run_command(n, l, p);
}

void reject(const Line& l, const Bad& b, bool file_line, Phase& ph) {
  to_stdout(kBadInput);
  const std::string shown(l.typed_part(1, b.echo == 0 ? l.w : std::min(b.echo, l.w)));
  if (file_line) to_stdout(" " + shown);
  if (b.slot != 0) zyktst_[tst::COUNT + b.slot] = 0;
  if (++ph.bad <= kMaxBadLines) return;
  to_stdout(" 100 bad input lines to ZYK");
  to_stdout(" LUREAD...=" + std::to_string(input_unit()));
  to_stdout(" LUTERM...=" + std::to_string(word(tst::TERMINAL_UNIT)));
  to_stdout(concat(" ", l.typed_part(1, l.w)));
  to_stdout(" Execution terminated.");
  quit(kExitBadLines);
}

void begin_phase(Phase& ph) {
  word(tst::SHOW_STATUS) = 0;
  for (int j = 1; j <= tst::NSLOTS; ++j) zyktst_[tst::COUNT + j] = zyktst_[tst::STAMP + j] = 0;
  ph.lines = 0;
}

// Reads lines until GO or GOSTATUS has made the first test ready.
void input_phase(Phase& ph) {
  begin_phase(ph);
  for (;;) {
    const bool file_line = !from_terminal();
    if (!file_line) {
      unit_printf(kUnitStdout, " ZYK>");
      unit_flush(kUnitStdout);
    }
    ++ph.lines;
    Line l;
    const Got got = read_record(input_unit(), l.typed);
    // A second read error in a row ends the input like its end.
    ph.read_errors = got == Got::Error ? ph.read_errors + 1 : 0;
    if (got == Got::End || ph.read_errors > 1) {
      ph.read_errors = 0;
      if (!file_line) quit();
      end_of_file();
      continue;
    }
    if (got == Got::Error) {
      reject(l, Bad{}, file_line, ph);
      continue;
    }
    l.w = l.typed.find_last_not_of(' ');
    l.w = l.w == std::string::npos ? 0 : l.w + 1;
    if (file_line && word(tst::PRINT) >= 2)
      unit_write(ipar(P::LUPR), concat(" ", l.typed_part(1, l.w), "\n"));
    if (l.w == 0) {
      reject(l, Bad{}, file_line, ph);
      continue;
    }
    l.upper = l.typed;
    zyk__ucasci_(l.upper.data(), int64_t(l.upper.size()));
    const Outcome o = parse(l, ph);
    if (o.bad) reject(l, *o.bad, file_line, ph);
    if (o.next == Next::Ready) return;
    if (o.next == Next::NewPhase) begin_phase(ph);
  }
}

}  // namespace
}  // namespace zyk::selftest

extern "C" void tinput_(const int64_t* mode) {
  using namespace zyk;
  using namespace zyk::selftest;
  zyktst_[tst::QUIT] = 0;
  switch (*mode) {
    case 1:
      zyktst_[tst::INPUT_UNIT] = zyktst_[tst::TERMINAL_UNIT] = kTerminalUnit;
      zyktst_[tst::FILE_UNIT] = kFileUnit;
      reset_defaults();
      break;
    case 2: changed_listing(); return;
    case 3: {
      const int64_t files_only = 3;
      zyk__inicom_(&files_only);
      [[fallthrough]];
    }
    default:
      if (zyktst_[tst::CURRENT] < zyktst_[tst::NTESTS]) {
        next_test();
        return;
      }
  }
  Phase ph;
  input_phase(ph);
}
