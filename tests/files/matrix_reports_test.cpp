// The printed output of the matrix-file initialisers byte for byte: the
// default heading, box and segment table of a block file and of a profile
// file in two segments; the box's variants (long names, Hermitian, memory,
// records of a gigabyte and more, the HTML cells); the profile statistics;
// the profile dump of IPRI 8192 in a child process.
#include "files/matrix_reports.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "exec/memory/pool.hpp"
#include "tests/files/matrix_init_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
namespace fs = std::filesystem;

std::string golden(const std::string& name) {
  std::ifstream in(std::string(ZYK_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mm/dd/yy of today in TEXT replaced by "mm/dd/yy".
std::string without_date(std::string text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char d[40];
  std::snprintf(d, sizeof d, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  for (size_t p; (p = text.find(d)) != std::string::npos;) text.replace(p, 8, "mm/dd/yy");
  return text;
}

class MatrixReports : public MatrixInit {};

TEST_F(MatrixReports, DefaultOutputOfABlockFile) {
  use({{P::IPRI, 2}, {P::NUMAFL, 1}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, full_marker(), 1000, a.data()), 0);
  EXPECT_EQ(printed_, golden("init_full1000.txt"));
  close(a.data());
}

TEST_F(MatrixReports, DefaultOutputOfAProfileInTwoSegments) {
  use({{P::IPRI, 2}, {P::NEQBLK, 1}, {P::LENSDF, 512}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, banded(100, 10), 100, a.data()), 0);
  EXPECT_EQ(printed_, golden("init_band100.txt"));
  close(a.data());
}

// One box for each variant, in the order of the golden file.
TEST_F(MatrixReports, BoxVariants) {
  use({{P::INCORE, 2}, {P::NEQBLK, 1}, {P::INSIDE, 1}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(CH, banded(40, 6), 40, a.data()), 0);
  ASSERT_TRUE(in_memory(a[lua::LUNIT]));
  PrintUnit pr(P::LUPR, 17);
  const int64_t h = 6, fresh = 0, existing = 1;
  for (const std::string name : {"ABCDEFGHI", "ABCDEFGHIJ"})
    EXPECT_EQ(zyk__prt61_(name.data(), a.data(), &h, &fresh, name.size()), 0);
  std::array<int64_t, lua::WORDS> big = a;
  big[lua::LENRLU] = 1000000000;
  EXPECT_EQ(zyk__prt61_("BIG", big.data(), &h, &existing, 3), 0);
  ipar(P::IPRDBG) = 2048;
  ipar(P::MAXCPU) = 1234;
  EXPECT_EQ(zyk__prt61_("CELLS", a.data(), &h, &fresh, 5), 0);
  ipar(P::IPRDBG) = 0;
  EXPECT_EQ(without_date(pr.text()), golden("init_boxes.txt"));
  close(a.data());
}

// The full matrix of order 4: every first row 1 in input and blocked
// profile alike.
TEST_F(MatrixReports, ProfileStatistics) {
  use({{P::IPRI, 1024}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, full_marker(), 4, a.data()), 0);
  const std::string stats = printed_.substr(printed_.rfind("\n\n                      INPUT"));
  EXPECT_EQ(stats,
            "\n\n                      INPUT      BLOCKED\n"
            "                     PROFILE     PROFILE    RATIO\n"
            "                    =========   =========   =====\n"
            " MOPS. TO FACTOR    0.320E-04   0.320E-04   1.000\n"
            " STORAGE (MBYTES)   0.800E-04   0.800E-04   1.000\n");
  close(a.data());
}

// IPRI 8192 dumps the profile to a new file ZYKLEQ and ends the process
// with status 0; a second dump in the same directory fails at the open.
TEST_F(MatrixReports, ProfileDump) {
  const fs::path dir = fs::path(dir_) / "dump";
  fs::create_directory(dir);
  for (int round = 0; round < 2; ++round) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(3);
      FILE* out = std::freopen((dir / ("out" + std::to_string(round))).c_str(), "w", stdout);
      if (out == nullptr) _exit(4);
      // A library of its own, whose end finds no region of the fixture.
      zyk__retreg(offset(scratch_), offset(scratch_) + kScratch - 1);
      zyk__memend_();
      test::PoolParams pool;
      pool.maxmd = 1 << 16;
      pool.maxcpu = 1;
      test::make_pool(pool);
      ipar(P::LUPR) = 6;
      ipar(P::IPRI) = 8192;
      ipar(P::IERROR) = 1;
      ipar(P::NERROR) = 0;
      const int64_t prof[] = {1, 1, 2, 2, 5}, n = 5;
      std::array<int64_t, lua::WORDS> a{};
      rsdi_(prof, &n, "M", a.data(), 1);
      std::fflush(nullptr);
      _exit(ipar(P::NERROR) == err::LUPR ? err::LUPR : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    std::ifstream out(dir / ("out" + std::to_string(round)));
    std::stringstream printed;
    printed << out.rdbuf();
    const std::string notice =
        "\n\n ZYK DUMPED PROFILE TO FILE ZYKLEQ AND HALTED.\n"
        " THIS OPTION WAS REQUESTED BY IPRI=8192\n\n\n";
    if (round == 0) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_NE(printed.str().find(notice), std::string::npos) << printed.str();
    } else {
      EXPECT_EQ(WEXITSTATUS(status), err::LUPR);
      EXPECT_NE(printed.str().find("ZYK PRTMSG ERROR. Entered at"), std::string::npos);
    }
    std::ifstream dump(dir / "ZYKLEQ");
    std::stringstream words;
    words << dump.rdbuf();
    EXPECT_EQ(words.str(),
              "       1       1\n       2       1\n       3       2\n"
              "       4       2\n       5       5\n");
  }
}

}  // namespace
