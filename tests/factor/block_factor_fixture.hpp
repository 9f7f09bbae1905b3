// Set-up of the block assemble-and-factor tests: block-format matrix files
// made by the initialisers, a known matrix delivered by registered block
// routines, the factor read back from the files and checked as a factor of
// that matrix (tests/oracle.hpp), and a naive unpivoted L·D·Lᵀ (L·D·Lᴴ) or
// L·U of the same matrix.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <vector>

#include "factor/assemble_factor.hpp"
#include "tests/factor/factor_setup.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::bfactest {

using cplx = std::complex<double>;
using filetest::Member;

using filetest::complex_diag;
using filetest::is_complex;
using filetest::is_nonsym;
using filetest::type_name;

// The matrix the registered routines deliver: off the diagonal small values
// with non-trivial imaginary parts (symmetric types: G(min, max); ch: G
// above the diagonal and its conjugate below), on the diagonal SIGN(j)·(20 + j)
// (another base when asked).
struct TestMatrix {
  int type = filetest::RS;
  bool alternating = false;
  int64_t band = 0;  // > 0: zero beyond BAND off the diagonal
  double base = 20.0;  // the diagonal's SIGN(j)·(BASE + j)
  static cplx g(int64_t r, int64_t c) {
    return {double((r * 7 + c * 3) % 11) / 11.0 - 0.45, double((r * 5 + c * 2) % 7) / 7.0 - 0.4};
  }
  cplx operator()(int64_t r, int64_t c) const {
    cplx v;
    if (band > 0 && std::abs(r - c) > band) return 0.0;
    if (r == c) {
      v = double(alternating && r % 2 == 0 ? -1 : 1) * cplx(base + double(r), complex_diag(type) ? 0.5 : 0.0);
    } else if (is_nonsym(type)) {
      v = g(r, c);
    } else if (type == filetest::CH) {
      v = r < c ? g(r, c) : std::conj(g(c, r));
    } else {
      v = g(std::min(r, c), std::max(r, c));
    }
    return is_complex(type) ? v : cplx(v.real(), 0.0);
  }
};
extern TestMatrix g_matrix;

// The registered block routines delivering g_matrix, entries stored at
// CP(s) + STEP·o (1-based lines s, entries o).
inline void put_entry(double* a, bool cx, int64_t pos, cplx v) {
  if (cx) {
    reinterpret_cast<cplx*>(a)[pos] = v;
  } else {
    a[pos] = v.real();
  }
}
// [L] requests: line s holds a(o, s) (rs, ch: the upper value; cs) or
// a(s, o) (the rows of rn, cn); the diagonal when the request reaches it.
inline void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
                          const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const int t = g_matrix.type;
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o)
      put_entry(a, is_complex(t), cp[s - 1] + *step * o, is_nonsym(t) ? g_matrix(s, o) : g_matrix(o, s));
    if (*i2 == *j2) put_entry(d, complex_diag(t), s - 1, g_matrix(s, s));
  }
}
// [U] requests: line s = I1..I2 holds a(o, s), o in J1..J2.
inline void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
                          const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  for (int64_t s = *i1; s <= *i2; ++s)
    for (int64_t o = std::max(first[s - 1], *j1); o <= std::min(s - 1, *j2); ++o)
      put_entry(a, is_complex(g_matrix.type), cp[s - 1] + *step * o, g_matrix(o, s));
}
// The routines registered for the block requests (ids 133-137).
inline void register_block_routines() {
  for (int id : {133, 135, 136}) zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&lower_routine);
  for (int id : {134, 137}) zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&upper_routine);
}

using factest::Factor;
using factest::naive_factor;

// The factor read back is a factor of g_matrix (tests/oracle.hpp), from
// column NEQSUB on holding the trailing matrix.
inline void expect_factor(int type, const Factor& got, int64_t neqsub = INT64_MAX) {
  EXPECT_LE(factest::factor_error(got, g_matrix, is_nonsym(type), type == filetest::CH, neqsub),
            oracle::kBound);
}

// Two factors of one matrix made by two paths of the library agree: d, L
// and (nonsymmetric) U.
inline void expect_same_factor(int type, Factor& got, Factor& want) {
  for (int64_t j = 1; j <= got.n; ++j) {
    EXPECT_LT(std::abs(got.d[size_t(j - 1)] - want.d[size_t(j - 1)]), 1e-12) << "d " << j;
    for (int64_t i = j + 1; i <= got.n; ++i) {
      EXPECT_LT(std::abs(got.L(i, j) - want.L(i, j)), 1e-13) << "L(" << i << ", " << j << ")";
      if (is_nonsym(type)) {
        EXPECT_LT(std::abs(got.U(j, i) - want.U(j, i)), 1e-12);
      }
    }
  }
}

