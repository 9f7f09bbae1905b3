// The calling program's side of the registration: its 15 user routines in
// the order of the routine ids 133-147, and the initialiser that hands them
// to the library. The library itself has no initialiser.
#include "tests/exec/test_initialiser.hpp"

#include "zykdefc.h"

namespace test_initialiser {
Call last_call;
int64_t libflg = 0;
}  // namespace test_initialiser

namespace {

using test_initialiser::last_call;
using V = void*;

void record(int64_t id, std::initializer_list<void*> args) { last_call = {id, std::vector<void*>(args)}; }

}  // namespace

extern "C" {

// The routines take exactly the arguments their ids are given.
void rsublk_(V a, V b, V c, V d, V e, V f, V g, V h, V i) { record(133, {a, b, c, d, e, f, g, h, i}); }
void rnublk_(V a, V b, V c, V d, V e, V f, V g, V h, V i) { record(134, {a, b, c, d, e, f, g, h, i}); }
void chublk_(V a, V b, V c, V d, V e, V f, V g, V h, V i) { record(135, {a, b, c, d, e, f, g, h, i}); }
void csublk_(V a, V b, V c, V d, V e, V f, V g, V h, V i) { record(136, {a, b, c, d, e, f, g, h, i}); }
void cnublk_(V a, V b, V c, V d, V e, V f, V g, V h, V i) { record(137, {a, b, c, d, e, f, g, h, i}); }
void rnuslb_(V a, V b, V c, V d, V e, V f, V g) { record(138, {a, b, c, d, e, f, g}); }
void cnuslb_(V a, V b, V c, V d, V e, V f, V g) { record(139, {a, b, c, d, e, f, g}); }
void rsupiv_(V a, V b, V c, V d) { record(140, {a, b, c, d}); }
void csupiv_(V a, V b, V c, V d) { record(141, {a, b, c, d}); }
void rsumm1_(V a, V b, V c, V d, V e, V f, V g, V h, V i, V j, V k, V l, V m) {
  record(142, {a, b, c, d, e, f, g, h, i, j, k, l, m});
}
void csumm1_(V a, V b, V c, V d, V e, V f, V g, V h, V i, V j, V k, V l, V m) {
  record(143, {a, b, c, d, e, f, g, h, i, j, k, l, m});
}
void rsutr1_(V a, V b, V c, V d, V e, V f, V g, V h, V i, V j, V k) {
  record(144, {a, b, c, d, e, f, g, h, i, j, k});
}
void csutr1_(V a, V b, V c, V d, V e, V f, V g, V h, V i, V j, V k) {
  record(145, {a, b, c, d, e, f, g, h, i, j, k});
}
void zykomp_(V a, V b) { record(146, {a, b}); }
void addpar_(V id, V a, V b, V c, V d, V e, V f, V g, V h, V i, V j, V k, V l, V m) {
  record(147, {id, a, b, c, d, e, f, g, h, i, j, k, l, m});
}

// Registers the routines; a full program then starts the library with
// zyk__zykini_(IOPT, LIBFLG), which these tests do not need.
void zykin2_(const int64_t* iopt) {
  (void)iopt;
  const int64_t table[15] = {reinterpret_cast<int64_t>(&rsublk_), reinterpret_cast<int64_t>(&rnublk_),
                             reinterpret_cast<int64_t>(&chublk_), reinterpret_cast<int64_t>(&csublk_),
                             reinterpret_cast<int64_t>(&cnublk_), reinterpret_cast<int64_t>(&rnuslb_),
                             reinterpret_cast<int64_t>(&cnuslb_), reinterpret_cast<int64_t>(&rsupiv_),
                             reinterpret_cast<int64_t>(&csupiv_), reinterpret_cast<int64_t>(&rsumm1_),
                             reinterpret_cast<int64_t>(&csumm1_), reinterpret_cast<int64_t>(&rsutr1_),
                             reinterpret_cast<int64_t>(&csutr1_), reinterpret_cast<int64_t>(&zykomp_),
                             reinterpret_cast<int64_t>(&addpar_)};
  test_initialiser::libflg = 0;
  zyk__zykcso_(&test_initialiser::libflg, table);
}

void zykini_() {
  const int64_t normal = 0;
  zykin2_(&normal);
}

}  // extern "C"
