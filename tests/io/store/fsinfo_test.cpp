// The survey of the file store's directories and the file-system table.
#include "io/store/fsinfo.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/io/io_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

class Survey : public FileStore {
 protected:
  std::string survey(int64_t option = 1) {
    testing::internal::CaptureStdout();
    zyk__fsinfo_(&option);
    return testing::internal::GetCapturedStdout();
  }
  double free_gb() const {
    struct statvfs st {};
    statvfs(dir_.c_str(), &st);
    return double(st.f_bfree) * double(st.f_frsize) / 1073741824.0;
  }
};

// The data line of directory VAR in table TEXT.
std::string line_of(const std::string& text, const std::string& var) {
  const size_t at = text.find("\n " + var + " ");
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST_F(Survey, TheDataDirectoryIsSurveyedAndTheTablePrints) {
  ipar(P::NOPAGE) = -1;
  const std::string out = survey();
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_EQ(out.find("ZYKPAGE"), std::string::npos) << "no page file, no page directory";
  EXPECT_NEAR(rpar(R::FREEDU), free_gb(), 0.01);
  EXPECT_EQ(rpar(R::FREEDS), 0.0);
  const size_t w = dir_.size();
  const std::string head = " ZYK DIR  " + std::string("Mount Point") + std::string(w - 11, ' ');
  EXPECT_NE(out.find("\n ZYK File Systems:\n" + head), std::string::npos) << out;
  EXPECT_NE(out.find("\n -------  -----------" + std::string(w - 11, ' ')), std::string::npos)
      << out;
  const std::string line = line_of(out, "ZYKDISK");
  EXPECT_EQ(line.substr(0, 10 + w), " ZYKDISK  " + dir_) << out;
  EXPECT_NE(out.find(" Numnber of stripes........................=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Free   striped space (FREEDS).....(Gbytes)=0.000\n\n"), std::string::npos)
      << out;
  EXPECT_EQ(survey(0), "") << "without the option nothing prints";
}

TEST_F(Survey, DirectoriesByHowTheirVariablesAreSet) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  struct Case {
    const char* value;  // nullptr: unset
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"", true, ""},  // set but empty: the working directory
      {nullptr, false, "Could not find the path for environment variable ZYKDISK\n"},
      {"/nonexistent/zyk", false, "Error calling rpath for /nonexistent/zyk\n"},
  };
  ipar(P::NOPAGE) = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("ZYKDISK", c.value, 1);
    else
      unsetenv("ZYKDISK");
    rpar(R::FREEDU) = -1;
    const std::string out = survey();
    if (c.ok) {
      EXPECT_EQ(line_of(out, "ZYKDISK").substr(0, 10 + dir_.size()), " ZYKDISK  " + dir_) << out;
      EXPECT_GT(rpar(R::FREEDU), 0.0);
      continue;
    }
    // The run goes on with no space counted for it.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("\n Error getting file system information\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
    EXPECT_EQ(rpar(R::FREEDU), 0.0);
  }
}

TEST_F(Survey, StripedDirectoriesOnOneFileSystemShareItsSpace) {
  fs::create_directories(dir_ + "/q0");
  fs::create_directories(dir_ + "/q1");
  setenv("ZYKDISK000", (dir_ + "/q0").c_str(), 1);
  setenv("ZYKDISK100", (dir_ + "/q1").c_str(), 1);
  ipar(P::NUMIOQ) = 2;
  ipar(P::NOPAGE) = 0;
  const std::string out = survey();
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  // Two directories on one file system: a stripe is half its free space.
  EXPECT_NEAR(rpar(R::FREEDS), free_gb(), 0.01);
  EXPECT_NE(out.find(" Numnber of stripes........................=2\n"), std::string::npos) << out;
  const size_t page = out.find("\n ZYKPAGE "), disk = out.find("\n ZYKDISK "),
               s0 = out.find("\n ZYKDISK000 "), s1 = out.find("\n ZYKDISK100 ");
  ASSERT_NE(s1, std::string::npos) << out;
  EXPECT_TRUE(page < disk && disk < s0 && s0 < s1) << "page, data, then striped directories";
  EXPECT_EQ(line_of(out, "ZYKDISK000").substr(0, 13 + dir_.size() + 3),
            " ZYKDISK000  " + dir_ + "/q0");
}

