// The pages of the run itself: Main, Dashboard, Calls, Parameters, Usage,
// Links and Help, written by the framework into a temporary directory and
// read back cell by cell.
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "dashboard/pages.hpp"
#include "dashboard_fixture.hpp"
#include "manual_default.hpp"
#include "exec/calls/stack.hpp"
#include "reports/run_reports.hpp"
#include "zykchr.hpp"
#include "zyknamc.hpp"

namespace zyk_test {
namespace {

using zyk::ipar;
namespace P = zyk::P;
using zyk::zykrpt_;

// Puts NAME, its length and its registration into the run's tables, where a later page write finds
// them. An empty name forces registration 0 whatever the argument says. The copy takes name.size()
// bytes without a bound, so NAME must fit in ANAME_LEN.
void set_application(const std::string& name, int64_t registration = 1) {
  // The whole field is cleared first, so a short name set after a longer one keeps no tail of it.
  std::memset(zyk::chr_at(zyk::chr::ANAME), 0, zyk::chr::ANAME_LEN);
  std::memcpy(zyk::chr_at(zyk::chr::ANAME), name.c_str(), name.size());
  zykdat_[zyk::dat::ANAME_LEN] = int64_t(name.size());
  zyki8_[zyk::i8::REGISTRATION] = name.empty() ? 0 : registration;
}

// The rows of HTML, each as the texts of its cells.
using Rows = std::vector<std::vector<std::string>>;

// Cells keep their inner markup, so a linked name compares equal only with its full anchor text. A
// row without cells still gives an empty vector, which keeps row indices in step with the HTML.
Rows rows_of(const std::string& html) {
  // The class [\s\S] also matches line breaks, which a dot does not, and the lazy *? stops at the
  // nearest closing tag instead of running on to the last one.
  static const std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>"), cell("<t[dh][^>]*>([\\s\\S]*?)</t[dh]>");
  Rows rows;
  for (std::sregex_iterator r(html.begin(), html.end(), row), end; r != end; ++r) {
    // The row text needs a named string, because the inner iterator keeps pointers into it for as
    // long as the loop runs.
    const std::string body = (*r)[1];
    std::vector<std::string> cells;
    for (std::sregex_iterator c(body.begin(), body.end(), cell); c != end; ++c) cells.push_back((*c)[1]);
    rows.push_back(cells);
  }
  return rows;
}

// The table of PAGE with caption CAPTION, empty when there is none.
std::string table(const std::string& page, const std::string& caption) {
  // CAPTION needs to match just the beginning of the caption, so callers can leave out its tail.
  // The result starts at the caption and ends before the closing table tag.
  const size_t at = page.find("<caption>" + caption);
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</table>", at) - at);
}

// The row whose first cell is FIRST.
std::vector<std::string> row_named(const Rows& rows, const std::string& first) {
  for (const auto& r : rows)
    if (!r.empty() && r[0] == first) return r;
  return {};
}

// The index of the row whose first cell is FIRST, rows.size() when none.
size_t index_of(const Rows& rows, const std::string& first) {
  // The comparison is with the full cell text, and rows without cells are stepped over. Returning
  // rows.size() for a missing row lets a caller test for it with one bound check.
  size_t i = 0;
  while (i < rows.size() && (rows[i].empty() || rows[i][0] != first)) ++i;
  return i;
}

// The body of a page: what lies between the heading and the tail.
std::string body(const std::string& page) {
  // The heading ends with the page's first closing table tag; 9 is the length of that tag's 8
  // characters and its line break. The tail is searched from the back, so inner divisions do not
  // end the body early.
  const size_t at = page.find("</table>\n") + 9;
  return page.substr(at, page.rfind("</div>\n</div>\n</body>") - at);
}

// Runs each test with no application name and a host name the test controls, so that Main does not
// depend on the machine. The source is a lambda without captures, which is why the name it hands
// out is a static member.
class StatusPages : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    set_application("");
    zyk::set_host_name_source([](char* name, size_t size) {
      std::snprintf(name, size, "%s", g_host.c_str());
      return 0;
    });
  }
  void TearDown() override {
    zyk::set_host_name_source(nullptr);
    DashboardTest::TearDown();
  }
  // Static, hence shared by the tests of this class: a test that changes it has to put node17
  // back.
  static inline std::string g_host = "node17";
};

