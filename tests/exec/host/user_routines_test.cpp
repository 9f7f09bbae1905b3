// A calling program registers its 15 user routines; the library calls each
// back by routine id with the arguments its id prescribes.
#include "exec/host/user_routines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/exec/test_initialiser.hpp"
#include "tests/exec/test_util.hpp"
#include "zykdef.hpp"

using namespace zyk;
using namespace test_util;

namespace {

// 15 distinct addresses A1..A15 for the calls.
struct Args {
  // The words are left unset because the checks compare their addresses and do not read them.
  int64_t words[15];
  void* at(int i) { return &words[i]; }
};

void registered() {
  testing::internal::CaptureStdout();
  zykini_();
  testing::internal::GetCapturedStdout();
}

void call(int64_t id, Args& a) {
  // All 15 addresses are passed whatever the id. How many of them reach the routine depends on the
  // id.
  zyk__zykusr_(&id, a.at(0), a.at(1), a.at(2), a.at(3), a.at(4), a.at(5), a.at(6), a.at(7), a.at(8), a.at(9),
               a.at(10), a.at(11), a.at(12), a.at(13), a.at(14));
}

TEST(UserRoutines, EachIdReachesItsRoutineWithItsArguments) {
  registered();
  EXPECT_EQ(test_initialiser::libflg & 1, 1);
  struct Case {
    int64_t id;
    size_t count;
  };
  // Each pair gives an id and how many leading arguments its routine receives: 146 gets the first
  // 2 of the 15. Id 147 takes a different list and has its own test below.
  const Case cases[] = {{133, 9}, {134, 9}, {135, 9},  {136, 9},  {137, 9},  {138, 7},  {139, 7},
                        {140, 4}, {141, 4}, {142, 13}, {143, 13}, {144, 11}, {145, 11}, {146, 2}};
  for (const auto& c : cases) {
    Args a;
    // Clearing the record keeps the call of the case before from passing for this one.
    test_initialiser::last_call = {};
    call(c.id, a);
    EXPECT_EQ(test_initialiser::last_call.id, c.id);
    std::vector<void*> expected;
    for (size_t i = 0; i < c.count; ++i) expected.push_back(a.at(int(i)));
    EXPECT_EQ(test_initialiser::last_call.args, expected) << "id " << c.id;
  }
}

TEST(UserRoutines, AddparReceivesTheWholeListIdFirst) {
  registered();
  Args a;
  int64_t id = 147;
  zyk__zykusr_(&id, a.at(0), a.at(1), a.at(2), a.at(3), a.at(4), a.at(5), a.at(6), a.at(7), a.at(8), a.at(9),
               a.at(10), a.at(11), a.at(12));
  const auto& got = test_initialiser::last_call;
  EXPECT_EQ(got.id, 147);
  ASSERT_EQ(got.args.size(), 14u);
  // The routine must receive the address of the caller's id itself, not of a copy. The 13
  // arguments follow it, which makes 14.
  EXPECT_EQ(got.args[0], static_cast<void*>(&id));
  for (int i = 0; i < 13; ++i) EXPECT_EQ(got.args[i + 1], a.at(i));
}

TEST(UserRoutines, InitialiserWithAStartOptionRegistersToo) {
  const int64_t restricted = 2;
  testing::internal::CaptureStdout();
  test_initialiser::libflg = 99;
  zykin2_(&restricted);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(test_initialiser::libflg & 1, 1);
  // The slots run in the order of the ids from 133 on, so slot 14 is the last one and belongs to
  // id 147.
  EXPECT_NE(zykdat_[dat::USER_ENTRY + 14], 0);
}

TEST(UserRoutines, IdsOutsideTheRangeEndTheRun) {
  registered();
  Args a;
  // These are the nearest ids on either side of the valid range, 133 to 147.
  for (int64_t id : {132, 148}) {
    EXPECT_EXIT(
        {
          output_to_stderr();
          call(id, a);
        },
        failed, "zyk__zykusr: Subroutine not found\\./n.*(ZYK error 56|ZYK_ERR_NOCODE)")
        << "id " << id;
  }
  // A slot without a routine is refused the same way, also with IERROR set.
  zykdat_[dat::USER_ENTRY + 3] = 0;
  ipar(P::IERROR) = 1;
  // Id 136 uses slot 136 - 133 = 3, the one just emptied.
  EXPECT_EXIT(call(136, a), failed, "ZYK error 56|ZYK_ERR_NOCODE");
}

}  // namespace
