// Transfers that finish only when they are waited for (deferred_io.hpp).
#include "tests/io/deferred_io.hpp"

#include <algorithm>
#include <cstring>
#include <map>

#include "exec/memory/pool.hpp"
#include "io/store/file_store.hpp"
#include "zykdef.hpp"

namespace zyk::iotest {
namespace {

// Holds back transfers started without waiting in a table keyed by handle, and carries each one
// out with the library's own synchronous call when the wait wrapper is given its handle. The
// record forms of read and write turn their address into a word address and go through the plain
// wrappers, so they meet the same test for deferral. The table, the switch and the logs are shared
// by the whole process. Turning deferral off affects later starts only: a transfer already in the
// table still waits for its handle.
struct Pending {
  char op;
  int64_t lu;
  double daddr;
  int64_t mem, nwords;
};

std::map<int64_t, Pending>& pending() {
  static std::map<int64_t, Pending> p;
  return p;
}
bool g_defer = true;
// Raised before use, so the first handle is 1 and none is 0, the value that stands for nothing to
// wait for.
int64_t g_next = 0;

void record(IoEvent::Kind k, char op, int64_t lu, double daddr, int64_t mem, int64_t n, int64_t h) {
  io_events().push_back({k, op, lu, daddr, mem, n, h});
}

}  // namespace

// The handle is left out, so the text does not depend on how many transfers came before. A write
// of 50 words reads "start W lu 3 @1 mem 100 n 50".
std::string IoEvent::str() const {
  const char* k = kind == Start ? "start" : kind == Wait ? "wait" : "sync";
  return std::string(k) + " " + op + " lu " + std::to_string(lu) + " @" +
         std::to_string(int64_t(daddr)) + " mem " + std::to_string(mem) + " n " +
         std::to_string(nwords);
}

std::vector<IoEvent>& io_events() {
  static std::vector<IoEvent> e;
  return e;
}

std::vector<IoHint>& io_hints() {
  static std::vector<IoHint> h;
  return h;
}

std::vector<IoHint>& io_writebacks() {
  static std::vector<IoHint> h;
  return h;
}

int64_t pending_transfers() { return int64_t(pending().size()); }
void defer_transfers(bool on) { g_defer = on; }

}  // namespace zyk::iotest

using namespace zyk;
using namespace zyk::iotest;