TEST_F(StatusPages, MainNamesTheHostAndTheApplication) {
  start();
  std::string main = body(page("Main"));
  EXPECT_NE(main.find("<h2>Running on Node node17</h2>\n"), std::string::npos);
  EXPECT_EQ(main.find("appName"), std::string::npos) << "no name, no heading";
  EXPECT_NE(main.find("<h2 class=italic>Powered by ZYKlib</h2>"), std::string::npos);
  EXPECT_NE(main.find("   <td class=zykB>{B}</td>\n   </tr>\n</table>\n</div>\n"), std::string::npos);

  set_application("Crash_Sim");
  // A name that fills the buffer comes back unterminated: it is cut to the
  // field, never read past.
  zyk::set_host_name_source([](char* name, size_t size) {
    // Fills the buffer to its last byte and leaves no terminator, while still reporting success.
    std::memset(name, 'h', size);
    return 0;
  });
  update(0, 1);
  main = body(page("Main"));
  EXPECT_NE(main.find("<h1 class=appName>Crash_Sim</h1>\n"), std::string::npos);
  // The field has 64 bytes, as the message checked further down shows, so 63 characters remain
  // beside the terminator.
  EXPECT_NE(main.find("Running on Node " + std::string(63, 'h') + "</h2>"), std::string::npos);

  // A failing source keeps the name the field holds.
  zyk::set_host_name_source([](char*, size_t) { return -1; });
  // The update's captured output carries the complaint: the source's return value -1, the name
  // still held and the buffer size 64. The page is written all the same, with the old name.
  const std::string out = update(0, 1);
  EXPECT_NE(out.find("zyk__htmlMain: -1 = gethostname(" + std::string(63, 'h') + ",64)\n"), std::string::npos)
      << out;
  EXPECT_NE(page("Main").find("Running on Node " + std::string(63, 'h')), std::string::npos);
}

TEST_F(StatusPages, DashboardAtTheFirstWrite) {
  ipar(P::IWATCH) = 99;
  start();
  const std::string dash = page("Dashboard");
  const Rows costs = rows_of(table(dash, "\n   <span class=\"db\">Dashboard</span> Performance"));
  std::vector<std::string> names;
  // The first two rows are headings, so the page names start at index 2. Comparing the whole list
  // checks their order as well as their presence.
  for (size_t i = 2; i < costs.size(); ++i) names.push_back(costs[i][0]);
  EXPECT_EQ(names, kCpuPages);
  for (size_t i = 2; i < costs.size(); ++i) {
    const std::string& n = costs[i][0];
    if (n == "Dashboard") continue;  // being written
    // Help still stands at 0 in both columns when this page is written, while the other pages
    // already show 1.
    const std::string count = n == "Help" ? "0" : "1";
    EXPECT_EQ(costs[i][1], count) << n;
    EXPECT_EQ(costs[i][2], count) << n;
  }

  const Rows params = rows_of(table(dash, "\n   <span class=\"db\">Dashboard</span> Parameters"));
  struct Want {
    const char* name;
    const char* value;
  } want[] = {{"MINDB", "500 pixels"}, {"MAXDB", "1000 pixels"}, {"MTSIZE", "500 pixels"}, {"IWATCH", "99"},
              {"NSUPD", "5 sec."},     {"NSREF", "3 sec."},      {"NSMOVE", "1 sec."},     {"MAXMOV", "1000 frames"}};
  // One heading row and eight parameters. This must be an ASSERT, since the loop below indexes up
  // to params[8].
  ASSERT_EQ(params.size(), 9u);
  for (size_t i = 0; i < 8; ++i) {
    std::string lower = want[i].name;
    // The manual's page names are in lower case while the link text stays in capitals: MINDB leads
    // to /par/mindb.html.
    for (char& c : lower) c = char(std::tolower(c));
    EXPECT_EQ(params[i + 1][0], "<a href=\"" + kManual + "/par/" + lower + ".html\" target=\"_blank\">" +
                                    want[i].name + "</a>");
    EXPECT_EQ(params[i + 1][1], want[i].value);
  }

  // The Movie row comes with the first frame.
  EXPECT_TRUE(row_named(costs, "Movie").empty());
  // The rows in costs were read before this call, so the page has to be read again to see the new
  // row.
  printed(zyk__htmlMovie);
  update(17, 1);
  EXPECT_FALSE(row_named(rows_of(page("Dashboard")), "Movie").empty());
}

