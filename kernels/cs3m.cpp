// The complex multiply by three real products over the whole of C, with the
// real products on the parallel real multiply. With A' = op(A), B' = op(B)
// (each conjugated where its code says) split into real and imaginary parts:
//   P1 = Ar·(Br − Bi) + (Ar − Ai)·Bi = Re(A'B')
//   P2 = (Ar + Ai)·Br − Ar·(Br − Bi) = Im(A'B')
// and then C := BETA·C + ALPHA·(P1 + i·P2) inside the selected triangle.
#include "kernels/cs3m.hpp"

#include <algorithm>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/dispatch.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/gemm_driver.hpp"
#include "kernels/vector.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// Internal codes of the conversions: X := Re Z (1), −Re Z (−1), Re Z + Im Z
// (2), Re Z − Im Z (−2); Z := BETA·Z ± ALPHA·(X + i·Y) (3, −3).
constexpr int64_t kRe = 1, kReIm = 2, kAdd = 3;

// One piece of a conversion: ROWS x COLS entries of the stored array, its
// first entry at complex entry ZOFF of Z and real entry XOFF of X and Y
// (leading dimension ROWS), its first column COL0 of the stored array.
struct Piece {
  int64_t zoff, xoff, rows, cols, col0;
};

// A matrix in the block-update layout: panels of H rows of a ROWS x COLS
// array, each panel its columns one after the other (H entries each), the
// panels a fixed distance apart. The last panel may hold fewer than H rows.
struct Panels {
  int64_t h = 0, rows = 0, cols = 0;
};

struct Job {
  int64_t code;
  cplx alpha{1.0}, beta{1.0};
  char tri = 'F';  // 'U'/'L': Z changes only on and above/below the diagonal
  double* z;       // complex entries as pairs (possibly shifted by one word)
  int64_t ldz;     // distance of the stored columns (of the panels)
  double* x;
  double* y;
  std::vector<Piece> pieces;
  Panels panels{};  // H 0: Z is an ordinary array; else a stored column is a panel
};

// The rows of column J (of the stored array, 0-based) inside the triangle.
struct Rows {
  int64_t lo, hi;
};
Rows triangle_rows(char tri, int64_t j, int64_t rows) {
  if (tri == 'U') return {0, std::min(j + 1, rows)};
  if (tri == 'L') return {std::min(j, rows), rows};
  return {0, rows};
}

// The conversion of rows LO..HI-1 of one stored column.
void convert_rows(const Job& job, double* z, double* x, const double* y, int64_t lo, int64_t hi) {
  const int64_t code = job.code;
  if (code == kAdd || code == -kAdd) {
    const cplx a = code == kAdd ? job.alpha : -job.alpha;
    for (int64_t i = lo; i < hi; ++i) {
      const cplx old(z[2 * i], z[2 * i + 1]);
      const cplx s = a * cplx(x[i], y[i]);
      // BETA 0 overwrites: an old NaN does not survive.
      const cplx v = job.beta == cplx(1) ? old + s : job.beta == cplx(0) ? s : job.beta * old + s;
      z[2 * i] = v.real();
      z[2 * i + 1] = v.imag();
    }
    return;
  }
  switch (code) {
    case kRe: for (int64_t i = lo; i < hi; ++i) x[i] = z[2 * i]; break;
    case -kRe: for (int64_t i = lo; i < hi; ++i) x[i] = -z[2 * i]; break;
    case kReIm: for (int64_t i = lo; i < hi; ++i) x[i] = z[2 * i] + z[2 * i + 1]; break;
    case -kReIm: for (int64_t i = lo; i < hi; ++i) x[i] = z[2 * i] - z[2 * i + 1]; break;
    default: break;
  }
}

// Panel Q of the block-update layout: each column's rows that exist (the
// last panel may be short) and lie in the triangle. A split clears the rows
// of X behind a short panel, which the stored array need not hold.
void convert_panel(const Job& job, int64_t q, double* z, double* x, const double* y) {
  const Panels& pn = job.panels;
  const int64_t h = pn.h, top = q * h, rows = std::min(h, pn.rows - top);
  const bool add = job.code == kAdd || job.code == -kAdd;
  // Columns that meet the triangle: 'L' up to the panel's last row, 'U'
  // from its first row's column on.
  const int64_t j1 = add && job.tri == 'U' ? std::min(top, pn.cols) : 0;
  const int64_t j2 = add && job.tri == 'L' ? std::min(top + rows, pn.cols) : pn.cols;
  for (int64_t j = j1; j < j2; ++j) {
    int64_t lo = 0, hi = rows;
    if (add && job.tri == 'L') lo = std::clamp<int64_t>(j - top, 0, rows);
    if (add && job.tri == 'U') hi = std::clamp<int64_t>(j - top + 1, 0, rows);
    convert_rows(job, z + 2 * j * h, x + j * h, y + j * h, lo, hi);
    if (!add) std::fill(x + j * h + rows, x + (j + 1) * h, 0.0);
  }
}

