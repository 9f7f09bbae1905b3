// The parameter listings: every group with its labels (three of which show a
// parameter of another name), reals, the character parameters and values too
// wide for their field; and the changed parameters against the values at the
// end of start-up, or against the defaults before it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "report_capture.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

void put_chars(int at, const char* text, size_t n) {
  std::memset(chr_at(at), ' ', n);
  std::memcpy(chr_at(at), text, std::strlen(text));
}

// The values at the end of start-up are the current ones.
void finish_startup() {
  for (const IntParamRow& r : kIntParams) zyki8_[i8::END_OF_STARTUP + r.k - 1] = ipar(r.k);
  for (const RealParamRow& r : kRealParams) zykr8_[r8::END_OF_STARTUP + r.k - 1] = rpar(r.k);
}

TEST(ParamListings, AllAndChangedParametersMatchTheGoldenText) {
  test::CapturedPrintUnit pr;
  const int64_t lu = ipar(P::LUPR);

  // Every parameter a value of its own: 11 times its number.
  for (const IntParamRow& r : kIntParams) ipar(r.k) = 11 * r.k;
  ipar(P::NEQPR1) = -1234567890;  // eleven characters: asterisks
  ipar(P::NEQPR2) = 2147483647;   // ten: it fits
  ipar(P::IOSTAT) = 0;            // the status of the listing's own writes
  for (const RealParamRow& r : kRealParams) rpar(r.k) = r.k + 0.25;
  put_chars(chr::IFMAT, "(I7)", chr::IFMAT_LEN);
  put_chars(chr::RFMAT, "(E12.4)", chr::RFMAT_LEN);
  put_chars(chr::CFMAT, "(E12.4,1H,,E11.4)", chr::CFMAT_LEN);
  zyk__prtzyk_(&lu);

  // After start-up with no card, start-up's own choices (MAXCPU) are the
  // reference and nothing is listed.
  for (const IntParamRow& r : kIntParams) ipar(r.k) = zyki8_[i8::DEFAULTS + r.k - 1];
  for (const RealParamRow& r : kRealParams) rpar(r.k) = zykr8_[r8::DEFAULTS + r.k - 1];
  ipar(P::LUPR) = lu;
  ipar(P::MAXCPU) = 8;
  ipar(P::NROWPG) = 50;
  set_startup_state(5);
  finish_startup();
  EXPECT_EQ(zyk__prtmod_(&lu), 0);
  // A NaN differs even from a NaN reference.
  rpar(R::RPIVOT) = zykr8_[r8::END_OF_STARTUP + R::RPIVOT - 1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(zyk__prtmod_(&lu), 1);
  ipar(P::NROWPG) = 60;
  rpar(R::PIVMIN) = 0.5;
  EXPECT_EQ(zyk__prtmod_(&lu), 1);

  // Before start-up the table defaults are the reference (the test's own
  // print unit differs from its default too).
  ipar(P::NROWPG) = 50;
  rpar(R::PIVMIN) = zykr8_[r8::DEFAULTS + R::PIVMIN - 1];
  rpar(R::RPIVOT) = zykr8_[r8::DEFAULTS + R::RPIVOT - 1];
  set_startup_state(0);
  ASSERT_EQ(zyki8_[i8::DEFAULTS + P::MAXCPU - 1], 0);
  ASSERT_EQ(zyki8_[i8::DEFAULTS + P::NROWPG - 1], 50);
  EXPECT_EQ(zyk__prtmod_(&lu), 1);

  EXPECT_EQ(pr.text(), test::golden("param_listings.txt"));
}

}  // namespace
