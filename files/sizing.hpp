// Sizing arithmetic of matrix and vector files: the memory a factorization or
// vector work will need, the auxiliary work area of the reduced-operation
// algorithms, the choice of the blocking of a new matrix file and the
// profile analysis report. Quantities are 64-bit integers counting 8-byte
// words; every argument of the C entry points is passed by reference.
#pragma once

#include <algorithm>
#include <cstdint>

#include "exec/borrowed_param.hpp"
#include "zykdef.hpp"

extern "C" {

// Words of memory a factorization needs for N equations in NSEG segments with
// NRHS right-hand sides buffered, data type IDTYPE (1 real, 2 complex) and
// symmetry ISTYPE (1 symmetric, 2 nonsymmetric, 3 Hermitian). Reads the
// storage and buffer parameters; leaves the per-task auxiliary length for
// these sizes in ZYKDAT.LENAUX (NEQBIO and IJSTEP are changed for the
// auxiliary estimate and restored).
int64_t zyk__matest_(const int64_t* n, const int64_t* nseg, const int64_t* nrhs,
                     const int64_t* idtype, const int64_t* istype);

// Words of memory for vector work on N equations in NSEG segments with records
// of LENREC words and NVEC vectors; leaves ZYKDAT.LENAUX as zyk__matest_ does.
int64_t zyk__vecest_(const int64_t* n, const int64_t* nseg, const int64_t* lenrec,
                     const int64_t* nvec, const int64_t* idtype, const int64_t* istype);

// The auxiliary work area of the algorithms IALGOR selects: LAUX words per
// task (a multiple of 512) and LTOTAL words in all (at least 512). A selection
// that cannot be used with the storage in force is explained on standard
// output and IALGOR is reset to 0.
void zyk__lenaux_(const int64_t* idtype, int64_t* laux, int64_t* ltotal);

// The value of X unchanged.
double zyk__round_(const double* x);

// Chooses NEQBLK, NEQBIO, the record length LENRLU of one dense block and the
// record rounding unit LROUND of a new matrix file of NUMEQ equations with
// average bandwidth IAVGBW, leaving the choice in the parameters. NEQBLK < 0
// on return: no blocking fits the memory (NEQBIO is -1 as well).
void zyk__zykblk_(const int64_t* numeq, const int64_t* iavgbw, const int64_t* numrhs,
                  const int64_t* idtype, const int64_t* istype, const int64_t* iopt,
                  int64_t* lenrlu, int64_t* lround);

// Prints the analysis of the profile FIRST(1..N) (FIRST(1) < 0: a full
// matrix) on the print unit: bandwidths, operation count and storage, and the
// share of the factoring work that square blocks of sizes 1 to 16 and NEQBLK
// could do inside the profile, with the cost of widening it to whole blocks.
void zyk__anlpro_(const int64_t* first, const int64_t* n, const int64_t* idtype,
                  const int64_t* istype);
}

namespace zyk::sizing {

inline constexpr int64_t kProfileStorage = 1;  // MFMAT
inline constexpr int64_t kBlockStorage = 2;
inline constexpr int64_t kSlabStorage = 3;
inline constexpr int64_t kNonsymmetric = 2;  // ISTYPE
inline constexpr int64_t kHermitian = 3;
inline constexpr int64_t kComplex = 2;  // IDTYPE

// Divisions by parameters and counts: a divisor below 1 counts as 1, so that
// no setting of a parameter divides by zero.
inline int64_t divisor(int64_t b) { return std::max<int64_t>(b, 1); }
inline int64_t idiv(int64_t a, int64_t b) { return a / divisor(b); }
inline int64_t ceil_div(int64_t a, int64_t b) {
  const int64_t d = divisor(b);
  return (a + d - 1) / d;
}
// X rounded up (down) to a multiple of U.
inline int64_t round_up(int64_t x, int64_t u) { return ceil_div(x, u) * divisor(u); }
inline int64_t round_down(int64_t x, int64_t u) { return idiv(x, u) * divisor(u); }

// The fewest record buffers the factorization's record pool asks for, so
// that its driver can go on: one source for the pools and for the blocking,
// which must leave room for them. Block storage: six, or four when every
// record of the file gets a buffer or transfers finish within their calls
// (WHOLE_FILE); one more with a scratch record, one fewer when [L] and [U]
// are two units. Slab storage: the NUMSEG blocks of one slab, the scratch
// record and the two copies of the diagonal block, never more than the
// RECORDS the file holds.
inline int64_t block_pool_minimum(bool scratch, bool two_units, bool whole_file) {
  return (scratch ? 1 : 0) + (whole_file ? 4 : 6) - (two_units ? 1 : 0);
}
inline int64_t slab_pool_minimum(int64_t records, int64_t numseg) {
  return std::min(records, numseg + 3);
}
// Profile storage: three, a pass of one segment beside the buffers of the
// earlier segments it reads, unless every record of the file (and the
// scratch record) gets a buffer of its own.
inline constexpr int64_t kProfilePoolMinimum = 3;
// The record buffers a blocking must leave room for beside the memory
// estimate: the largest minimum the pool of the storage can ask for, since
// the blocking is chosen before it is known how the file will be factored
// (seven for block storage: one unit with a scratch record).
inline int64_t blocking_record_slots(int64_t mfmat, int64_t numseg) {
  if (mfmat == kSlabStorage) return slab_pool_minimum(INT64_MAX, numseg);
  return block_pool_minimum(true, false, false);
}

// The record of one dense block of block and slab storage: ORDER² values
// of IDTYPE words, rounded up to whole UNITs (at most INT64_MAX). The one
// rule by which a new file's LENRLU is planned, and by which a list's
// LENRLU is checked against its NEQBIO.
int64_t block_record_words(int64_t order, int64_t idtype, int64_t unit);
// The unit a new block or slab file's records are rounded to: one value
// (IDTYPE words) for a file made in library memory under INCORE 1
// (IN_CORE), otherwise LSECTR words on each of QUEUES_STRIPES queues and
// stripes (a striped record holds a sector on each); under NUMA placement
// (NUMA) a common multiple of that and of one page on every node.
int64_t block_record_unit(int64_t idtype, bool in_core, int64_t queues_stripes, bool numa);

// floor(sqrt(X)) exactly, 0 for X < 1.
int64_t isqrt(int64_t x);

// The words the factorization of a new profile file on disk may take: the
// largest region the pool can still give, or in a sizing run (NOOPEN),
// which takes nothing from the pool, what a request could obtain of what is
// left of MAXMD. The segment limit and its check weigh these words, so that
// a sizing call answers for the file the initialiser then makes.
int64_t free_words();

// While one lives (the sizing trial zyk__luasiz, which makes no report), a
// block-size selection that finds no blocking is not run again with its
// trace: the trial's caller learns of the failure from its result.
class QuietSelection {
 public:
  QuietSelection() : saved_(quiet_) { quiet_ = true; }
  ~QuietSelection() { quiet_ = saved_; }
  QuietSelection(const QuietSelection&) = delete;
  QuietSelection& operator=(const QuietSelection&) = delete;
  static bool on() { return quiet_; }

 private:
  bool saved_;
  static inline bool quiet_ = false;  // the parent's: sizing runs on the parent thread only
};

using zyk::BorrowedParam;

}  // namespace zyk::sizing