// Routine statistics as the run would have left them, appended to the list.
struct Stat {
  int id;
  int64_t parent, worker;
  double user, sys, wall, ops;
};
// Writes straight into the tables that the Calls page reads. Values are set, not added, and each
// id is appended to the call list without a search, so an id that is already listed would appear
// twice.
void add_statistics(std::initializer_list<Stat> stats) {
  for (const Stat& s : stats) {
    // NCALLED is raised before it is used as an offset, so the list is one-based: the first
    // routine goes to CALL_ORDER + 1. The other tables are indexed by the id itself.
    zykdat_[zyk::dat::CALL_ORDER + ++zykdat_[zyk::dat::NCALLED]] = s.id;
    zykdat_[zyk::dat::CALLS_PARENT + s.id] = s.parent;
    zykdat_[zyk::dat::CALLS_WORKER + s.id] = s.worker;
    zykdr8_[zyk::dr8::TIME_USER + s.id] = s.user;
    zykdr8_[zyk::dr8::TIME_SYS + s.id] = s.sys;
    zykdr8_[zyk::dr8::TIME_WALL + s.id] = s.wall;
    zykdr8_[zyk::dr8::REPORT_TABLE + s.id] = s.ops;
  }
}

TEST_F(StatusPages, CallsShowCountsTimesAndRates) {
  start();
  using zyk::rid::RSDF;
  using zyk::rid::RSDS;
  add_statistics({{RSDF, 2, 3, 30.0, 10.0, 10.0, 2e10},
                  {RSDS, 1, 0, 1.0, 0.0, 4.0, 0.0},        // waiting: wall above CPU
                  {zyk::rid::rscumm, 1, 0, 0, 0, 1.0, 5e10},  // GPU kernels without CPU time
                  {zyk::rid::cscumm, 1, 0, 0, 0, 2.0, 1e10}});
  for (double& t : zykrpt_.lastWrite) t = g_test_clock;  // only the Calls page is due
  update(11, 1);
  const std::string calls = page("Calls");
  EXPECT_EQ(calls.find("Application Program and Subroutines"), std::string::npos) << "no name pushed";

  const Rows zyk_rows = rows_of(table(calls, "ZYK Subroutines Called from Appplication"));
  const std::string rsdf_link = "<a href=\"" + kManual + "/sub/xxdf.html\" target=\"_blank\">RSDF</a>";
  const size_t at = index_of(zyk_rows, rsdf_link);
  // Also stops the test when the link was not found, because index_of then returns the number of
  // rows.
  ASSERT_LT(at + 3, zyk_rows.size());
  // CPU time is 30 + 10 = 40 of the 41 seconds used by RSDF and RSDS together, 97.6%. Wall time is
  // 10 of 14 seconds, 71.4%, and the last cell is 40 / 10 = 4.0.
  EXPECT_EQ(zyk_rows[at], (std::vector<std::string>{rsdf_link, "2", "3", "40.00", "97.6", "10.00", "71.4", "4.0"}));
  EXPECT_EQ(zyk_rows[at + 1], (std::vector<std::string>{"Gigaops", "20.00", ""}));
  // 2e10 operations are 20 Gigaops; over 40 CPU seconds that is 0.50, over 10 wall seconds 2.00,
  // and the ratio of the two rates is 4.0 again.
  EXPECT_EQ(zyk_rows[at + 2], (std::vector<std::string>{"Gigaflops", "0.50", "2.00", "4.0"}));
  EXPECT_EQ(zyk_rows[at + 3].back(), "") << "wall above CPU: no ratio";

  // The sums over the call list as the page saw it.
  int64_t parent = 0, child = 0, group_parent = 0;
  // Starting the run and writing pages leave call counts of their own, so the expected sums are
  // taken from the list rather than written as constants.
  zyk::report::for_each_called([&](int id) {
    const auto st = zyk::report::routine_stats(id);
    parent += st.parent;
    child += st.worker;
    // Ids up to LAST_USER_ENTRY form the group behind TOTAL; the other ids go to OTHER. OVERALL is
    // the sum of both.
    if (id <= zyk::rid::LAST_USER_ENTRY) group_parent += st.parent;
  });
  const std::string gp = std::to_string(group_parent);
  // The times are those of RSDF and RSDS: 40 + 1 = 41 and 10 + 4 = 14, with the ratio 41 / 14 =
  // 2.9. The 3 wall seconds of the two GPU kernels are not in the 14.
  EXPECT_EQ(row_named(zyk_rows, "TOTAL"),
            (std::vector<std::string>{"TOTAL", gp, "3", "41.00", "100.0", "14.00", "100.0", "2.9"}));
  EXPECT_EQ(row_named(zyk_rows, "OTHER"),
            (std::vector<std::string>{"OTHER", std::to_string(parent - group_parent), std::to_string(child - 3),
                                      "0.00", "0.0", "0.00", "0.0", "0.0"}));
  EXPECT_EQ(row_named(zyk_rows, "OVERALL"), (std::vector<std::string>{"OVERALL", std::to_string(parent),
                                                                      std::to_string(child), "41.00", "100.0%",
                                                                      "14.00", "100%", "2.9"}));

  const Rows gpu = rows_of(table(calls, "ZYK GPU Subroutines"));
  EXPECT_EQ(gpu[1], (std::vector<std::string>{"Parent", "Child", "Sec.", "%"}));
  EXPECT_EQ(gpu[3], (std::vector<std::string>{"Gigaops", "50.00"}));
  // 5e10 operations in 1 second give 50 Gigaflops. The second kernel's 1e10 in 2 seconds are 5
  // Gigaflops, which its row shows as 5000.00 Megaflops, so the unit changes with the size of the
  // rate.
  EXPECT_EQ(gpu[4], (std::vector<std::string>{"Gigaflops/device", "50.00"}));
  EXPECT_EQ(gpu[7], (std::vector<std::string>{"Megaflops/device", "5000.00"}));

  // The writer's own row is on the stack while it writes.
  const std::string own = zyk::routine_name(709), main = "hmain";
  // The row class tells the two cases apart: the routine writing this page is marked as current,
  // while hmain, which is not the writer here, has the plain class.
  EXPECT_NE(calls.find("<tr class=currentRoutine>\n   <td class=bleft>" + own + "</td>"), std::string::npos)
      << table(calls, "DASHBOARD HTML Subroutines");
  EXPECT_NE(calls.find("<tr class=htmlRoutine>\n   <td class=bleft>" + main + "</td>"), std::string::npos);
}