// Directories as a test chooses them: the real path, free and total GB
// and file system of each variable.
struct ChosenDir {
  std::string var, path;
  double free, total;
  uint64_t id;
};
std::vector<ChosenDir> g_chosen;

int64_t chosen_examiner(const char* name, char* path, double* free, double* total, uint64_t* id) {
  for (const ChosenDir& d : g_chosen) {
    if (d.var != name) continue;
    std::strcpy(path, d.path.c_str());
    *free = d.free;
    *total = d.total;
    *id = d.id;
    return 0;
  }
  return 1;
}

// Four striped directories, two on a file system with 100 GB free and two
// on one with 60 GB free: a stripe is min(100 / 2, 60 / 2) = 30 GB, and
// the four stripes give 120 GB. The columns are as wide as the longest
// entry of the data and striped lines; the page-file line does not widen
// them.
TEST_F(Survey, StripedSpaceCountsEachFileSystemOnce) {
  g_chosen = {{"ZYKPAGE", "/a/very/long/page/dir", 1.5, 3, 9},
              {"ZYKDISK", "/data", 500, 1000, 12345678901ULL},
              {"ZYKDISK000", "/fs1/a", 100, 200, 1},
              {"ZYKDISK010", "/fs1/b", 100, 200, 1},
              {"ZYKDISK100", "/fs2/a", 60, 240, 2},
              {"ZYKDISK110", "/fs2/b", 60, 240, 2}};
  io::set_dir_examiner(chosen_examiner);
  ipar(P::NOPAGE) = 0;
  ipar(P::NUMIOQ) = 2;
  ipar(P::NUMSTP) = 2;
  const std::string out = survey();
  io::set_dir_examiner(nullptr);
  EXPECT_EQ(rpar(R::FREEDU), 500.0);
  EXPECT_EQ(rpar(R::FREEDS), 120.0);
  EXPECT_EQ(out,
            "\n ZYK File Systems:\n"
            " ZYK DIR     Mount Point   FreeGb   TotalGb   %       Disk ID\n"
            " -------     -----------   ------   -------  ---      -------\n"
            " ZYKPAGE     /a/very/long/page/dir    1.500     3.000   50            9\n"
            " ZYKDISK     /data   500.000  1000.000   50  12345678901\n"
            " ZYKDISK000  /fs1/a  100.000   200.000   50            1\n"
            " ZYKDISK010  /fs1/b  100.000   200.000   50            1\n"
            " ZYKDISK100  /fs2/a   60.000   240.000   25            2\n"
            " ZYKDISK110  /fs2/b   60.000   240.000   25            2\n"
            "\n Free unstriped space (FREEDU).....(Gbytes)=500.000\n"
            " Stripe size.......................(Gbytes)=30.000\n"
            " Numnber of stripes........................=4\n"
            " Free   striped space (FREEDS).....(Gbytes)=120.000\n\n");

  // A directory that cannot be examined counts no space: its file system
  // (unknown) holds the smallest stripe.
  g_chosen.pop_back();
  io::set_dir_examiner(chosen_examiner);
  const std::string failed = survey();
  io::set_dir_examiner(nullptr);
  EXPECT_NE(failed.find("\n Error getting file system information\n"), std::string::npos);
  EXPECT_EQ(rpar(R::FREEDS), 0.0);
  EXPECT_NE(failed.find(" Numnber of stripes........................=4\n"), std::string::npos);
  // Its line shows 0 GB of 0 as 0 % free, not as the NaN of the division.
  EXPECT_EQ(line_of(failed, "ZYKDISK110"), " ZYKDISK110            0.000     0.000    0            0") << failed;
}

}  // namespace
