// The shared steps of the block and slab solve passes: block requests, the
// dense multiply-subtract and triangular solve, the coupling of a block cut
// by NEQSUB, the block print and the dashboard brackets.
#include "solve/block_pass.hpp"

#include <type_traits>

#include "exec/observers/dashboard_hooks.hpp"
#include "pools/record_pool.hpp"
#include "files/file_calls.hpp"
#include "files/storage.hpp"
#include "kernels/finite.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/triangular.hpp"
#include "files/window_prints.hpp"
#include "solve/record_planners.hpp"

namespace zyk::solve {

// Turns the file's parameters and unit number into block addresses, and applies the blocks to
// batches of vectors. A pass calls BlockUnit::get for a block, runs a product, triangular solve or
// coupling on it, and gives it back with put. The layout is read afresh from IJSTEP and NEQBIO at
// each use, so both must keep the file's values for the whole pass. IJSTEP = 1 is tested first and
// wins even when NEQBIO is 1. The typed gemm and trsm overloads let one template body serve real
// and complex vectors.
Layout layout_now() {
  const int64_t ij = ipar(P::IJSTEP);
  if (ij == 1) return Layout::Columns;
  if (ij == ipar(P::NEQBIO)) return Layout::Rows;
  return Layout::Panels;
}

// Whether the unit is in memory is settled once here, so get and put of the same block take the
// same route. The two list pointers are kept, not copied: the segment table must outlive this
// object.
BlockUnit::BlockUnit(const int64_t* lua, int64_t lu, Planner planner, const int64_t* firstblk,
                     const int64_t* recoff)
    : lu_(lu),
      lenrlu_(lua[lua::LENRLU]),
      base_(0),
      in_memory_(iopool::in_memory(lu)),
      planner_(planner),
      firstblk_(firstblk),
      recoff_(recoff) {
  if (in_memory_) base_ = files::memory_base(lu);
}

// Records count from 1. With LENRLU = 100, RECOFF(s) = 3 and t = 2, the record is 5 and its
// in-memory address is the base + 400. On disk the planner must already have been set up, as
// PlannerHold::plan does for the block and slab passes.
int64_t BlockUnit::get(int64_t t, int64_t s, int64_t* addr) const {
  int64_t rec = recoff_[s - 1] + t;
  if (in_memory_) {
    *addr = base_ + lenrlu_ * (rec - 1);
    return 0;
  }
  return request("R", rec, addr);
}

// Rebuilds the record number get used, so t and s must be the same pair. The planner receives the
// address of the local addr, which leaves the caller's variable unchanged.
int64_t BlockUnit::put(int64_t t, int64_t s, int64_t addr) const {
  if (in_memory_) return 0;
  return request("F", recoff_[s - 1] + t, &addr);
}

int64_t BlockUnit::request(const char* op, int64_t rec, int64_t* addr) const {
  int64_t lu = lu_;
  switch (planner_) {
    case Planner::Block:
      return zyk__iobs2_(op, &lu, &rec, addr, firstblk_, recoff_, 1);
    case Planner::Slab:
      return zyk__ioss2_(op, &lu, &rec, addr, firstblk_, recoff_, 1);
    case Planner::Extract:
      return zyk__iobex2_(op, &lu, &rec, addr, firstblk_, recoff_, 1);
  }
  // Reached only with a planner value outside the enum; it counts as a failed request.
  return 1;
}

namespace {

// With alpha −1 and beta 1 the product is subtracted from what C already holds; B is taken
// untransposed. The element type of the arguments picks this overload or the complex one.
void gemm(int64_t ita, int64_t m, int64_t n, int64_t k, const double* a, int64_t lda,
          const double* b, int64_t ldb, double* c, int64_t ldc) {
  const int64_t itb = opcode::N;
  const double alpha = -1.0, beta = 1.0;
  zyk__rsgemm_(&ita, &itb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, "F");
}
void gemm(int64_t ita, int64_t m, int64_t n, int64_t k, const cplx* a, int64_t lda, const cplx* b,
          int64_t ldb, cplx* c, int64_t ldc) {
  const int64_t itb = opcode::N;
  const cplx alpha = -1.0, beta = 1.0;
  zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, "F");
}
// The solution overwrites b. A stands on the left, so its order is m, the number of rows solved.
void trsm(int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n, const double* a,
          int64_t lda, double* b, int64_t ldb) {
  const int64_t left = 0;
  const double one = 1.0;
  zyk__rstrsm_(&left, &iuplo, &ita, &idiag, &m, &n, &one, a, &lda, b, &ldb);
}
void trsm(int64_t iuplo, int64_t ita, int64_t idiag, int64_t m, int64_t n, const cplx* a,
          int64_t lda, cplx* b, int64_t ldb) {
  const int64_t left = 0;
  const cplx one = 1.0;
  zyk__cstrsm_(&left, &iuplo, &ita, &idiag, &m, &n, &one, a, &lda, b, &ldb);
}

// The panel rows of the block-update layout.
int64_t panel_rows() {
  const int64_t p = ipar(P::NEQBLK);
  // A NEQBLK below 1 makes the whole block one panel of NEQBIO rows, which keeps the divisor in
  // the panel arithmetic off 0.
  return p >= 1 ? p : ipar(P::NEQBIO);
}

}  // namespace

