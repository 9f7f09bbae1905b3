// The profile analysis report: the whole report of the full matrix of order
// 4 byte for byte; hand-worked figures and table rows of a diagonal and of a
// stepped profile; the scaling of the data types; the NEQBLK row; nothing
// printed for an empty matrix.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "files/profile_figures.hpp"
#include "files/sizing.hpp"
#include "tests/reports/report_capture.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

std::string analyse(const std::vector<int64_t>& first, int64_t n, int64_t idtype = 1,
                    int64_t istype = 1, int64_t neqblk = 4, int64_t inside = 0) {
  test::CapturedPrintUnit pr;
  ipar(P::NEQBLK) = neqblk;
  ipar(P::INSIDE) = inside;
  zyk__anlpro_(first.data(), &n, &idtype, &istype);
  return pr.text();
}

bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

std::string row(int64_t b, int64_t runs, int64_t inside, int64_t work, int64_t store) {
  auto i = [](int64_t v, size_t w) {
    const std::string s = std::to_string(v);
    return std::string(w - s.size(), ' ') + s;
  };
  return "    (" + i(b, 4) + "x" + i(b, 4) + ")" + i(runs, 14) + i(inside, 10) + i(work, 10) +
         i(store, 10);
}

// The full marker: only FIRST(1) is read (the vector has one entry).
TEST(ProfileAnalysis, FullMatrixReport) {
  EXPECT_EQ(analyse({-1}, 4), test::golden("profile_analysis_full4.txt"));
}

struct ProfileCase {
  const char* what;
  std::vector<int64_t> first;
  std::vector<std::string> lines;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.what; }

// W = sum over columns of sum over r = P(i)..i of (r - max(P(r), P(i)) + 1).
// clang-format off
const ProfileCase kProfiles[] = {
    // Heights 1, W = 5, T = 10, S = 5. Blocks of 2: columns (1,2) and (3,4)
    // store 2*2 each, the last column 1; work 8 + 8 + 2. Blocks of 4: one
    // block column of 4*4 words and 4*5*6/3 work, the last column 1 and 2.
    {"diagonal", {1, 2, 3, 4, 5},
     {" Maximum bandwidth...................         1",
      " Average bandwidth...................         1",
      " Effective factoring bandwidth.......         1",
      " Number of diagonal only equations...         5",
      " Number of operations to factor...... 0.100000000000000E+02",
      " Matrix storage size (Mbytes)........ 0.400000000000000E-04", row(1, 5, 0, 100, 100),
      row(2, 0, 0, 180, 180), row(4, 0, 0, 420, 340)}},
    // Heights 1 2 3 2 3 2 (S = 13), column works 1 3 6 3 6 3 (W = 22, T =
    // 44); runs of 3, 2 and 1 equations; column 1 alone is diagonal only.
    //  b = 1: inside 2(W - S) = 18, outside 2W, storage S.
    //  b = 2: inside 12 + 12 = 24; outside 8 + (12 + 24) + (12 + 24) = 80;
    //         storage 4 + 8 + 8 = 20.
    //  b = 3: columns 4..6 reach from row 1 with MU = 7: inside 36;
    //         outside 20 + 36 + 38 = 94; storage 9 + 18 = 27.
    //  b = 6: one whole block column: outside 6*7*8/3 = 112, storage 36;
    //  b = 7: the partial column only.
    {"stepped", {1, 1, 1, 3, 3, 5},
     {" Maximum bandwidth...................         3",
      " Average bandwidth...................         2",
      " Effective factoring bandwidth.......         2",
      " Number of diagonal only equations...         1",
      " Number of operations to factor...... 0.440000000000000E+02", row(1, 1, 40, 100, 100),
      row(2, 1, 54, 181, 153), row(3, 1, 81, 213, 207), row(6, 0, 0, 254, 276),
      row(7, 0, 0, 100, 100)}},
};
// clang-format on

