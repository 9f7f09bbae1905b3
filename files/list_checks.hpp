// The checks of the attribute lists a caller hands in (LUA, LUX, LUS): each
// user call that takes a list checks it once at its entry, before any word
// of it is used, against what the list's own words fix and against the
// files the file store holds under its units. A list is refused with error
// 17 and the detail words D1 the argument number of the list in the call,
// D2 its place in its table (1 for a list that stands alone), D3 the word
// that breaks it (1-based, as a Fortran caller numbers it; 0 for a missing
// list) and D4 the value found there. The checks cost a few comparisons per
// list and stay out of the kernels.
#pragma once

#include <cstdint>

namespace zyk::files {

// Where a list stands in the user call.
struct ListAt {
  int64_t arg;        // argument number, 1-based
  int64_t place = 1;  // place in its table, 1-based
};

// Refuses the list AT: error 17 naming WORD (0-based) and the value VALUE.
int64_t bad_list(ListAt at, int word, int64_t value);
// Refuses the list AT that the caller did not give (a null address).
int64_t missing_list(ListAt at);

// The largest number of equations a list may give: every table and record
// size of such a file (a few words per equation, times 8 bytes) stays
// within a 64-bit byte count.
inline constexpr int64_t kMaxEquations = int64_t(1) << 56;

// A matrix attribute list of open files: its words among themselves and
// each unit open, of the file type its word names, of the record length
// and count the list gives, all held in memory or none. 0, or the error's
// result.
int64_t check_matrix_list(const int64_t* lua, ListAt at);
// The words alone of a matrix list whose files are still to be opened
// (the reopen of an earlier run's files).
int64_t check_matrix_words(const int64_t* lua, ListAt at);
// A vector attribute list of an open vector file; with DIAGONAL_PART the
// unit may also be the diagonal part of a matrix file, read as one vector
// (the diagonal of the weighted inner products).
int64_t check_vector_list(const int64_t* lux, ListAt at, bool diagonal_part = false);
// A submatrix attribute list of open parts; a list of no records (NUMREC
// 0), which every call passes over, is taken before any other word of it
// is looked at.
int64_t check_submatrix_list(const int64_t* lus, ListAt at);

// The units a close takes from a list of KIND: a word that names an open
// unit of another file type than its own is refused (0, and a unit not
// open, are left to the close).
enum class ListKind { MATRIX, VECTOR, SUBMATRIX };
int64_t check_units_to_close(const int64_t* list, ListKind kind, ListAt at);

// Two matrix lists of one call name the same files (a file given twice,
// as for a factorization in place) or files apart: the list B (at AT_B)
// that shares some units of A but not all is refused.
int64_t check_matrix_pair(const int64_t* a, const int64_t* b, ListAt at_b);
// The vector file OUT (at AT_OUT) that a call writes is not the file IN
// that it reads, unless the caller gives the one list for both (the work
// in place).
int64_t check_vector_apart(const int64_t* out, ListAt at_out, const int64_t* in);

}  // namespace zyk::files
