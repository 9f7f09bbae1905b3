// The run of the solve tests.
#include "tests/solve/solve_fixture.hpp"

#include <cstdlib>

#include "zykdefc.h"

namespace zyk::solvetest {
namespace {
// The empty body only supplies an address: SetUp puts it in all fifteen slots of the table for
// zyk__zykcso_, so no slot is null.
void unused_routine() {}
}  // namespace

void SolveRun::SetUp() {
  // The process id and test name keep test processes running at the same time out of each other's
  // files.
  dir_ = std::filesystem::temp_directory_path() /
         ("zyksolve_" + std::to_string(getpid()) + "_" +
          testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  setenv("ZYKDISK", dir_.c_str(), 1);
  int64_t table[15];
  for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  testing::internal::CaptureStdout();
  zyk__zykcso_(&libflg, table);
  const int64_t iopt = 0;
  zyk__zykini_(&iopt, &libflg);
  int64_t maxmd = 1 << 22, maxcpu = 4;
  // The trailing 5 is the length of "MAXMD", passed by value.
  zykist_("MAXMD", &maxmd, 5);
  zykist_("MAXCPU", &maxcpu, 6);
  testing::internal::GetCapturedStdout();
  ipar(P::IERROR) = 1;
  ipar(P::NERROR) = 0;
  ipar(P::IPRS) = ipar(P::IPRI) = ipar(P::IPRF) = 0;
}

void SolveRun::TearDown() {
  testing::internal::CaptureStdout();
  // The library ends while its directory still exists; the removal comes last.
  zykend_();
  testing::internal::GetCapturedStdout();
  std::filesystem::remove_all(dir_);
}

void open_vectors(int64_t n, int64_t nt, int64_t nv, const char* name, int64_t incore,
                  int64_t* lux) {
  // INCORE is global, so it goes back to 0 after the call and later opens don't inherit it.
  ipar(P::INCORE) = incore;
  std::fill(lux, lux + lux::WORDS, 0);
  ipar(P::NERROR) = 0;
  zykov_(&n, &nt, &nv, name, lux, std::strlen(name));
  ipar(P::INCORE) = 0;
  // A failure here returns only from this function; the caller runs on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(ipar(P::NERROR), 0);
}

}  // namespace zyk::solvetest
