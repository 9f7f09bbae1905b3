// Growth of units that run out of words: the projected size, a file that may
// not grow, a file in the pool that moves to a page file, and the limit of
// 32 page slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exec/text/concat.hpp"
#include "io/store/file_store.hpp"
#include "tests/io/io_fixture.hpp"

using namespace zyk;
using namespace zyk::iotest;

namespace {

using Growth = FileStore;

TEST_F(Growth, AFileInThePoolGrowsToTheProjectedSize) {
  // 10 records of 100 words; the size S = max(extent, NEWEND, B) with
  // f = written / NUMREC, P_avg = alloc / f, P_max = (NUMREC - written + 1)
  // * largest + alloc and B = (P_avg - P_max) f + P_max.
  struct Case {
    int64_t written, largest, ixtend;
    double newend, size;
  };
  const Case cases[] = {
      {4, 300, 1000, 1010, 2860},  // f 0.4: P_avg 2500, P_max 3100, B 2860
      {0, 0, 1000, 1010, 1024},    // nothing written: f 1, B = alloc; the extent rounds up to 1024
      {0, 0, 1, 5000, 5000},       // NEWEND beyond all projections
      {1, 500, 1, 1010, 6400},     // f 0.1: P_avg 10000, P_max 6000, B 6400
  };
  const int64_t src = test::get_region(4000, "src").md1, back = test::get_region(1010, "back").md1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ipar(P::IXTEND) = c.ixtend;
    int64_t lu = 0;
    ASSERT_EQ(open_unit("GROW", 6, 100, 10, &lu, Where::Pool), 0);
    for (int64_t r = 0; r < 10; ++r) {
      for (int64_t i = 0; i < 100; ++i) word(src)[i] = double(100 * r + i);
      ASSERT_EQ(write_at(lu, double(100 * r + 1), src, 100), 0);
    }
    EXPECT_EQ(fr8_at(fr8::ALLOCATED, int(lu)), 1000.0) << "1000 words need no growth";
    fil_at(fil::NWRITTEN, int(lu)) = c.written;  // as the user record writes count them
    fil_at(fil::MAXREC, int(lu)) = c.largest;
    const int64_t n = int64_t(c.newend) - 1000;
    ASSERT_EQ(write_at(lu, 1001, src, n), 0);
    EXPECT_EQ(fr8_at(fr8::ALLOCATED, int(lu)), c.size);
    EXPECT_EQ(fil_at(fil::MEMKIND, int(lu)), memkind::POOL);
    ASSERT_EQ(read_at(lu, 1, back, 1000), 0);
    for (int64_t i = 0; i < 1000; ++i) ASSERT_EQ(word(back)[i], double(i)) << "word " << i + 1;
    EXPECT_EQ(zyk__close_(&lu), 0);
  }
  EXPECT_EQ(ipar(P::MDUSED), 5010) << "only the two buffers of the test are left";
}

TEST_F(Growth, WithoutAnExtentAWriteBeyondTheFileIsError7) {
  ipar(P::IXTEND) = 0;
  for (Where w : {Where::Pool, Where::Caller, Where::Disk}) {
    SCOPED_TRACE(where_name(w));
    ipar(P::NERROR) = 0;
    int64_t lu = 0;
    ASSERT_EQ(open_unit("FIXED", 5, 512, 1, &lu, w), 0);
    const int64_t src = test::get_region(8, "src").md1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_at(lu, 510, src, 8), 1);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ipar(P::NERROR), err::WRITE);
    EXPECT_EQ(io::err_detail(6), 1);
    EXPECT_NE(report.find(" DEBUG FROM SUBROUTINE ZYK__EXTEND\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" SIZE FOR THIS WRITE.=       517.\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" SIZE SELECTED.......=       517.\n"), std::string::npos) << report;
    EXPECT_EQ(zyk__close_(&lu), 0);
  }
  // The report of the error explains what to do.
  int64_t lu = 0;
  ASSERT_EQ(open_unit("FIXED", 5, 512, 1, &lu, Where::Pool), 0);
  ipar(P::IERROR) = 0;
  test::expect_run_ended(
      [&] {
        const int64_t src = 0;
        write_at(lu, 513, src, 1);
      },
      "ZYK_ERR_WRITE(.|\n)*ATTEMPT TO WRITE BEYOND END-OF-FILE\\.\n     FILE TYPE CANNOT BE "
      "EXTENDED\\.\n"
      "     RERUN WITH ZYK PARAMETER IXTEND SET");
}

