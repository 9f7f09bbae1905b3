// The block factor on disk with transfers that finish only when they are
// waited for (tests/io/deferred_io.hpp): the L·D copy of the diagonal phase
// changes an off-diagonal block only after the block's own "WFD" write has
// been waited for, while the writes of the column's other blocks may still
// be in flight; the factor read back equals the factor made in memory.
#include <array>
#include <vector>

#include "exec/memory/pool.hpp"
#include "tests/factor/block_factor_fixture.hpp"
#include "tests/io/deferred_io.hpp"

// The L·D copies, wrapped (-Wl,--wrap) to see which buffer each changes.
extern "C" {
void __real_zyk__rsbldl_(const char*, const int64_t*, const int64_t*, const double*, double*, double*,
                         const int64_t*, size_t);
void __real_zyk__chbldl_(const char*, const int64_t*, const int64_t*, const double*, std::complex<double>*,
                         std::complex<double>*, const int64_t*, size_t);
void __real_zyk__csbldl_(const char*, const int64_t*, const int64_t*, const std::complex<double>*,
                         std::complex<double>*, std::complex<double>*, const int64_t*, size_t);
}

namespace zyk::bfactest {
namespace {

using iotest::IoEvent;
using iotest::io_events;

// Per L·D copy: the writes still in flight from the buffer it changes, and
// from any other buffer.
struct CopySeen {
  int own = 0, others = 0;
};
std::vector<CopySeen> g_copies;

void seen(const void* a) {
  std::vector<const IoEvent*> open;
  for (const IoEvent& e : io_events()) {
    if (e.op != 'W') continue;
    if (e.kind == IoEvent::Start) open.push_back(&e);
    if (e.kind == IoEvent::Wait)
      std::erase_if(open, [&](const IoEvent* s) { return s->handle == e.handle; });
  }
  CopySeen c;
  for (const IoEvent* s : open) (pool_word(s->mem) == a ? c.own : c.others) += 1;
  g_copies.push_back(c);
}

}  // namespace
}  // namespace zyk::bfactest

extern "C" {
void __wrap_zyk__rsbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d, double* a,
                         double* w, const int64_t* lda, size_t len) {
  zyk::bfactest::seen(a);
  __real_zyk__rsbldl_(mode, n, m, d, a, w, lda, len);
}
void __wrap_zyk__chbldl_(const char* mode, const int64_t* n, const int64_t* m, const double* d,
                         std::complex<double>* a, std::complex<double>* w, const int64_t* lda, size_t len) {
  zyk::bfactest::seen(a);
  __real_zyk__chbldl_(mode, n, m, d, a, w, lda, len);
}
void __wrap_zyk__csbldl_(const char* mode, const int64_t* n, const int64_t* m, const std::complex<double>* d,
                         std::complex<double>* a, std::complex<double>* w, const int64_t* lda, size_t len) {
  zyk::bfactest::seen(a);
  __real_zyk__csbldl_(mode, n, m, d, a, w, lda, len);
}
}

namespace zyk::bfactest {
namespace {

// SLOTS 0: the pool takes what there is (the whole file); else about that
// many record buffers, the block pool's minimum being 6.
class DeferredBlockFactor : public BlockFactor, public testing::WithParamInterface<std::tuple<int, int64_t>> {
 protected:
  void SetUp() override {
    BlockFactor::SetUp();
    iotest::defer_transfers(true);
  }
  void TearDown() override {
    EXPECT_EQ(iotest::pending_transfers(), 0) << "every transfer started was waited for";
    iotest::defer_transfers(false);
    BlockFactor::TearDown();
  }
};

TEST_P(DeferredBlockFactor, LdCopyWaitsForItsOwnBlockWriteOnly) {
  const auto [type, slots] = GetParam();
  g_matrix = TestMatrix{type, true};
  const int64_t n = 150;
  Factor want;
  ASSERT_NO_FATAL_FAILURE(memory_factor(type, n, &want));
  std::array<int64_t, lua::WORDS> disk{};

  place(filetest::Place::DiskQueued);
  ASSERT_TRUE(make_file(type, n, 0, false, disk.data(), "DFDISK"));
  ASSERT_GE(disk[lua::NUMSEG], 4);
  io_events().clear();
  g_copies.clear();
  int64_t status = 0;
  {
    const PoolSqueeze squeeze(disk.data(), n, slots);
    status = factor(type, disk.data());
  }
  ASSERT_EQ(status, 0);

  // One copy per off-diagonal block; none changes a buffer whose write is
  // in flight, and some run while another block of the column is still
  // being written (a wait for every write would leave none in flight).
  const int64_t s = disk[lua::NUMSEG];
  ASSERT_EQ(int64_t(g_copies.size()), s * (s - 1) / 2);
  int behind = 0;
  for (size_t i = 0; i < g_copies.size(); ++i) {
    EXPECT_EQ(g_copies[i].own, 0) << "copy " << i + 1 << " changed a buffer whose write was in flight";
    behind += g_copies[i].others > 0 ? 1 : 0;
  }
  EXPECT_GT(behind, 0);
  Factor got = read_factor(type, disk.data());
  expect_same_factor(type, got, want);
  close(disk.data());
}

INSTANTIATE_TEST_SUITE_P(Pools, DeferredBlockFactor,
                         testing::Combine(testing::Values(int(filetest::RS), int(filetest::CH),
                                                          int(filetest::CS)),
                                          testing::Values(int64_t(0), int64_t(6), int64_t(8))));

}  // namespace
}  // namespace zyk::bfactest
