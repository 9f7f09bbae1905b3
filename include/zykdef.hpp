// ZYKlib shared definitions: the parameter tables and the named words of the
// shared state blocks. Code of the subsystems names every word through the
// constants below, never by a bare number.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "zykdefc.h"
#include "zykerr.hpp"  // the numbers NERROR holds

namespace zyk {

// ---------------------------------------------------------------- parameters

inline constexpr int kNumIntParams = 187;   // rows 1..187 (161-168 have none)
inline constexpr int kNumRealParams = 17;
inline constexpr int kNumResourceParams = 17;  // MAXMD .. IBIND

// Integer parameter numbers: P::MAXCPU is 7, its word is 511 + 7.
namespace P {
enum : int {
#define ZYK_IPAR(k, NAME, ...) NAME = k,
#include "zykipar.def"
#undef ZYK_IPAR
};
}  // namespace P

// Real parameter numbers: R::CSAFE is 9, its word of zykr8_ is 511 + 9.
namespace R {
enum : int {
#define ZYK_RPAR(k, NAME, ...) NAME = k,
#include "zykrpar.def"
#undef ZYK_RPAR
};
}  // namespace R

inline constexpr int ipar_word(int k) { return 511 + k; }
inline int64_t& ipar(int k) { return zyki8_[511 + k]; }
inline double& rpar(int k) { return zykr8_[511 + k]; }

// INIZYK, the start-up state: 0 not started, 1 tables being made, 2 tables
// made, 5 started, 6 started without files. The caller's thread changes it
// while workers, I/O threads and signal handlers read it (the thread lookup
// of every lock tests it), so it is read and written only through these two,
// atomically: a thread that sees a state also sees what was set up before it.
inline int64_t startup_state() {
  return std::atomic_ref<int64_t>(ipar(P::INIZYK)).load(std::memory_order_acquire);
}
inline void set_startup_state(int64_t state) {
  std::atomic_ref<int64_t>(ipar(P::INIZYK)).store(state, std::memory_order_release);
}

// IOSTAT, the status of the last system call, is stored by whichever thread
// made the call and read by any: through these two only, atomically.
inline int64_t system_status() {
  return std::atomic_ref<int64_t>(ipar(P::IOSTAT)).load(std::memory_order_relaxed);
}
inline void set_system_status(int64_t status) {
  std::atomic_ref<int64_t>(ipar(P::IOSTAT)).store(status, std::memory_order_relaxed);
}

// How the table gives a parameter its start value.
enum class Default : uint8_t { VAL, KEEP, PAGEW, PAGEB, LSEC, COPY, MDHOW, MDWHEN, MDINIT };
// What a set request may do with a parameter.
enum class SetRule : uint8_t { ANY, RANGE, RO, ROV, START, LOCK, NONAME, UNIT };
// A further condition of a set request (see zykipar.def).
enum class SetCheck : uint8_t { NONE, MULT, LOCKREF, OPENHI };
// Access of a real parameter by name.
enum class RealAccess : uint8_t { RW, RO, PCT };

inline constexpr int64_t NOLO = INT64_MIN;
inline constexpr int64_t NOHI = INT64_MAX;
// The upper bound of the parameters that become the pool's alignment (MALIGN
// and LSECTR in words, LPAGE in bytes): the huge-page size, the largest
// alignment any mapping, placement or direct transfer needs. Larger values
// would only make the rebuilt pool ask for more memory than the host has.
inline constexpr int64_t HUGEB = 2097152;
inline constexpr int64_t HUGEW = HUGEB / 8;

struct IntParamRow {
  int k;                  // parameter number; its word is 511 + k
  std::string_view name;  // upper-case name, at most 6 characters
  bool lower;             // has a lower-case (manual page) name
  Default dflt;
  int64_t value;          // the start value (VAL) or the source parameter (COPY)
  SetRule rule;
  int64_t lo, hi;         // bounds of a set request
  int loref, hiref;       // parameters whose current value bounds a set (0 none)
  int64_t restart;        // resources restarted by a change
  int group;              // group of the parameter listing, 0 not listed
  SetCheck check;         // further condition of a set request
};

struct RealParamRow {
  int k;
  std::string_view name;       // the name accepted by the dispatcher
  std::string_view tablename;  // the name stored in the name table
  double value;
  RealAccess access;
};

namespace detail {
inline constexpr IntParamRow kIntParamRows[] = {
#define ZYK_IPAR(k, NAME, low, dk, dv, rule, lo, hi, lr, hr, mask, grp, chk) \
  {k, #NAME, low != 0, Default::dk, dv, SetRule::rule, lo, hi, lr, hr, mask, grp, SetCheck::chk},
#include "zykipar.def"
#undef ZYK_IPAR
};
inline constexpr RealParamRow kRealParamRows[] = {
#define ZYK_RPAR(k, NAME, tname, dv, acc) {k, #NAME, tname, dv, RealAccess::acc},
#include "zykrpar.def"
#undef ZYK_RPAR
};
}  // namespace detail

// The rows, in table order (rows 161-168 do not exist).
inline constexpr auto& kIntParams = detail::kIntParamRows;
inline constexpr auto& kRealParams = detail::kRealParamRows;

// The row of parameter k, or nullptr for a word without a row.
constexpr const IntParamRow* int_param_row(int k) {
  for (const auto& r : kIntParams)
    if (r.k == k) return &r;
  return nullptr;
}

// The parameter number of an upper-case name, or 0.
constexpr int int_param_number(std::string_view name) {
  for (const auto& r : kIntParams)
    if (r.name == name) return r.k;
  return 0;
}

// The parameter number of the name a real parameter is set and read by, or 0.
constexpr int real_param_number(std::string_view name) {
  for (const auto& r : kRealParams)
    if (r.name == name) return r.k;
  return 0;
}

static_assert(sizeof(detail::kIntParamRows) / sizeof(IntParamRow) == kNumIntParams - 8);
static_assert(sizeof(detail::kRealParamRows) / sizeof(RealParamRow) == kNumRealParams);
static_assert(ipar_word(P::LUPR) == 583 && ipar_word(P::INIZYK) == 693);
static_assert(ipar_word(P::BATCH) == 698 && ipar_word(P::IUPDAT) == 680);
static_assert(ipar_word(P::IBIND) == 528 && ipar_word(P::NERROR) == 670);

// ------------------------------------------------------------------ zyki8_

namespace i8 {
inline constexpr int PARAMS = 512;          // parameter k at 511 + k
inline constexpr int END_OF_STARTUP = 699;  // copy at end of start-up, k at 698 + k
inline constexpr int BEFORE_STARTUP = 886;  // copy before start-up settings, 885 + k
inline constexpr int DEFAULTS = 1073;       // default values, 1072 + k
inline constexpr int IN_USE = 1260;         // resource params as started, 1259 + k
inline constexpr int REGISTRATION = 676;    // 0 none, 1 a name, 2 the demo application
inline constexpr int FIRST_USER_CALL = 677; // set by the first matrix routine call
}  // namespace i8

// ------------------------------------------------------------------ zykr8_

namespace r8 {
inline constexpr int PARAMS = 512;          // real parameter k at 511 + k
inline constexpr int END_OF_STARTUP = 529;  // 528 + k
inline constexpr int BEFORE_STARTUP = 546;  // 545 + k
inline constexpr int DEFAULTS = 563;        // 562 + k
}  // namespace r8

// ------------------------------------------------------------------ zyktst_

// The self-test state words that the assembly and the multiply read and write.
namespace tst {
inline constexpr int NEQ = 1;          // the test's number of equations
inline constexpr int SOURCE = 6;       // 0 registered block routines, 1..4 a built-in test matrix
inline constexpr int ORDER = 26;       // order for the diagonal rules and the slab patterns
inline constexpr int DIAG_DONE = 27;   // set by the first [L] request that makes the diagonal
inline constexpr int TFIRST_OFF = 28;  // integer-pool offset of the test profile's first rows

// Test parameters the product checks of the interpreter read.
inline constexpr int MODULE = 0;       // data type of the test, 1 RS .. 5 CN
inline constexpr int SUBMATRIX = 5;    // element storage types, bit k-1 for type k
inline constexpr int NUMAI = 8;        // number of input matrix files
inline constexpr int NEWZYK = 17;      // 1: vectors through the window entries

// The test dialogue's words: test parameters 0-24 (word w is set by command
// w + 1), their saved defaults and the bookkeeping of generated tests.
inline constexpr int SEED = 7;             // state of the random draws
inline constexpr int PRINT = 20;           // print switches; >= 2 copies echoes to LUPR
inline constexpr int INPUT_UNIT = 21;      // the unit lines are read from
inline constexpr int RANDOM = 24;          // draws per combination when ranges are given
inline constexpr int QUIT = 25;            // 1 after QUIT
inline constexpr int LAST_LISTED = 24;     // words 0-24 are listed and replayed
inline constexpr int SAVED = 29;           // saved default of word w at SAVED + w
inline constexpr int SAVED_WORDS = 29;     // words 0-28 are saved
inline constexpr int KINDS = 57;           // value type of command n at KINDS + n
inline constexpr int NTESTS = 99;          // number of tests to run
inline constexpr int NLISTS = 100;         // number of list slots
inline constexpr int NRANGES = 101;        // number of range slots
inline constexpr int CURRENT = 102;        // number of the current test
inline constexpr int REPEAT = 103;         // repeat counter of the random draws
inline constexpr int TERMINAL_UNIT = 104;  // 5
inline constexpr int FILE_UNIT = 105;      // 4
inline constexpr int SHOW_STATUS = 106;    // 1 when started with GOSTATUS
inline constexpr int COUNT = 106;          // count of slot j at COUNT + j
inline constexpr int INDEX = 237;          // current list index of slot j at INDEX + j
inline constexpr int ORDER_LIST = 368;     // entry e (from 1) of the ordered list slots
inline constexpr int STAMP = 499;          // line stamp of slot j at STAMP + j
inline constexpr int ROWS = 625;           // value v (1-5) of slot j at ROWS + 5j + v
inline constexpr int NSLOTS = 131;         // slots 1-20 test words, 21-131 integer parameters
inline constexpr int TEST_SLOTS = 20;
inline constexpr int ROW_LEN = 5;
}  // namespace tst

}  // namespace zyk

#include "zykdat.hpp"
#include "zykchr.hpp"
#include "zykfil.hpp"
