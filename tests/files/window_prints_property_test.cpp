// Reading the array print back: for random real and complex arrays, full and
// packed, under several line and page sizes, row ranges, field widths and
// formats, the print holds every selected entry exactly once, under its own
// row and column labels, equal to the entry within the format's rounding,
// and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "exec/text/text.hpp"
#include "tests/reports/report_capture.hpp"
#include "files/window_prints.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

struct Formats {
  int w;
  const char* format;
  int digits;  // significant digits the format keeps
};
constexpr Formats kReal[] = {{12, "(E12.4)", 4}, {16, "(E16.8)", 8}};
constexpr Formats kComplex[] = {{24, "(E12.4,1H,,E11.4)", 4}, {32, "(E16.8,1H,,E15.8)", 8}};
constexpr Formats kInt[] = {{7, "(I7)", 0}, {9, "(I9)", 0}};

struct Case {
  bool complex, packed;
  int64_t ncolpg, nrowpg, neqpr1, neqpr2;
  int fmt;  // index into the format tables
  int64_t nrow, ncol;
};

std::string describe(const Case& c) {
  return std::string(c.complex ? "complex" : "real") + (c.packed ? " packed" : " full") +
         " NCOLPG " + std::to_string(c.ncolpg) + " NROWPG " + std::to_string(c.nrowpg) + " NEQPR " +
         std::to_string(c.neqpr1) + ".." + std::to_string(c.neqpr2) + " format " +
         std::to_string(c.fmt) + " " + std::to_string(c.nrow) + " x " + std::to_string(c.ncol);
}

// An E-format value keeps DIGITS of a mantissa in [0.1, 1): its error is at
// most half a unit of the last digit, 0.5 10^(1 - DIGITS) |v|.
bool close(double printed, double v, int digits) {
  return std::abs(printed - v) <= 0.5 * std::pow(10.0, 1 - digits) * std::abs(v) * (1 + 1e-12);
}

double parse(const std::string& field) {
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  EXPECT_EQ(*end, '\0') << "field \"" << field << "\"";
  return v;
}