namespace {

// Entry (I, I) of a block of order LD: column-major or row-major I·(LD + 1);
// in panels of P rows, panel I / P, row I, column I % P inside it.
int64_t diagonal_at(int64_t i, int64_t ld, bool panels, int64_t p) {
  // Example with ld = 6, p = 2, i = 3: panel 1 starts at 12, column 3 lies 6 further, row 1 inside
  // it gives 19. Without panels the same entry is at 3·7 = 21.
  return panels ? (i / p) * p * ld + i * p + i % p : i * (ld + 1);
}

}  // namespace

int64_t diagonal_offset(int64_t i) {
  return diagonal_at(i, ipar(P::NEQBIO), layout_now() == Layout::Panels, panel_rows());
}

// Works in two passes: the first only counts zeros, with no early exit, and the second looks for
// the position when the count is not 0. A NaN pivot compares unequal to 0 and is not counted.
template <class T>
int64_t first_zero_pivot(const T* block, int64_t n) {
  const int64_t ld = ipar(P::NEQBIO), p = panel_rows();
  const bool panels = layout_now() == Layout::Panels;
  int64_t zeros = 0;
  if (panels) {
    for (int64_t i = 0; i < n; ++i) zeros += block[diagonal_at(i, ld, true, p)] == T(0);
  } else {
    for (int64_t i = 0; i < n; ++i) zeros += block[i * (ld + 1)] == T(0);
  }
  if (zeros == 0) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (!kernels::nonzero(block[diagonal_at(i, ld, panels, p)])) return i + 1;
  return 0;
}

// The leading dimension of A is an argument, not NEQBIO, because the couplings also pass a piece
// of a panel whose leading dimension is the panel height.
template <class T>
void subtract_product(int64_t ita, int64_t m, int64_t n, int64_t k, const T* a, int64_t lda,
                      const T* b, int64_t ldb, T* c, int64_t ldc) {
  // Zero sizes leave C as it is; the kernels are not asked.
  if (m < 1 || n < 1 || k < 1) return;
  gemm(ita, m, n, k, a, lda, b, ldb, c, ldc);
}

// Solves with the leading n by n part of the block only. n is below the block's size when NEQSUB
// cuts it, while the stored columns stay NEQBIO apart.
template <class T>
void triangular_solve(int64_t iuplo, int64_t ita, int64_t idiag, int64_t n, int64_t nv, const T* a,
                      T* b, int64_t ldb) {
  if (n < 1 || nv < 1) return;
  trsm(iuplo, ita, idiag, n, nv, a, ipar(P::NEQBIO), b, ldb);
}

// Must follow the triangular solve of the first n rows, since x1 has to hold their solved values.
// When no row is left over, the block is wholly eliminated and nothing is done.
template <class T>
void coupling_forward(int64_t code, int64_t nb, int64_t n, int64_t nv, const T* block, const T* x1,
                      T* x2, int64_t ldx) {
  const int64_t ld = ipar(P::NEQBIO), rest = nb - n;
  if (rest < 1 || n < 1) return;
  switch (layout_now()) {
    case Layout::Columns:  // F21 = (stored rows ..n−1, columns n..)ᵀ
      subtract_product(code, rest, nv, n, block + n * ld, ld, x1, ldx, x2, ldx);
      return;
    case Layout::Rows:  // F21 stored from row n
      subtract_product(code, rest, nv, n, block + n, ld, x1, ldx, x2, ldx);
      return;
    case Layout::Panels: {
      // Rows n..r0−1 lie inside one panel, column-major with leading
      // dimension p; rows r0.. are whole panels.
      const int64_t p = panel_rows(), r0 = std::min(nb, (n + p - 1) / p * p);
      // Example with nb = 10, n = 5, p = 4, ld = 12: r0 = 8, so rows 5..7 start at 48 + 1 = 49.
      // When n is a multiple of p, r0 = n and this product is empty.
      subtract_product(opcode::N, r0 - n, nv, n, block + (n / p) * p * ld + n % p, p, x1, ldx, x2,
                       ldx);
      // In the same example rows 8 and 9 start at 96 and update x2 from its fourth row on. When
      // the cut panel is the block's last, r0 = nb and nothing remains here.
      subtract_product(code, nb - r0, nv, n, block + (r0 / p) * p * ld, ld, x1, ldx, x2 + (r0 - n),
                       ldx);
      return;
    }
  }
}

