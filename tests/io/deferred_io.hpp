// Transfers that finish as late as they may: a test program linked with
// -Wl,--wrap for zyk__write_, zyk__read_, zyk__write3_, zyk__read3_,
// zyk__wait_, zyk__willneed_ and zyk__writeback_ (see
// tests/io/CMakeLists.txt) sees every transfer started
// without waiting get a handle of its own and take place only when the
// handle is waited for. A read fills its words with a poison pattern when it
// starts, so that words used before their wait show; a write takes its words
// when it is waited for, so that words changed before their wait reach the
// file changed. Every start, wait and synchronous transfer is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/io/records/records_fixture.hpp"

namespace zyk::iotest {

struct IoEvent {
  enum Kind { Start, Wait, Sync } kind;
  char op;  // 'R' or 'W'
  int64_t lu;
  double daddr;
  int64_t mem, nwords, handle;
  std::string str() const;
};

std::vector<IoEvent>& io_events();

// The page-cache hints asked for (zyk__willneed_, also wrapped): the unit,
// the words, and how many events io_events() held when the hint was given.
struct IoHint {
  int64_t lu;
  double daddr;
  int64_t nwords;
  size_t events_before;
};
std::vector<IoHint>& io_hints();
// The write-back requests (zyk__writeback_, also wrapped), in the same form.
std::vector<IoHint>& io_writebacks();
// Transfers started and not yet waited for.
int64_t pending_transfers();
// Off: every transfer goes straight to the library as asked.
void defer_transfers(bool on);

// The poison bits of words whose read has not finished.
inline constexpr int64_t kPoison = int64_t(0x7ff4dead0000beefLL);

// The record tests with deferred transfers; at the end no transfer that was
// started may be left without its wait.
class DeferredRecords : public Records {
 protected:
  void SetUp() override {
    Records::SetUp();
    defer_transfers(true);
    io_events().clear();
    io_hints().clear();
  }
  void TearDown() override {
    EXPECT_EQ(pending_transfers(), 0) << "every transfer started was waited for";
    Records::TearDown();
  }
};

}  // namespace zyk::iotest