void check(const Case& c, std::mt19937_64& rng) {
  SCOPED_TRACE(describe(c));
  test::CapturedPrintUnit pr;
  const Formats& vf = c.complex ? kComplex[c.fmt] : kReal[c.fmt];
  const Formats& inf = kInt[c.fmt];
  ipar(P::NCOLPG) = c.ncolpg;
  ipar(P::NROWPG) = c.nrowpg;
  ipar(P::NEQPR1) = c.neqpr1;
  ipar(P::NEQPR2) = c.neqpr2;
  ipar(P::NCHARI) = inf.w;
  ipar(c.complex ? P::NCHARC : P::NCHARR) = vf.w;
  put_field(chr_at(chr::IFMAT), inf.format, chr::IFMAT_LEN);
  put_field(chr_at(c.complex ? chr::CFMAT : chr::RFMAT), vf.format,
            c.complex ? chr::CFMAT_LEN : chr::RFMAT_LEN);

  // Values of either sign over ten decades.
  std::uniform_real_distribution<double> mant(-1.0, 1.0), dec(-5.0, 5.0);
  const auto random = [&] { return mant(rng) * std::pow(10.0, dec(rng)); };
  const int64_t nent = c.packed ? c.nrow * (c.nrow + 1) / 2 : c.nrow * c.ncol;
  std::vector<double> a(size_t(nent * (c.complex ? 2 : 1)));
  for (double& x : a) x = random();
  const auto entry = [&](int64_t r, int64_t col) {
    const int64_t k = c.packed ? col - 1 + r * (r - 1) / 2 : r - 1 + c.nrow * (col - 1);
    return c.complex ? std::complex<double>(a[size_t(2 * k)], a[size_t(2 * k + 1)])
                     : std::complex<double>(a[size_t(k)], 0.0);
  };

  const int64_t istore = c.packed ? 1 : 0, idtype = c.complex ? 2 : 1;
  ASSERT_EQ(zyk__zykprf_(a.data(), &c.nrow, &c.ncol, &istore, &idtype), 0);

  // Read the windows back.
  std::map<std::pair<int64_t, int64_t>, int> seen;
  const auto lines = test::lines(pr.text());
  int64_t r1 = 0, r2 = -1, c1 = 0, c2 = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& rec = lines[i];
    if (rec == "1" || rec == " ") continue;
    ASSERT_EQ(rec[0], ' ') << "record " << i;
    ASSERT_LE(rec.size(), 133u);
    const std::string line = rec.substr(1);
    if (const size_t w = line.find("WINDOW  ("); w != std::string::npos) {
      const auto num = [&](size_t k) { return std::stoll(line.substr(w + 9 + 8 * k, 7)); };
      r1 = num(0), r2 = num(1), c1 = num(2), c2 = num(3);
      continue;
    }
    if (line.rfind("ROW/COL", 0) == 0) {
      // Each column label stands over the right end of its value field.
      ASSERT_EQ(line.size(), size_t(inf.w + (c2 - c1 + 1) * vf.w)) << line;
      for (int64_t col = c1; col <= c2; ++col)
        EXPECT_EQ(std::stoll(line.substr(size_t(inf.w + (col - c1 + 1) * vf.w - inf.w), inf.w)),
                  col);
      continue;
    }
    const int64_t r = std::stoll(line.substr(0, size_t(inf.w)));
    ASSERT_TRUE(r >= r1 && r <= r2) << "row " << r << " outside its block: " << line;
    ASSERT_EQ((line.size() - size_t(inf.w)) % size_t(vf.w), 0u) << line;
    const int64_t nfields = int64_t(line.size() - size_t(inf.w)) / vf.w;
    ASSERT_GE(nfields, 1) << "a row without entries in its window: " << line;
    ASSERT_LE(c1 + nfields - 1, c2) << line;
    for (int64_t k = 0; k < nfields; ++k) {
      const int64_t col = c1 + k;
      const std::string field = line.substr(size_t(inf.w + k * vf.w), size_t(vf.w));
      const std::complex<double> v = entry(r, col);
      if (c.complex) {
        const size_t comma = field.find(',');
        ASSERT_NE(comma, std::string::npos) << field;
        EXPECT_TRUE(close(parse(field.substr(0, comma)), v.real(), vf.digits)) << field << " " << v;
        EXPECT_TRUE(close(parse(field.substr(comma + 1)), v.imag(), vf.digits))
            << field << " " << v;
      } else {
        EXPECT_TRUE(close(parse(field), v.real(), vf.digits)) << field << " " << v.real();
      }
      ++seen[{r, col}];
    }
  }

  // Every selected entry once, and nothing else.
  std::map<std::pair<int64_t, int64_t>, int> want;
  const int64_t first = std::max<int64_t>(1, c.neqpr1), last = std::min(c.nrow, c.neqpr2);
  for (int64_t r = first; r <= last; ++r)
    for (int64_t col = 1; col <= (c.packed ? r : c.ncol); ++col) want[{r, col}] = 1;
  EXPECT_EQ(seen, want);
}

TEST(ArrayPrintProperty, EverySelectedEntryOnceUnderItsLabels) {
  std::mt19937_64 rng(20261219);
  std::uniform_int_distribution<int64_t> size(1, 23);
  for (bool complex : {false, true})
    for (bool packed : {false, true})
      for (int64_t ncolpg : {40, 61, 80, 132})
        for (int64_t nrowpg : {3, 50})
          for (auto [lo, hi] : {std::pair<int64_t, int64_t>{1, 2147483647}, {4, 11}, {-2, 2}})
            for (int fmt : {0, 1}) {
              const int64_t n = size(rng);
              check({complex, packed, ncolpg, nrowpg, lo, hi, fmt, n, packed ? n : size(rng)}, rng);
            }
}

}  // namespace