void convert(const Job& job, const Piece& p) {
  const int64_t ld = p.rows;
  for (int64_t jj = 0; jj < p.cols; ++jj) {
    double* z = job.z + 2 * (p.zoff + jj * job.ldz);
    double* x = job.x + p.xoff + jj * ld;
    const double* y = job.y + p.xoff + jj * ld;
    if (job.panels.h > 0) {
      convert_panel(job, p.col0 + jj, z, x, y);
      continue;
    }
    const bool add = job.code == kAdd || job.code == -kAdd;
    const Rows r = add ? triangle_rows(job.tri, p.col0 + jj, p.rows) : Rows{0, p.rows};
    convert_rows(job, z, x, y, r.lo, r.hi);
  }
}

// A posted piece: the job and the piece's number.
struct Post {
  const Job* job;
  size_t piece;
};
void post_task(const Post* p) { convert(*p->job, p->job->pieces[p->piece]); }

// Inside a task the CPU workers are busy: the caller does everything.
bool in_task() { return zyk__mynode_() != 0 || zykdat_[dat::CPTASKS] > 0; }
int64_t task_count() { return in_task() ? 1 : std::max<int64_t>(ipar(P::MAXCPU), 1); }

// Cuts the stored ROWS x COLS array (leading dimension LD) into at most
// MAXCPU pieces, the larger ones last: as one long vector when LD = ROWS and
// no triangle matters, else by whole columns.
void cut(Job& job, int64_t rows, int64_t cols, int64_t ld) {
  const int64_t p = task_count();
  const bool vector = ld == rows && job.tri == 'F' && job.panels.h == 0;
  const int64_t total = vector ? rows * cols : cols;
  const int64_t np = std::min(p, total);
  if (np < 1) return;
  const int64_t q = total / np, big = np - total % np;  // pieces from BIG on take q + 1
  int64_t at = 0;
  for (int64_t i = 0; i < np; ++i) {
    const int64_t len = q + (i >= big ? 1 : 0);
    if (vector) {
      job.pieces.push_back({at, at, len, 1, 0});
    } else {
      job.pieces.push_back({at * ld, at * rows, rows, len, at});
    }
    at += len;
  }
}

// Pieces 1..last-1 to tasks 2, 3, ...; the caller does the last.
void run(const Job& job) {
  const size_t np = job.pieces.size();
  if (np == 0) return;
  if (np == 1 || in_task()) {
    for (const Piece& p : job.pieces) convert(job, p);
    return;
  }
  std::vector<Post> posts(np - 1);
  const int64_t one = 1;
  for (size_t i = 0; i + 1 < np; ++i) {
    posts[i] = {&job, i};
    const int64_t t = int64_t(i) + 2;
    zyk__par_(&t, &one, reinterpret_cast<zyk_task_t>(&post_task), &posts[i]);
  }
  zyk__run_();
  convert(job, job.pieces[np - 1]);
  zyk__sync_();
}

// The conversion CODE of a matrix in the block-update layout F, its panels
// LDZ complex entries apart in Z and H·COLS reals apart in X and Y, shared
// among the CPU tasks by whole panels.
void convert_panels(const Panels& f, int64_t code, double* z, int64_t ldz, double* x, double* y,
                    cplx alpha = cplx(1), cplx beta = cplx(1), char tri = 'F') {
  if (f.rows < 1 || f.cols < 1) return;
  Job job{code, alpha, beta, tri, z, ldz, x, y, {}, f};
  cut(job, f.h * f.cols, (f.rows + f.h - 1) / f.h, ldz);
  run(job);
}

}  // namespace

