// The parameter card reader: cards NAME=value from the input unit LUINPT,
// or from standard input through the calling program's line reader after
// zyksetc_, until a card RETURN or the end of the input.
#include "exec/text/concat.hpp"
#include "run/cards.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dashboard/dashboard.hpp"
#include "exec/text/text.hpp"
#include "exec/calls/timers.hpp"
#include "exec/update.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "run/params.hpp"
#include "run/params_call.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

using namespace zyk;
using namespace zyk::params;

constexpr int kUpperCased = 8;  // the reader upper-cases this many characters of a card
constexpr int64_t kStdin = 5;
constexpr int64_t kDemoApplication = 2;  // registration state of the demonstration program
constexpr int64_t kRestart = 0x40;

// The names, besides those of the integer table, whose value is an integer.
constexpr std::string_view kIntegerNames[] = {"RESET",  "PRINT",  "MAXMB", "MEMPCT",
                                              "MYNODE", "NOCORE", "NOGPU"};

struct Card {
  char text[kValueLen];  // upper-cased in its first 8 characters
  char user[kValueLen];  // as it was read
  int len = 0;
  std::string_view card() const { return {text, size_t(len)}; }
  std::string_view as_read() const { return {user, size_t(len)}; }
};

enum class Read { Card, End, Error, Batch };
enum class Next { Go, Stop };

bool main_c() { return ipar(P::MAIN_C) != 0; }
int64_t lupr() { return ipar(P::LUPR); }

// One line of the input unit: the first 80 of the characters that stand
// before a NUL (as through the line reader of standard input), trailing
// blanks dropped; a line of blanks only is one character long. The line is
// read through its end in any case.
Read read_unit(Card& c) {
  FILE* f = unit_stream(ipar(P::LUINPT));
  if (f == nullptr) return Read::End;
  int ch, n = 0;
  bool any = false, cut = false;
  while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
    any = true;
    if (ch == '\0') cut = true;
    if (!cut && n < kValueLen) c.text[n++] = char(ch);
  }
  if (ch == EOF && !any) {
    if (std::ferror(f)) {
      std::clearerr(f);
      return Read::Error;
    }
    return Read::End;
  }
  while (n > 0 && c.text[n - 1] == ' ') --n;
  c.len = std::max(n, 1);
  if (n == 0) c.text[0] = ' ';
  return Read::Card;
}

// One line through the calling program's line reader.
Read read_line_reader(Card& c) {
  int64_t len = kValueLen, status = 0;
  zyk__cread_(c.text, &len, &status);
  if (ipar(P::BATCH) != 0) return Read::Batch;
  if (status != 0) return Read::End;
  c.len = int(std::clamp<int64_t>(len, 0, kValueLen));
  return Read::Card;
}

void end_of_file() {
  const int64_t lu = lupr();
  put_line(
      lu, " WARNING: ZYKSET ENCOUNTERED AN END-OF-FILE ON INPUT UNIT" + fmt::I(ipar(P::LUINPT), 3));
  put_line(lu, "          ZYKSET RETURNING TO CALLING PROGRAM.");
  put_line(lu, "    NOTE: NORMAL EXIT FROM ZYKSET IS TO TYPE THE WORD RETURN.");
}

Next empty_card() {
  const int64_t lu = lupr();
  if (zyki8_[i8::REGISTRATION] == kDemoApplication) {
    if (!main_c()) {
      put_line(lu, " Nothing entered to ZYKSET: \"RETURN\" assumed.");
      put_line(lu, "");
    }
    return Next::Stop;
  }
  put_line(lu, " WARNING: BAD INPUT TO ZYKSET.");
  put_line(lu, " IF YOU WANT TO END, TYPE THE LETTERS RETURN");
  return Next::Go;
}

Next bad_input(const Card& c) {
  if (c.len <= 1) return empty_card();
  if (!main_c()) {
    const int64_t lu = lupr();
    put_line(lu, " WARNING: BAD INPUT TO ZYKSET ON FOLLOWING LINE:");
    put_line(lu, concat(" ", c.as_read()));
    put_line(lu, " DATA IGNORED.");
  }
  return Next::Go;
}

bool integer_name(std::string_view name) {
  return int_param_number(name) != 0 ||
         std::find(std::begin(kIntegerNames), std::end(kIntegerNames), name) !=
             std::end(kIntegerNames);
}

// The values a card hands the dispatchers.
struct Values {
  int64_t i = 0;
  int64_t list[3] = {0, 0, 0};
  double r = 0.0;
};

