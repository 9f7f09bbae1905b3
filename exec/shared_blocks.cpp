// The check, at start-up, that every shared state block has the address and
// the size the calling program and the library agree on.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/calls/stack.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

using ll = long long;

// Each agreed block size must be a multiple of this: 12288 = 3 * 4096 passes, 12000 would stop the
// run.
constexpr int64_t kPage = 4096;

struct SharedBlock {
  const char* name;  // name in messages
  const void* block;
  int64_t size;      // agreed size in bytes
  // The agreed size is what zyk__comadr_ turns into an address range; this one is what the
  // compiler sees in the header. A difference means that header and table no longer match.
  int64_t own_size;  // size of the library's declaration; 0: not compared
};

// In the order of zyk__comadr_.
const SharedBlock kBlocks[] = {
    {"ZYKCOM", zyki8_, 16384, sizeof zyki8_},       {"ZYKR8", zykr8_, 12288, sizeof zykr8_},
    {"ZYKCHR", zykchr_, 12288, sizeof zykchr_},     {"ZYKDAT", zykdat_, 90112, sizeof zykdat_},
    {"ZYKDR8", zykdr8_, 102400, sizeof zykdr8_},    {"ZYKDCH", zykdch_, 57344, sizeof zykdch_},
    {"ZYKFIL", zykfil_, 10354688, sizeof zykfil_},  {"ZYKFR8", zykfr8_, 217088, sizeof zykfr8_},
    {"ZYKFCH", zykfch_, 528384, sizeof zykfch_},    {"ZYKMEM", zykmem_, 4096, sizeof zykmem_},
    {"ZYKPOLL", zykpoll_, 16384, sizeof zykpoll_},  {"ZYKARGS", zykargs_, 20480, sizeof zykargs_},
    {"ZYKTST", zyktst_, 12288, 0},                  {"TSTCHR", tstchr_, 4096, 0},
};
// 14 entries, and zyk__comadr_ writes two words for each, hence the 28 in its parameter. A
// caller's array must grow with the table, since the compiler does not check that length.
constexpr int kNumBlocks = int(sizeof kBlocks / sizeof kBlocks[0]);

[[noreturn]] void block_failed(const char* name) {
  // Saved first, because the printing below may change errno.
  const int err = errno;
  unit_printf(kOut, "*** ZYK:FATAL ERROR IN ZYK SUBROUTINE COMSHR\n*** ZYK:TRYING TO MAKE %s SHARED \n", name);
  if (err > 0) unit_printf(kOut, "zyk__comshr: System Error Condition = %d,%s\n", err, std::strerror(err));
  unit_flush(kOut);
  // The name before :: is looked up among namespaces and types only, so the local int err does not
  // hide err::GETMEM.
  fatal_error(err::GETMEM, {1});
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__comadr_(int64_t first_last[28]) {
  for (int i = 0; i < kNumBlocks; ++i) {
    const int64_t first = zyk__loc_(kBlocks[i].block);
    first_last[2 * i] = first;
    // The last address is inclusive: a block of 4096 bytes at 8192 gives 8192 and 12287.
    first_last[2 * i + 1] = first + kBlocks[i].size - 1;
  }
}

// Compares one block with its agreed range. A zero c_address or c_size means not given and skips
// that comparison; the page-length test is made regardless. Any mismatch ends in block_failed,
// which does not return.
void zyk__comshr2(int64_t c_address, int64_t c_size, int64_t first, int64_t last, int64_t, const char* name) {
  errno = 0;  // only a system error met here is reported
  if (c_address != 0 && c_address != first) {
    unit_printf(kOut,
                "\nzyk__comshr: %s address is different\n"
                "zyk__comshr: Block address..........=%lld\n"
                "zyk__comshr: Given address..........=%lld\n"
                "zyk__comshr: Check the header zyknamc for the block %s\n\n",
                name, ll(first), ll(c_address), name);
    block_failed(name);
  }
  // Undoes the inclusive end: 12287 - 8192 + 1 = 4096.
  const int64_t d = last - first + 1;
  if (c_size != 0 && c_size != d) {
    unit_printf(kOut,
                "\nzyk__comshr: %s size is different\n"
                "zyk__comshr: Block size...(bytes)...=%lld\n"
                "zyk__comshr: Given size...(bytes)...=%lld\n"
                "zyk__comshr: Difference   (bytes)...=%lld\n\n",
                name, ll(d), ll(c_size), ll(std::llabs(c_size - d)));
    block_failed(name);
  }
  if (d % kPage != 0) {
    unit_printf(kOut,
                "*** ZYK:FATAL ERROR IN ZYK SUBROUTINE COMSHR\n*** ZYK:%s is not page length \n"
                "*** ZYK:Length of %s (bytes)=%lld\n",
                name, name, ll(d));
    block_failed(name);
  }
}

void zyk__comshr_() {
  InternalCall call(rid::comshr);
  int64_t first_last[2 * kNumBlocks];
  zyk__comadr_(first_last);
  for (int i = 0; i < kNumBlocks; ++i) {
    const SharedBlock& b = kBlocks[i];
    // For a block with own_size 0 both the address and the size go in as 0, so only its page
    // length is tested.
    const int64_t own = b.own_size ? zyk__loc_(b.block) : 0;
    zyk__comshr2(own, b.own_size, first_last[2 * i], first_last[2 * i + 1], 0, b.name);
  }
}

void zyk__comdet_() {}

}  // extern "C"
