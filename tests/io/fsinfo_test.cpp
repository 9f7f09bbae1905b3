// The survey of the file store's directories and the file-system table.
#include "io/fsinfo.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "tests/io/io_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

// Runs the survey on the test's own directory and compares the printed table, the messages and the
// free-space parameters with figures taken separately from the system. Each test sets the
// environment variables and parameters first, since the survey reads them when it is called, then
// captures its output and picks out the rows by variable name.
class Survey : public FileStore {
 protected:
  std::string survey(int64_t option = 1) {
    testing::internal::CaptureStdout();
    zyk__fsinfo_(&option);
    return testing::internal::GetCapturedStdout();
  }
  // Counts all free blocks, including those reserved for privileged users, in units of 2^30 bytes.
  // Other processes may use the disk between this call and the survey, hence the tolerance where
  // the two are compared.
  double free_gb() const {
    struct statvfs st {};
    statvfs(dir_.c_str(), &st);
    return double(st.f_bfree) * double(st.f_frsize) / 1073741824.0;
  }
};

// The data line of directory VAR in table TEXT.
std::string line_of(const std::string& text, const std::string& var) {
  // The space after the name keeps ZYKDISK from matching the row of ZYKDISK000. The match begins
  // at the line break before the row, which the + 1 below skips.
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
  // The column is as wide as the longest path, here the directory itself. "Mount Point" has 11
  // characters, so a path of 18 is headed by it and 7 spaces.
  const size_t w = dir_.size();
  const std::string head = " ZYK DIR  " + std::string("Mount Point") + std::string(w - 11, ' ');
  EXPECT_NE(out.find("\n ZYK File Systems:\n\n" + head), std::string::npos) << out;
  EXPECT_NE(out.find("\n -------  -----------" + std::string(w - 11, ' ')), std::string::npos)
      << out;
  const std::string line = line_of(out, "ZYKDISK");
  // The 10 is a space, the 7 letters of ZYKDISK and two spaces.
  EXPECT_EQ(line.substr(0, 10 + w), " ZYKDISK  " + dir_) << out;
  EXPECT_NE(out.find(" Numnber of stripes........................=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Free   striped space (FREEDS).....(Gbytes)=0.000\n\n"), std::string::npos)
      << out;
  EXPECT_EQ(survey(0), "") << "without the option nothing prints";
}

TEST_F(Survey, DirectoriesByHowTheirVariablesAreSet) {
  // An empty variable means the working directory, so moving there makes the expected row the same
  // as for the full path.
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
    // A value no survey gives, so that a result left from the case before cannot pass for a new
    // one.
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
  // A name that is not found gives npos, the largest value. Once the last one is known to be
  // there, the chain of comparisons below also fails if one of the others is missing.
  const size_t page = out.find("\n ZYKPAGE "), disk = out.find("\n ZYKDISK "),
               s0 = out.find("\n ZYKDISK000 "), s1 = out.find("\n ZYKDISK100 ");
  ASSERT_NE(s1, std::string::npos) << out;
  EXPECT_TRUE(page < disk && disk < s0 && s0 < s1) << "page, data, then striped directories";
  // Here the 13 is a space, the 10 characters of the name and two spaces; the 3 is for "/q0".
  EXPECT_EQ(line_of(out, "ZYKDISK000").substr(0, 13 + dir_.size() + 3),
            " ZYKDISK000  " + dir_ + "/q0");
}

}  // namespace