class ProfileFigures : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileFigures, FiguresAndRows) {
  const ProfileCase& c = GetParam();
  const std::string text = analyse(c.first, int64_t(c.first.size()));
  for (const std::string& line : c.lines) EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFigures, testing::ValuesIn(kProfiles));

// The operation count and storage follow the data type and symmetry; the
// percentages, scaled alike, do not change.
struct TypeCase {
  int64_t idtype, istype;
  const char *type, *symmetry, *operations, *megabytes;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.type << c.symmetry; }

// clang-format off
const TypeCase kTypes[] = {
    {1, 1, "REAL   ", "SYMMETRIC   ", " 0.400000000000000E+02", " 0.800000000000000E-04"},
    {1, 2, "REAL   ", "NONSYMMETRIC", " 0.800000000000000E+02", " 0.160000000000000E-03"},
    {2, 1, "COMPLEX", "SYMMETRIC   ", " 0.160000000000000E+03", " 0.160000000000000E-03"},
    {2, 2, "COMPLEX", "NONSYMMETRIC", " 0.320000000000000E+03", " 0.320000000000000E-03"},
    {2, 3, "COMPLEX", "HERMITIAN   ", " 0.320000000000000E+03", " 0.320000000000000E-03"},
};
// clang-format on

class ProfileTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(ProfileTypes, ScaleTheTotals) {
  const TypeCase& c = GetParam();
  const std::string text = analyse({-1}, 4, c.idtype, c.istype);
  EXPECT_TRUE(has_line(text, std::string(" Data type...........................") + c.type));
  EXPECT_TRUE(has_line(text, std::string(" Matrix symmetry.....................") + c.symmetry));
  EXPECT_TRUE(has_line(text, std::string(" Number of operations to factor......") + c.operations));
  EXPECT_TRUE(has_line(text, std::string(" Matrix storage size (Mbytes)........") + c.megabytes));
  const auto table = [](const std::string& t) { return t.substr(t.find("    (   1x")); };
  EXPECT_EQ(table(text), table(test::golden("profile_analysis_full4.txt")));
}

INSTANTIATE_TEST_SUITE_P(Types, ProfileTypes, testing::ValuesIn(kTypes));

// The last row analyses NEQBLK and counts the runs of that length.
struct NeqblkCase {
  int64_t neqblk;
  std::string last_row, size_line;
};
void PrintTo(const NeqblkCase& c, std::ostream* os) { *os << "NEQBLK " << c.neqblk; }

// clang-format off
const NeqblkCase kNeqblk[] = {
    {3, row(3, 0, 0, 100, 130), " Block size NEQBLK...................         3"},
    {20, row(20, 0, 0, 100, 100), " Block size NEQBLK...................        20"},
    // A block size below 1 is analysed as 1; the figure shows it as it is.
    {0, row(1, 0, 50, 100, 100), " Block size NEQBLK...................         0"},
};
// clang-format on

class ProfileNeqblk : public testing::TestWithParam<NeqblkCase> {};