TEST_F(StatusPages, ParametersListChangesAlignedShareAndTuning) {
  // The fixture's own settings count as the defaults here.
  for (const int k : {P::MAXCPU, P::IWATCH}) zyki8_[zyk::i8::DEFAULTS + k - 1] = ipar(k);
  start();
  // Repeated after the start so that the update compares with these values, whatever the start
  // left in the table.
  for (const int k : {P::MAXCPU, P::IWATCH}) zyki8_[zyk::i8::DEFAULTS + k - 1] = ipar(k);
  update(12, 1);
  const std::string quiet = page("Parameters");
  EXPECT_EQ(rows_of(table(quiet, "Changed ZYK Parameters")).size(), 1u) << "heading only";
  EXPECT_EQ(quiet.find("aligned data"), std::string::npos);
  EXPECT_EQ(rows_of(table(quiet, "Suggested Tuning Values")).size(), 1u);

  ipar(P::NSUPD) = 7;
  // A NaN compares unequal to every number, so it has to show up as a change from the default 0.
  zyk::rpar(zyk::R::RPIVOT) = std::numeric_limits<double>::quiet_NaN();
  zyk::rpar(zyk::R::OPSALN) = 3;
  zyk::rpar(zyk::R::OPSUNA) = 1;
  ipar(P::ITMPCT) = 30;
  zykdr8_[zyk::dr8::CPURAT] = 0.4;       // multiplies: 40 against IMMPCT 0
  zykdr8_[zyk::dr8::CPURAT + 1] = -1.0;  // triangular solves: not measured
  zykdr8_[zyk::dr8::CPURAT + 2] = 0.3;   // as ITMPCT already says
  update(12, 1);
  const std::string p = page("Parameters");
  const Rows changed = rows_of(table(p, "Changed ZYK Parameters"));
  // The heading and five changes: ITMPCT, NSUPD, RPIVOT, OPSALN and OPSUNA. The integer parameters
  // come before the real ones, which fixes the indices used below.
  ASSERT_EQ(changed.size(), 6u) << table(p, "Changed ZYK Parameters");
  EXPECT_EQ(changed[1][0], "<a href=\"" + kManual + "/par/itmpct.html\" target=\"_blank\">ITMPCT</a>");
  EXPECT_EQ(row_named(changed, "<a href=\"" + kManual + "/par/nsupd.html\" target=\"_blank\">NSUPD</a>"),
            (std::vector<std::string>{
                "<a href=\"" + kManual + "/par/nsupd.html\" target=\"_blank\">NSUPD</a>", "5", "7"}));
  EXPECT_EQ(changed[1][2], "30");
  EXPECT_EQ(changed[3][1], "0") << "a zero default";
  EXPECT_EQ(changed[3][2], "                   nan");
  EXPECT_EQ(changed[4][2], " 3.000000000000000e+00");
  // The share is aligned over aligned plus unaligned operations: 3 / (3 + 1) = 75.0%.
  EXPECT_NE(p.find("</table>\n75.0% of matrix multiplies performed with aligned data.\n"), std::string::npos);
  const Rows tuning = rows_of(table(p, "Suggested Tuning Values"));
  // The heading and one suggestion. A ratio of -1 gives no row, and neither does 0.3, which as 30
  // percent equals the ITMPCT set above.
  ASSERT_EQ(tuning.size(), 2u);
  EXPECT_EQ(tuning[1], (std::vector<std::string>{
                           "<a href=\"" + kManual + "/par/immpct.html\" target=\"_blank\">IMMPCT</a>   ",
                           "0", "40"}));
}