// Reads the same stored rectangle as coupling_forward with the roles exchanged: n rows are updated
// from the remaining nb − n, and x2 is left unchanged.
template <class T>
void coupling_back(int64_t code, int64_t nb, int64_t n, int64_t nv, const T* block, const T* x2,
                   T* x1, int64_t ldx) {
  const int64_t ld = ipar(P::NEQBIO), rest = nb - n;
  if (rest < 1 || n < 1) return;
  switch (layout_now()) {
    case Layout::Columns:
      subtract_product(code, n, nv, rest, block + n * ld, ld, x2, ldx, x1, ldx);
      return;
    case Layout::Rows:
      subtract_product(code, n, nv, rest, block + n, ld, x2, ldx, x1, ldx);
      return;
    case Layout::Panels: {
      // G12 = F21ᵀ (or F21ᴴ): the piece inside the cut panel with the plain
      // code of the pass (9 → 1, 10 → 2), then the whole panels.
      const int64_t p = panel_rows(), r0 = std::min(nb, (n + p - 1) / p * p);
      // The mask clears the bit of value 8 that marks the panel codes, since this piece is
      // ordinary column-major storage with leading dimension p.
      subtract_product(code & 7, n, nv, r0 - n, block + (n / p) * p * ld + n % p, p, x2, ldx, x1,
                       ldx);
      // x2 moves on by the r0 − n rows already used; x1 does not, as both products subtract from
      // the same n rows.
      subtract_product(code, n, nv, nb - r0, block + (r0 / p) * p * ld, ld, x2 + (r0 - n), ldx, x1,
                       ldx);
      return;
    }
  }
}

// Overwrites blkptr with the pointers of this one block. They count entries of the file's type, so
// a complex block's word address is halved first.
int64_t print_block(const int64_t* firstrow, const Blocks& b, int64_t t, int64_t s, int64_t addr,
                    int64_t* blkptr, int64_t idtype, int64_t icap) {
  const int64_t nc = b.count(s), ld = ipar(P::NEQBIO), step = ipar(P::IJSTEP);
  const int64_t f = b.first(t), base = idtype == dtype::COMPLEX ? addr / 2 : addr;
  zyk__locblk_(&nc, &ld, &f, &step, &base, blkptr);
  // The print addresses the columns by equation: column j at BLKPTR(j − g + 1).
  const int64_t g = b.first(s), m = b.last(s), l = b.last(t);
  // With g = 101, cp[100] is blkptr[0]; only the entries of columns g to m may be read through cp.
  const int64_t* cp = blkptr - (g - 1);
  const int64_t nolabel[1] = {0};
  const auto* a = reinterpret_cast<const double*>(zykmem_[mem::RBASE]);
  return zyk__prtseg_(a, firstrow, cp, nolabel, &g, &m, &f, &l, &idtype, &icap);
}

// IWATCH is read once, so the closing hooks match the opening ones even if it changes in between.
// The last hook argument is 0 on opening and 1 on closing.
WatchStep::WatchStep(bool multiply, int64_t row, int64_t batch, int64_t src, double ops)
    : on_(ipar(P::IWATCH) > 0),
      multiply_(multiply),
      row_(row),
      batch_(batch),
      src_(src),
      ops_(ops) {
  if (!on_) return;
  const int64_t zero = 0, fn = multiply ? 2 : 3;
  if (multiply_)
    dashboard_hooks.htmlmm(&row_, &batch_, &src_, &zero);
  else
    dashboard_hooks.htmltr(&row_, &batch_, &zero);
  dashboard_hooks.htmlfstart(&fn);
}

// Closes in reverse order, the timed function before its step, and reports the operation count
// given at construction.
WatchStep::~WatchStep() {
  if (!on_) return;
  const int64_t one = 1;
  dashboard_hooks.htmlfend(&ops_);
  if (multiply_)
    dashboard_hooks.htmlmm(&row_, &batch_, &src_, &one);
  else
    dashboard_hooks.htmltr(&row_, &batch_, &one);
}

// The template bodies are visible only in this source, so other sources link against these
// instances. Another element type would also need its own gemm and trsm overloads.
template int64_t first_zero_pivot<double>(const double*, int64_t);
template int64_t first_zero_pivot<cplx>(const cplx*, int64_t);
template void subtract_product<double>(int64_t, int64_t, int64_t, int64_t, const double*, int64_t,
                                       const double*, int64_t, double*, int64_t);
template void subtract_product<cplx>(int64_t, int64_t, int64_t, int64_t, const cplx*, int64_t,
                                     const cplx*, int64_t, cplx*, int64_t);
template void triangular_solve<double>(int64_t, int64_t, int64_t, int64_t, int64_t, const double*,
                                       double*, int64_t);
template void triangular_solve<cplx>(int64_t, int64_t, int64_t, int64_t, int64_t, const cplx*,
                                     cplx*, int64_t);
template void coupling_forward<double>(int64_t, int64_t, int64_t, int64_t, const double*,
                                       const double*, double*, int64_t);
template void coupling_forward<cplx>(int64_t, int64_t, int64_t, int64_t, const cplx*, const cplx*,
                                     cplx*, int64_t);
template void coupling_back<double>(int64_t, int64_t, int64_t, int64_t, const double*,
                                    const double*, double*, int64_t);
template void coupling_back<cplx>(int64_t, int64_t, int64_t, int64_t, const cplx*, const cplx*,
                                  cplx*, int64_t);

}  // namespace zyk::solve
