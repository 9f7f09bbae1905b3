// The entry-parameter trace: the call in progress read back from the
// argument echo, with the attribute lists it was given dumped on the error
// unit. The lists live in a stand-in pool whose base the test sets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "report_capture.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

// The memory pool of the call: lists are found at word offsets from its base.
class EntryTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_[0] = zykmem_[mem::IBASE];
    saved_[1] = zykmem_[mem::RBASE];
    zykmem_[mem::IBASE] = zykmem_[mem::RBASE] = reinterpret_cast<int64_t>(pool_.data());
    ipar(P::LUERR) = ipar(P::LUPR);  // dumps and lines in one capture, in order
  }
  void TearDown() override {
    zykmem_[mem::IBASE] = saved_[0];
    zykmem_[mem::RBASE] = saved_[1];
  }

  // The call in progress: routine ID with the echo ARGS from word 949 on.
  static void call(int id, std::initializer_list<int64_t> args) {
    zykdat_[dat::CUR_ROUTINE] = id;
    for (int i = 0; i < 10; ++i) zykdat_[dat::ARG_ECHO + i] = 0;
    int i = 0;
    for (int64_t a : args) zykdat_[dat::ARG_ECHO + i++] = a;
  }
  // A list of 25 words at word offset OFF: word i is FIRST + i, or 0 below
  // word W0.
  void list(int64_t off, int64_t first, int w0 = 0) {
    for (int i = 0; i < lua::WORDS; ++i) pool_[off + i] = i < w0 ? 0 : first + i;
  }
  void trace() {
    const int64_t lu = ipar(P::LUPR), mode = 2;
    zyk__prtsub_(&lu, &mode);
  }
  static void echo_text(std::string_view s) {
    std::memset(dch_at(dch::CURNAME), ' ', dch::FIELD_LEN);
    std::memcpy(dch_at(dch::CURNAME), s.data(), s.size());
  }
  static void echo_name(std::string_view s) {
    std::memset(dch_at(dch::ERROR_NAME), ' ', 8);
    std::memcpy(dch_at(dch::ERROR_NAME), s.data(), s.size());
  }

  test::CapturedPrintUnit pr;
  std::array<int64_t, 1024> pool_{};
  int64_t saved_[2] = {};
};

TEST_F(EntryTrace, CallsOfEachFamilyMatchTheGoldenText) {
  constexpr int64_t kA = 100, kB = 200, kX = 300, kY = 400, kV = 500, kR = 600;
  list(kA, 1);
  list(kB, 101);

  // A misaligned argument: the entry line only.
  ipar(P::NERROR) = err::ALIGN;
  call(rid::RSDF, {kA, kB, kX, kY, 0});
  trace();
  ipar(P::NERROR) = 0;
  // A factor without right-hand sides: both matrices, no vectors.
  trace();

  call(rid::ZYKPAR, {12, 4242, 101, 102, 103, 104, 105, 106, 107, 108});
  trace();
  call(rid::rsgemm, {});  // an internal routine has no trace
  trace();

  // ZYKPUT on a vector list: its second word is 0.
  list(kV, 200);
  pool_[kV + 1] = 0;
  call(rid::ZYKPUT, {kV, 3, 2, 5, 1, 0, 10});
  trace();
  call(0, {});  // no routine: the group alone
  trace();

  // A character parameter read without a value; a card echoed with a
  // length past the echo field shows the field only.
  echo_name("CUPATH");
  zykdat_[dat::NAME_LEN] = 0;
  call(rid::ZYKCST, {});
  trace();
  echo_text("SHOW=CALLS");
  zykdat_[dat::NAME_LEN] = 500;
  call(rid::ZYKSET, {});
  trace();

  // ZYKCPY of lists that describe no library file: the 25 words of each, on
  // LUPR (the echo holds the name's length between the lists).
  list(kX, 300, 1);
  list(kY, 400, 1);
  call(rid::ZYKCPY, {kX, 2, kY});
  trace();

  // Assemble and factor: two matrices without coefficients, the assembled
  // list not in use, the factored one in use.
  list(kA + lua::WORDS, 101);
  list(kR, 0, 1);
  list(kR + lua::WORDS, 101);
  pool_[kR + lua::WORDS] = 12;
  call(rid::RSDAF, {kA, 0, 2, 0, 0, kR, kR + lua::WORDS, 0, 0, 0});
  trace();
  // A complex coefficient, two reals per matrix.
  const double scale[2] = {1.5, -2.25};
  std::memcpy(&pool_[kY], scale, sizeof scale);
  call(rid::CSDAF, {kA, kY, 1, 0, 0, kR, kR, 0, 0, 0});
  trace();

  echo_name("RPIVOT");
  zykdr8_[dr8::ECHO_REAL] = 1.5;
  call(rid::ZYKRST, {});
  trace();

  // A negative name length shows no name at all.
  call(rid::ZYKOM, {kA, -3, kB});
  trace();

  EXPECT_EQ(pr.text(), test::golden("entry_trace.txt"));
  EXPECT_EQ(std::string(dch_at(dch::CURNAME), 19), "SHOW=CALLS         ")
      << "an echoed text is only replaced for a missing character value";
}

}  // namespace