TEST_F(StatusPages, UsageShowsTheEndOnlyAfterIt) {
  // A Kbyte holds 128 words of 8 bytes, so this pool is shown as 1000 Kbytes.
  zykdat_[zyk::dat::MAXMD_RUN] = 128 * 1000;
  start();
  char started[64];
  // The expected text comes from the library's own formatter, so the test checks which time is
  // shown, not how it is laid out.
  zyk__formatTime(started, sizeof started, 1000.0);
  Rows usage = rows_of(page("Usage"));
  EXPECT_EQ(row_named(usage, "<span class=zyk>ZYK</span> Started")[1], started);
  EXPECT_TRUE(row_named(usage, "<span class=zyk>ZYK</span> Ended").empty());
  EXPECT_TRUE(row_named(usage, "<span class=zyk>ZYK</span> elapsed time (D::H:M:S)").empty());
  EXPECT_EQ(row_named(usage, "Maximum ZYK memory (Kbytes)")[1], "1000");
  EXPECT_EQ(row_named(usage, "Number of file system writes").size(), 2u);

  // A pool of no words: the ratios are 0.00, not a division by zero.
  zykdat_[zyk::dat::MAXMD_RUN] = 0;
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, the elapsed time expected below; the end
  // itself is at 4725.
  g_test_clock = 1000.0 + 3725.0;
  printed(zyk__htmlend_);
  usage = rows_of(page("Usage"));
  char ended[64];
  zyk__formatTime(ended, sizeof ended, 4725.0);
  EXPECT_EQ(row_named(usage, "<span class=zyk>ZYK</span> Ended")[1], ended);
  EXPECT_EQ(row_named(usage, "<span class=zyk>ZYK</span> elapsed time (D::H:M:S)")[1], "1:02:05");
  EXPECT_EQ(row_named(usage, "Maximum ZYK memory (Kbytes)")[1], "0");
  // One cell holds both figures with a line break between them. The resident size differs between
  // machines, so just the ratio after the break is compared.
  const std::string rss = row_named(usage, "Maximum Resident Set Size (Kbytes)<br>Ratio to ZYK Memory")[1];
  EXPECT_TRUE(rss.ends_with("<br>0.00")) << rss;
}

