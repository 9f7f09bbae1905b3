// Copies of pages under other names: movie frames that refresh each to the
// next up to MAXMOV, and the time-stamped archive.
#include <regex>

#include "dashboard_fixture.hpp"

namespace zyk_test {
namespace {

using zyk::zykrpt_;
namespace watch = zyk::watch;

// The files of DIR whose names match PATTERN, sorted.
std::vector<std::string> matching(const fs::path& dir, const std::string& pattern) {
  std::vector<std::string> out;
  // Because regex_match has to cover the whole name, the patterns in these tests need no anchors,
  // and "movie.*" still means a name that begins with movie. The result is sorted because files_in
  // is.
  const std::regex re(pattern);
  for (const std::string& n : files_in(dir))
    if (std::regex_match(n, re)) out.push_back(n);
  return out;
}

using Copies = DashboardTest;

// Five updates run against a limit of three frames, so the limit is passed while the dashboard is
// still live. Only zyk__htmlend_ then brings the last frame and the Movie tab.
TEST_F(Copies, MovieFramesUpToMaxmovThenTheLastOneAtTheEnd) {
  zyk::ipar(zyk::P::IWATCH) = watch::SCHEDULER | watch::MOVIE;
  zyk::ipar(zyk::P::MAXMOV) = 3;
  start();
  std::string out;
  for (int i = 0; i < 5; ++i) {
    g_test_clock += 1;
    out += update(zyk::page::PERFORMANCE, 1);
  }
  const std::string limit =
      "\n Dashboard: Maximum number of movie frames(3) exceeded.\n This value is controlled by the ZYK "
      "Parameter MAXMOV.\n Generation of movie frames suspended.\n\n";
  ASSERT_NE(out.find(limit), std::string::npos) << out;
  // The second search starts one character past the first hit, so a repeat of the message anywhere
  // later in the output would be found.
  EXPECT_EQ(out.find(limit, out.find(limit) + 1), std::string::npos) << "the limit is told once";

  const std::vector<std::string> frames = matching(dir_, "movie[0-9]{12}-[0-9]{4}\\.html");
  // Two frames, not three, exist at this point: the third appears only after zyk__htmlend_.
  ASSERT_EQ(frames.size(), 2u);
  // The tail "-0001.html" is 10 characters long, so what stays is "movie" and its 12 digits,
  // shared by every frame.
  const std::string stem = frames[0].substr(0, frames[0].size() - 10);  // "movie<stamp>"
  EXPECT_EQ(frames[0], stem + "-0001.html");
  EXPECT_EQ(frames[1], stem + "-0002.html");
  const std::string first = read_file(dir_ / frames[0]);
  EXPECT_NE(first.find("<META\n   HTTP-EQUIV=\"REFRESH\"\n   CONTENT=\"01; URL=" + stem + "-0002.html\">\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("<title>DASHBOARD Performance Page</title>"), std::string::npos);
  // Frame 2 already points to frame 3, which is not on disk yet.
  EXPECT_NE(read_file(dir_ / frames[1]).find("URL=" + stem + "-0003.html\""), std::string::npos);
  EXPECT_EQ(page("Main").find("Movie"), std::string::npos) << "the Movie tab waits for the end";

  printed(zyk__htmlend_);
  EXPECT_EQ(matching(dir_, "movie.*"), (std::vector<std::string>{frames[0], frames[1], stem + "-0003.html"}));
  // With no refresh in the last frame, playback stops there.
  EXPECT_EQ(read_file(dir_ / (stem + "-0003.html")).find("REFRESH"), std::string::npos);
  EXPECT_NE(page("Main").find("<a href=\"" + stem + "-0001.html\">Movie</a>"), std::string::npos);
  EXPECT_EQ(zykrpt_.movieCount, 3);
}

TEST_F(Copies, ArchiveOfEveryPageWithoutRefreshNamedAfterTheTimedRoutine) {
  zyk::ipar(zyk::P::IWATCH) = watch::SCHEDULER | watch::ARCHIVE_ALL;
  start();
  const std::string out = printed(zyk__htmlarchive_);
  const std::vector<std::string> copies = matching(dir_, "[0-9]{14}_.*");
  ASSERT_EQ(copies.size(), kCpuPages.size());
  // The prefix is the 14 digits and the underscore, 15 characters. Reading every page under the
  // first copy's prefix also shows that one archive call gives all its copies the same stamp.
  const std::string prefix = copies[0].substr(0, 15);
  for (const std::string& p : kCpuPages) {
    const std::string copy = read_file(dir_ / (prefix + p + ".html"));
    // A missing copy reads as an empty string, which would pass the REFRESH check below, so the
    // title is what proves that the copy exists.
    EXPECT_NE(copy.find("<title>DASHBOARD " + p + " Page</title>"), std::string::npos) << p;
    EXPECT_EQ(copy.find("REFRESH"), std::string::npos) << p;
    EXPECT_NE(copy.find("<td class=\"heading right\"></td>"), std::string::npos) << p;
    EXPECT_NE(out.find(" Dashboard: Archiving page " + (dir_ / (prefix + p + ".html")).string() + "\n"),
              std::string::npos);
  }
  EXPECT_NE(page("Memory").find("CONTENT=\"03\">"), std::string::npos) << "the live page keeps refreshing";

  // While RSDF (entry 18) is timed its Performance copy carries its name.
  for (const std::string& c : copies) fs::remove(dir_ / c);
  // The index counts from 0, so 17 selects entry 18.
  zykrpt_.currentRoutine = 17;
  printed(zyk__htmlarchive_);
  const std::vector<std::string> perf = matching(dir_, "[0-9]{14}_RSDF___Performance\\.html");
  EXPECT_EQ(perf.size(), 1u);
  EXPECT_TRUE(matching(dir_, "[0-9]{14}_Performance\\.html").empty());
}

TEST_F(Copies, ArchiveOfThePerformancePageAlone) {
  zyk::ipar(zyk::P::IWATCH) = watch::SCHEDULER | watch::ARCHIVE_PERF | watch::TRACE_WRITES;
  start();
  const std::string out = printed(zyk__htmlarchive_);
  // One stamped file in all, and one with the Performance name, together mean that no other page
  // was copied.
  EXPECT_EQ(matching(dir_, "[0-9]{14}_.*").size(), 1u);
  EXPECT_EQ(matching(dir_, "[0-9]{14}_Performance\\.html").size(), 1u);
  EXPECT_EQ(updated_pages(out), (std::vector<std::string>{"Disks", "Performance"}))
      << "the live Disks page is rewritten first";
}

}  // namespace
}  // namespace zyk_test
