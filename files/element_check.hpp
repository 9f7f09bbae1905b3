// The check of the element records of submatrix files before an assembly,
// and the records that each group of equations (a pass of segments, a
// block) takes from each file.
#pragma once

#include <cstdint>

extern "C" {

// Checks every integer record of the NSUB submatrix files of the table LUS
// (lists 25 words apart) and finds, for file j and group g, the first and
// last record that has an equation in the group and the real and integer
// word addresses of that first record:
//   FIRST(j, g), LAST(j, g)  record numbers (NUMREC + 1 and 0: none)
//   ADRR(j, g), ADRI(j, g)   addresses of record FIRST(j, g) in [R] and {I}
// all (NSUB, NG) tables, file index first. Group g (1..NG) ends at the
// equation e_g = min(IFIRST + NGRP g - 1, ILAST) and takes the record
// equations in (BND(e_{g-1}), BND(e_g)], the first lower bound being
// max(LOWASM - 1, 0); a record of type 5 counts by its last equation only.
//
// Each equation e looked at must keep the equations w of its record within
// the profile P (w >= P(e); types 3 and 5 only the equations up to e), type
// 3 lists must increase and type 5 lists end with their largest equation;
// ISTYPE 2 (nonsymmetric) allows types 1 and 2 only. IDTYPE 1 real, 2
// complex sizes the real records. BUFFER holds the pool offset of an
// integer area of the longest integer record plus one word, through which
// records on disk are read. With IPRA bit value 1024 a file whose records
// are not in increasing order of their lowest equation is reported.
//
// Returns 0, or 1 after an error with IERROR set: 29, 30, 31, 34
// (record longer than its part), 38 (an equation above BND(e_NG)), or the
// error of a failed read or report.
int64_t zyk__subchk_(const int64_t* p, const int64_t* bnd, const int64_t* ifirst,
                     const int64_t* ilast, const int64_t* ngrp, const int64_t* istype,
                     const int64_t* idtype, const int64_t* lus, const int64_t* nsub,
                     const int64_t* buffer, int64_t* first, int64_t* last, double* adrr,
                     double* adri, const int64_t* ng);
}
