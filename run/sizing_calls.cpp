// Sizes of matrix and vector files without creating them: the sizing state
// (a restricted start under NOOPEN), the kilobytes of a matrix file of a
// profile and of a vector file, and the words of the files of a full
// matrix. Each runs the opening routine under NOOPEN, which lays the files
// out in the file store's tables without any operating-system file, and
// reads the sizes back before it closes them.
#include <cmath>

#include "exec/calls/stack.hpp"
#include "files/file_calls.hpp"
#include "files/matrix_init.hpp"
#include "files/sizing.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

using sizing::BorrowedParam;

constexpr int64_t kWordsPerKb = 128;
constexpr int64_t kNoGpuSizing = 256;  // GPUFL bit of a trial without GPU work

// The restricted start: no files, no start-up reports, no library flags;
// the library is then in the sizing state.
void restricted_start() {
  const int64_t iopt = 2, libflg = 0;
  zyk__zykini_(&iopt, &libflg);
  ipar(P::NOOPEN) = 1;
  ipar(P::INCORE) = 0;
  set_startup_state(0);
}

// The frame of zykmkb_ and zykvkb_: the restricted start when the library
// was neither started nor sized before; then, for the call, NOOPEN and
// INIZYK 1 (the sizing state counts as started for the routine stack),
// IEXIST 0 (always a new layout); INCORE reads 0 after the call. A vector
// file is sized on disk (INCORE 0 for the call); a matrix file where its
// initialiser would put it with the INCORE the caller set, so that a
// caller can learn what a file held in memory takes.
bool start_unless_sized() {
  if (ipar(P::NOOPEN) == 0 && startup_state() == 0) restricted_start();
  return true;
}

// The start-up state word for the length of a call, put back after it.
class BorrowedStartupState {
 public:
  explicit BorrowedStartupState(int64_t value) : saved_(startup_state()) { set_startup_state(value); }
  ~BorrowedStartupState() { set_startup_state(saved_); }
  BorrowedStartupState(const BorrowedStartupState&) = delete;
  BorrowedStartupState& operator=(const BorrowedStartupState&) = delete;

 private:
  int64_t saved_;
};

class SizingCall {
 public:
  enum class Place { OnDisk, AsAsked };
  SizingCall(int id, Place place) : call_(id) {
    if (place == Place::OnDisk) ipar(P::INCORE) = 0;
  }
  ~SizingCall() { ipar(P::INCORE) = 0; }
  SizingCall(const SizingCall&) = delete;
  SizingCall& operator=(const SizingCall&) = delete;

 private:
  bool started_ = start_unless_sized();
  BorrowedParam noopen_{P::NOOPEN, 1}, iexist_{P::IEXIST, 0};
  BorrowedStartupState inizyk_{1};
  UserCall call_;
};

double allocated_words(int64_t lu) {
  return io::unit_open(lu) ? fr8_at(fr8::ALLOCATED, int(lu)) : 0.0;
}

// The initialiser of data type T (1 real, else complex) and symmetry ISYM.
using Initialiser = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
Initialiser initialiser_for(int64_t t, int64_t isym) {
  if (t == dtype::REAL) return isym == sym::NONSYMMETRIC ? rndi_ : rsdi_;
  if (isym == sym::SYMMETRIC) return csdi_;
  return isym == sym::HERMITIAN ? chdi_ : cndi_;
}

bool any_unit(const int64_t* lua) {
  for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT})
    if (lua[w] != 0) return true;
  return false;
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zykikb_() { restricted_start(); }

void zykmkb_(const int64_t* loweq, const int64_t* neq, const int64_t* t, const int64_t* isym,
             int64_t* kbdisk, int64_t* kbmem) {
  const SizingCall frame(rid::ZYKMKB, SizingCall::Place::AsAsked);
  int64_t list[lua::WORDS] = {};
  initialiser_for(*t, *isym)(loweq, neq, "ZYKMKB", list, 6);
  const double tri =
      double(list[lua::LENRLU]) * double(list[lua::NUMRLU]) * (*isym == sym::NONSYMMETRIC ? 2 : 1);
  const int64_t x = int64_t(std::trunc(tri / kWordsPerKb));
  const int64_t h = (list[lua::LENDIA] + list[lua::LENTAB]) / kWordsPerKb;
  // A file held in memory is all memory, as the answer without I/O queues.
  if (ipar(P::NUMIOQ) == 0 || held_in_memory(list[lua::LUNIT])) {
    *kbdisk = 0;
    *kbmem = x + h;
  } else {
    *kbdisk = x;
    *kbmem = h;
  }
  if (any_unit(list)) zykcm_(list);
}

void zykvkb_(const int64_t* n, const int64_t* nt, const int64_t* nv, int64_t* kbdisk,
             int64_t* kbmem) {
  const SizingCall frame(rid::ZYKVKB, SizingCall::Place::OnDisk);
  int64_t list[lux::WORDS] = {};
  zykov_(n, nt, nv, "ZYKVKB", list, 6);
  const int64_t k =
      int64_t(std::trunc(double(list[lux::LENREC]) * double(list[lux::NUMVEC]) / kWordsPerKb));
  if (ipar(P::NUMIOQ) == 0) {
    *kbdisk = 0;
    *kbmem = k;
  } else {
    *kbdisk = k;
    *kbmem = 0;
  }
  if (list[lux::UNIT] != 0) zykcv_(list);
}

void zyk__luasiz(const int64_t* itype, const int64_t* n, int64_t* lendia, int64_t* lenrlu,
                 double* words) {
  *words = 0.0;
  static constexpr Initialiser kByType[] = {rsdi_, rndi_, chdi_, csdi_, cndi_};
  if (*itype < 1 || *itype > 5) return;
  const BorrowedParam ipri(P::IPRI, 0), ierror(P::IERROR, 1), nerror(P::NERROR, 0),
      ifkeep(P::IFKEEP, 0), gpufl(P::GPUFL, ipar(P::GPUFL) | kNoGpuSizing), mdinit(P::MDINIT, 0),
      iexist(P::IEXIST, 0);
  int64_t list[lua::WORDS] = {};
  {
    const BorrowedParam noopen(P::NOOPEN, 1);
    const sizing::QuietSelection quiet;
    const int64_t marker = -1;
    kByType[*itype - 1](&marker, n, "zyk__luasiz", list, 11);
    if (ipar(P::NERROR) == 0) {
      *lendia = list[lua::LENDIA];
      *lenrlu = list[lua::LENRLU];
      *words = allocated_words(list[lua::LUNIT]) + allocated_words(list[lua::DUNIT]) +
               allocated_words(list[lua::TUNIT]) +
               (list[lua::ISYM] == sym::NONSYMMETRIC ? allocated_words(list[lua::UUNIT]) : 0.0);
    }
    if (any_unit(list)) zykcm_(list);
  }
  // The trial leaves NOOPEN 0, whatever it was.
  ipar(P::NOOPEN) = 0;
}

}  // extern "C"
