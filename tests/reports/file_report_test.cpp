// The open-file and I/O report: every layout of a unit (one- and two-line
// names, names cut at a blank, integer types, page files and page slots,
// striped pieces, wide bases, an unknown memory kind), the per-type transfer
// tables, the asynchronous wait and the advice on submatrix writing.
#include <gtest/gtest.h>

#include <string>

#include "io/store/file_util.hpp"
#include "report_capture.hpp"
#include "reports/run_reports.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

using namespace zyk;

namespace {

struct Unit {
  int u;
  int64_t type;
  const char* name;
  int64_t base, extent, reclen, kind;
  double allocated, high, seqpos;
};

void open_unit(const Unit& f) {
  fil_at(fil::TYPE, f.u) = f.type;
  fil_at(fil::BASE, f.u) = f.base;
  fil_at(fil::EXTENT, f.u) = f.extent;
  fil_at(fil::LENREC, f.u) = f.reclen;
  fil_at(fil::MEMKIND, f.u) = f.kind;
  fr8_at(fr8::ALLOCATED, f.u) = f.allocated;
  fr8_at(fr8::HIGHWORD, f.u) = f.high;
  fr8_at(fr8::SEQPOS, f.u) = f.seqpos;
  io::store_name(f.u, f.name);
}

// The file tables and transfer counters as a run leaves them, cleared again
// at the end.
class FileReport : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int u = 1; u <= 16; ++u) fil_at(fil::TYPE, u) = zykfil_[fil::STRIPE_SLOT + u] = 0;
    zykfil_[fil::STRIPE_NQ] = zykfil_[fil::STRIPE_NS] = zykfil_[fil::STRIPE_NV] = 0;
  }
  test::CapturedPrintUnit pr;
};

TEST_F(FileReport, UnitsAndTransfersMatchTheGoldenText) {
  const int64_t lu = ipar(P::LUPR);
  zyk__prtfil_(&lu);  // nothing open, nothing moved

  constexpr Unit kUnits[] = {
      {3, 1, "/scratch/run7/modelA.L1", 17, 1024, 4096, memkind::DISK, 1048576, 1048576, 2049},
      {4, 2, "/scratch/run7/modelA.D12", 5000, 2048, 100, memkind::POOL, 4096, 300, 1},
      {5, -4, "seg table", 77, 1024, 64, memkind::CALLER, 640, 64, 64},
      {6, -7, "elements.I", 9, 1024, 10, 2, 2048, 500, 100},
      {7, 5, "vectors.V", 0, 4096, 8192, memkind::DISK, 262144, 262144, 131073},
      {8, 9, "pages", 12, 0, 0, memkind::DISK, 65536, 0, 0},
      {9, ftype::RAWDEV, "/dev/raw0", 3, 0, 0, memkind::DISK, 0, 0, 0},
      {10, 8, "elements.V", 20000000000000000, 1024, 12, memkind::DISK, 1024, 12, 0},
      {11, 6, "elements.R", 41, 1024, 36, -5, 3072, 36, 1},
  };
  for (const Unit& f : kUnits) open_unit(f);
  // Unit 7 over two queues of one stripe on one volume (striped-file slot 0).
  zykfil_[fil::STRIPE_SLOT + 7] = 1;
  zykfil_[fil::STRIPE_NQ] = 2;
  zykfil_[fil::STRIPE_NS] = zykfil_[fil::STRIPE_NV] = 1;
  zykfil_[fil::STRIPE_FD + 0] = 31;   // queue 1, stripe 1, volume 1
  zykfil_[fil::STRIPE_FD + 10] = 32;  // queue 2

  // Ten synchronous writes of 1048576 words in 2 s to [L]; four asynchronous
  // reads of {X}; waits for them; submatrix files written in order.
  zykdat_[dat::XFER_SYNC_WRITE + ftype::LOWER] = 10;
  zykdr8_[dr8::XWORDS_SYNC_WRITE + ftype::LOWER] = 10 * 1048576.0;
  zykdr8_[dr8::XTIME_SYNC_WRITE + ftype::LOWER] = 2.0;
  zykdat_[dat::XFER_ASYNC_READ + ftype::VECTOR] = 4;
  zykdr8_[dr8::XWORDS_ASYNC_READ + ftype::VECTOR] = 524288.0;
  zykdr8_[dr8::XTIME_ASYNC_READ + ftype::VECTOR] = 0.5;
  zykdr8_[dr8::TIME_USER + rid::iowait] = 0.125;
  zykdr8_[dr8::TIME_WALL + rid::iowait] = 0.75;
  zykdat_[dat::SUB_SEQ_WRITE] = 1;
  zykdat_[dat::CALLS_PARENT + rid::ZYKOS] = 1;
  ipar(P::LBUFSI) = 0;
  zyk__prtfil_(&lu);

  EXPECT_EQ(pr.text(), test::golden("file_report.txt"));
  // The largest file of each type is raised to the high words written.
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + ftype::LOWER], 1048576.0);
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + ftype::SEGTAB], 64.0);
  EXPECT_EQ(zykdr8_[dr8::LARGEST_FILE + ftype::PAGE], 0.0) << "page files are not counted";
}

// The advice needs sequential writes and a submatrix file; the buffer hint
// only appears while a record buffer is off.
TEST_F(FileReport, AdviceOnlyForSequentialSubmatrixWrites) {
  const int64_t lu = ipar(P::LUPR);
  zykdat_[dat::XFER_SYNC_READ + ftype::SUBREAL] = 1;
  zykdr8_[dr8::XWORDS_SYNC_READ + ftype::SUBREAL] = 10;
  zykdat_[dat::CALLS_PARENT + rid::ZYKOS] = 1;
  const std::string advice = " The submatrix files were written sequentially.";
  const std::string buffers = " Use the ZYK parameters LBUFSI";
  for (const int64_t flag : {-1, 0, 1}) {
    zykdat_[dat::SUB_SEQ_WRITE] = flag;
    const size_t before = pr.text().size();
    zyk__prtfil_(&lu);
    const std::string text = pr.text().substr(before);
    EXPECT_EQ(text.find(advice) != std::string::npos, flag == 1) << flag;
    EXPECT_EQ(text.find(buffers), std::string::npos) << "LBUFSI and LBUFSR are both set";
    EXPECT_EQ(text.find(" Time spent waiting"), std::string::npos) << "no wait was counted";
  }
  zykdat_[dat::CALLS_PARENT + rid::ZYKOS] = 0;
  const size_t before = pr.text().size();
  zyk__prtfil_(&lu);
  EXPECT_EQ(pr.text().find(advice, before), std::string::npos) << "no submatrix file was opened";
}

}  // namespace
