// Seconds as d::hh:mm:ss, counts with thousands separators and reals without
// leading blanks, through the entry points and a 32-character buffer as the
// reports pass it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/reports/report_capture.hpp"
#include "exec/text/number_text.hpp"

namespace {

// One case of golden/number_text.txt: "routine value [decimals] text".
TEST(NumberText, CasesOfTheGoldenFile) {
  std::istringstream cases(zyk::test::golden("number_text.txt"));
  int n = 0;
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE(line);
    std::istringstream in(line);
    std::string routine, expected;
    double value = 0;
    int64_t ndec = 0;
    in >> routine >> value;
    if (routine == "ljust") in >> ndec;
    in >> expected;
    ASSERT_FALSE(in.fail());

    char text[32];
    std::fill(std::begin(text), std::end(text), '#');
    int64_t len = -1;
    if (routine == "dhms") zyk__dhms_(&value, text, &len, sizeof text);
    else if (routine == "c1000") zyk__c1000_(&value, text, &len, sizeof text);
    else if (routine == "ljust") zyk__ljust_(&value, &ndec, text, &len, sizeof text);
    else FAIL() << "unknown routine";
    ASSERT_GE(len, 0);
    ASSERT_LE(len, int64_t(sizeof text));
    EXPECT_EQ(std::string(text, size_t(len)), expected);
    // Only TEXT(1:LEN) is written.
    for (size_t i = size_t(len); i < sizeof text; ++i) EXPECT_EQ(text[i], '#');
    ++n;
  }
  EXPECT_GT(n, 0);
}

// A text longer than the caller's buffer fills the buffer with asterisks
// instead of running past it.
TEST(NumberText, ResultLongerThanTheBufferIsAsterisks) {
  char text[6] = "#####";
  int64_t len = 0;
  const double v = 1234567.8;
  zyk__c1000_(&v, text, &len, 5);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::string(text), "*****");
  const double s = 1e30;
  zyk__dhms_(&s, text, &len, 5);
  EXPECT_EQ(std::string(text), "*****");
}

}  // namespace
