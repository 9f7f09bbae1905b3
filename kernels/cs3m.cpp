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
#include "reports/units.hpp"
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

struct Job {
  int64_t code;
  cplx alpha{1.0}, beta{1.0};
  char tri = 'F';  // 'U'/'L': Z changes only on and above/below the diagonal
  double* z;       // complex entries as pairs (possibly shifted by one word)
  int64_t ldz;
  double* x;
  double* y;
  std::vector<Piece> pieces;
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

void convert(const Job& job, const Piece& p) {
  const int64_t code = job.code, ld = p.rows;
  for (int64_t jj = 0; jj < p.cols; ++jj) {
    double* z = job.z + 2 * (p.zoff + jj * job.ldz);
    double* x = job.x + p.xoff + jj * ld;
    const double* y = job.y + p.xoff + jj * ld;
    if (code == kAdd || code == -kAdd) {
      const cplx a = code == kAdd ? job.alpha : -job.alpha;
      const Rows r = triangle_rows(job.tri, p.col0 + jj, p.rows);
      for (int64_t i = r.lo; i < r.hi; ++i) {
        const cplx old(z[2 * i], z[2 * i + 1]);
        const cplx s = a * cplx(x[i], y[i]);
        // BETA 0 overwrites: an old NaN does not survive.
        const cplx v = job.beta == cplx(1) ? old + s : job.beta == cplx(0) ? s : job.beta * old + s;
        z[2 * i] = v.real();
        z[2 * i + 1] = v.imag();
      }
      continue;
    }
    switch (code) {
      case kRe: for (int64_t i = 0; i < p.rows; ++i) x[i] = z[2 * i]; break;
      case -kRe: for (int64_t i = 0; i < p.rows; ++i) x[i] = -z[2 * i]; break;
      case kReIm: for (int64_t i = 0; i < p.rows; ++i) x[i] = z[2 * i] + z[2 * i + 1]; break;
      case -kReIm: for (int64_t i = 0; i < p.rows; ++i) x[i] = z[2 * i] - z[2 * i + 1]; break;
      default: break;
    }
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
  const bool vector = ld == rows && job.tri == 'F';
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
      if (h < 1) return raise_error(63, {h});
      rows = h * m, cols = ceil_div(n, h), ld = h * ldz, *ldx = m;
      break;
    case 't':
      if (h < 1) return raise_error(63, {h});
      rows = h * n, cols = ceil_div(m, h), ld = h * ldz, *ldx = n;
      break;
    default: {
      unit_printf(ipar(P::LUERR), " zyk__reim: Illegal value of letter=%c\n", letter);
      return raise_error(63, {static_cast<int64_t>(static_cast<unsigned char>(letter))});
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
// letter, the real multiply's code and whether the operand is conjugated.
struct Split {
  char letter;
  int64_t code;
  bool conj;
};
bool split_of(int64_t code, Split& s) {
  using namespace opcode;
  switch (code) {
    case N: s = {'N', N, false}; return true;
    case T: s = {'T', T, false}; return true;
    case C: s = {'T', T, true}; return true;
    case CN: case CN_SCRATCH: s = {'N', N, true}; return true;
    case N_BLKUPD: s = {'n', N_BLKUPD, false}; return true;
    case T_BLKUPD: s = {'t', T_BLKUPD, false}; return true;
    case C_BLKUPD: s = {'t', T_BLKUPD, true}; return true;
    default: return false;
  }
}

// The stored forms the split reproduces: every code but A in the
// block-update layout untransposed and B in the block-update layout.
constexpr int64_t kIalgor3M = 4;  // IALGOR value of the three-product route
bool split_matches(int64_t ita, int64_t itb) {
  return ita != opcode::N_BLKUPD && (itb & opcode::N_BLKUPD) == 0;
}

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

// The conversion codes of a split: Re, Re + Im and Re − Im of the operand,
// and for B its imaginary part (on Z shifted by one word); a conjugated
// operand has its imaginary part negated.
int64_t with_conj(int64_t code, bool conj) {
  return conj && (code == kReIm || code == -kReIm) ? -code : code;
}

}  // namespace

int cs3m(int64_t ita, int64_t itb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
         int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc, char trc) {
  InternalCall call(rid::cs3m);
  Split sa{}, sb{};
  if (!split_of(ita, sa)) return raise_error(63, {ita});
  if (!split_of(itb, sb) || itb == opcode::CN || itb == opcode::CN_SCRATCH)
    return raise_error(63, {itb});
  if (m < 1 || n < 1) return 0;
  if (!split_matches(ita, itb)) {
    // The split does not yet reproduce these block-update forms: the complex
    // multiply's own route forms the product, with the three-product bit
    // cleared for the call.
    const int64_t ialgor = ipar(P::IALGOR);
    ipar(P::IALGOR) = ialgor & ~kIalgor3M;
    zyk__csgemm_(&ita, &itb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, &trc);
    ipar(P::IALGOR) = ialgor;
    return 0;
  }
  const int64_t kk = std::max<int64_t>(k, 0);
  const int64_t need = m * kk + kk * n + 2 * m * n;
  Reserved area(need, in_task(), task_count(), zyk__mynode_());
  if (!area.ok()) {
    const int64_t lu = ipar(P::LUERR);
    unit_printf(lu, " zyk__cs3m: Not enough scratch for three real products\n");
    unit_printf(lu, "    Scratch storage provided...%10lld\n", static_cast<long long>(area.available()));
    unit_printf(lu, "    Scratch storage required...%10lld\n", static_cast<long long>(need));
    unit_flush(lu);
    return raise_error(15, {0, area.available(), need, 2});
  }
  double* const xa = area.words();
  double* const xb = xa + m * kk;
  double* const p1 = xb + kk * n;
  double* const p2 = p1 + m * n;
  double* const wa = reinterpret_cast<double*>(const_cast<cplx*>(a));
  double* const wb = reinterpret_cast<double*>(const_cast<cplx*>(b));
  const char tr = trc == 'u' ? 'U' : trc;
  int64_t ldxa = 0, ldxb = 0;
  const double one = 1.0, zero = 0.0;
  const int64_t ldp = m, mn = m * n;
  const auto product = [&](double* p, double beta_r) {
    zyk__rsgemm_(&sa.code, &sb.code, &m, &n, &k, &one, xa, &ldxa, xb, &ldxb, &beta_r, p, &ldp, &trc);
  };
  const auto split = [&](const Split& s, int64_t rows, int64_t cols, int64_t code, double* z,
                         int64_t ldz, double* x, int64_t* ldx) {
    return reim(s.letter, rows, cols, with_conj(code, s.conj), z, ldz, x, ldx, x);
  };
  // P1 = Ar·(Br − Bi).
  if (split(sa, m, k, kRe, wa, lda, xa, &ldxa) || split(sb, k, n, -kReIm, wb, ldb, xb, &ldxb))
    return 1;
  clear(p1, mn);
  product(p1, zero);
  // P2 = (Ar + Ai)·Br − P1.
  if (split(sa, m, k, kReIm, wa, lda, xa, &ldxa) || split(sb, k, n, kRe, wb, ldb, xb, &ldxb))
    return 1;
  clear(p2, mn);
  product(p2, zero);
  pvsub(p1, 1, p2, 1, p2, 1, mn);
  // P1 += (Ar − Ai)·Bi; the imaginary parts of B are the real parts of B
  // shifted by one word (negated when B is conjugated).
  if (split(sa, m, k, -kReIm, wa, lda, xa, &ldxa) ||
      reim(sb.letter, k, n, sb.conj ? -kRe : kRe, wb + 1, ldb, xb, &ldxb, xb))
    return 1;
  product(p1, one);
  // C := BETA·C + ALPHA·(P1 + i·P2) inside the triangle.
  int64_t ldpc = 0;
  const char letter = (tr == 'f' || tr == 'l') ? tr : 'N';
  const char tri = (tr == 'U' || tr == 'L') ? tr : 'F';
  return reim(letter, m, n, kAdd, reinterpret_cast<double*>(c), ldc, p1, &ldpc, p2, alpha, beta,
              tri);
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
  zyk::Job job{*code, zyk::cplx(1), zyk::cplx(1), 'F', reinterpret_cast<double*>(z), *ldz, x, y, {}};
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
