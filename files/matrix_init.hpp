// Creation of a matrix file from a profile (the five initialisers, one per
// data type), the reopen of an earlier run's matrix file, the file sizes of
// a full matrix without files, and two small counting calls. The user entry
// points are declared in zykdefc.h.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Record lengths (LUA words 8 and 4) and the words the files of a full
// matrix of order N would take, for ITYPE 1..5 (rsdi_, rndi_, chdi_,
// csdi_, cndi_), without creating any file. WORDS is 0.0 (and LENDIA,
// LENRLU left as they were) when the trial fails or ITYPE is outside 1..5.
void zyk__luasiz(const int64_t* itype, const int64_t* n, int64_t* lendia, int64_t* lenrlu,
                 double* words);
}

namespace zyk::files {

// One initialiser of the family: routine id, words per value, symmetry and
// the four-letter name with which it finishes the segment-table file.
struct InitMember {
  int id;
  int64_t idtype, isym;
  const char* name;
};

// The body that all five initialisers share.
void init_matrix_file(const InitMember& m, const int64_t* loweq, int64_t n, const char* name,
                      size_t namelen, int64_t* lua);

}  // namespace zyk::files