int reim(char letter, int64_t m, int64_t n, int64_t code, double* z, int64_t ldz, double* x,
         int64_t* ldx, double* y, cplx alpha, cplx beta, char tri) {
  if (n < 1) return 0;
  const int64_t h = ipar(P::NEQBLK);
  const auto ceil_div = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
  int64_t rows = 0, cols = 0, ld = ldz;
  switch (letter) {
    case 'R': code = -code; [[fallthrough]];
    case 'F': case 'L': case 'N': case 'U':
      rows = m, cols = n, *ldx = m;
      break;
    case 'T': rows = n, cols = m, *ldx = n; break;
    case 'r': code = -code; [[fallthrough]];
    case 'f': case 'l': case 'n':
      if (h < 1) return raise_error(err::BLAS, {h});
      rows = h * m, cols = ceil_div(n, h), ld = h * ldz, *ldx = m;
      break;
    case 't':
      if (h < 1) return raise_error(err::BLAS, {h});
      rows = h * n, cols = ceil_div(m, h), ld = h * ldz, *ldx = n;
      break;
    default: {
      unit_printf(ipar(P::LUERR), " zyk__reim: Illegal value of letter=%c\n", letter);
      return raise_error(err::BLAS, {static_cast<int64_t>(static_cast<unsigned char>(letter))});
    }
  }
  if (code < -kAdd || code > kAdd || code == 0) return 0;
  Job job{code, alpha, beta, tri, z, ld, x, y, {}};
  cut(job, rows, cols, ld);
  run(job);
  return 0;
}

void pvsub(const double* a, int64_t ia, const double* b, int64_t ib, double* c, int64_t ic,
           int64_t n) {
  if (n <= 0) return;
  const int64_t p = task_count(), q = n / p;
  zykargs_[args::PVSUB_IA] = ia;
  zykargs_[args::PVSUB_IB] = ib;
  zykargs_[args::PVSUB_IC] = ic;
  zykargs_[args::PVSUB_Q] = q;
  if (q < 1 || p < 2) {
    vsub_(a, &ia, b, &ib, c, &ic, &n);
    return;
  }
  // Task t = 2..P: the q elements from (t-2)*q on; the caller the rest.
  const int64_t seven = 7;
  auto task = reinterpret_cast<zyk_task_t>(&vsub_);
  for (int64_t t = 2; t <= p; ++t) {
    const int64_t o = (t - 2) * q;
    zyk__par_(&t, &seven, task, static_cast<const void*>(a + o * ia),
              static_cast<void*>(&zykargs_[args::PVSUB_IA]), static_cast<const void*>(b + o * ib),
              static_cast<void*>(&zykargs_[args::PVSUB_IB]), static_cast<void*>(c + o * ic),
              static_cast<void*>(&zykargs_[args::PVSUB_IC]),
              static_cast<void*>(&zykargs_[args::PVSUB_Q]));
  }
  zyk__run_();
  const int64_t o = (p - 1) * q, rest = n - o;
  vsub_(a + o * ia, &ia, b + o * ib, &ib, c + o * ic, &ic, &rest);
  zyk__sync_();
}

