// The I/O buffer slot table: claiming a slot for a group of records, and
// finding or reading a group into one.
#include "io/records/slots.hpp"

#include "exec/calls/stack.hpp"
#include "io/store/file_store.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::io {
namespace {

struct Table {
  int64_t n;
  int64_t *lu, *rec, *mem, *h, *ref;
};

// The claim rule: the first slot, in index order, that is free and
// unreferenced (free whatever its count for a SCRATCH claim), else the last
// unreferenced slot; -1 when every slot is referenced.
int64_t claim(const Table& t, bool scratch) {
  for (int64_t i = 0; i < t.n; ++i)
    if (t.lu[i] == 0 && (scratch || t.ref[i] == 0)) return i;
  for (int64_t i = t.n - 1; i >= 0; --i)
    if (t.ref[i] == 0) return i;
  return -1;
}

// A reused slot may still be the target of a read started for its former
// records: it is finished before the buffer is filled again.
bool idle(const Table& t, int64_t i) {
  return t.h == nullptr || t.h[i] == 0 || zyk__wait_(&t.h[i]) == 0;
}

void hold(const Table& t, int64_t i, int64_t lu, int64_t irec) {
  t.lu[i] = lu;
  t.rec[i] = irec;
  ++t.ref[i];
}

// Near the capacity of the I/O queues, the first pending read of the table
// is waited for first.
int64_t make_queue_room(const Table& t) {
  if (ipar(P::NUMIOS) < 3998 - ipar(P::INCIOS)) return slot::FOUND;
  for (int64_t i = 0; i < t.n; ++i)
    if (t.h[i] != 0) return zyk__wait_(&t.h[i]) == 0 ? slot::FOUND : slot::IO_FAILED;
  return slot::NONE;
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__ioget_(const int64_t* lu, const int64_t* irec, const int64_t* nslot, int64_t* slotlu,
                    int64_t* slotrec, int64_t* slotmem, int64_t* sloth, int64_t* slotref) {
  InternalCall call(rid::ioget);
  const Table t{*nslot, slotlu, slotrec, slotmem, sloth, slotref};
  if (t.n <= 0) return slot::NONE;
  const int64_t i = claim(t, *lu == 0 && *irec == 0);
  if (i < 0) return slot::NONE;
  if (!idle(t, i)) return slot::IO_FAILED;
  hold(t, i, *lu, *irec);
  return slot::FOUND;
}

int64_t zyk__ioread_(const int64_t* lu, const int64_t* irec, const int64_t* nrec,
                     const int64_t* lenrec, const int64_t* nslot, int64_t* slotlu, int64_t* slotrec,
                     int64_t* slotmem, int64_t* sloth, int64_t* slotref) {
  InternalCall call(rid::ioread);
  const Table t{*nslot, slotlu, slotrec, slotmem, sloth, slotref};
  if (t.n <= 0) return slot::NONE;
  for (int64_t i = 0; i < t.n; ++i) {
    if (t.rec[i] == *irec && t.lu[i] == *lu) {
      ++t.ref[i];
      return slot::FOUND;
    }
  }
  if (const int64_t st = make_queue_room(t); st != slot::FOUND) return st;
  const int64_t i = claim(t, false);
  if (i < 0) return slot::NONE;
  if (!idle(t, i)) return slot::IO_FAILED;
  const int64_t ioff = 0, nwords = *nrec * *lenrec, move = 1, iwait = 0;
  if (zyk__read3_(lu, irec, lenrec, &ioff, &t.mem[i], &nwords, &move, &t.h[i], &iwait) != 0) {
    // The buffer no longer holds its former records.
    t.lu[i] = 0;
    t.rec[i] = 0;
    return slot::IO_FAILED;
  }
  hold(t, i, *lu, *irec);
  return slot::FOUND;
}

}  // extern "C"
