// Reading the element records of submatrix files: one part (integer {I},
// real [R] or vector [V]) read in place when it is held in memory, through
// the file store otherwise, and the integer records walked in order. An
// integer record is [n, type or storage word, n equations]; fixed-format
// records are LENI words apart, variable-format ones follow each other
// without gaps (n + 2 words).
#pragma once

#include <cstdint>

namespace zyk::assembly {

// Error 34: a record needs more words than its part or buffer provides.
int64_t record_too_long(int64_t needed, int64_t available);

// One part as a walk over its records reads it: in place when it is held in
// memory, otherwise through the file store into a work region (pool offset
// REGION). A part with sequential buffers is positioned at word 1 first, and
// its buffers are settled when the walk is done with it.
class PartReader {
 public:
  PartReader(int64_t lu, int64_t region);
  // An early return still leaves the buffers idle; its error is the one
  // already reported.
  ~PartReader() { finish(); }
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;

  // Positions a part with sequential buffers at word ADDR; 0 or 1.
  int64_t position(int64_t addr = 1);
  // N words at file word ADDR, read to word OFFSET of the region unless the
  // part is in memory; nullptr after a failed read.
  void* words(int64_t addr, int64_t n, int64_t offset = 0);
  bool in_memory() const { return in_memory_; }
  // Waits for the transfers still pending on the sequential buffers; 0 or 1.
  int64_t finish();

 private:
  int64_t lu_, region_, slot_ = 0;
  bool in_memory_ = false;
};

// The integer records of one file in order. The region (when the part is not
// in memory) holds the longest record and one word more: a variable-format
// record is read together with the next element's count.
class EquationLists {
 public:
  EquationLists(const int64_t* lus, int64_t region);

  // Positions the part and reads what the walk needs first; 0 or 1. A walk
  // may start at a later element: record K0 (0-based), whose first word
  // (its count) is at word ADDR of the part.
  int64_t start(int64_t k0 = 0, int64_t addr = 1);
  int64_t finish() { return part_.finish(); }

  // The record of element K (0-based, in order): *N and the equation list;
  // 0, or 1 after a failed read or a record longer than its part (34).
  int64_t next(int64_t k, int64_t* n, const int64_t** ieq);
  // The second word of the record last read (type code or storage word).
  int64_t type_code() const { return type_; }

 private:
  PartReader part_;
  bool fixed_;
  int64_t leni_, numrec_, longest_;
  int64_t addr_ = 1, prev_n_ = 0, type_ = 0;
  int64_t origin_ = 1, k0_ = 0;  // fixed format: record K0_ at word ORIGIN_
  bool read_ahead_ = false;      // variable format on disk: a count read with the last record
};

// The longest integer, real and vector record (words) of the part lists LUS
// points at: LENI, LENR and LENV of a fixed-format file, the longest record
// written of a variable-format one.
int64_t longest_integer_record(const int64_t* lus);
int64_t longest_real_record(const int64_t* lus);
int64_t longest_vector_record(const int64_t* lus);

}  // namespace zyk::assembly
