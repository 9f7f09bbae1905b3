// A headless browser loads every page over file:// without a console error,
// finds its title, and every local link of the page names a file that exists.
#include <regex>

#include "dashboard_fixture.hpp"
#include "hooked_cholesky.hpp"

namespace zyk_test {
namespace {

// The browser binary on PATH, empty when none is installed.
std::string browser() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    for (const char* name : {"chromium", "chromium-browser", "chromium-headless-shell"})
      if (!d.empty() && access((fs::path(d) / name).c_str(), X_OK) == 0) return (fs::path(d) / name).string();
  return "";
}

struct Load {
  int status;
  std::string dom, log;
};

Load load(const std::string& binary, const fs::path& profile, const fs::path& page) {
  const fs::path out = profile / "dom.txt", err = profile / "log.txt";
  const std::string command = "timeout 120 '" + binary + "' --headless --no-sandbox --disable-gpu " +
                              "--no-first-run --enable-logging=stderr --v=0 '--user-data-dir=" +
                              profile.string() + "' --dump-dom 'file://" + page.string() + "' > '" +
                              out.string() + "' 2> '" + err.string() + "' < /dev/null";
  const int status = std::system(command.c_str());
  return {status, read_file(out), read_file(err)};
}

using Browser = DashboardTest;

TEST_F(Browser, LoadsEveryPageWithoutErrors) {
  const std::string binary = browser();
  if (binary.empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  zyk::ipar(zyk::P::MAXGPU) = 2;
  start();
  const fs::path profile = dir_.string() + "_profile";
  fs::create_directories(profile);
  const std::regex title("<title>DASHBOARD ([^<]+) Page</title>");
  const std::regex link("(?:href|src)=\"([^\"]+)\"");
  int pages = 0;
  for (const std::string& name : files_in(dir_)) {
    if (!name.ends_with(".html")) continue;
    ++pages;
    const Load l = load(binary, profile, dir_ / name);
    ASSERT_EQ(l.status, 0) << name << "\n" << l.log;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(l.dom, m, title)) << name << "\n" << l.dom;
    EXPECT_EQ(m[1].str() + ".html", name);
    EXPECT_EQ(l.log.find(":CONSOLE"), std::string::npos) << name << "\n" << l.log;
    for (std::sregex_iterator i(l.dom.begin(), l.dom.end(), link), end; i != end; ++i) {
      const std::string target = (*i)[1];
      if (target.starts_with("http://") || target.starts_with("https://")) continue;
      EXPECT_TRUE(fs::exists(dir_ / target)) << name << " links " << target;
    }
  }
  EXPECT_EQ(pages, 18);  // every page, Cpu-Gpu and the GPU pages included
  fs::remove_all(profile);
}

// The Performance page of a block factorization with every table and the
// picture (IWATCH 99), as the browser sees it.
TEST_F(Browser, LoadsThePerformancePageOfABlockFactorization) {
  const std::string binary = browser();
  if (binary.empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  zyk::set_dashboard_clock(nullptr);
  zyk::ipar(zyk::P::IWATCH) = 99;
  start();
  SpdSystem sys(2000);
  HookedCholesky chol(2000, 250);
  ASSERT_TRUE(chol.factor(sys.a.data()));
  const fs::path profile = dir_.string() + "_profile";
  fs::create_directories(profile);
  const Load l = load(binary, profile, dir_ / "Performance.html");
  ASSERT_EQ(l.status, 0) << l.log;
  EXPECT_EQ(l.log.find(":CONSOLE"), std::string::npos) << l.log;
  for (const char* part : {"RSDF</a>", "COMPLETED", "Component Performance (Gflops)", "<caption>Legend</caption>",
                           "<td class=\"factored\">L8,8</td>", "Time (Sec.)", "Times and Problem"})
    EXPECT_NE(l.dom.find(part), std::string::npos) << part << "\n" << l.dom;
  fs::remove_all(profile);
}

}  // namespace
}  // namespace zyk_test
