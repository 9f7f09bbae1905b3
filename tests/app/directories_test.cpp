// The data directory's usable size from the free space the file-system
// survey finds (the survey is replaced: zyk__fsinfo_ is wrapped, see
// CMakeLists), and the order the program suggests for a size.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/gridranger.hpp"
#include "started_program.hpp"

namespace {

double g_freedu = 0, g_freeds = 0;

}  // namespace

extern "C" void __wrap_zyk__fsinfo_(const int64_t*) {
  zyk::rpar(zyk::R::FREEDU) = g_freedu;
  zyk::rpar(zyk::R::FREEDS) = g_freeds;
}

namespace gridranger_test {
namespace {

namespace fs = std::filesystem;

TEST(SuggestedOrder, AMillionWordsPerType) {
  struct Case {
    int64_t idtype;
    bool one_triangle;
    int64_t order;
  };
  // Types 1-5: rs, rn, ch, cs, cn.
  for (const Case c : {Case{1, true, 1094}, Case{1, false, 774}, Case{2, true, 773}, Case{2, true, 773},
                       Case{2, false, 547}})
    EXPECT_EQ(gridranger::suggested_order(1e6, c.idtype, c.one_triangle), c.order);
}

class DataDirectory : public StartedProgram {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zykgrdXXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("ZYKDISK", dir_.c_str(), 1);
    start(1);
  }
  void TearDown() override {
    StartedProgram::TearDown();
    unsetenv("ZYKDISK");
    fs::remove_all(dir_);
  }
  // The size grdisk gives for the free space FREEDU and FREEDS.
  double size(double freedu, double freeds, std::string* out = nullptr) {
    g_freedu = freedu;
    g_freeds = freeds;
    double s = -1;
    int64_t batch = 1, stop = -1;
    testing::internal::CaptureStdout();
    grdisk(&s, &batch, &stop);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    EXPECT_EQ(stop, 0) << text;
    return s;
  }
  std::string dir_;
};

TEST_F(DataDirectory, SizeInWordsOfTheFreeSpace) {
  std::string out;
  EXPECT_EQ(size(1.5, 0.5, &out), 201326592.0);
  EXPECT_NE(out.find(" ZYKDISK is defined as " + dir_ + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n   FREEDU...(Gbytes)=1.500\n   FREEDS...(Gbytes)=0.500\n"), std::string::npos);
  EXPECT_NE(out.find("\n   Size..(R*8 Words)=201326592\n\n"), std::string::npos) << out;
}

TEST_F(DataDirectory, StripedSpaceOnlyWhenStripingIsConfigured) {
  // One queue, one stripe, one volume: the larger striped figure is not used.
  zyk::ipar(zyk::P::NUMIOQ) = 1;
  zyk::ipar(zyk::P::NUMSTP) = 1;
  zyk::ipar(zyk::P::NUMVOL) = 1;
  std::string out;
  EXPECT_EQ(size(1.0, 4.0, &out), 134217728.0);
  EXPECT_EQ(out.find("Striped files will be used"), std::string::npos);
  zyk::ipar(zyk::P::NUMSTP) = 2;
  EXPECT_EQ(size(1.0, 4.0, &out), 4.0 * 134217728.0);
  EXPECT_NE(out.find("   Striped files will be used:\n"), std::string::npos) << out;
  EXPECT_EQ(size(5.0, 4.0), 5.0 * 134217728.0);
}

}  // namespace
}  // namespace gridranger_test
