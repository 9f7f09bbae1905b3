// The dashboard in a whole run of the library, started and ended by a
// calling program: a dashboard that cannot write its files never ends the
// run, and a new run sets the dashboard up afresh.
#include "dashboard_fixture.hpp"
#include "tests/exec/child.hpp"
#include "exec/calls/stack.hpp"
#include "zykdefc.h"

namespace zyk_test {
namespace {

void unused_routine() {}

// The calling program's start with the demonstration program's name, which
// turns the dashboard on.
void start_library() {
  zyk__zykkvc_("GridRanger", 0);
  int64_t table[15];
  for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t iopt = 0;
  zyk__zykini_(&iopt, &libflg);
}

// A start, a few requests and pushed names, and the end.
void short_run() {
  start_library();
  zykpsh_("solver", 6);
  for (int64_t page : {7, 9, 11, 13}) {
    const int64_t urgency = 1;
    zyk__htmlupdate_(&page, &urgency);
  }
  zykpop_("solver", 6);
  zykend_();
}

// A directory for the pages and no library started: the child starts it.
class WholeRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zykdash_run_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("ZYKHTML", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string page(const std::string& name) const { return read_file(dir_ / (name + ".html")); }
  fs::path dir_;
};

TEST_F(WholeRun, AMissingDirectoryEndsTheDashboardNotTheRun) {
  setenv("ZYKHTML", (dir_ / "missing").c_str(), 1);
  const zyk::test::ChildResult r = zyk::test::run_in_child([] {
    short_run();
    std::printf("NERROR=%lld IWATCH=%lld\n", static_cast<long long>(zyk::ipar(zyk::P::NERROR)),
                static_cast<long long>(zyk::ipar(zyk::P::IWATCH)));
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, zyk::test::kReturned) << r.out << r.err;
  EXPECT_NE(r.out.find("zyk__css:1 = fopen((nil), " + (dir_ / "missing").string() + "/db20250512.css, \"w+\")\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" Date = "), std::string::npos) << "the end reports are printed";
  EXPECT_NE(r.out.find("NERROR=0 IWATCH=0\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(WholeRun, TheEndWritesTheFinalPagesAndTheNextRunStartsAfresh) {
  const zyk::test::ChildResult r = zyk::test::run_in_child([this] {
    short_run();
    for (const std::string& p : kCpuPages) fs::remove(dir_ / (p + ".html"));
    short_run();  // the second run of the process writes its pages again
  });
  EXPECT_EQ(r.status, zyk::test::kReturned) << r.out << r.err;
  for (const std::string& p : kCpuPages) {
    const std::string text = page(p);
    EXPECT_NE(text.find("<title>DASHBOARD " + p + " Page</title>"), std::string::npos) << p;
    EXPECT_EQ(text.find("REFRESH"), std::string::npos) << p << ": the final form has no refresh";
    EXPECT_TRUE(text.ends_with("</div>\n</div>\n</body>\n</html>\n")) << p;
  }
  // The application name is the program's own.
  EXPECT_NE(page("Main").find("<span class=app>dashboard_run_test</span> Powered by"), std::string::npos)
      << page("Main");
}

}  // namespace
}  // namespace zyk_test
