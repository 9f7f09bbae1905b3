// Double-buffered streaming of records: a driver walking through the records
// of a unit (reading), of another (writing) or both keeps one or two buffers
// of several records in a named pool region, and each step writes the buffer
// just processed, starts reading the next records into it and hands back the
// other buffer once its own transfer has finished. The words of the 20-word
// control record CTRL are named in zykstream.hpp.
//
// Arguments by reference, 64-bit integers; results 0, or 1 when an error was
// found while IERROR is set.
#pragma once

#include <cstdint>

extern "C" {

// Set-up: one region named NAME (NAMELEN characters, at most 16) of
// LENREC NRECMAX NBUF words of KIND 0 integer, 1 real or 2 complex data
// (LENREC counts real words for every kind), STRIPE the placement stripe of
// the request. NREC receives the records one buffer holds (at most NRECMAX;
// it may be the same word), MEMADDR buffer 1's pool offset in real words.
// Fewer than one record per buffer is error 15.
int64_t zyk__bufset_(const int64_t* kind, const int64_t* lenrec, const int64_t* nrecmax,
                     int64_t* nrec, const int64_t* nbuf, const int64_t* stripe, int64_t* ctrl,
                     int64_t* memaddr, const char* name, int64_t namelen);
// The file side: write unit LUW and read unit LUR (0 none), the next records
// to write and to read, the records IRECLO..IRECHI that may be transferred,
// NRECX records per transfer and ISTEP added to the next records each step.
void zyk__filset_(const int64_t* luw, const int64_t* lur, const int64_t* irecw,
                  const int64_t* irecr, const int64_t* ireclo, const int64_t* irechi,
                  const int64_t* nrecx, const int64_t* istep, int64_t* ctrl);
// One step: writes the current buffer's records, starts reading the next
// ones into it, and returns in MEMADDR the other buffer once its transfer
// has finished (with one buffer, the same buffer after its transfers).
int64_t zyk__asynio_(int64_t* ctrl, int64_t* memaddr);
// Returns the region; pending transfers must have been waited for by the
// steps before it.
void zyk__bufclr_(int64_t* ctrl);
}