// The free memory cut (while it lives) so that a factor of the disk file
// LUA of order N finds room for its other regions and about SLOTS record
// buffers; SLOTS 0 leaves the memory as it is.
class PoolSqueeze {
 public:
  PoolSqueeze(const int64_t* lua, int64_t n, int64_t slots);
  ~PoolSqueeze();
  PoolSqueeze(const PoolSqueeze&) = delete;
  PoolSqueeze& operator=(const PoolSqueeze&) = delete;

 private:
  int64_t md1_ = 0, md2_ = -1;
};

class BlockFactor : public filetest::MatrixInit {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A full block file of order N with the blocking asked for; false when
  // the initialiser did not give it.
  // LAYOUT 0: IJSTEP 1, 1: IJSTEP = NEQBIO, 2: panels. NEQBIO 0: the
  // initialiser's choice, below N; else that block, of N equations when N
  // is less.
  bool make_file(int type, int64_t n, int64_t layout, bool memory, int64_t* lua,
                 const char* name = "BFAC", int64_t neqblk = 2, int64_t neqbio = 0);
  // The factor of g_matrix of order N made in a file in memory (IJSTEP 1),
  // read back; the file is closed again. Fails the test when it cannot.
  void memory_factor(int type, int64_t n, Factor* out);
  // Factor of the file LUA by the type's xxdaf_ with the registered routines.
  int64_t factor(int type, int64_t* lua, int64_t* luao = nullptr, const int64_t* lux = nullptr,
                 int64_t* luxout = nullptr, int64_t nrhs = 0);
  // The factor read back: L (unit lower), U (nonsymmetric, d on its
  // diagonal) and d from {D} (the reciprocals inverted).
  Factor read_factor(int type, const int64_t* lua);
  // Entry (r, c) of record REC of LUA's unit WORD.
  cplx stored(int type, const int64_t* lua, int word, int64_t rec, int64_t r, int64_t c);
  std::vector<double> words(int64_t lu, int64_t first, int64_t n);
  // The matrix saved by an assembly (LUAO) is ALPHA x g_matrix, exactly:
  // the stored values, and the whole matrix as the type's xxdex_ gives it.
  void expect_saved(int type, const int64_t* saved, double alpha);
  // All NEQ equations of LUA through the type's xxdex_ are ALPHA x g_matrix,
  // exactly (ch: A itself, not its conjugate); any storage format.
  void expect_extracted(int type, const int64_t* lua, double alpha);

  // A matrix file on disk of order N in storage MFMAT: profile (several
  // segments; PROFILE as the initialisers take it), block (as make_file
  // with layout 0) or slab (NEQBIO 6, IJSTEP 1); false when the
  // initialiser did not give it.
  bool make_stored(int type, int64_t mfmat, int64_t n, int64_t* lua, const char* name,
                   const std::vector<int64_t>& profile = filetest::full_marker());
  // Writes A = g_matrix into the disk file LUA in the layout that an entry
  // by rows (COLUMNS: a nonsymmetric entry by columns) leaves, the lines
  // arriving in ORDER: every record the runs of the entered lines in
  // arrival order, zero-filled; the arrival list after the segment table;
  // the diagonal. LUA's entry state is set to match.
  void write_entered(int type, int64_t* lua, const std::vector<int64_t>& order, bool columns);
  // The type's xxds_ on two right-hand sides with LUA, the factor of
  // ALPHA x g_matrix: the backward error of each solution against the dense
  // ALPHA x g_matrix within the bound (tests/oracle.hpp).
  void expect_solves(int type, const int64_t* lua, double alpha);
  // The NV vectors of LX (NT words an entry) solve ALPHA x g_matrix·x = B:
  // the backward error of each within the bound (tests/oracle.hpp); B(i, v)
  // the right-hand side, 1-based I, 0-based V.
  template <class Rhs>
  void expect_solutions(const int64_t* lx, int64_t nt, int64_t nv, double alpha, const Rhs& b) {
    const int64_t n = lx[lux::NUMEQ];
    const std::vector<double> x = words(lx[lux::UNIT], 1, lx[lux::LENREC] * nv);
    const auto dense =
        oracle::matrix<cplx>(n, [&](int64_t i, int64_t j) { return alpha * g_matrix(i + 1, j + 1); });
    for (int64_t v = 0; v < nv; ++v) {
      std::vector<cplx> xv, bv;
      for (int64_t i = 1; i <= n; ++i) {
        const size_t at = size_t(v * lx[lux::LENREC] + nt * (i - 1));
        xv.push_back(cplx(x[at], nt == 2 ? x[at + 1] : 0.0));
        bv.push_back(b(i, v));
      }
      EXPECT_LE(oracle::backward_error(dense, xv, bv), oracle::kBound) << "vector " << v + 1;
    }
  }

  factest::SavedFactorState state_;
};

}  // namespace zyk::bfactest
