// Writes and reads of words between the memory pool and a unit, in their
// four forms, and the wait for an asynchronous transfer.
#include <cstdio>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/threads/progress.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "exec/calls/timers.hpp"
#include "io/store/file_locks.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/unit_files.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

using ll = long long;

enum Dir : int64_t { READ = 0, WRITE = 1 };

// One transfer as the trace shows it.
struct Request {
  int64_t lu;
  double daddr;
  int64_t mem, nwords, move, wait;
};

void trace_start(const char* head, const Request& r, Dir dir) {
  const int64_t unit = debug_unit();
  const std::string pad(17, ' ');
  auto value = [&](const char* label, int64_t v) {
    unit_printf(unit, "%s%s%s\n", pad.c_str(), label, fmt::I(v, 20).c_str());
  };
  unit_printf(unit, "%s%s:Starting\n", head, fmt::I(zyk__mynode_(), 4).c_str());
  value("ZYK UNIT NUMBER.....=", r.lu);
  value("FILE DESCRIPTOR.....=", unit_in_range(r.lu) ? fil_at(fil::BASE, int(r.lu)) : 0);
  unit_printf(unit, "%sDISK LOCATION.......=%s\n", pad.c_str(), fmt::F(r.daddr, 21, 0).c_str());
  value("MEMORY LOCATION.....=", r.mem);
  value("WORDS TO TRANSFER...=", r.nwords);
  if (dir == READ) value("MOVE? (0=NO,1=YES)..=", r.move);
  value("WAIT? (0=NO,1=YES)..=", r.wait);
}

bool tracing(Dir dir) { return (ipar(P::IPRDBG) & (dir == WRITE ? 16 : 8)) != 0; }

// The error of a transfer: 7 for a write, 8 for a read, with the unit, the
// memory offset, the word count and the word address.
int64_t transfer_error(Dir dir, const Request& r, int64_t refused_growth = 0) {
  err_detail(1) = r.lu;
  err_detail(3) = r.mem;
  err_detail(4) = r.nwords;
  err_detail(5) = 0;  // not a positioning error: no leftover positioning line
  if (dir == WRITE) err_detail(6) = refused_growth;
  err_rdetail(1) = r.daddr;
  return raise_error(dir == WRITE ? err::WRITE : err::READ);
}

// Words I..I+N-1 of the pool, counted from its integer base (the real base
// holds the same address).
void copy_words(int u, int64_t from, int64_t to, int64_t n) {
  const auto base = reinterpret_cast<char*>(zykmem_[mem::IBASE]);
  if (integer_type(u))
    zyk__imove_(reinterpret_cast<int64_t*>(base + 8 * from),
                reinterpret_cast<int64_t*>(base + 8 * to), &n);
  else
    zyk__rmove_(reinterpret_cast<double*>(base + 8 * from),
                reinterpret_cast<double*>(base + 8 * to), &n);
}

int64_t pool_address(int64_t mem) { return zykmem_[mem::IBASE] + 8 * mem; }

// The statistics of a disk transfer of types 1 to 8: asynchronous ones are
// counted, synchronous ones timed too.
void count_transfer(int u, Dir dir, int64_t nwords, bool synchronous, double* timer) {
  const int64_t t = abs_type(u);
  if (!counted_type(t)) return;
  int count, words;
  if (dir == WRITE) {
    count = synchronous ? dat::XFER_SYNC_WRITE : dat::XFER_ASYNC_WRITE;
    words = synchronous ? dr8::XWORDS_SYNC_WRITE : dr8::XWORDS_ASYNC_WRITE;
  } else {
    count = synchronous ? dat::XFER_SYNC_READ : dat::XFER_ASYNC_READ;
    words = synchronous ? dr8::XWORDS_SYNC_READ : dr8::XWORDS_ASYNC_READ;
  }
  ++zykdat_[count + t];
  zykdr8_[words + t] += double(nwords);
  if (synchronous) {
    double res[6];
    zyk__timget_(res, timer);
    zykdr8_[(dir == WRITE ? dr8::XTIME_SYNC_WRITE : dr8::XTIME_SYNC_READ) + t] += res[2];
  }
}

// The wait mode of a transfer (1 when IOSYNC is 1) and whether it is
// synchronous; a synchronous transfer starts its timer.
struct Mode {
  int64_t wait;
  bool synchronous;
  double timer[6] = {};
};

