// What the file-object calls share: the parameters they borrow, the units
// they open (closed again when the call fails), the argument echo and the
// file-table facts they read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "zykdef.hpp"

namespace zyk::files {

// The parameters that steer the file store (INCORE, IEXIST, MAXLMD,
// IXTEND, MFMAT) and the striping code ZYKDAT.iqsv, as the call found
// them; restored when the guard ends, on error returns too.
class StoreParams {
 public:
  StoreParams();
  ~StoreParams();
  StoreParams(const StoreParams&) = delete;
  StoreParams& operator=(const StoreParams&) = delete;
  int64_t incore() const { return incore_; }
  int64_t iexist() const { return iexist_; }

 private:
  int64_t incore_, iexist_, maxlmd_, ixtend_, mfmat_, iqsv_;
};

// NERROR with its detail words and the file-name field: a clean-up after a
// failure keeps what the failure reported.
class ErrorState {
 public:
  ErrorState();
  void restore() const;

 private:
  int64_t nerror_;
  int64_t details_[9];
  double reals_[9];
  std::string file_name_;
};

// The units a call opened, by the list words that hold them. Unless the
// call commits, they are closed again when the set ends (the last opened
// first) and their words set to 0; a file that existed before the call is
// kept on disk.
class NewUnits {
 public:
  NewUnits() = default;
  ~NewUnits();
  NewUnits(const NewUnits&) = delete;
  NewUnits& operator=(const NewUnits&) = delete;

  // Opens NAME as ITYPE with NUMREC records of *LENREC words under the
  // caller's IEXIST and the placement INCORE; the unit goes into *WORD
  // (which holds the caller's word offset for INCORE 4). A file that
  // existed may grow to the NUMREC records, whatever its size on disk.
  // Returns the open's result; *WORD is 0 after a failure.
  int64_t open(std::string_view name, int64_t itype, int64_t* lenrec, int64_t numrec, int64_t* word,
               int64_t incore, int64_t iexist);
  // Takes into the set a unit that another routine opened into *WORD.
  void adopt(int64_t* word) { units_.push_back({word, false}); }
  void commit() { units_.clear(); }
  // Whether the unit opened last was an existing file.
  bool last_existed() const { return !units_.empty() && units_.back().existed; }
  // Closes the unit opened last and sets its word to 0: a file that
  // existed is kept, one the open made is removed.
  void close_last();

 private:
  struct Unit {
    int64_t* word;
    bool existed;
  };
  std::vector<Unit> units_;
};

// A named region of N integer or real words of the pool, with MAXLMD as
// its size limit, given back when the object ends. It may be shorter than
// asked when memory is short.
class PoolRegion {
 public:
  PoolRegion(bool integer, int64_t n, std::string_view name);
  ~PoolRegion();
  PoolRegion(const PoolRegion&) = delete;
  PoolRegion& operator=(const PoolRegion&) = delete;
  int64_t first() const { return md1_; }
  int64_t last() const { return md2_; }
  int64_t words() const { return md2_ - md1_ + 1; }

 private:
  bool integer_;
  int64_t md1_ = 1, md2_ = 0;
};

// The argument echo of a user call, first argument first.
void echo(std::initializer_list<int64_t> args);
// The word index of an array argument in the integer memory array.
int64_t index_of(const void* a);

// The name as the caller passed it (NAMELEN characters, or fewer up to a
// zero character).
std::string_view name_view(const char* name, int64_t namelen);

// A unit that is open and held in memory (the pool or the caller's array);
// a unit word that is 0 or names no open unit counts as a disk file.
bool held_in_memory(int64_t lu);
// The pool offset of word 1 of an open unit held in memory.
int64_t memory_base(int64_t lu);
// The record count and record length the file table holds for unit LU, or
// -1 for a unit that is not open.
int64_t records_of(int64_t lu);
int64_t record_length_of(int64_t lu);

// NUMNOD as the sizing of stripes takes it: at least 1.
int64_t numa_nodes();
// V rounded up to a multiple of M (M below 1 counts as 1).
int64_t round_up(int64_t v, int64_t m);

// The column pointers of an in-memory profile table at pool offset TABLE
// (integer words, N equations) follow the copy of [L] (and [U]) from the
// memory bases OLD to NEW: CP (and UCP) move by NEW - OLD, halved for
// complex data.
void relocate_pointers(int64_t table, int64_t n, int64_t idtype, bool nonsymmetric, int64_t old_l,
                       int64_t new_l, int64_t old_u, int64_t new_u);

}  // namespace zyk::files
