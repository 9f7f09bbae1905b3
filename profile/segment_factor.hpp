// Segment factor drivers xxPF: the columns J1..J2 of the profile segment in
// memory factored (and columns up to J3 reduced by them) after the segment
// updates have applied every earlier segment, shared among MAXCPU tasks of
// the parallel column factor (profile/column_factor.hpp), with inner
// products from row JSEG (rn, cn: JSEG for the L rows, JSEG0 for the U
// columns), or with INSIDE != 0 and NEQBLK >= 2 among the tasks of the
// blocked kernels: library-blocked (INSIDE > 0, profile/blocked.hpp) or
// BLAS-blocked on dense panels (INSIDE < 0, profile/blas_blocked.hpp; on
// interleaved storage NEQBIO is set to IJSTEP). REACH is for the blocked
// kernels; the column kernels ignore it.
//
// Result 0: the range is factored. Result 1: NERROR is set after every task
// has ended (a failed pivot, blocks off the grid, error 56 for a blocked
// route under LENVRG, or another error); the caller ends the factorization.
// With IERROR set the routine-stack entry is popped; without, it stays for
// the error report of the caller's exit.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>

#include "files/file_calls.hpp"

extern "C" {
int64_t zyk__rspf_(double* base, double* d, const int64_t* first, const int64_t* cp, const int64_t* reach,
                   const int64_t* j1, const int64_t* j2, const int64_t* j3, const int64_t* jseg);
int64_t zyk__chpf_(std::complex<double>* base, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                   const int64_t* jseg);
int64_t zyk__cspf_(std::complex<double>* base, std::complex<double>* d, const int64_t* first,
                   const int64_t* cp, const int64_t* reach, const int64_t* j1, const int64_t* j2,
                   const int64_t* j3, const int64_t* jseg);
int64_t zyk__rnpf_(double* base, double* d, const int64_t* first, const int64_t* cpl, const int64_t* cpu,
                   const int64_t* reach, const int64_t* j1, const int64_t* j2, const int64_t* j3,
                   const int64_t* jseg, const int64_t* jseg0);
int64_t zyk__cnpf_(std::complex<double>* base, std::complex<double>* d, const int64_t* first,
                   const int64_t* cpl, const int64_t* cpu, const int64_t* reach, const int64_t* j1,
                   const int64_t* j2, const int64_t* j3, const int64_t* jseg, const int64_t* jseg0);
}

namespace zyk::segment {

// The packed source chunks of the real symmetric library-blocked factor
// (profile/packed_chunks.hpp) for every pass of one factorization on disk:
// a pool region taken before the record pool sizes itself on the free
// memory, which each pass's factor then takes for its ring instead of what
// the pool left over. Without it, in a pool cut to an eighth of the factor,
// the ring got a fifth of its slots and most chunks were packed again by
// every target they reduce. Taken only when the factor will run on the
// tiled kernels, only while the region is at most a sixteenth of the
// largest free region, and only while what it leaves still holds four
// records of LENRLU words and their slot words (the pool needs three, so
// no pool that fitted before is refused); held until the object ends.
class PackedReserve {
 public:
  PackedReserve(const int64_t* first, int64_t numeq, int64_t lenrlu);
  ~PackedReserve();
  PackedReserve(const PackedReserve&) = delete;
  PackedReserve& operator=(const PackedReserve&) = delete;

 private:
  std::optional<files::PoolRegion> region_;
};

}  // namespace zyk::segment
