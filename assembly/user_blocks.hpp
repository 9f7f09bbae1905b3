// The block and slab requests of the segment builders: values from the
// calling program's registered routines or from a built-in test matrix,
// chosen by the self-test's source word (zyktst_ word tst::SOURCE).
//
// A block request (A, D, FIRST, CP, J1, J2, I1, I2, IJSTEP) asks for the
// stored values (s, o), FIRST(s) <= o < s, at A + CP(s) + IJSTEP*o: an [L]
// request (133 rsublk, 135 chublk, 136 csublk) for lines s = J1..J2 with o in
// I1..I2, and the diagonal D(s); an [U] request (134 rnublk, 137 cnublk) for
// lines s = I1..I2 with o in J1..J2. A slab request (A, CP, ROWTAB, TABIDX,
// J1, J2, N) asks for a(r, c), r = J1..J2, c = 1..N, at
// A + CP(c) + ROWTAB(r - J1 + 1, TABIDX(c)). A is the real pool base for
// real types and the complex base for complex types.
//
// The user data add to what the piece already holds (stored inputs, element
// contributions, the diagonal summed from the inputs): the test matrices add
// their values; a registered routine stores its values as into a cleared
// piece, so the request sets the held values aside, clears them, calls the
// routine and adds them back (HeldValues).
//
// The test matrices fill block requests in parallel on the CPU worker tasks,
// with their arguments in zykargs_ words args::TMAT_O1 ..
// args::TMAT_BOUNDS + MAXCPU: a calling program's own zykpar_ tasks must
// leave those words alone during an assembly.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
void zyk__rsublk_(double* a, double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                  const int64_t* ijstep);
void zyk__rnublk_(double* a, double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                  const int64_t* ijstep);
void zyk__chublk_(double* a, double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                  const int64_t* ijstep);
void zyk__csublk_(double* a, double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                  const int64_t* ijstep);
void zyk__cnublk_(double* a, double* d, const int64_t* first, const int64_t* cp,
                  const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                  const int64_t* ijstep);
void zyk__rnuslb_(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n);
void zyk__cnuslb_(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n);

// The test-matrix tasks. [L]: lines LS..LE-1, other index I1..I2. [U]: lines
// LS..LE-1, other index J1..J2. MODE the test matrix (2, 3, 4, else 1), N its
// order for the value scale.
void zyk__rsublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
                   const int64_t* le, const int64_t* i1, const int64_t* i2, const int64_t* ijstep,
                   const int64_t* mode, const int64_t* n);
void zyk__rnublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* ls, const int64_t* le, const int64_t* ijstep,
                   const int64_t* mode, const int64_t* n);
void zyk__chublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
                   const int64_t* le, const int64_t* i1, const int64_t* i2, const int64_t* ijstep,
                   const int64_t* mode);
void zyk__csublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* ls,
                   const int64_t* le, const int64_t* i1, const int64_t* i2, const int64_t* ijstep,
                   const int64_t* mode);
void zyk__cnublks_(double* a, const int64_t* tfirst, const int64_t* cp, const int64_t* j1,
                   const int64_t* j2, const int64_t* ls, const int64_t* le, const int64_t* ijstep,
                   const int64_t* mode);
}

namespace zyk::assembly {

// The operations with their status: 0 done, 1 after error 37 (a source word
// outside 0..4) with IERROR set, nothing filled. The C entry points above
// drop the status; the segment builders pass it on.
enum class Op { RS_L, RN_U, CH_L, CS_L, CN_U };

// What a piece holds before its user data: NREGIONS records of LEN words at
// the real-pool offsets OFFSETS, and DWORDS words of the diagonal from D
// (the request's lines). Empty: the piece is cleared and D holds nothing.
struct HeldValues {
  const int64_t* offsets = nullptr;
  int64_t nregions = 0, len = 0;
  double* d = nullptr;
  int64_t dwords = 0;
};

int block_request(Op op, double* a, double* d, const int64_t* first, const int64_t* cp,
                  int64_t j1, int64_t j2, int64_t i1, int64_t i2, int64_t ijstep,
                  const HeldValues& held = {});
int slab_request(bool complex, double* a, const int64_t* cp, const int64_t* rowtab,
                 const int64_t* tabidx, int64_t j1, int64_t j2, int64_t n,
                 const HeldValues& held = {});

// The division of the lines S..L of a test-matrix block request among at
// most MAXCPU tasks in whole multiples of NEQBLK lines: the P + 1 share
// boundaries (share p from 0 runs from bounds[p] to bounds[p + 1] - 1; the
// last is L + 1). Empty for L < S.
std::vector<int64_t> test_matrix_shares(int64_t s, int64_t l, int64_t neqblk, int64_t maxcpu);

}  // namespace zyk::assembly
