// The I/O buffer slot table of the record buffer pools: NSLOT slots, each
// able to hold one group of records of one unit, given as five arrays of the
// caller (index 0 is slot 1): SLOTLU the unit held (0 free), SLOTREC its
// first record, SLOTMEM the pool offset of the slot's buffer, SLOTH the
// handle of its pending read (0 none), SLOTREF its reference count (0 the
// slot may be reused). Results are slot:: values of zykstream.hpp; the slot
// that served the call holds (LU, IREC) with its count raised by one.
#pragma once

#include <cstdint>

extern "C" {

// Claims a slot for (LU, IREC) without reading: the first slot that is free
// and unreferenced, else the last unreferenced one. LU = IREC = 0 claims the
// first free slot whatever its count (a scratch buffer).
int64_t zyk__ioget_(const int64_t* lu, const int64_t* irec, const int64_t* nslot, int64_t* slotlu,
                    int64_t* slotrec, int64_t* slotmem, int64_t* sloth, int64_t* slotref);
// The slot holding (LU, IREC), or one claimed as above into which the read
// of NREC records of LENREC words from record IREC has been started; the
// caller waits on its handle before using the words.
int64_t zyk__ioread_(const int64_t* lu, const int64_t* irec, const int64_t* nrec,
                     const int64_t* lenrec, const int64_t* nslot, int64_t* slotlu, int64_t* slotrec,
                     int64_t* slotmem, int64_t* sloth, int64_t* slotref);
}
