// The demonstration program's side of the library interface: its shared
// problem record and counter, its initialisers, the fifteen user routines it
// registers (routine ids 133-147) and its two parallel vector tasks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gridranger {

// The shared problem record mydata_: six 8-byte words, written by the main
// program; the block routines read only the order, the tasks the rest.
struct ProblemRecord {
  int64_t type;   // 1 rs, 2 rn, 3 ch, 4 cs, 5 cn
  int64_t order;  // N
  int64_t nvec;   // right-hand sides NV
  int64_t ioff;   // offset of the per-thread local memory (zykrlg_/zykclg_)
  int64_t nloc;   // entries of one thread's copy of that memory
  double maxerr;  // largest solution error found by readv_
};
static_assert(sizeof(ProblemRecord) == 6 * 8);
static_assert(offsetof(ProblemRecord, order) == 8 * 1);
static_assert(offsetof(ProblemRecord, ioff) == 8 * 3);
static_assert(offsetof(ProblemRecord, nloc) == 8 * 4);
static_assert(offsetof(ProblemRecord, maxerr) == 8 * 5);

// Problem types as word 0 of the record holds them.
inline constexpr int64_t kComplexHermitian = 3;

// Routine ids of the user routines (the order of the registration table).
inline constexpr int64_t kFirstUserId = 133, kUserRoutines = 15;

// The addresses of the fifteen user routines in routine-id order, as the
// initialisers hand them to the library.
void fill_user_entry(int64_t* table);

// Chooses the dashboard's page directory (ZYKHTML, created with its parents
// when missing, else the working directory), hands it to the dashboard and
// reports it; the directory.
std::string html_directory();

// The order suggested for SIZE words: a dense matrix of IDTYPE words per
// entry filling 60 % of them; one stored triangle allows sqrt(2) times more.
inline int64_t suggested_order(double size, int64_t idtype, bool one_triangle) {
  const int64_t ns = int64_t(std::sqrt(0.6 * size / double(idtype)));
  return one_triangle ? int64_t(double(ns) * 1.4142135623730951) : ns;
}

// Exit status of the program: every error below this bound gives 0.
inline constexpr double kErrorBound = 1e-10;

}  // namespace gridranger

extern "C" {
extern gridranger::ProblemRecord mydata_;
// Vector numbers handed out in the current parallel pass.
extern int64_t share_;

// Register the user routines and start the library: IOPT 0 (zykini_) or
// the caller's start option (zykin2_).
void zykini_();
void zykin2_(const int64_t* iopt);

// The arrow test matrix (ids 133-139). Block routines: A, D, FIRST, CP, JF,
// JL, IF, IL, STRIDE; slab routines: A, ROWOFF, COLOFF, ROWGRP, JF, JL, NR.
void rsublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride);
void rnublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride);
void chublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride);
void csublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride);
void cnublk_(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* jf,
             const int64_t* jl, const int64_t* if_, const int64_t* il, const int64_t* stride);
void rnuslb_(double* a, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
             const int64_t* jf, const int64_t* jl, const int64_t* nr);
void cnuslb_(double* a, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
             const int64_t* jf, const int64_t* jl, const int64_t* nr);

// Hooks the program has no work for (ids 140-147): the pivot, multiply and
// triangular-solve hooks end the run with error USRSUB, zykomp_ ends the
// process, addpar_ returns at once.
void rsupiv_(void*, void*, void*, void*);
void csupiv_(void*, void*, void*, void*);
void rsumm1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
void csumm1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
void rsutr1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
void csutr1_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
void zykomp_(int64_t* result, const int64_t* request);
void addpar_(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
             void*);

// The parallel vector tasks, one argument: the vector attribute list LUX.
// writev_ writes d*e1 into every vector, readv_ checks every vector against
// the all-ones solution and merges its largest error into mydata_.
void writev_(const int64_t* lux);
void readv_(const int64_t* lux);

// The data directory (ZYKDISK): SIZE := its usable free space in 8-byte
// words, 0 when disks cannot be used; STOP := 1 when a batch run must end.
void grdisk(double* size, const int64_t* batch, int64_t* stop);
// The dashboard directory, its file system and, when the user wants it, the
// browser on its help page. Runs before the library is started.
void zykweb_();

// K := K + 1; returns the new value.
int64_t intinc_(int64_t* k);
}