TEST_F(StatusPages, LinksPointAtTheManualAndTheGpuDocuments) {
  start();
  const Rows links = rows_of(page("Links"));
  std::vector<std::string> targets;
  static const std::regex href("href=\"([^\"]+)\" target=\"_blank\"");
  for (const auto& r : links) {
    std::smatch m;
    // Rows with several cells are passed over, and the search takes the first matching link of a
    // row. The list therefore also checks the order of the links.
    if (r.size() == 1 && std::regex_search(r[0], m, href)) targets.push_back(m[1]);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{
                         kManual, kManual + "/ZYK_Manual.html",
                         kManual + "/doc/ch_7.html", kManual + "/doc/ch_8.html",
                         "https://docs.nvidia.com/cuda/cuda-c-programming-guide/index.html#arithmetic-instructions",
                         "https://developer.nvidia.com/cuda-gpus"}));
  EXPECT_NE(page("Links").find("<span class=gr>GridRangr</span> Manual"), std::string::npos);
}

TEST_F(StatusPages, HelpIsTheGuideAnExampleLinkOrNothing) {
  const std::string example_7 = "<h1 class=\"appName center\">\n<a href=\"" + kManual +
                                "/doc/Ch_5.html#Example_7\" "
                                "target=\"_blank\">\nExample_7 Documentation</a>\n</h1>\n";
  const std::string example_24 = "<h1 class=\"appName center\">\n<a href=\"" + kManual +
                                 "/doc/Ch_5.html#Example_24\" "
                                 "target=\"_blank\">\nExample_24 Documentation</a>\n</h1>\n";
  // The pairs cover both ends of the example numbers: 7 and 24 get a link, while 0, 25, a missing
  // number and trailing letters give an empty division.
  struct Case {
    const char* name;
    int64_t registration;
    const char* expected;  // the division's contents; nullptr: the guide
  } cases[] = {
      {"GridRanger", 2, nullptr},
      {"Example_7", 1, example_7.c_str()},
      {"Example_24", 1, example_24.c_str()},
      {"Example_25", 1, ""}, {"Example_0", 1, ""}, {"Example_x", 1, ""}, {"Example_7x", 1, ""},
      {"Example_", 1, ""},   {"", 0, ""},
  };
  start();
  for (const Case& c : cases) {
    set_application(c.name, c.registration);
    // Writes the pages again for the name just set, so one start serves all the cases.
    printed(zyk__htmlRedraw);
    const std::string help = body(page("Help"));
    if (c.expected != nullptr) {
      EXPECT_EQ(help, std::string("\n<div id=\"Help\">\n") + c.expected + "</div>\n") << c.name;
      continue;
    }
    for (const char* h : {"<h2 class=welcome>Welcome to <span class=\"gr\">GridRanger</span>\n</h2>",
                          "<h2>What can <span class=\"gr\">GridRanger</span>\n do for you?</h2>",
                          "<h2>What problem does <span class=gr>GridRanger</span> \nuse for testing your machine?</h2>",
                          "<h2>How can I solve a really large problem?\n</h2>",
                          "<h2>How can I control what reports are generated and\n displayed?</h2>",
                          "<h2>How can I select what hardware is used?</h2>", "<h2>Let's start</h2>"})
      EXPECT_NE(help.find(h), std::string::npos) << h;
    const Rows types = rows_of(table(help, "Problem Types for [A]{X}={B}"));
    ASSERT_EQ(types.size(), 6u);
    // Row 3 carries the number 3, so a single heading row precedes the problem types.
    EXPECT_EQ(types[3], (std::vector<std::string>{"3", "Complex", "Hermitian"}));
    const Rows reports = rows_of(table(help, "Controlling Report Generation"));
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1][0], "<a href=\"" + kManual + "/par/iwatch.html\" target=\"_blank\">IWATCH</a>");
    EXPECT_EQ(reports[1][2], "Which reports are generated<br>\nA value of 115 will generate a movie.");
    const Rows hardware = rows_of(table(help, "Adjusting Hardware"));
    ASSERT_EQ(hardware.size(), 4u);
    // The label and the link differ here: MEMPCT is described on the manual page of MAXMD.
    EXPECT_EQ(hardware[3], (std::vector<std::string>{
                               "<a href=\"" + kManual + "/par/maxmd.html\" target=\"_blank\">MEMPCT</a>",
                               "50", "Percent of memory"}));
    for (const char* l : {"/doc/ch_8.html", "/doc/stripe.html", "/doc/parameters.html"})
      EXPECT_NE(help.find("href=\"" + kManual + l + "\""), std::string::npos) << l;
    EXPECT_NE(help.find("<a href=\"./Performance.html\">"), std::string::npos);
    EXPECT_EQ(help.find("mailto:"), std::string::npos) << "no support address built in";
  }
}