namespace {

// How a complex operand code enters the real products: the stored form's
// letter, the real multiply's code, whether the operand is conjugated, held
// in the block-update layout, and stored transposed.
struct Split {
  char letter;
  int64_t code;
  bool conj, panels, trans;
};
bool split_of(int64_t code, Split& s) {
  using namespace opcode;
  switch (code) {
    case N: s = {'N', N, false, false, false}; return true;
    case T: s = {'T', T, false, false, true}; return true;
    case C: s = {'T', T, true, false, true}; return true;
    case CN: case CN_SCRATCH: s = {'N', N, true, false, false}; return true;
    case N_BLKUPD: s = {'N', N_BLKUPD, false, true, false}; return true;
    case T_BLKUPD: s = {'T', T_BLKUPD, false, true, true}; return true;
    case C_BLKUPD: s = {'T', T_BLKUPD, true, true, true}; return true;
    default: return false;
  }
}

// The conversion codes of a split: Re, Re + Im and Re − Im of the operand,
// and for B its imaginary part (on Z shifted by one word); a conjugated
// operand has its imaginary part negated.
int64_t with_conj(int64_t code, bool conj) {
  return conj && (code == kReIm || code == -kReIm) ? -code : code;
}

// A complex operand op(X), ROWS x COLS, as the real products read it: the
// real array keeps the stored arrangement (ordinary, or the block-update
// layout with panels of H rows and one column after the other).
struct Operand {
  Split s;
  int64_t rows, cols, ld, h;
  Panels stored() const { return s.trans ? Panels{h, cols, rows} : Panels{h, rows, cols}; }
  // Words of the real array.
  int64_t words() const {
    if (!s.panels) return rows * cols;
    const Panels f = stored();
    return (f.rows + h - 1) / h * h * f.cols;
  }
  // X := the conversion CODE of the stored array at Z (its words, so that
  // Z may start at an imaginary part); LDX the leading dimension of X.
  int split(int64_t code, double* z, double* x, int64_t* ldx) const {
    if (!s.panels) return reim(s.letter, rows, cols, code, z, ld, x, ldx, x);
    const Panels f = stored();
    *ldx = f.cols;
    convert_panels(f, code, z, h * ld, x, x);
    return 0;
  }
};

// The multiply scratch from ISCRAT on, NEED words of it for the call: ISCRAT
// moves past them and LENAUX shrinks so that every task's slice of the rest
// stays inside the area; both are put back at the end. Inside a task the
// call has its own slice only, and the shared words stay as they are.
class Reserved {
 public:
  Reserved(int64_t need, bool own_slice, int64_t tasks, int64_t node)
      : iscrat_(zykdat_[dat::ISCRAT]), lenaux_(zykdat_[dat::LENAUX]), moved_(!own_slice) {
    available_ = std::max<int64_t>(lenaux_, 0) * (own_slice ? 1 : tasks);
    ok_ = need <= available_;
    if (!ok_) {
      moved_ = false;
      return;
    }
    const int64_t first = iscrat_ + (own_slice ? node * lenaux_ : 0);
    const uintptr_t base = static_cast<uintptr_t>(zykmem_[mem::RBASE]);
    words_ = reinterpret_cast<double*>(base + static_cast<uintptr_t>(first) * sizeof(double));
    if (moved_) {
      zykdat_[dat::ISCRAT] = iscrat_ + need;
      zykdat_[dat::LENAUX] = (available_ - need) / tasks;
    }
  }
  ~Reserved() {
    if (!moved_) return;
    zykdat_[dat::ISCRAT] = iscrat_;
    zykdat_[dat::LENAUX] = lenaux_;
  }
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;
  bool ok() const { return ok_; }
  double* words() const { return words_; }
  int64_t available() const { return available_; }

 private:
  int64_t iscrat_, lenaux_, available_ = 0;
  bool moved_, ok_ = false;
  double* words_ = nullptr;
};

void clear(double* x, int64_t len) {
  if (in_task()) {
    std::fill(x, x + len, 0.0);
    return;
  }
  const int64_t base = 0, one = 1;
  zyk__pclr_(&base, &one, &len, x);
}

}  // namespace