Mode transfer_mode(int u, int64_t iwait) {
  Mode m;
  m.wait = ipar(P::IOSYNC) == 1 ? 1 : iwait;
  m.synchronous = m.wait == 1 || fil_at(fil::MODE, u) == 0;
  if (m.synchronous) zyk__timset_(m.timer);
  return m;
}

// A transfer of a kept file that another process holds: error 6 names the
// file, D3 says why (REFUSAL: open_refusal::OPEN_ELSEWHERE for a write while
// another process has it open, WRITTEN_ELSEWHERE for a read while another
// process writes it).
int64_t held_elsewhere(int u, int64_t refusal) {
  set_file_name_field(stored_name(u));
  err_detail(1) = fil_at(fil::LENREC, u);
  err_detail(2) = fil_at(fil::NUMREC, u);
  err_detail(3) = refusal;
  return raise_error(err::OPEN);
}

int64_t write_words(const Request& r, int64_t* iohandle) {
  if (tracing(WRITE)) trace_start(" ZYK__WRITE:", r, WRITE);
  if (!unit_open(r.lu)) return transfer_error(WRITE, r);
  const int u = int(r.lu);
  // A kept file read-locked at its open takes the write lock first.
  if (write_lock_pending(u) && fil_at(fil::MEMKIND, u) >= 0 && !lock_for_writing(u))
    return held_elsewhere(u, open_refusal::OPEN_ELSEWHERE);
  // Word addresses start at 1: nothing lies before a file's first word.
  if (r.daddr < 1) return transfer_error(WRITE, r);
  const double newend = r.daddr + double(r.nwords) - 1;
  if (newend > fr8_at(fr8::ALLOCATED, u) && zyk__extend_(&r.lu, &newend) != 0)
    return transfer_error(WRITE, r, 1);
  *iohandle = 0;
  Mode m = transfer_mode(u, r.wait);
  if (r.nwords <= 0) return transfer_error(WRITE, r);
  const bool in_memory = fil_at(fil::MEMKIND, u) < 0;
  if (in_memory) {
    const int64_t target = fil_at(fil::BASE, u) + int64_t(r.daddr) - 1;
    if (target != r.mem) copy_words(u, r.mem, target, r.nwords);
  } else {
    const int64_t dir = WRITE;
    const int64_t h = zyk__rw2_(&r.lu, pool_address(r.mem), &r.nwords, &r.daddr, &dir, &m.wait);
    if (h < 0) return transfer_error(WRITE, r);
    *iohandle = h;
  }
  {
    IoLock lock;
    if (!in_memory) count_transfer(u, WRITE, r.nwords, m.synchronous, m.timer);
    if (tracing(WRITE))
      unit_printf(debug_unit(), " ZYK__WRITE:%s:Ending; Status =%016llX\n",
                  fmt::I(zyk__mynode_(), 4).c_str(), (unsigned long long)*iohandle);
    double& hw = fr8_at(fr8::HIGHWORD, u);
    if (newend > hw) hw = newend;
  }
  dashboard(9, 0);
  return 0;
}

int64_t read_words(Request& r, int64_t* iohandle) {
  if (tracing(READ)) trace_start(" ZYK__READ: ", r, READ);
  *iohandle = 0;
  if (!unit_open(r.lu)) return transfer_error(READ, r);
  if (r.nwords == 0) return 0;
  if (r.nwords < 0) return transfer_error(READ, r);
  const int u = int(r.lu);
  // A kept file whose lock was let go takes it again first.
  if (read_lock_pending(u) && fil_at(fil::MEMKIND, u) >= 0 && !lock_for_reading(u))
    return held_elsewhere(u, open_refusal::WRITTEN_ELSEWHERE);
  Mode m = transfer_mode(u, r.wait);
  if (r.daddr < 1) return transfer_error(READ, r);
  if (fil_at(fil::MEMKIND, u) < 0) {
    // A file in memory has only its allocated words: a read beyond them
    // would read a neighbouring region.
    if (r.daddr + double(r.nwords) - 1 > fr8_at(fr8::ALLOCATED, u)) return transfer_error(READ, r);
    const int64_t source = fil_at(fil::BASE, u) + int64_t(r.daddr) - 1;
    if (r.move == 0)
      r.mem = source;
    else if (source != r.mem)
      copy_words(u, source, r.mem, r.nwords);
  } else {
    if (r.daddr > fr8_at(fr8::HIGHWORD, u)) return transfer_error(READ, r);
    const int64_t dir = READ;
    const int64_t h = zyk__rw2_(&r.lu, pool_address(r.mem), &r.nwords, &r.daddr, &dir, &m.wait);
    if (h < 0) return transfer_error(READ, r);
    *iohandle = h;
    IoLock lock;
    count_transfer(u, READ, r.nwords, m.synchronous, m.timer);
  }
  if (tracing(READ) && !m.synchronous)
    unit_printf(debug_unit(), " TRANSACTION FLAG....=%016llX\n", (unsigned long long)*iohandle);
  dashboard(9, 0);
  return 0;
}

