/*
 * Fills two global blocks, zyktst_ with numbers and tstchr_ with blank-padded names, at fixed word
 * and character positions. The first 29 words are set and then copied, and the copy serves as the
 * defaults for a later reset or comparison. The self-test dialogue looks commands up through the
 * names and kinds written here, so the order of the keyword table fixes the command numbers.
 */
#include "run/test_state.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "exec/text/text.hpp"
#include "zykdef.hpp"

namespace {

struct Keyword {
  std::string_view word;
  int kind;  // 0 command, 1 word value, 2 number value
};

// The self-test keywords in their order; keyword n has its kind in word 57 + n.
constexpr Keyword kKeywords[] = {
    {"MODULE", 1},    {"EQUATIONS", 2}, {"VECTORS", 2},   {"SPARSITY", 1},  {"BANDWIDTH", 2},
    {"SUBMATRIX", 2}, {"MTEST", 2},     {"ISEED", 2},     {"NUMAI", 2},     {"REDUCE", 1},
    {"DISK", 1},      {"IOA", 2},       {"IOX", 2},       {"IOB", 2},       {"IPROF", 2},
    {"ZYKROW", 2},    {"ZYKIST", 2},    {"NEWZYK", 2},    {"ITCOPY", 2},    {"MMTEST", 2},
    {"PRINT", 2},     {"FILE", 1},      {"IERTOL", 2},    {"LOOP", 2},      {"RANDOM", 2},
    {"NEQNS", 2},     {"IFILLD", 2},    {"LLOWEQ", 2},    {"COMMENT", 0},   {"GO", 0},
    {"QUIT", 0},      {"STATUS", 0},    {"MODIFY", 0},    {"MAXTABLE", 0},  {"MAXRESET", 0},
    {"MAXENABLE", 2}, {"MAXDISABL", 2}, {"ZYKSET", 0},    {"RESET", 0},     {"GOSTATUS", 0},
    {"WRITE", 0},
};
static_assert(std::size(kKeywords) == 41);

// Keyword n, from 0, starts at character 16n + 1: EQUATIONS, n = 1, at 17. The 41 slots end at
// 656, so the texts placed from 657 on stay clear of them.
constexpr int kKeywordSlot = 16, kKeywordLen = 9, kFirstKindWord = 58;

// Writes TEXT blank-padded to WIDTH characters at character position C of tstchr_.
void put_text(int c, std::string_view text, int width) { zyk::put_field(zyk::tstchr_at(c), text, width); }

}  // namespace

extern "C" void zyk__tstini_() {
  constexpr int64_t head[] = {1, 1000, 1, 2, 100};
  std::copy(std::begin(head), std::end(head), zyktst_);
  for (int w = 5; w <= 15; ++w) zyktst_[w] = 0;
  for (int w = 17; w <= 19; ++w) zyktst_[w] = 0;
  zyktst_[20] = 1;
  zyktst_[21] = 5;
  zyktst_[22] = -8;
  zyktst_[23] = 1;
  zyktst_[24] = 0;
  for (int w = 26; w <= 28; ++w) zyktst_[w] = 0;
  for (int w = 99; w <= 1285; ++w) zyktst_[w] = 0;
  // Must follow the assignments above. The copy fills words 29 to 57, just short of the kinds;
  // words 16 and 25 go over with whatever they held.
  std::copy(zyktst_, zyktst_ + 29, zyktst_ + 29);

  for (size_t n = 0; n < std::size(kKeywords); ++n) {
    put_text(int(kKeywordSlot * n + 1), kKeywords[n].word, kKeywordLen);
    zyktst_[kFirstKindWord + n] = kKeywords[n].kind;
  }

  put_text(657, "TERMINAL", 32);
  put_text(689, "TERMINAL", 32);
  put_text(721, "RSRNCHCSCN", 10);
  put_text(737, "NO YES", 6);
  put_text(761, "AP  HOST", 8);
  put_text(769, "FULL   BANDED RANDOM PROFILEDIAG   ", 35);
}