TEST_F(Growth, AFileWithoutRoomInThePoolMovesToAPageFile) {
  ipar(P::IFKEEP) = 1;
  ipar(P::IXTEND) = 4 * kPoolWords;  // more than the pool can give
  int64_t lu = 0;
  ASSERT_EQ(open_unit("PAGED", 5, 1000, 21, &lu, Where::Pool), 0);
  ipar(P::INCORE) = 2;  // pool or else disk
  const int64_t alloc = int64_t(fr8_at(fr8::ALLOCATED, int(lu))),
                start = fil_at(fil::BASE, int(lu));
  ASSERT_EQ(alloc, 21000);
  const int64_t src = test::get_region(1000, "src").md1, back = test::get_region(1000, "back").md1;
  for (int64_t r = 0; r < 21; ++r) {
    for (int64_t i = 0; i < 1000; ++i) word(src)[i] = double(r * 1000 + i);
    ASSERT_EQ(write_at(lu, double(r * 1000 + 1), src, 1000), 0);
  }
  for (int64_t i = 0; i < 30; ++i) word(src)[i] = -double(i);
  ASSERT_EQ(write_at(lu, 21001, src, 30), 0);
  const int u = int(lu);
  const int64_t c = fil_at(fil::MEMKIND, u);
  ASSERT_EQ(c, 1) << "the first page slot";
  EXPECT_EQ(zykfil_[fil::SLOT_BUFLEN + c], 10500);
  EXPECT_EQ(fil_at(fil::LENREC, u), 10752)
      << "half the allocation, rounded to whole sectors on disk";
  EXPECT_EQ(zykfil_[fil::SLOT_BUFOFF + 2 * c], start);
  EXPECT_EQ(zykfil_[fil::SLOT_BUFOFF + 2 * c + 1], start + 10500);
  EXPECT_EQ(zykfr8_[fr8::PAGE_BUFADDR + 2 * c + 1], 10501.0);
  EXPECT_TRUE(files().count("PAGEDV"));
  EXPECT_GE(fr8_at(fr8::ALLOCATED, u), double(4 * kPoolWords));
  EXPECT_EQ(fr8_at(fr8::HIGHWORD, u), 21030.0);
  // Every word written, before and after the move, is in the file.
  for (int64_t r = 0; r < 21; ++r) {
    ASSERT_EQ(read_at(lu, double(r * 1000 + 1), back, 1000), 0);
    for (int64_t i = 0; i < 1000; ++i)
      ASSERT_EQ(word(back)[i], double(r * 1000 + i)) << r * 1000 + i + 1;
  }
  ASSERT_EQ(read_at(lu, 21001, back, 30), 0);
  EXPECT_EQ(word(back)[29], -29.0);
  const int64_t used = ipar(P::MDUSED);
  EXPECT_EQ(zyk__close_(&lu), 0);
  EXPECT_EQ(ipar(P::MDUSED), used - alloc) << "the buffers go back to the pool";
  EXPECT_EQ(zykfil_[fil::SLOT_BUFLEN + c], 0);
}

TEST_F(Growth, TheThirtyThirdPagedFileIsError51) {
  ipar(P::IXTEND) = 1;
  ipar(P::IERROR) = 0;
  int64_t lu[33] = {};
  const int64_t src = test::get_region(8, "src").md1;
  for (int k = 0; k < 33; ++k) {
    const std::string name = concat("P", std::to_string(k));
    ASSERT_EQ(open_unit(name, 5, 4, 1, &lu[k], Where::Pool), 0);
  }
  ipar(P::INCORE) = 0;  // a file that outgrows the pool goes to disk
  for (int k = 0; k < 32; ++k) ASSERT_EQ(write_at(lu[k], 5, src, 1), 0) << k;
  EXPECT_EQ(fil_at(fil::MEMKIND, int(lu[31])), 32);
  test::expect_run_ended([&] { write_at(lu[32], 5, src, 1); }, "ZYK_ERR_EXTEND");
  EXPECT_EQ(ipar(P::NERROR), err::EXTEND);
  EXPECT_EQ(test::error_detail(1), lu[32]);
  EXPECT_EQ(test::error_detail(3), 2);
}

}  // namespace