double record_address(int64_t irec, int64_t lenrec, int64_t ioff) {
  return (double(irec) - 1.0) * double(lenrec) + double(ioff) + 1.0;
}

// The pool offset of array A by the data of unit LU (an unknown unit counts
// as real data).
int64_t array_offset(int64_t lu, const void* a) {
  return unit_in_range(lu) && fil_at(fil::TYPE, int(lu)) <= 0 ? zyk__locick_(a) : zyk__locrck_(a);
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__write_(const int64_t* lu, const double* daddr, const int64_t* mem,
                    const int64_t* nwords, int64_t* iohandle, const int64_t* iwait) {
  InternalCall call(rid::write);
  return write_words({*lu, *daddr, *mem, *nwords, 1, *iwait}, iohandle);
}

int64_t zyk__write2_(const int64_t* lu, const double* daddr, const void* a, const int64_t* nwords,
                     int64_t* iohandle, const int64_t* iwait) {
  const int64_t mem = array_offset(*lu, a);
  return zyk__write_(lu, daddr, &mem, nwords, iohandle, iwait);
}

int64_t zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                     const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                     int64_t* iohandle, const int64_t* iwait) {
  const double daddr = record_address(*irec, *lenrec, *ioff);
  return zyk__write_(lu, &daddr, mem, nwords, iohandle, iwait);
}

int64_t zyk__write4_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                     const int64_t* ioff, const void* a, const int64_t* nwords, int64_t* iohandle,
                     const int64_t* iwait) {
  const double daddr = record_address(*irec, *lenrec, *ioff);
  return zyk__write2_(lu, &daddr, a, nwords, iohandle, iwait);
}

int64_t zyk__read_(const int64_t* lu, const double* daddr, int64_t* mem, const int64_t* nwords,
                   const int64_t* move, int64_t* iohandle, const int64_t* iwait) {
  InternalCall call(rid::read);
  Request r{*lu, *daddr, *mem, *nwords, *move, *iwait};
  const int64_t st = read_words(r, iohandle);
  *mem = r.mem;
  return st;
}

int64_t zyk__read2_(const int64_t* lu, const double* daddr, void* a, const int64_t* nwords,
                    const int64_t* move, int64_t* iohandle, const int64_t* iwait) {
  int64_t mem = array_offset(*lu, a);
  return zyk__read_(lu, daddr, &mem, nwords, move, iohandle, iwait);
}

int64_t zyk__read3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                    const int64_t* ioff, int64_t* mem, const int64_t* nwords, const int64_t* move,
                    int64_t* iohandle, const int64_t* iwait) {
  const double daddr = record_address(*irec, *lenrec, *ioff);
  return zyk__read_(lu, &daddr, mem, nwords, move, iohandle, iwait);
}

int64_t zyk__read4_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                    const int64_t* ioff, void* a, const int64_t* nwords, const int64_t* move,
                    int64_t* iohandle, const int64_t* iwait) {
  const double daddr = record_address(*irec, *lenrec, *ioff);
  return zyk__read2_(lu, &daddr, a, nwords, move, iohandle, iwait);
}

int64_t zyk__wait_(int64_t* iohandle) {
  InternalCall call(rid::wait);
  if (ipar(P::IOSYNC) == 1 || *iohandle == 0) return 0;
  int64_t copy = *iohandle;
  const int64_t st = zyk__wait2_(&copy);
  set_system_status(st);
  if (st >= 0) {
    if (copy == 0) *iohandle = 0;
    return 0;
  }
  err_detail(1) = *iohandle;
  err_detail(5) = 11;
  return raise_error(err::WAIT);
}

int64_t zyk__incnio(int64_t k) {
  IoLock lock;
  return ++zykfil_[fil::NIO + 1 + k];
}

void zyk__decnio(int64_t k) {
  IoLock lock;
  --zykfil_[fil::NIO + 1 + k];
}

}  // extern "C"
