// The pages the start writes, their heads and tail byte for byte, the
// in-place rewrite, escaping of outside texts, and page files that cannot be
// written.
#include <sys/stat.h>

#include <cstring>

#include "dashboard/frame.hpp"
#include "dashboard_fixture.hpp"
#include "manual_default.hpp"
#include "zykchr.hpp"

namespace zyk_test {
namespace {

using zyk::zykrpt_;

// Stores the name with its closing null and, separately, its length without it. The name must fit
// the ANAME field. Call it before start(), which writes the name into the page heads.
void set_application(const std::string& name) {
  std::memcpy(zyk::chr_at(zyk::chr::ANAME), name.c_str(), name.size() + 1);
  zykdat_[zyk::dat::ANAME_LEN] = int64_t(name.size());
}

// The head of page SELF of a dashboard without GPUs, up to the body.
std::string expected_head(const std::string& self, const std::string& refresh, const std::string& cell,
                          const std::string& brand) {
  // REFRESH is the whole META tag or empty, and CELL the text of the right heading cell. The
  // notice link is built from kManual, so the result fits only pages written without ZYKMAN set.
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta http-equiv=\"content-type\"\n"
      "content=\"text/html; charset=UTF-8\">\n<link rel=\"stylesheet\" type=\"text/css\" href=\"db20250512.css\" "
      ">\n<title>DASHBOARD " + self + " Page</title>\n" + refresh +
      "</head>\n<body>\n<div id=\"content\">\n<div id=\"Nav\">\n<ul class=\"nav\">\n"
      "   <li class=\"other\"><a href=\"" + self + ".html\">Reload page</a></li>\n";
  // Tabs follow the order of kCpuPages; the page's own tab is marked current and wraps its name in
  // a span.
  for (const std::string& p : kCpuPages)
    s += p == self ? "   <li class=\"current\"><a href=\"" + p + ".html\"><span class=\"main\">" + p +
                         "</span></a></li>\n"
                   : "   <li class=\"other\"><a href=\"" + p + ".html\">" + p + "</a></li>\n";
  return s + "   <li><span class=\"dblogo\">Dashboard</span></li>\n</ul>\n</div>\n<div id=\"content\">\n"
             "<table class=heading>\n<tr>\n   <td class=\"heading left\">" + brand +
             "</td>\n   <td class=\"heading center\"><a href=\"" + kManual + "/doc/copyright.html\">\n"
             "   Copyright and licence</a></td>\n   <td class=\"heading right\">" + cell +
             "</td>\n</tr>\n</table>\n";
}

constexpr const char kTail[] = "</div>\n</div>\n</body>\n</html>\n";
// Pins the length that the rewrite test relies on when it cuts the last 40 bytes, 10 of body and
// 30 of tail. sizeof counts the closing null, hence the - 1.
static_assert(sizeof kTail - 1 == 30);
const std::string kBrand =
    "<span class=app>GridRanger</span> Powered by <span class=zyk>ZYK</span>lib\n";

using Pages = DashboardTest;

TEST_F(Pages, TheStartWritesThePagesOfTheMachineAndTheSheet) {
  start();
  std::vector<std::string> expected;
  for (const std::string& p : kCpuPages) expected.push_back(p + ".html");
  expected.push_back(kSheetName);
  // The list is compared in order with what files_in returns, so it has to be sorted the same way.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(dir_), expected);
  EXPECT_EQ(zykrpt_.dashState, 2);

  // A second start does nothing.
  fs::remove(dir_ / "Main.html");
  start();
  EXPECT_FALSE(fs::exists(dir_ / "Main.html"));
}

TEST_F(Pages, GpusLaterAddTheFourGpuPagesButNotCpuGpu) {
  start();
  // Set only after the start, so the GPU pages must come from the call below and not from start().
  zyk::ipar(zyk::P::MAXGPU) = 2;
  zyk__htmlmodgpu_();
  // Two of the names end in a dot, so their files carry two: "GPU-Chg." becomes "GPU-Chg..html".
  for (const char* p : {"GPU-Fixed", "GPU-Chg.", "GPU-Dyn.", "GPU-RTL"})
    EXPECT_TRUE(fs::exists(dir_ / (std::string(p) + ".html"))) << p;
  EXPECT_FALSE(fs::exists(dir_ / "Cpu-Gpu.html"));
  EXPECT_NE(page("GPU-Fixed").find("<div id=\"contentGPU\">\n"), std::string::npos);
  // Main was first written before there were GPUs; the new tab shows that its file was written
  // again.
  EXPECT_NE(page("Main").find("   <li class=\"nv\"><a href=\"GPU-RTL.html\">GPU-RTL</a></li>\n"),
            std::string::npos);
}

TEST_F(Pages, HeadsAndTailByteForByte) {
  set_application("GridRanger");
  start();
  const std::string main = page("Main");
  EXPECT_EQ(main.substr(0, expected_head("Main", "", "", kBrand).size()), expected_head("Main", "", "", kBrand));
  EXPECT_TRUE(main.ends_with(kTail));
  // The tag writes the period with two digits, "03", while the heading cell shows a plain 3.
  const std::string memory_head = expected_head(
      "Memory", "<META\n   HTTP-EQUIV=\"REFRESH\"\n   CONTENT=\"03\">\n", "Refresh rate=3(sec.)", kBrand);
  EXPECT_EQ(page("Memory").substr(0, memory_head.size()), memory_head);
  EXPECT_TRUE(page("Memory").ends_with(std::string("</table>\n</div>\n") + kTail));
  // After the end no page refreshes and no refresh cell is shown.
  printed(zyk__htmlend_);
  const std::string memory = page("Memory");
  EXPECT_EQ(memory.find("REFRESH"), std::string::npos);
  EXPECT_NE(memory.find("<td class=\"heading right\"></td>"), std::string::npos);
  EXPECT_NE(memory.find("<a href=\"Main.html\">Main</a>"), std::string::npos);
}

// A Memory page writer whose body has the length the test chooses.
size_t g_body = 0;
// Prints only the body; the head and the tail that the tests find around it come from PageScope.
// The length is a global because page writers take no arguments.
void sized_memory_page() {
  zyk::PageScope scope(zyk::page::MEMORY);
  if (scope.ok()) std::fputs(std::string(g_body, 'x').c_str(), scope.out());
}

TEST_F(Pages, ARewriteKeepsTheHeadInFrontOfTheRefreshValueAndCutsTheFile) {
  start();
  zykrpt_.pageWriter[zyk::page::MEMORY] = sized_memory_page;
  g_body = 5000;
  update(7, 1);
  const int64_t pos = zykrpt_.refreshPos[zyk::page::MEMORY];
  const std::string first = page("Memory");
  ASSERT_GT(pos, 0);
  // refreshPos is the offset of the opening quote of the refresh value: the 41 bytes before it are
  // exactly the tag up to "CONTENT=".
  EXPECT_EQ(first.substr(size_t(pos) - 41, 41), "<META\n   HTTP-EQUIV=\"REFRESH\"\n   CONTENT=");

  // Marks put in front of the refresh value stay: the head is not rewritten.
  {
    // Opened for both reading and writing, because output alone would empty the file. The mark is
    // as long as the real doctype and differs only in case, so no later byte moves.
    std::fstream f(dir_ / "Memory.html", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.write("<!DOCTYPE HTML>", 15);
  }
  g_body = 10;
  update(7, 1);
  const std::string second = page("Memory");
  EXPECT_EQ(second.substr(0, 15), "<!DOCTYPE HTML>");
  EXPECT_EQ(second.substr(15, size_t(pos) - 15), first.substr(15, size_t(pos) - 15));
  // The body shrinks from 5000 to 10 bytes and the rest keeps its length, so the file must lose
  // exactly 4990.
  EXPECT_EQ(second.size(), first.size() - 4990) << "the shorter page leaves no old text behind";
  EXPECT_EQ(second.substr(second.size() - 40), std::string(10, 'x') + kTail);

  // A period that became 0 rewrites the page from its first byte, without a tag.
  zykrpt_.refreshSeconds[zyk::page::MEMORY] = 0;
  update(7, 1);
  const std::string third = page("Memory");
  // The lower-case doctype is back, which shows that the mark was overwritten this time.
  EXPECT_EQ(third.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_EQ(third.find("REFRESH"), std::string::npos);
  EXPECT_NE(third.find("<td class=\"heading right\"></td>"), std::string::npos);
}

TEST_F(Pages, TheMemoryPageFileIsOpenOnlyWhileItsWriterRuns) {
  start();
  // Static, because a lambda used as a page writer can capture nothing.
  static FILE* seen = nullptr;
  zykrpt_.pageWriter[zyk::page::MEMORY] = [] {
    zyk::PageScope scope(zyk::page::MEMORY);
    seen = zyk::html_page_file();
  };
  EXPECT_EQ(zyk::html_page_file(), nullptr);
  update(7, 1);
  EXPECT_NE(seen, nullptr);
  // The slot in pageFile still holds the pointer after the writer has returned, while
  // html_page_file() is null again.
  EXPECT_EQ(seen, zykrpt_.pageFile[zyk::page::MEMORY]);
  EXPECT_EQ(zyk::html_page_file(), nullptr);
}

TEST_F(Pages, OutsideTextsAreEscaped) {
  set_application("<script>&\"");
  // Begins with a slash, so it is accepted as a location. In the link the blank stays and the
  // quote is escaped, since it would otherwise end the href.
  setenv("ZYKMAN", "/opt/zyk man/\"x", 1);
  start();
  const std::string main = page("Main");
  EXPECT_NE(main.find("<span class=app>&lt;script&gt;&amp;&quot;</span> Powered by"), std::string::npos);
  EXPECT_EQ(main.find("<script>"), std::string::npos);
  EXPECT_NE(main.find("<a href=\"/opt/zyk man/&quot;x/doc/copyright.html\">"), std::string::npos);
}

TEST_F(Pages, OnlyAbsoluteOrWebManualLocationsAreLinked) {
  struct Case {
    const char* zykman;
    std::string link;
  } cases[] = {
      {"https://docs.example/zyk", "https://docs.example/zyk/doc/copyright.html"},
      {"file:///usr/share/zyk", "file:///usr/share/zyk/doc/copyright.html"},
      {"/usr/share/zyk", "/usr/share/zyk/doc/copyright.html"},
      {"javascript:alert(1)", kManual + "/doc/copyright.html"},
      {"relative/man", kManual + "/doc/copyright.html"},
  };
  for (const Case& c : cases) {
    setenv("ZYKMAN", c.zykman, 1);
    // Called directly, since the link is settled here without any page being written, and anew for
    // each value of ZYKMAN.
    zyk__dbini_();
    EXPECT_EQ(zykrpt_.noticeLink, c.link) << c.zykman;
  }
}

TEST_F(Pages, APageFileThatCannotBeOpenedSwitchesOnlyThatPageOff) {
  fs::create_directory(dir_ / "Main.html");                     // a directory in the way
  const fs::path outside = dir_.string() + "_outside";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // dashboard starts.
  std::ofstream(outside) << "kept";
  fs::create_symlink(outside, dir_ / "CPUs.html");              // never followed
  const std::string out = start();
  EXPECT_NE(out.find(" zyk__htmlHead:(nil) = fopen(" + (dir_ / "Main.html").string() + ", \"w+\")\n Page=Main\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Page=CPUs\n"), std::string::npos);
  EXPECT_EQ(read_file(outside), "kept");
  // The file lies beside dir_, not in it, so the test removes it itself.
  fs::remove(outside);
  EXPECT_EQ(zykrpt_.pageWriter[zyk::page::MAIN], nullptr);
  // A page that cannot be opened is reported in the output but does not count as an error of the
  // run.
  EXPECT_EQ(zyk::ipar(zyk::P::NERROR), 0);
  EXPECT_EQ(page("Memory").find("Main.html"), std::string::npos) << "no tab for a page switched off";
  update(0, 1);  // a request for it writes nothing
  printed(zyk__htmlend_);
  EXPECT_TRUE(fs::is_directory(dir_ / "Main.html"));
}

TEST_F(Pages, AnUnwritableSheetSwitchesTheDashboardOff) {
  fs::create_directory(dir_ / kSheetName);
  const std::string out = start();
  // 21 is EISDIR, the error for opening a directory for writing.
  EXPECT_NE(out.find("zyk__css:1 = fopen((nil), " + (dir_ / kSheetName).string() + ", \"w+\")\n"
                     "zyk__css: System Error Condition = 21\nzyk__css: Is a directory\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(zyk::ipar(zyk::P::IWATCH), 0);
  EXPECT_EQ(zyk::ipar(zyk::P::NERROR), 0);
  // The directory in the way is all there is: without its sheet the dashboard writes no page.
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{kSheetName});
}

TEST_F(Pages, WithoutADirectoryPagesGoToTheWorkingDirectory) {
  unsetenv("ZYKHTML");
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  start();
  // The working directory belongs to the whole process, so it is put back before the checks, where
  // a failure could not leave it changed for later tests.
  fs::current_path(here);
  EXPECT_TRUE(fs::exists(dir_ / "Main.html"));
  EXPECT_TRUE(fs::exists(dir_ / kSheetName));
}

TEST_F(Pages, TheApplicationsDirectoryIsUsedWhole) {
  const std::string part(100, 'd');
  // Three parts of 100 characters give a path of over 300, though each part is a valid file name,
  // so a copy cut to a shorter buffer would miss the directory.
  const fs::path chosen = dir_ / part / part / part;
  fs::create_directories(chosen);
  setenv("ZYKHTML", "/nonexistent", 1);
  // The directory given by the application wins over ZYKHTML, which names one that does not exist.
  // It has to be given before start().
  zyk__htmldir_(chosen.c_str());
  start();
  EXPECT_TRUE(fs::exists(chosen / "Main.html"));
  EXPECT_TRUE(fs::exists(chosen / kSheetName));
}

}  // namespace
}  // namespace zyk_test
