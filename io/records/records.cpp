// The user record calls: writes and reads of a unit's words by word address
// or at its sequential position, and the positioning calls; their library
// names; and the write and read bodies of units that are not paged.
#include "io/records/records.hpp"

#include <algorithm>
#include <cmath>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/calls/stack.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

int64_t pool_offset(int64_t lu, const void* a) {
  if (a == nullptr) return 0;
  return unit_open(lu) && integer_type(int(lu)) ? zyk__locimd_(a) : zyk__locrmd_(a);
}

// The argument echo of a record call: unit, word address, the pool offset of
// the array and the word count.
void echo(int64_t lu, double daddr, const void* a, int64_t n) {
  zykdat_[dat::ARG_ECHO] = lu;
  zykdat_[dat::ARG_ECHO + 1] = int64_t(std::clamp(daddr, -kMaxWordAddress, kMaxWordAddress));
  zykdat_[dat::ARG_ECHO + 2] = pool_offset(lu, a);
  zykdat_[dat::ARG_ECHO + 3] = n;
}

double sequential_position(int64_t lu) {
  return unit_in_range(lu) ? fr8_at(fr8::SEQPOS, int(lu)) : 0;
}

// After a restricted start no unit has a file behind it.
bool restricted_start() { return startup_state() == 6; }

// The submatrix sequential-writing flag: 1 while every user write to a
// submatrix part started at word 1 or at the unit's sequential position,
// -1 once one did not.
void note_submatrix_write(int64_t lu, double daddr, double seqpos_before) {
  const int64_t t = abs_type(int(lu));
  if (t < ftype::SUBREAL || t > ftype::SUBVEC) return;
  int64_t& flag = zykdat_[dat::SUB_SEQ_WRITE];
  if (daddr == 1.0 || daddr == seqpos_before) {
    if (flag == 0) flag = 1;
  } else {
    flag = -1;
  }
}

// A user write at DADDR, or at the sequential position when DADDR is null.
int64_t user_write(int id, int64_t lu, const double* daddr, const void* a, int64_t n) {
  RecordCall call(id);
  const double before = sequential_position(lu);
  const double at = daddr ? *daddr : before;
  echo(lu, at, a, n);
  if (restricted_start()) return raise_error(err::ZYKINI);
  const int64_t st = zyk__zykwrt_(&lu, &at, a, &n);
  if (st == 0) note_submatrix_write(lu, at, before);
  return st;
}

int64_t user_read(int id, int64_t lu, const double* daddr, void* a, int64_t n) {
  RecordCall call(id);
  const double at = daddr ? *daddr : sequential_position(lu);
  echo(lu, at, a, n);
  if (restricted_start()) return raise_error(err::ZYKINI);
  return zyk__zykred_(&lu, &at, a, &n);
}

int64_t user_position(int id, int64_t lu, double daddr) {
  RecordCall call(id);
  echo(lu, daddr, nullptr, 0);
  const int64_t mode = 1;
  return zyk__zykeek_(&lu, &daddr, &mode);
}

// The words of a file in memory, from pool offset BASE on.
int64_t* pool_words(int64_t base) { return reinterpret_cast<int64_t*>(pool_word(base)); }

}  // namespace

void copy_record_words(int u, const void* from, void* to, int64_t n) {
  if (integer_type(u))
    zyk__imove_(static_cast<const int64_t*>(from), static_cast<int64_t*>(to), &n);
  else
    zyk__rmove_(static_cast<const double*>(from), static_cast<double*>(to), &n);
}