// Every page the guide links names a page file of the run: the GPU pages
// only when there are GPUs (without them they are not written).
TEST_F(StatusPages, TheGuideLinksOnlyPagesThatExist) {
  set_application("GridRanger", 2);
  for (const int64_t gpus : {0, 2}) {
    SCOPED_TRACE(gpus);
    ipar(P::MAXGPU) = gpus;
    start();
    const std::string help = body(page("Help"));
    // Excluding the colon leaves out absolute addresses such as those of the manual, and the
    // optional ./ is dropped so that the capture is a plain file name in the run's directory.
    static const std::regex local("href=\"(?:\\./)?([^\":]+\\.html)\"");
    int linked = 0;
    for (std::sregex_iterator i(help.begin(), help.end(), local), end; i != end; ++i, ++linked)
      EXPECT_TRUE(fs::exists(dir_ / (*i)[1].str())) << (*i)[1];
    EXPECT_EQ(linked, gpus > 0 ? 7 : 5) << help;  // Start twice, CPUs, Memory, Disks (and the GPU pages)
    EXPECT_EQ(help.find("GPU-Fixed.html") != std::string::npos, gpus > 0);
    // Ends this run before the next round starts another one with a different number of GPUs.
    zyk__htmlend_();
  }
}

TEST_F(StatusPages, AGivenManualLocationIsInEveryLink) {
  setenv("ZYKMAN", "/opt/zyk/man", 1);
  set_application("GridRanger", 2);
  start();
  // Matches links that still lead to the built-in manual address.
  static const std::regex manual("href=\"(https://zyklib[^\"]*)\"");
  for (const char* name : {"Dashboard", "Calls", "Parameters", "Links", "Help"}) {
    const std::string p = page(name);
    std::smatch m;
    EXPECT_FALSE(std::regex_search(p, m, manual)) << name << ": " << m[1];
  }
  // The search above would also pass on a page without manual links; these two checks show that
  // links are there and use the given directory.
  EXPECT_NE(page("Help").find("href=\"/opt/zyk/man/par/nsref.html\""), std::string::npos);
  EXPECT_NE(page("Links").find("href=\"/opt/zyk/man/doc/ch_7.html\""), std::string::npos);
}

TEST_F(StatusPages, OutsideTextsAreEscapedOnEveryPage) {
  const std::string evil = "<script>&\"'";
  set_application(evil);
  g_host = evil;
  start();
  // The routine name has to be on the stack during the update to be listed on the Calls page, and
  // it is popped under the same name afterwards.
  zykpsh_(evil.c_str(), evil.size());
  update(11, 1);
  zykpop_(evil.c_str(), evil.size());
  const std::string escaped = "&lt;script&gt;&amp;&quot;&#39;";
  for (const std::string& name : kCpuPages) {
    const std::string p = page(name);
    EXPECT_EQ(p.find("<script"), std::string::npos) << name;
  }
  EXPECT_NE(page("Main").find("Running on Node " + escaped + "</h2>"), std::string::npos);
  EXPECT_NE(page("Main").find("<h1 class=appName>" + escaped + "</h1>"), std::string::npos);
  EXPECT_NE(page("Calls").find("<td class=bleft>" + escaped + "</td>"), std::string::npos);
  g_host = "node17";
}

}  // namespace
}  // namespace zyk_test
