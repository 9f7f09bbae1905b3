// After a restricted start (no files may be made: the sizing runs) every
// record transfer is refused with error 43, while positioning still works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "exec/memory/memory_calls.hpp"
#include "io/store/file_store.hpp"
#include "io/records/records.hpp"
#include "zykdef.hpp"

using namespace zyk;

namespace {

void unused_routine() {}

// These stand outside the test because the lambdas in its call table take their addresses. As
// locals they would have to be captured, and a lambda with a capture does not convert to a plain
// function pointer.
constexpr int64_t iadr = 1, n = 10;
constexpr double daddr = 1;

TEST(RestrictedStart, RecordTransfersAreError43AndPositioningWorks) {
  char tmpl[] = "/tmp/zyk_restricted_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("ZYKDISK", tmpl, 1);
  setenv("ZYKPAGE", tmpl, 1);
  int64_t table[15];
  for (int64_t& entry : table) entry = reinterpret_cast<int64_t>(&unused_routine);
  int64_t libflg = 0;
  zyk__zykcso_(&libflg, table);
  const int64_t iopt = 2;
  zyk__zykini_(&iopt, &libflg);
  // Both checks confirm that the start was the restricted one; without them the refusals below
  // could have another cause.
  ASSERT_EQ(startup_state(), 6);
  ASSERT_EQ(ipar(P::NOOPEN), 1);
  ipar(P::IERROR) = 1;

  int64_t lu = 0, type = 5, lenrec = 100, numrec = 4;
  ipar(P::INCORE) = 0;
  ASSERT_EQ(zyk__open_("SIZING", &type, &lenrec, &numrec, &lu, 6), 0);
  int64_t base = 0, ioff = 0;
  const int64_t words = 100;
  zykigt_("MEMPTR", &base, 6);
  // MEMPTR gives the base address of the pool and zykrmg_ an offset in words from it. The
  // transfers thus get a real buffer of 100 words for their 10, and a refusal cannot be put down
  // to the memory.
  double* pool = reinterpret_cast<double*>(base);
  zykrmg_(pool, &ioff, &words);
  double* a = pool + ioff;

  struct Call {
    const char* name;
    void (*run)(int64_t, double*);
  };
  const Call calls[] = {
      {"zykwrt_", [](int64_t u, double* x) { zykwrt_(&u, &iadr, x, &n); }},
      {"zykwr8_", [](int64_t u, double* x) { zykwr8_(&u, &daddr, x, &n); }},
      {"zykswr_", [](int64_t u, double* x) { zykswr_(&u, x, &n); }},
      {"zykred_", [](int64_t u, double* x) { zykred_(&u, &iadr, x, &n); }},
      {"zykrd8_", [](int64_t u, double* x) { zykrd8_(&u, &daddr, x, &n); }},
      {"zyksrd_", [](int64_t u, double* x) { zyksrd_(&u, x, &n); }},
      {"zyk__zykswr_", [](int64_t u, double* x) { zyk__zykswr_(&u, x, &n); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    // Cleared before each call, so a call that reports nothing is not covered by the error of the
    // one before.
    ipar(P::NERROR) = 0;
    c.run(lu, a);
    EXPECT_EQ(ipar(P::NERROR), err::ZYKINI);
  }
  ipar(P::NERROR) = 0;
  // With no record written, positions 0 and 1 are accepted, while 2 would lie beyond a first
  // record that does not exist.
  const int64_t first = 1, zero = 0, beyond = 2;
  zykeek_(&lu, &first);
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(fr8_at(fr8::SEQPOS, int(lu)), 1.0);
  zykeek_(&lu, &zero);
  EXPECT_EQ(ipar(P::NERROR), 0);
  zykeek_(&lu, &beyond);
  EXPECT_EQ(ipar(P::NERROR), err::READ) << "nothing was written";

  ipar(P::NERROR) = 0;
  EXPECT_EQ(zyk__close_(&lu), 0);
  zykrmr_(pool, &ioff, &words);
  zykend_();
  std::error_code ignored;
  std::filesystem::remove_all(tmpl, ignored);
}

}  // namespace
