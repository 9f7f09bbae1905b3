// The Fortran-style edit descriptors and the run-time format interpreter.
// Expected texts are what the Fortran run-time library writes for the same
// descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "exec/text/format.hpp"

using namespace zyk::fmt;

namespace {

struct FieldCase {
  std::string got;
  const char* expected;
};

TEST(Format, Fields) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const FieldCase cases[] = {
      // Iw and Iw.m
      {I(42, 6), "    42"},
      {I(-10, 3), "-10"},
      {I(-10, 2), "**"},
      {I(7, 5, 3), "  007"},
      {I(0, 5, 0), "     "},
      {I(123, 4, 5), "****"},
      {I(INT64_MIN, 20), "-9223372036854775808"},
      // Fw.d: ties of exact binary values go to even, the zero before the
      // point is dropped when the field is short, Fw.0 ends in a point.
      {F(0.125, 5, 2), " 0.12"},
      {F(0.25, 4, 1), " 0.2"},
      {F(2.5, 3, 0), " 2."},
      {F(0.3, 3, 0), " 0."},
      {F(12.3, 6, 0), "   12."},
      {F(1234.0, 21, 0), "                1234."},
      {F(0.5, 4, 3), ".500"},
      {F(-0.001, 5, 2), "-0.00"},
      {F(-0.5, 4, 2), "-.50"},
      {F(99.96, 6, 1), " 100.0"},
      {F(99.96, 4, 1), "****"},
      {F(1.5, 12, 4), "      1.5000"},
      {F(1e300, 10, 2), "**********"},
      {F(inf, 8, 3), "Infinity"},
      {F(-inf, 8, 3), "    -Inf"},
      {F(-inf, 3, 0), "***"},
      {F(nan, 8, 3), "     NaN"},
      // Ew.d, Ew.dEe, Dw.d
      {E(1.5, 12, 4), "  0.1500E+01"},
      {E(1.5, 10, 4), "0.1500E+01"},
      {E(-1.5, 11, 4), "-0.1500E+01"},
      {E(-1.5, 10, 4), "-.1500E+01"},
      {E(-1.5, 9, 4), "*********"},
      {E(1.5e100, 12, 4), "  0.1500+101"},
      {E(1.5e-100, 12, 4), "  0.1500E-99"},
      {E(5e-310, 12, 4), "  0.5000-309"},
      {E(1.5e5, 12, 4, 3), " 0.1500E+006"},
      {E(1.5e5, 12, 4, 1), "   0.1500E+6"},
      {E(1.5e15, 12, 4, 1), "************"},
      {E(0.0, 12, 4), "  0.0000E+00"},
      {E(-0.0, 12, 4), " -0.0000E+00"},
      {E(0.99996, 12, 4), "  0.1000E+01"},
      {E(1.5, 22, 15), " 0.150000000000000E+01"},
      {E(1.5, 12, 4, 0, 'D'), "  0.1500D+01"},
      {E(inf, 12, 4), "    Infinity"},
      // nX, A, Aw, labels
      {X(3), "   "},
      {X(-1), ""},
      {A("abc"), "abc"},
      {A("abcdef", 3), "abc"},
      {A("abc", 8), "     abc"},
      {label(" Default MAXCPU parameter", 41), " Default MAXCPU parameter...............="},
      {label("EQUATION", 39), "EQUATION..............................="},
      {label("A LABEL LONGER THAN ITS FIELD", 10), "A LABEL LONGER THAN ITS FIELD="},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

struct RunCase {
  const char* format;
  std::vector<Value> values;
  const char* expected;  // nullptr: the write must fail
};

TEST(Format, RunTimeFormats) {
  const RunCase cases[] = {
      {"(I7)", {int64_t(1)}, "      1"},
      {"(E12.4)", {1.0}, "  0.1000E+01"},
      {"(E12.4,1H,,E11.4)", {1.0, -2.5}, "  0.1000E+01,-0.2500E+01"},
      // The width test of the character parameters: "(" + value + ",1H$)".
      {"((I7),1H$)", {int64_t(1)}, "      1$"},
      {"((E12.4,1H,,E11.4),1H$)", {1.0, 1.0}, "  0.1000E+01, 0.1000E+01$"},
      // Output stops at the first data descriptor or colon without a value.
      {"(I3,1H,,I3)", {int64_t(1)}, "  1,"},
      {"(I3,:,1H,,I3)", {int64_t(1)}, "  1"},
      {"(1H$)", {}, "$"},
      // Reversion: a new record at the last group of the outer list.
      {"(I3,I3)", {1, 2, 3, 4, 5}, "  1  2\n  3  4\n  5"},
      {"(I3,(I3,I2))", {1, 2, 3, 4, 5}, "  1  2 3\n  4 5"},
      {"(I3,2(I3,I2))", {1, 2, 3, 4, 5, 6, 7, 8}, "  1  2 3  4 5\n  6 7  8"},
      // Trailing blanks of X are not written; "/" ends a record.
      {"(I5,3X)", {1}, "    1"},
      {"(I5,3X,1H])", {1}, "    1   ]"},
      {"(I2/I2)", {1, 2}, " 1\n 2"},
      {"(2/I2)", {1}, "\n\n 1"},
      {"('it''s',1X,\"q\",A,A4)", {"ab", "xy"}, "it's qab  xy"},
      {"(3I2)", {1, 2, 3}, " 1 2 3"},
      {"(i2, f5.1 , e10.3e1)", {int64_t(9), 2.25, 3.0}, " 9  2.2  0.300E+1"},
      {"  (F6.0)  ", {12.3}, "   12."},
      {"(D10.3)", {1.5}, " 0.150D+01"},
      {"(A)", {"Hollerith 1H, keeps commas"}, "Hollerith 1H, keeps commas"},
      // Refused formats and unsuitable values.
      {"I7", {1}, nullptr},
      {"(I7", {1}, nullptr},
      {"(I7))", {1}, nullptr},
      {"(I0)", {1}, nullptr},
      {"(I)", {1}, nullptr},
      {"(F7)", {1.0}, nullptr},
      {"(E12.0)", {1.0}, nullptr},
      {"(Q7)", {1}, nullptr},
      {"(5H,,)", {}, nullptr},
      {"(99999X,I1)", {1}, nullptr},
      {"(0I3)", {1}, nullptr},
      {"(3'x')", {}, nullptr},
      {"(1HA)", {1}, nullptr},  // a value that no descriptor takes
      {"(I7)", {1.0}, nullptr},
      {"(F7.2)", {1}, nullptr},
      {"(A7)", {1}, nullptr},
      {"((((((((((((((((((I1))))))))))))))))))", {1}, nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool ok = write_values(c.format, c.values, 200, out);
    if (c.expected == nullptr) {
      EXPECT_FALSE(ok) << c.format << " gave [" << out << "]";
    } else {
      EXPECT_TRUE(ok) << c.format;
      EXPECT_EQ(out, c.expected) << c.format;
    }
  }
}

// Output is bounded: a write that needs more room fails and never writes past
// the buffer it was given.
TEST(Format, BoundedOutput) {
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  const Value one[] = {1};
  EXPECT_EQ(write_values("(I8,1H$)", one, buf, 9), 9);
  EXPECT_EQ(std::string(buf, 9), "       1$");
  EXPECT_EQ(write_values("(I8,1H$)", one, buf, 8), -1);
  EXPECT_EQ(buf[8], '$') << "left from the first write: nothing past the 8 characters";
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(write_values("(20X,I1)", one, buf, 10), -1);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
  // Endless output from a repeated literal stops at the bound.
  std::string out;
  EXPECT_FALSE(write_values("(32767(32767(1H*)))", {}, 1000, out));
  // Groups that write nothing are still bounded in work.
  EXPECT_FALSE(write_values("(32767(32767(:)),I1)", one, 1000, out));
}

}  // namespace