extern "C" {

void __real_zyk__willneed_(const int64_t*, const double*, const int64_t*);
void __wrap_zyk__willneed_(const int64_t* lu, const double* daddr, const int64_t* nwords) {
  // The event count is taken before the hint is passed on: a hint with 3 here came after the third
  // event and before the fourth.
  io_hints().push_back({*lu, *daddr, *nwords, io_events().size()});
  __real_zyk__willneed_(lu, daddr, nwords);
}

void __real_zyk__writeback_(const int64_t*, const double*, const int64_t*);
void __wrap_zyk__writeback_(const int64_t* lu, const double* daddr, const int64_t* nwords) {
  io_writebacks().push_back({*lu, *daddr, *nwords, io_events().size()});
  __real_zyk__writeback_(lu, daddr, nwords);
}

int64_t __real_zyk__write_(const int64_t*, const double*, const int64_t*, const int64_t*, int64_t*,
                           const int64_t*);
int64_t __real_zyk__read_(const int64_t*, const double*, int64_t*, const int64_t*, const int64_t*,
                          int64_t*, const int64_t*);
int64_t __real_zyk__write3_(const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                            const int64_t*, const int64_t*, int64_t*, const int64_t*);
int64_t __real_zyk__read3_(const int64_t*, const int64_t*, const int64_t*, const int64_t*, int64_t*,
                           const int64_t*, const int64_t*, int64_t*, const int64_t*);
int64_t __real_zyk__wait_(int64_t*);

int64_t __wrap_zyk__write_(const int64_t* lu, const double* daddr, const int64_t* mem,
                           const int64_t* nwords, int64_t* iohandle, const int64_t* iwait) {
  // The event is recorded before the library is called, so it is in the log even when the transfer
  // fails.
  if (!g_defer || *iwait == 1) {
    record(IoEvent::Sync, 'W', *lu, *daddr, *mem, *nwords, 0);
    return __real_zyk__write_(lu, daddr, mem, nwords, iohandle, iwait);
  }
  // A started write counts its words as written at once, as the library's
  // own does.
  if (*lu >= 1 && *lu <= kMaxUnits && fil_at(fil::TYPE, int(*lu)) != 0) {
    // The mark is the last word's address and only ever rises: 100 words at 201 raise it to 300,
    // and a later write lower down leaves it there.
    double& high = fr8_at(fr8::HIGHWORD, int(*lu));
    high = std::max(high, *daddr + double(*nwords) - 1);
  }
  *iohandle = ++g_next;
  // The arguments are copied, but of the data only the pool offset is kept, so the region must
  // stay in place until the wait.
  pending()[*iohandle] = {'W', *lu, *daddr, *mem, *nwords};
  record(IoEvent::Start, 'W', *lu, *daddr, *mem, *nwords, *iohandle);
  return 0;
}

int64_t __wrap_zyk__read_(const int64_t* lu, const double* daddr, int64_t* mem,
                          const int64_t* nwords, const int64_t* move, int64_t* iohandle,
                          const int64_t* iwait) {
  // The wait repeats a read with move 1, so a read with another value cannot be held back and goes
  // straight through.
  if (!g_defer || *iwait == 1 || *move != 1) {
    record(IoEvent::Sync, 'R', *lu, *daddr, *mem, *nwords, 0);
    return __real_zyk__read_(lu, daddr, mem, nwords, move, iohandle, iwait);
  }
  auto* words = reinterpret_cast<int64_t*>(pool_word(*mem));
  // A negative count is taken as 0, which makes the range empty instead of running backwards.
  std::fill(words, words + std::max<int64_t>(*nwords, 0), kPoison);
  *iohandle = ++g_next;
  pending()[*iohandle] = {'R', *lu, *daddr, *mem, *nwords};
  record(IoEvent::Start, 'R', *lu, *daddr, *mem, *nwords, *iohandle);
  return 0;
}

int64_t __wrap_zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait) {
  // Records count from 1 and the offset within a record from 0, while word addresses count from 1:
  // record 3 of 100 words at offset 20 starts at 2 * 100 + 20 + 1 = 221.
  const double daddr = double(*irec - 1) * double(*lenrec) + double(*ioff) + 1;
  return __wrap_zyk__write_(lu, &daddr, mem, nwords, iohandle, iwait);
}

int64_t __wrap_zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                           const int64_t* ioff, int64_t* mem, const int64_t* nwords,
                           const int64_t* move, int64_t* iohandle, const int64_t* iwait) {
  const double daddr = double(*irec - 1) * double(*lenrec) + double(*ioff) + 1;
  return __wrap_zyk__read_(lu, &daddr, mem, nwords, move, iohandle, iwait);
}

int64_t __wrap_zyk__wait_(int64_t* iohandle) {
  const auto it = pending().find(*iohandle);
  // Handle 0 and handles not in the table, such as those of transfers passed straight on, are left
  // to the library.
  if (*iohandle == 0 || it == pending().end()) return __real_zyk__wait_(iohandle);
  // Copied because the erase ends the entry's life. The entry goes before the transfer runs, so a
  // failed transfer no longer counts as pending.
  const Pending p = it->second;
  pending().erase(it);
  record(IoEvent::Wait, p.op, p.lu, p.daddr, p.mem, p.nwords, *iohandle);
  int64_t handle = 0, mem = p.mem;
  const int64_t wait = 1, move = 1;
  const int64_t st =
      p.op == 'W' ? __real_zyk__write_(&p.lu, &p.daddr, &p.mem, &p.nwords, &handle, &wait)
                  : __real_zyk__read_(&p.lu, &p.daddr, &mem, &p.nwords, &move, &handle, &wait);
  // The start returned 0 whatever was to come, so an error of the transfer first shows here; the
  // caller's handle is then left as it was.
  if (st == 0) *iohandle = 0;
  return st;
}

}  // extern "C"
