// What the parts of one matrix-file initialisation share: the parameters
// the call borrows (all put back on every return), the units it opened (closed
// again unless it succeeds) and the profile figures of the creation.
#pragma once

#include <cstdint>
#include <string_view>

#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/matrix_init.hpp"
#include "files/storage.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::files {

// NEQBLK, INSIDE, IJSTEP, LENSDF, NEQBIO, INCORE, IEXIST, MAXLMD, NOOPEN
// and the striping code ZYKDAT.iqsv as the call found them; the blocking
// choice and the opens change them while the call runs.
class InitParams {
 public:
  InitParams();
  ~InitParams();
  InitParams(const InitParams&) = delete;
  InitParams& operator=(const InitParams&) = delete;
  int64_t incore() const { return incore_; }
  int64_t iexist() const { return iexist_; }

 private:
  int64_t neqblk_, inside_, ijstep_, lensdf_, neqbio_, incore_, iexist_, maxlmd_, noopen_, iqsv_;
};

// One initialisation in progress.
struct InitCall {
  const InitMember& m;
  const int64_t* loweq;
  int64_t n;
  std::string_view name;
  int64_t* lua;
  const InitParams& saved;
  NewUnits& units;

  bool nonsym() const { return m.isym == sym::NONSYMMETRIC; }
  bool full() const { return loweq[0] == -1; }
};

// Reopens the files LUA describes. Returns 0 when they are open (or nothing
// is to be opened), 1 after an error, and 2 when there was no file and
// IEXIST 2 asks for a new one.
int reopen_matrix_file(InitCall& c);

// The blocking of the file: NEQBLK, NEQBIO and IJSTEP as the call uses
// them, the block record length and the number of block columns.
struct Blocking {
  int64_t mfmat, inside, nb, nbio, ijstep, lenrlu, nblk;
  bool profile() const { return mfmat == fmt::PROFILE; }
};

// Everything the placement needs besides the call.
struct Layout {
  Blocking b;
  int64_t scratch = 0;  // unit of the scratch segment table
  int64_t lp = 0;       // profile words
  int64_t h = 0, hstored = 0;
  double avg = 0;  // average bandwidth A
  SegTable lay{};
};

// The words of the unit LU held in memory.
inline int64_t* table_words(int64_t lu) {
  return reinterpret_cast<int64_t*>(pool_word(memory_base(lu)));
}

// The matrix held in memory, R words a record and RECORDS records, the
// scratch table becoming its segment table: 0 done, 1 error, 2 no room
// after all (INCORE 2 or more: the call goes on to disk).
int hold_in_memory(InitCall& c, Layout& L, int64_t r, int64_t records, NewUnits& scratch,
                   int64_t avail, int64_t need);

// The matrix on disk: the profile cut into segments, the files opened, the
// segment table written and the reports printed.
int place_on_disk(InitCall& c, Layout& L);

// Prints the box of a matrix file of half bandwidth H.
int64_t print_box(const InitCall& c, int64_t h, int64_t existing);

}  // namespace zyk::files