int64_t record_error(int nerr, int64_t lu, const void* a, int64_t n, double daddr,
                     int64_t refused) {
  err_detail(1) = lu;
  err_detail(3) = pool_offset(lu, a);
  err_detail(4) = n;
  if (nerr == err::WRITE) err_detail(6) = refused;
  if (nerr == err::READ) err_detail(5) = 0;
  err_rdetail(1) = daddr;
  return raise_error(nerr);
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

void zykwrt_(const int64_t* lu, const int64_t* iadr, const void* a, const int64_t* n) {
  zyk__zykwrt2_(lu, iadr, a, n);
}
void zykwr8_(const int64_t* lu, const double* daddr, const void* a, const int64_t* n) {
  zyk__zykwr8_(lu, daddr, a, n);
}
void zykswr_(const int64_t* lu, const void* a, const int64_t* n) { zyk__zykswr_(lu, a, n); }
void zykred_(const int64_t* lu, const int64_t* iadr, void* a, const int64_t* n) {
  zyk__zykred2_(lu, iadr, a, n);
}
void zykrd8_(const int64_t* lu, const double* daddr, void* a, const int64_t* n) {
  zyk__zykrd8_(lu, daddr, a, n);
}
void zyksrd_(const int64_t* lu, void* a, const int64_t* n) { zyk__zyksrd_(lu, a, n); }
void zykeek_(const int64_t* lu, const int64_t* iadr) {
  user_position(rid::ZYKEEK, *lu, double(*iadr));
}
void zykek8_(const int64_t* lu, const double* daddr) { user_position(rid::ZYKEK8, *lu, *daddr); }

int64_t zyk__zykwrt2_(const int64_t* lu, const int64_t* iadr, const void* a, const int64_t* n) {
  const double daddr = double(*iadr);
  return user_write(rid::ZYKWRT, *lu, &daddr, a, *n);
}
int64_t zyk__zykwr8_(const int64_t* lu, const double* daddr, const void* a, const int64_t* n) {
  return user_write(rid::ZYKWR8, *lu, daddr, a, *n);
}
int64_t zyk__zykswr_(const int64_t* lu, const void* a, const int64_t* n) {
  return user_write(rid::ZYKSWR, *lu, nullptr, a, *n);
}
int64_t zyk__zykred2_(const int64_t* lu, const int64_t* iadr, void* a, const int64_t* n) {
  const double daddr = double(*iadr);
  return user_read(rid::ZYKRED, *lu, &daddr, a, *n);
}
int64_t zyk__zykrd8_(const int64_t* lu, const double* daddr, void* a, const int64_t* n) {
  return user_read(rid::ZYKRD8, *lu, daddr, a, *n);
}
int64_t zyk__zyksrd_(const int64_t* lu, void* a, const int64_t* n) {
  return user_read(rid::ZYKSRD, *lu, nullptr, a, *n);
}

int64_t zyk__zykwrt_(const int64_t* lup, const double* daddrp, const void* a, const int64_t* np) {
  const int64_t lu = *lup, n = *np;
  // Word addresses are whole numbers from 1.
  const double daddr = std::trunc(*daddrp);
  if (!unit_open(lu) || !word_address(daddr) || n < 0) return record_error(err::WRITE, lu, a, n, *daddrp);
  const int u = int(lu);
  {
    IoLock lock;
    fil_at(fil::MAXREC, u) = std::max(fil_at(fil::MAXREC, u), n);
    ++fil_at(fil::NWRITTEN, u);
  }
  const double last = daddr + double(n) - 1;
  if (last > fr8_at(fr8::ALLOCATED, u) && zyk__extend_(&lu, &last) != 0)
    return record_error(err::WRITE, lu, a, n, daddr, 1);
  const int64_t kind = fil_at(fil::MEMKIND, u);
  if (kind > 0) {
    if (n == 0) {
      fr8_at(fr8::SEQPOS, u) = daddr;
      return 0;
    }
    return paged_write(lu, kind, daddr, a, n);
  }
  if (kind == memkind::DISK) {
    int64_t handle = 0;
    const int64_t wait = 1;
    if (zyk__write2_(&lu, &daddr, a, &n, &handle, &wait) != 0) return 1;
  } else {
    copy_record_words(u, a, pool_words(fil_at(fil::BASE, u) + int64_t(daddr) - 1), n);
    IoLock lock;
    double& high = fr8_at(fr8::HIGHWORD, u);
    high = std::max(high, last);
  }
  fr8_at(fr8::SEQPOS, u) = daddr + double(n);
  return 0;
}

int64_t zyk__zykred_(const int64_t* lup, const double* daddrp, void* a, const int64_t* np) {
  const int64_t lu = *lup, n = *np;
  const double daddr = std::trunc(*daddrp);
  if (!unit_open(lu) || !word_address(daddr) || n < 0) return record_error(err::READ, lu, a, n, *daddrp);
  const int u = int(lu);
  const int64_t kind = fil_at(fil::MEMKIND, u);
  if (kind > 0 && n > 0) return paged_read(lu, kind, daddr, a, n);
  if (kind <= 0) {
    // A read error reported underneath is no positioning error.
    err_detail(5) = 0;
    int64_t handle = 0;
    const int64_t move = 1, wait = 1;
    if (zyk__read2_(&lu, &daddr, a, &n, &move, &handle, &wait) != 0) return 1;
  }
  fr8_at(fr8::SEQPOS, u) = daddr + double(n);
  return 0;
}

}  // extern "C"
