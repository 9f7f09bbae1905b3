// The dialogue's texts: names of the coded test words, the status block, the
// changed-parameter listing and the listing of automatically generated tests.
#include <string>
#include <string_view>

#include "exec/text/text.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "selftest/dialogue.hpp"
#include "zykdef.hpp"

namespace zyk::selftest {
namespace {

using fmt::A;
using fmt::I;
using fmt::X;

// Taken by length and not up to a terminator, so trailing blanks stay and the columns keep their
// width.
std::string text_at(int c, int len) { return std::string(tstchr_at(c), size_t(len)); }

// Name of CODE in a table of names LEN wide at character FIRST + LEN * code.
std::string coded(int first, int len, int64_t code, int64_t lo, int64_t hi) {
  // Without the check a stray code would read a neighbouring table. For codes from 1, FIRST lies
  // LEN characters before the first name: code 2 of a table 7 wide is read from FIRST + 14.
  if (code < lo || code > hi) return std::string(size_t(len), ' ');
  return text_at(first + len * int(code), len);
}

// The test words listed with names instead of numbers.
enum class Shape { Module, Sparsity, Reduce, Disk, File, Number };

// Commands count from 1 and test words from 0, hence the added 1: word 3 is command 4, SPARSITY.
Shape shape_of(int word) {
  switch (word + 1) {
    case MODULE: return Shape::Module;
    case SPARSITY: return Shape::Sparsity;
    case REDUCE: return Shape::Reduce;
    case DISK: return Shape::Disk;
    case FILE_CMD: return Shape::File;
    default: return Shape::Number;
  }
}

// File and Number give an empty string here; the listings format those two themselves.
std::string word_text(Shape s, int64_t v) {
  switch (s) {
    case Shape::Module: return module_name(v);
    case Shape::Sparsity: return sparsity_name(v);
    case Shape::Reduce: return noyes_name(v);
    case Shape::Disk: return disk_name(v);
    default: return {};
  }
}

int64_t lupr() { return ipar(P::LUPR); }

}  // namespace

std::string field(std::string_view text, int w) {
  std::string s(text.substr(0, size_t(w)));
  s.resize(size_t(w), ' ');
  return s;
}

// N is not checked and must lie in 1 to NCOMMANDS. Width 4 gives the key that the dialogue's parse
// compares, 9 the column of the listings.
std::string command_name(int n, int width) {
  return text_at(tch::COMMANDS + tch::COMMAND_LEN * (n - 1), width);
}
int64_t command_kind(int n) { return zyktst_[tst::KINDS + n]; }

// Modules and sparsities are coded from 1, NO/YES and disks from 0, matching what read_item in the
// dialogue returns.
std::string module_name(int64_t c) { return coded(tch::MODULES, 2, c, 1, 5); }
std::string sparsity_name(int64_t c) { return coded(tch::SPARSITIES, 7, c, 1, 5); }
std::string noyes_name(int64_t c) { return coded(tch::NOYES, 3, c, 0, 1); }
std::string disk_name(int64_t c) { return coded(tch::DISKS, 4, c, 0, 1); }
std::string current_file_name() { return text_at(tch::CURRENT_FILE, tch::FILE_NAME_LEN); }
std::string terminal_name() { return text_at(tch::TERMINAL, tch::FILE_NAME_LEN); }
void set_current_file_name(std::string_view name) {
  put_field(tstchr_at(tch::CURRENT_FILE), name, tch::FILE_NAME_LEN);
}

void to_stdout(std::string_view line) { unit_write(kUnitStdout, std::string(line) + "\n"); }

// With LUPR on standard output a second write would show each line twice.
bool copies_to_lupr() { return lupr() != kUnitStdout && zyktst_[tst::PRINT] >= 2; }

void to_copies(std::string_view line) {
  to_stdout(line);
  if (copies_to_lupr()) unit_write(lupr(), std::string(line) + "\n");
}

// Word n holds the value of command n + 1: w[8] is NUMAI, command 9. The lines follow a display
// order, so IPROF, w[14], comes after LOOP; words 10 and 16 to 19 are not shown.
void status_block() {
  const int64_t* w = zyktst_;
  const std::string lines[] = {
      " MODULE   =" + A(module_name(w[0]), 2),
      " EQUATIONS=" + I(w[1], 7),
      " VECTORS  =" + I(w[2], 7),
      " SPARSITY =" + A(sparsity_name(w[3]), 7),
      " BANDWIDTH=" + I(w[4], 7),
      " SUBMATRIX=" + I(w[5], 7),
      " MTEST    =" + I(w[6], 7),
      " ISEED    =" + I(w[7], 12),
      " NUMAI    =" + I(w[8], 7),
      " REDUCE DURING FACTORING=" + A(noyes_name(w[9]), 3),
      " IOA      =" + I(w[11], 7),
      " IOX      =" + I(w[12], 7),
      " IOB      =" + I(w[13], 7),
      " ZYKROW   =" + I(w[15], 7),
      " PRINT    =" + I(w[20], 7),
      " FILE FOR INPUT=" + A(current_file_name(), 32),
      " IERTOL   =" + I(w[22], 7),
      " LOOP     =" + I(w[23], 7),
      " IPROF    =" + I(w[14], 7),
      " RANDOM   =" + I(w[24], 7),
  };
  for (const auto& l : lines) to_copies(l);
}

// Compares the live words with the copy at SAVED, the one reset_defaults restores from, and writes
// a line for each that differs. The heading waits for the first difference, so an unchanged set
// gives just the closing line.
void changed_listing() {
  bool any = false;
  for (int i = 0; i <= tst::LAST_LISTED; ++i) {
    const int64_t dflt = zyktst_[tst::SAVED + i], now = zyktst_[i];
    if (now == dflt) continue;
    if (!any) {
      to_stdout("");
      to_stdout(" TEST PARAMETERS CHANGED FROM DEFAULT VALUES:");
      to_stdout(" PARAMETER   DEFAULT VALUE   CURRENT VALUE");
      to_stdout(" =========   =============   =============");
      any = true;
    }
    const std::string head = X(1) + command_name(i + 1);
    const Shape s = shape_of(i);
    // Each value column takes 16 characters whatever the shape: 14 + 2 for a module, 9 + 7 for a
    // sparsity, 3 + 13 for a file name, 16 for a number.
    switch (s) {
      case Shape::Module: to_copies(head + X(14) + A(word_text(s, dflt), 2) + X(14) + A(word_text(s, now), 2)); break;
      case Shape::Sparsity: to_copies(head + X(9) + A(word_text(s, dflt), 7) + X(9) + A(word_text(s, now), 7)); break;
      case Shape::Reduce: to_copies(head + X(13) + A(word_text(s, dflt), 3) + X(13) + A(word_text(s, now), 3)); break;
      case Shape::Disk: to_copies(head + X(12) + A(word_text(s, dflt), 4) + X(12) + A(word_text(s, now), 4)); break;
      case Shape::File:
        to_copies(head + X(3) + A(terminal_name(), 13) + X(3) + A(current_file_name(), 13));
        break;
      case Shape::Number: to_copies(head + I(dflt, 16) + I(now, 16)); break;
    }
  }
  if (!any) to_copies(" All test parameters set to default values");
}

namespace {

// One line of the automatic listing for slot J: its type, name and the
// default, low, current and high values.
std::string slot_line(int j, bool range) {
  // Both texts are nine characters long, so the names after them line up.
  const std::string type = range ? "RANDOM   " : "INCREMENT";
  const int64_t count = zyktst_[tst::COUNT + j];
  const int64_t* row = zyktst_ + tst::ROWS + tst::ROW_LEN * j;  // value v at row[v]
  // A range keeps its ends in values 1 and 2. A list keeps its items in typed order, so high is
  // the last and not the largest: 10,30,20 gives low 10 and high 20. A count of 0 falls back to
  // value 1.
  const int64_t low = row[1], high = range ? row[2] : row[count > 0 ? count : 1];
  const int64_t now = slot_value(j);
  // These slots stand for library parameters: slot TEST_SLOTS + 3 is parameter 3, whose default
  // comes from zyki8_ and not from the saved test words.
  if (j > tst::TEST_SLOTS) {
    const int k = j - tst::TEST_SLOTS;
    return X(1) + type + X(3) + field(slot_param_name(j), 6) + X(3) +
           I(zyki8_[i8::DEFAULTS - 1 + k], 12) + I(low, 12) + I(now, 12) + I(high, 12);
  }
  const int word = j - 1;
  const int64_t dflt = zyktst_[tst::SAVED + word];
  const std::string head = X(1) + type + X(3) + command_name(j);
  const Shape s = shape_of(word);
  // Pad and width add up to 12, the width of the number columns: 10 + 2, 5 + 7, 9 + 3 and 8 + 4.
  int pad = 0, width = 0;
  switch (s) {
    case Shape::Module: pad = 10, width = 2; break;
    case Shape::Sparsity: pad = 5, width = 7; break;
    case Shape::Reduce: pad = 9, width = 3; break;
    case Shape::Disk: pad = 8, width = 4; break;
    default: return head + I(dflt, 12) + I(low, 12) + I(now, 12) + I(high, 12);
  }
  std::string line = head;
  for (int64_t v : {dflt, low, now, high}) line += X(pad) + A(word_text(s, v), width);
  return line;
}

}  // namespace

void automatic_listing() {
  const int64_t lu = lupr();
  const std::string heading[] = {
      "",
      " TEST PARAMETERS GENERATED AUTOMATICALLY",
      " TEST (" + I(zyktst_[tst::CURRENT], 5) + ") OF (" + I(zyktst_[tst::NTESTS], 5) + ")",
      " TEST TYPE   PARAMETER     DEFAULT         LOW     CURRENT        HIGH",
      " =========   =========   =========   =========   =========   =========",
  };
  for (const auto& l : heading) unit_write(lu, l + "\n");
  // A count of -1 is how read_slot marks a range. The ranges come first, in slot order.
  for (int j = 1; j <= tst::NSLOTS; ++j)
    if (zyktst_[tst::COUNT + j] == -1) to_copies(slot_line(j, true));
  // The lists follow from the last entry of ORDER_LIST back to the first; with NLISTS at 0 none is
  // written.
  for (int64_t e = zyktst_[tst::NLISTS]; e >= 1; --e)
    to_copies(slot_line(int(zyktst_[tst::ORDER_LIST + e]), false));
}

}  // namespace zyk::selftest