int cs3m(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
         int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc, char trc) {
  InternalCall call(rid::cs3m);
  Split sa{}, sb{};
  if (!split_of(ita, sa)) return raise_error(err::BLAS, {ita});
  // B conjugated without transpose, or untransposed in the block-update
  // layout, is not a form of the real multiply either.
  if (!split_of(itb, sb) || itb == opcode::CN || itb == opcode::CN_SCRATCH ||
      itb == opcode::N_BLKUPD)
    return raise_error(err::BLAS, {itb});
  if (m < 1 || n < 1) return 0;
  const char tr = trc == 'u' ? 'U' : trc;
  const bool block_c = tr == 'f' || tr == 'l';
  const int64_t h = ipar(P::NEQBLK);
  if ((sa.panels || sb.panels || block_c) && h < 1) return raise_error(err::BLAS, {h});
  const int64_t kk = std::max<int64_t>(k, 0);
  const Operand oa{sa, m, kk, lda, h}, ob{sb, kk, n, ldb, h};
  // P1 and P2 in C's layout: block-update C in panels of H rows, N columns.
  const Operand pc{Split{'N', 0, false, block_c, false}, m, n, n, h};
  const int64_t pw = pc.words();
  const int64_t need = oa.words() + ob.words() + 2 * pw;
  Reserved area(need, in_task(), task_count(), zyk__mynode_());
  if (!area.ok()) {
    const int64_t lu = ipar(P::LUERR);
    unit_printf(lu, " zyk__cs3m: Not enough scratch for three real products\n");
    unit_printf(lu, "    Scratch storage provided...%10lld\n", static_cast<long long>(area.available()));
    unit_printf(lu, "    Scratch storage required...%10lld\n", static_cast<long long>(need));
    unit_flush(lu);
    return raise_error(err::MEMORY, {0, area.available(), need, 2});
  }
  double* const xa = area.words();
  double* const xb = xa + oa.words();
  double* const p1 = xb + ob.words();
  double* const p2 = p1 + pw;
  double* const wa = reinterpret_cast<double*>(const_cast<cplx*>(a));
  double* const wb = reinterpret_cast<double*>(const_cast<cplx*>(b));
  int64_t ldxa = 0, ldxb = 0;
  const double one = 1.0, zero = 0.0;
  const int64_t ldp = block_c ? n : m;
  // The real products take the transposition alone (2 as 1, 10 as 9, 3 and
  // 19 as 0): the conjugation is in the splits.
  // The real products take the selector as read here ('u' as 'U').
  const auto product = [&](double* p, double beta_r) {
    zyk__rsgemm_(&sa.code, &sb.code, &m, &n, &k, &one, xa, &ldxa, xb, &ldxb, &beta_r, p, &ldp, &tr);
  };
  // With one triangle the products form at least that triangle; the rest of
  // P1 and P2 is cleared so that nothing unformed is ever read.
  const auto clear_p = [&](double* p) {
    if (tr != 'F') clear(p, pw);
  };
  if (kk == 0) {
    // No terms: P1 = P2 = 0 and C becomes BETA·C. (The splits of an empty
    // operand set no leading dimension, which the real multiply would
    // reject.)
    clear(p1, pw);
    clear(p2, pw);
  } else {
    // P1 = Ar·(Br − Bi).
    if (oa.split(kRe, wa, xa, &ldxa) || ob.split(with_conj(-kReIm, sb.conj), wb, xb, &ldxb)) return 1;
    clear_p(p1);
    product(p1, zero);
    // P2 = (Ar + Ai)·Br − P1.
    if (oa.split(with_conj(kReIm, sa.conj), wa, xa, &ldxa) || ob.split(kRe, wb, xb, &ldxb)) return 1;
    clear_p(p2);
    product(p2, zero);
    pvsub(p1, 1, p2, 1, p2, 1, pw);
    // P1 += (Ar − Ai)·Bi; the imaginary parts of B are the real parts of B
    // shifted by one word (negated when B is conjugated).
    if (oa.split(with_conj(-kReIm, sa.conj), wa, xa, &ldxa) ||
        ob.split(sb.conj ? -kRe : kRe, wb + 1, xb, &ldxb))
      return 1;
    product(p1, one);
  }
  // C := BETA·C + ALPHA·(P1 + i·P2) inside the triangle; C's entries outside
  // it (and a block-update C's rows behind its last) stay as they are.
  double* const wc = reinterpret_cast<double*>(c);
  if (block_c) {
    convert_panels(Panels{h, m, n}, kAdd, wc, h * ldc, p1, p2, alpha, beta, tr == 'l' ? 'L' : 'F');
    return 0;
  }
  int64_t ldpc = 0;
  const char tri = (tr == 'U' || tr == 'L') ? tr : 'F';
  return reim('N', m, n, kAdd, wc, ldc, p1, &ldpc, p2, alpha, beta, tri);
}

}  // namespace zyk

extern "C" {

void zyk__reim_(const char* letter, const int64_t* m, const int64_t* n, const int64_t* mode,
                zyk::cplx* z, const int64_t* ldz, double* x, int64_t* ldx, double* y, size_t) {
  zyk::InternalCall call(zyk::rid::reim);
  const int64_t code = *mode >= 0 ? *mode + 1 : *mode - 1;
  zyk::reim(*letter, *m, *n, code, reinterpret_cast<double*>(z), *ldz, x, ldx, y);
}

void zyk__reims_(const int64_t* rows, const int64_t* cols, const int64_t* code, zyk::cplx* z,
                 const int64_t* ldz, double* x, double* y) {
  zyk::Job job{*code, zyk::cplx(1), zyk::cplx(1), 'F', reinterpret_cast<double*>(z), *ldz, x, y, {}, {}};
  zyk::convert(job, {0, 0, *rows, *cols, 0});
}

void zyk__pvsub_(const double* a, const int64_t* ia, const double* b, const int64_t* ib,
                 double* c, const int64_t* ic, const int64_t* n) {
  zyk::InternalCall call(zyk::rid::pvsub);
  zyk::pvsub(a, *ia, b, *ib, c, *ic, *n);
}

void zyk__cs3m_(const int64_t* itransa, const char*, const int64_t* itransb, const char*,
                const int64_t* m, const int64_t* n, const int64_t* k, const zyk::cplx* alpha,
                const zyk::cplx* a, const int64_t* lda, const zyk::cplx* b, const int64_t* ldb,
                const zyk::cplx* beta, zyk::cplx* c, const int64_t* ldc, const char* trc, size_t,
                size_t, size_t) {
  zyk::cs3m(*itransa, *itransb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc, *trc);
}

}  // extern "C"