TEST_P(ProfileNeqblk, LastRow) {
  const NeqblkCase& c = GetParam();
  const std::string text = analyse({-1}, 4, 1, 1, c.neqblk);
  EXPECT_TRUE(has_line(text, c.size_line));
  EXPECT_EQ(text.substr(text.rfind("    (")), c.last_row + "\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProfileNeqblk, testing::ValuesIn(kNeqblk));

// ---------------------------------------------------- against the definitions

using profile_figures::Wide;

// The column work and the block figures computed straight from their
// definitions, column by column and block row by block row.
int64_t reference_work(const std::vector<int64_t>& p, int64_t i) {
  const int64_t l = p[i - 1];
  int64_t w = 0;
  for (int64_t r = l; r <= i; ++r) w += std::max<int64_t>(0, r - std::max(p[r - 1], l) + 1);
  return w;
}

profile_figures::BlockFigures reference_blocks(const std::vector<int64_t>& p, int64_t b) {
  const int64_t n = int64_t(p.size());
  const auto down = [b](int64_t m) { return m - (m - 1) % b; };
  const auto up = [&](int64_t m) { return down(m) == m ? m : down(m) + b; };
  const auto range = [&](int64_t c) {
    int64_t lo = p[c - 1], hi = lo;
    for (int64_t j = c; j < c + b; ++j) lo = std::min(lo, p[j - 1]), hi = std::max(hi, p[j - 1]);
    return std::pair{lo, hi};
  };
  profile_figures::BlockFigures f;
  int64_t s = 1;
  for (; s + b - 1 <= n; s += b) {
    const auto [m, mx] = range(s);
    const int64_t r0 = down(m), mu = up(mx);
    for (int64_t rt = r0; rt < s; rt += b) {
      const auto [mt, mxt] = range(rt);
      const Wide block = Wide(b + 1) * b * b;
      f.outside_work += block;
      if (rt > std::max(mt, m)) f.outside_work += Wide(2) * b * b * (rt - std::max(mt, m));
      f.inside += block;
      if (rt > std::max(up(mxt), mu)) f.inside += Wide(2) * b * b * (rt - std::max(up(mxt), mu));
    }
    f.outside_store += Wide(s + b - r0) * b;
    f.outside_work += Wide(2) * b * b * (s - m) + Wide(b) * (b + 1) * (b + 2) / 3;
  }
  for (int64_t j = s; j <= n; ++j) {
    f.outside_store += j - p[j - 1] + 1;
    f.outside_work += 2 * reference_work(p, j);
  }
  return f;
}

// Random profiles with runs of equal first rows, steps and full columns.
TEST(ProfileFiguresAgainstDefinitions, RandomProfiles) {
  std::mt19937_64 rng(20261219);
  for (const int64_t n : {1, 2, 3, 7, 16, 33, 64, 97, 150}) {
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<int64_t> p(static_cast<size_t>(n));
      for (int64_t i = 1; i <= n; ++i) {
        const auto pick = rng() % 4;
        p[i - 1] = i == 1 || pick == 3 ? int64_t(1 + rng() % i)
                   : pick == 0          ? i
                                        : p[i - 2];  // a run of the previous first row
      }
      const profile_figures::Profile prof{p.data(), n, false};
      const std::vector<int64_t> works = profile_figures::column_works(prof);
      for (int64_t i = 1; i <= n; ++i) ASSERT_EQ(works[i - 1], reference_work(p, i)) << i;
      for (int64_t b = 1; b <= 20; ++b) {
        const auto got = profile_figures::analyse_blocks(prof, b, works);
        const auto want = reference_blocks(p, b);
        ASSERT_TRUE(got.inside == want.inside && got.outside_work == want.outside_work &&
                    got.outside_store == want.outside_store)
            << "N " << n << ", trial " << trial << ", b " << b;
      }
    }
  }
}

// A full complex nonsymmetric matrix of order 400 000: W = N(N+1)(N+2)/6 =
// 10666746666800000, the operation count 16 W, and 100 times the outside
// work passes 2^63; floor(sqrt(2W/N)) = 230940. Blocks of 1, 2 or 16
// equations do 99% of the work inside the profile and need no more.
TEST(ProfileAnalysis, LargeFullMatrixIsQuickAndExact) {
  const std::string text = analyse({-1}, 400000, 2, 2);
  EXPECT_TRUE(has_line(text, " Number of operations to factor...... 0.170667946668800E+18"));
  EXPECT_TRUE(has_line(text, " Effective factoring bandwidth.......    230940"));
  for (const int64_t b : {1, 2, 16}) EXPECT_TRUE(has_line(text, row(b, 0, 99, 100, 100))) << b;
}

TEST(ProfileAnalysis, NothingForAnEmptyMatrix) {
  for (const int64_t n : {0, -3}) {
    test::CapturedPrintUnit pr;
    const int64_t real = 1, symmetric = 1;
    zyk__anlpro_(nullptr, &n, &real, &symmetric);
    EXPECT_EQ(pr.text(), "");
  }
}

}  // namespace
