// The attribute-list dumps on the error unit (the words shown and those left
// out, labels cut to their length, tables of several submatrix lists) and
// the largest problem of the run.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/reports/report_capture.hpp"
#include "files/list_dumps.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

using namespace zyk;

namespace {

void vector_dump(const std::string& label, int64_t len, const int64_t* lux) {
  zyk__prtlux_(label.data(), lux, &len);
}

TEST(ListDumps, EveryShownWordMatchesTheGoldenText) {
  test::CapturedPrintUnit pr;
  ipar(P::LUERR) = ipar(P::LUPR);  // the dumps' unit, in the same capture

  // Word 1 holds a value that must never appear.
  const std::array<int64_t, lux::WORDS> lux = {11, -1, 100, 104, 2, 3, 1, 0, 0, 1};
  vector_dump("OUTPUT", 6, lux.data());
  vector_dump("SOLUTION", 3, lux.data());  // cut to its length
  vector_dump("     ", 5, lux.data());     // a heading that ends in blanks

  // Three submatrix lists 25 words apart, word 5 of each never shown.
  std::array<int64_t, 3 * lus::WORDS> table{};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < lus::WORDS; ++i) table[lus::WORDS * j + i] = i == 5 ? -5 : 100 * (j + 1) + i;
  const int64_t three = 3, none = 0;
  zyk__prtlus_(table.data(), &three);
  zyk__prtlus_(table.data(), &none);

  std::array<int64_t, lua::WORDS> lua{};
  for (int i = 0; i < lua::WORDS; ++i) lua[i] = 1000 + i;
  lua[lua::UNUSED13] = lua[lua::UNUSED24] = -13;
  const std::string input = "INPUT";
  const int64_t len = 5;
  zyk__prtlua_(input.data(), lua.data(), &len);

  // Nothing made and nothing solved: three zeros; then the run's largest.
  const int64_t lu = ipar(P::LUPR);
  zyk__prtsiz_(&lu);
  zykdat_[dat::MAX_NEQ] = 12000;
  zykdat_[dat::MAX_HBW] = 345;
  zykdat_[dat::MAX_NVEC] = -7;
  zyk__prtsiz_(&lu);

  EXPECT_EQ(pr.text(), test::golden("list_dumps.txt"));
}

}  // namespace
