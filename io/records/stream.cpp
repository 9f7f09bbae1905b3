// Double-buffered streaming: the set-up of the region and the control
// record, the file side, one step of the stream and the release.
#include "io/records/stream.hpp"

#include <algorithm>
#include <cstdint>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/calls/stack.hpp"
#include "io/store/file_store.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::io {
namespace {

using namespace stream;

enum Kind : int64_t { INT = 0, REAL = 1, COMPLEX = 2 };

// Buffer states of the control record.
constexpr int64_t kIdle = 0, kWriting = 3, kReading = 4;  // 1: holds records read

// The region of a control record, in its own units, and its kind.
void return_region(int64_t kind, int64_t md1, int64_t md2) {
  if (md2 < md1) return;
  if (kind == INT)
    zyk__retimd_(&md1, &md2);
  else if (kind == REAL)
    zyk__retrmd_(&md1, &md2);
  else if (kind == COMPLEX)
    zyk__retcmd_(&md1, &md2);
}

// Records the region in CTRL, so that a release returns it whatever the
// set-up found.
void keep_region(int64_t* ctrl, int64_t kind, int64_t md1, int64_t md2) {
  ctrl[MD1] = md1;
  ctrl[MD2] = md2;
  ctrl[KIND] = kind;
}

struct Granted {
  int64_t md1 = 1, md2 = 0;  // as granted, complex units for a complex region
  int64_t d = 1, e = 0;      // the same in real words
};

Granted request(int64_t kind, int64_t words, int64_t stripe, const char* name, int64_t namelen) {
  Granted g;
  if (kind == INT)
    zyk__getimd_(&words, &g.md1, &g.md2, &stripe, name, &namelen);
  else if (kind == REAL)
    zyk__getrmd_(&words, &g.md1, &g.md2, &stripe, name, &namelen);
  else
    zyk__getcmd_(&words, &g.md1, &g.md2, &stripe, name, &namelen);
  g.d = kind == COMPLEX ? 2 * g.md1 : g.md1;
  g.e = kind == COMPLEX ? 2 * g.md2 + 1 : g.md2;
  return g;
}

// Step 1: the records from the next record to write, as far as the range
// allows.
int64_t write_side(int64_t* ctrl, int b) {
  if (ctrl[LUW] == 0 || ctrl[NEXTW] < ctrl[RECLO] || ctrl[NEXTW] > ctrl[RECHI]) return 0;
  const int64_t n = std::min(ctrl[NPER], ctrl[RECHI] - ctrl[NEXTW] + 1);
  // The write completes at once when the buffer is read into next or there
  // is no other buffer to fill meanwhile.
  const bool wait = ctrl[SINGLE] != 0 || ctrl[LUR] != 0;
  const int64_t ioff = 0, nwords = n * ctrl[LENREC], iwait = wait ? 1 : 0;
  ctrl[STATE + b - 1] = wait ? kIdle : kWriting;
  return zyk__write3_(&ctrl[LUW], &ctrl[NEXTW], &ctrl[LENREC], &ioff, &ctrl[BUFOFF + b - 1],
                      &nwords, &ctrl[HANDLE + b - 1], &iwait);
}

// Step 3: the records from the next record to read into the same buffer.
int64_t read_side(int64_t* ctrl, int b) {
  if (ctrl[LUR] == 0 || ctrl[NEXTR] < ctrl[RECLO] || ctrl[NEXTR] > ctrl[RECHI]) return 0;
  const int64_t n = std::min(ctrl[NPER], ctrl[RECHI] - ctrl[NEXTR] + 1);
  const bool wait = ctrl[SINGLE] != 0;
  const int64_t ioff = 0, nwords = n * ctrl[LENREC], move = 1, iwait = wait ? 1 : 0;
  ctrl[STATE + b - 1] = wait ? kIdle : kReading;
  int64_t mem = ctrl[BUFOFF + b - 1];
  return zyk__read3_(&ctrl[LUR], &ctrl[NEXTR], &ctrl[LENREC], &ioff, &mem, &nwords, &move,
                     &ctrl[HANDLE + b - 1], &iwait);
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;
using namespace zyk::stream;

extern "C" {

int64_t zyk__bufset_(const int64_t* kindp, const int64_t* lenrecp, const int64_t* nrecmaxp,
                     int64_t* nrec, const int64_t* nbufp, const int64_t* stripe, int64_t* ctrl,
                     int64_t* memaddr, const char* name, int64_t namelen) {
  InternalCall call(rid::bufset);
  // NREC may be the same word as NRECMAX.
  const int64_t kind = *kindp, lenrec = *lenrecp, nrecmax = *nrecmaxp, nbuf = *nbufp;
  // A size beyond the 64-bit words is more than any pool holds.
  int64_t size = 0;
  const bool overflow =
      __builtin_mul_overflow(lenrec, nrecmax, &size) || __builtin_mul_overflow(size, nbuf, &size);
  if (kind < INT || kind > COMPLEX) {
    const int64_t md1 = ctrl[MD1], md2 = ctrl[MD2];
    keep_region(ctrl, kind, 1, 0);
    return raise_error(err::MEMORY, {md1, md2, size, kind});
  }
  const int64_t words = kind == COMPLEX ? size / 2 : size;
  // A request of no words would ask for the largest region: a record
  // length, count or buffer number below 1 fits no record.
  Granted g;
  int64_t n = 0;
  if (!overflow && lenrec >= 1 && nrecmax >= 1 && (nbuf == 1 || nbuf == 2) && words >= 1) {
    g = request(kind, words, *stripe, name, namelen);
    n = std::min((g.e - g.d + 1) / (nbuf * lenrec), nrecmax);
  }
  *nrec = n;
  keep_region(ctrl, kind, g.md1, g.md2);
  if (n < 1) return raise_error(err::MEMORY, {g.md1, g.md2, words, kind});
  std::fill(ctrl + STATE, ctrl + NEXTR + 1, 0);
  ctrl[STATE + 1] = nbuf - 2;
  ctrl[CURRENT] = 1;
  ctrl[BUFOFF] = g.d;
  ctrl[BUFOFF + 1] = g.d + lenrec * n;
  ctrl[LENREC] = lenrec;
  ctrl[SINGLE] = nbuf == 1 ? 1 : 0;
  *memaddr = g.d;
  return 0;
}

void zyk__filset_(const int64_t* luw, const int64_t* lur, const int64_t* irecw,
                  const int64_t* irecr, const int64_t* ireclo, const int64_t* irechi,
                  const int64_t* nrecx, const int64_t* istep, int64_t* ctrl) {
  InternalCall call(rid::filset);
  ctrl[LUW] = *luw;
  ctrl[LUR] = *lur;
  ctrl[NEXTW] = *irecw;
  ctrl[NEXTR] = *irecr;
  ctrl[RECLO] = *ireclo;
  ctrl[RECHI] = *irechi;
  ctrl[NPER] = *nrecx;
  ctrl[STEP] = *istep;
}

int64_t zyk__asynio_(int64_t* ctrl, int64_t* memaddr) {
  InternalCall call(rid::asynio);
  int b = ctrl[CURRENT] == 2 ? 2 : 1;
  if (write_side(ctrl, b) != 0) return 1;
  ctrl[NEXTW] += ctrl[STEP];
  if (read_side(ctrl, b) != 0) return 1;
  ctrl[NEXTR] += ctrl[STEP];
  // The buffer handed back has its own transfer finished: a finished read
  // leaves it holding the records, a finished write idle.
  if (ctrl[SINGLE] == 0) b = 3 - b;
  int64_t& state = ctrl[STATE + b - 1];
  if (state > 2) {
    if (zyk__wait_(&ctrl[HANDLE + b - 1]) != 0) return 1;
    state -= 3;
  }
  ctrl[CURRENT] = b;
  *memaddr = ctrl[BUFOFF + b - 1];
  return 0;
}

void zyk__bufclr_(int64_t* ctrl) {
  InternalCall call(rid::bufclr);
  return_region(ctrl[KIND], ctrl[MD1], ctrl[MD2]);
  // A second release returns nothing.
  ctrl[MD1] = 1;
  ctrl[MD2] = 0;
}

}  // extern "C"
