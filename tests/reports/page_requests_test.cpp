// The dashboard pages the reports ask for while the dashboard is on: "Calls"
// after the usage summary and the trace, "Files" after the file report;
// nothing while it is off, and nothing after a trace with no routine.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "report_capture.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {
std::vector<std::pair<int64_t, int64_t>> g_requests;
}

// The page requests, recorded instead of served.
extern "C" void __wrap_zyk__htmlupdate_(const int64_t* page, const int64_t* urgency) {
  g_requests.emplace_back(*page, *urgency);
}

namespace {

using Requests = std::vector<std::pair<int64_t, int64_t>>;

TEST(PageRequests, ReportsAskForTheirPagesOnlyWithTheDashboardOn) {
  test::CapturedPrintUnit pr;
  ipar(P::LUERR) = ipar(P::LUPR);
  const int64_t lu = ipar(P::LUPR), summary = 1, trace = 2;
  for (const int64_t iwatch : {0, 1}) {
    ipar(P::IWATCH) = iwatch;
    g_requests.clear();
    zyk__prtsub_(&lu, &summary);
    zykdat_[dat::CUR_ROUTINE] = rid::ZYKCM;
    zyk__prtsub_(&lu, &trace);
    zyk__prtfil_(&lu);
    zykdat_[dat::CUR_ROUTINE] = 0;
    zyk__prtsub_(&lu, &trace);  // no routine: no request
    EXPECT_EQ(g_requests, iwatch ? Requests({{11, 0}, {11, 0}, {9, 0}}) : Requests()) << iwatch;
  }
  ipar(P::IWATCH) = 0;
}

}  // namespace
