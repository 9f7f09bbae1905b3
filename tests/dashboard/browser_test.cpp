// A headless browser loads every page over file:// without a console error,
// finds its title, draws more than one colour, and every local link of the
// page names a file that exists (the links to the manual lead into the
// manual the build wrote); texts from outside make no element.
#include <cstring>
#include <regex>

#include "dashboard/pages.hpp"
#include "tests/dashboard/browser.hpp"
#include "hooked_cholesky.hpp"
#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "io/store/file_util.hpp"
#include "zykchr.hpp"

namespace zyk_test {
namespace {

void set_application(const std::string& name, int64_t registration) {
  std::memset(zyk::chr_at(zyk::chr::ANAME), 0, zyk::chr::ANAME_LEN);
  std::memcpy(zyk::chr_at(zyk::chr::ANAME), name.c_str(), name.size());
  zykdat_[zyk::dat::ANAME_LEN] = int64_t(name.size());
  zyki8_[zyk::i8::REGISTRATION] = registration;
}

using Browser = DashboardTest;

TEST_F(Browser, LoadsEveryPageWithoutErrors) {
  const std::string binary = browser();
  if (binary.empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  zyk::ipar(zyk::P::MAXGPU) = 2;
  set_application("GridRanger", 2);  // the Help page holds the guide
  // The manual the build wrote, so that the manual's links lead to files.
  setenv("ZYKMAN", ("file://" + std::string(ZYK_TEST_BUILT_MANUAL)).c_str(), 1);
  start();
  const fs::path profile = dir_.string() + "_profile";
  fs::create_directories(profile);
  const uintmax_t one_colour = one_colour_size(binary, profile);
  ASSERT_GT(one_colour, 0u) << "no screenshot";
  const std::regex title("<title>DASHBOARD ([^<]+) Page</title>");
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
    for (const std::string& target : local_links(l.dom))
      EXPECT_TRUE(fs::exists(dir_ / target)) << name << " links " << target;
    EXPECT_GT(screenshot_size(binary, profile, dir_ / name), 2 * one_colour) << name << " is of one colour";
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

TEST_F(Browser, OutsideTextsMakeNoElement) {
  const std::string binary = browser();
  if (binary.empty()) GTEST_SKIP() << "no headless browser (chromium) installed";
  const std::string evil = "<script>&\"'";
  set_application(evil, 1);
  zyk::set_host_name_source([](char* name, size_t size) {
    std::snprintf(name, size, "%s", "<script>&\"'");
    return 0;
  });
  // The same text in a file-system table, a file name, a region name, a
  // variable's value and what a compiler tool on the path prints.
  const fs::path fstab = dir_.string() + "_fstab", bin = dir_.string() + "_bin";
  std::ofstream(fstab) << evil << " / ext4 defaults 0 1\n";
  zyk::set_fstab_path(fstab.c_str());
  zyk::io::store_name(3, evil + " rest");
  zyk::fil_at(zyk::fil::TYPE, 3) = 1;
  zyk::nreg() = 1;
  zyk::ZYKREG[0] = {};
  zyk::ZYKREG[0].lenreg = -8;
  std::snprintf(zyk::ZYKREG[0].namreg, sizeof zyk::ZYKREG[0].namreg, "%s", evil.c_str());
  zyk::set_env_lookup([](const char* name) -> const char* {
    return std::string_view(name) == "ZYKDISK" ? "<script>&\"'" : nullptr;
  });
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/which", bin / "which");
  std::ofstream(bin / "ifx") << "#!/bin/sh\n[ \"$1\" = -v ] && cat <<'X'\n" << evil << "\nX\n";
  fs::permissions(bin / "ifx", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", bin.c_str(), 1);
  start();
  setenv("PATH", path.c_str(), 1);
  zykpsh_(evil.c_str(), evil.size());
  const int64_t calls = 11, now = 1;
  zyk__htmlupdate_(&calls, &now);
  zykpop_(evil.c_str(), evil.size());
  zyk::set_host_name_source(nullptr);
  zyk::set_fstab_path(nullptr);
  zyk::set_env_lookup(nullptr);
  zyk::fil_at(zyk::fil::TYPE, 3) = 0;
  zyk::nreg() = 0;
  fs::remove(fstab);
  fs::remove_all(bin);
  const fs::path profile = dir_.string() + "_profile";
  fs::create_directories(profile);
  for (const char* name : {"Main", "Calls", "Help", "Links", "Disks", "Files", "Memory", "Software"}) {
    const Load l = load(binary, profile, dir_ / (std::string(name) + ".html"));
    ASSERT_EQ(l.status, 0) << name << "\n" << l.log;
    EXPECT_EQ(l.dom.find("<script"), std::string::npos) << name;
    EXPECT_NE(l.dom.find("&lt;script&gt;&amp;\"'"), std::string::npos) << name;
  }
  fs::remove_all(profile);
}

}  // namespace
}  // namespace zyk_test