// Reads the value by the name: false when it cannot be read.
bool read_value(std::string_view name, std::string_view v, Values& out) {
  if (name == "GPUCPU") {
    const size_t comma = v.find(','), colon = v.find(':', comma == v.npos ? 0 : comma);
    if (comma == v.npos || colon == v.npos) return false;
    return read_int_field(v.substr(0, comma), out.list[0]) &&
           read_int_field(v.substr(comma + 1, colon - comma - 1), out.list[1]) &&
           read_int_field(v.substr(colon + 1), out.list[2]);
  }
  if (name == "IOMASK") {
    const size_t colon = v.find(':');
    if (colon == v.npos) return false;
    return read_int_field(v.substr(0, colon), out.list[0]) &&
           read_int_field(v.substr(colon + 1), out.list[1]);
  }
  if (integer_name(name)) return read_int_field(v, out.i);
  if (real_param_number(name) != 0) return read_real_field(v, out.r);
  return true;  // a character value: the raw text
}

// Hands the card to the integer, real and character dispatchers in turn.
void apply(const Name& n, std::string_view value, Values& v) {
  const int64_t mode = value.empty() ? kGet : kSet, id = rid::ZYKSET;
  int64_t status = 0, iout = 0;
  Name copy = n;
  zyk__zykset_i_(copy.data(), &v.i, &iout, v.list, &mode, &zyk_zykset_.lock, &status, &id);
  if (status == -1) return;
  double rout = 0.0;
  zyk__zykset_r_(copy.data(), &v.r, &rout, &mode, &status, &id);
  if (status == -1) return;
  char field[kValueLen], out[kValueLen];
  std::memset(field, ' ', sizeof field);
  if (!value.empty()) std::memcpy(field, value.data(), value.size());
  const int64_t len = kValueLen;
  const size_t first = value.find_first_not_of(' ');
  const int64_t from = first == value.npos ? 1 : int64_t(first) + 1;
  const int64_t to = first == value.npos ? 0 : int64_t(value.find_last_not_of(' ')) + 1;
  int64_t outlen = 0;
  zyk__zykset_c_(copy.data(), field, &len, &from, &to, out, &outlen, &mode, &zyk_zykset_.lock,
                 &status, &id);
  if (status != -1 && !main_c())
    put_line(lupr(), " WARNING: ZYKSET(" + text(n) + ") HAS A BAD NAME: DATA IGNORED.");
}

Next process(Card& c) {
  upper_case(c.text, size_t(std::min(c.len, kUpperCased)));
  const std::string_view card = c.card();
  if (card.substr(0, 7) == "COMMENT") return Next::Go;

  const size_t eq = card.find('=');
  const size_t name_len = eq == card.npos ? card.size() : eq;
  if (name_len < 3 || name_len > size_t(kNameLen)) return bad_input(c);
  const Name n = name_copy(c.text, int64_t(name_len));
  store_error_name(n);
  if (trim(n) == "RETURN") return Next::Stop;

  // The value in the case the user typed it.
  const std::string_view value =
      eq == card.npos ? std::string_view() : std::string_view(c.user + eq + 1, c.len - eq - 1);
  Values v;
  if (!value.empty() && !read_value(trim(n), value, v)) return bad_input(c);
  apply(n, value, v);
  return Next::Go;
}

void read_cards() {
  int read_errors = 0;
  for (;;) {
    if (ipar(P::LUINPT) == kStdin) {
      unit_printf(lupr(), " ZYKSET>");
      unit_flush(lupr());
    }
    Card c{};
    const Read r = main_c() ? read_line_reader(c) : read_unit(c);
    if (r == Read::Card) {
      store_current_name(c.card());
      std::memcpy(c.user, c.text, size_t(c.len));
    }
    if (r == Read::Batch) return;
    // A unit that keeps failing ends the reader like the end of the input.
    read_errors = r == Read::Error ? read_errors + 1 : 0;
    if (r == Read::End || read_errors > 1) {
      end_of_file();
      return;
    }
    const Next next = r == Read::Error ? bad_input(c) : process(c);
    if (next == Next::Stop) return;
  }
}

}  // namespace

extern "C" void zykset_() {
  const ParamCall call(rid::ZYKSET, true);
  const int64_t wait_starts = 1, wait_ends = 2;
  zyk__intime_(&wait_starts);
  read_cards();
  const int64_t id = rid::ZYKSET;
  zyk__zykchk_(&id);
  if (zykdat_[dat::UPDATE] != 0 && startup_state() > 4) {
    if (ipar(P::IWATCH) > 0) {
      const int64_t page = 12, urgency = 0;
      zyk__htmlupdate_(&page, &urgency);
    }
    zyk__update_(&kRestart);
  }
  zyk__intime_(&wait_ends);
  unit_flush(lupr());
}

extern "C" void zyksetc_() {
  zyk::ipar(zyk::P::MAIN_C) = 1;
  zykset_();
}
