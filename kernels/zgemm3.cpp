// The complex multiply with scratch. With A' = op(A) and B' = op(B) (each
// conjugated where its letter says) split into real and imaginary parts,
//   real(A'B') = Ar·(Br − Bi) + (Ar − Ai)·Bi
//   imag(A'B') = (Ar + Ai)·Br − Ar·(Br − Bi)
// three real products of M·N·K multiply-adds instead of four.
#include "kernels/zgemm3.hpp"

#include <algorithm>
#include <cctype>

#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "kernels/blas.hpp"
#include "exec/calls/mmstat.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

enum class Case { NONE, SET, ADD, SUB };  // C := S, C := C + S, C := C − S

Case three_product_case(cplx alpha, cplx beta) {
  if (alpha == cplx(1) && beta == cplx(0)) return Case::SET;
  if (alpha == cplx(1) && beta == cplx(1)) return Case::ADD;
  if (alpha == cplx(-1) && beta == cplx(1)) return Case::SUB;
  return Case::NONE;
}

// The operand as a letter describes it; in the three-product path any letter
// but 'N', 'T' and 'K' means 'C'.
struct Op {
  bool trans, conj;
};
Op decode(char letter) {
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'N': return {false, false};
    case 'T': return {true, false};
    case 'K': return {false, true};
    default: return {true, true};
  }
}

// A letter for zgemm: the BLAS names conjugate-without-transpose 'R'.
char blas_letter(char letter) { return (letter == 'K' || letter == 'k') ? 'R' : letter; }

// Ā(l, i) := part(op(A)(i, l)) for the M rows i and K inner indices l of
// op(A), held K×M (leading dimension K) so that a row of op(A) is contiguous.
template <class Part>
void fill_a(double* abar, Op op, const cplx* a, int64_t lda, int64_t m, int64_t k, Part part) {
  const double sign = op.conj ? -1.0 : 1.0;
  if (op.trans) {
    for (int64_t i = 0; i < m; ++i)
      for (int64_t l = 0; l < k; ++l) {
        const cplx z = a[l + i * lda];
        abar[l + i * k] = part(z.real(), sign * z.imag());
      }
  } else {
    for (int64_t l = 0; l < k; ++l)
      for (int64_t i = 0; i < m; ++i) {
        const cplx z = a[i + l * lda];
        abar[l + i * k] = part(z.real(), sign * z.imag());
      }
  }
}

// The chunk of columns j0..j0+nc−1 of op(B): chunk(l, j) := part(op(B)(l, j0 + j)),
// K×nc with leading dimension K.
template <class Part>
void fill_b(double* chunk, Op op, const cplx* b, int64_t ldb, int64_t k, int64_t j0, int64_t nc,
            Part part) {
  const double sign = op.conj ? -1.0 : 1.0;
  for (int64_t j = 0; j < nc; ++j)
    for (int64_t l = 0; l < k; ++l) {
      const cplx z = op.trans ? b[(j0 + j) + l * ldb] : b[l + (j0 + j) * ldb];
      chunk[l + j * k] = part(z.real(), sign * z.imag());
    }
}

// Where the real and imaginary results are formed: straight into C (viewed
// as reals, leading dimension 2·LDC, real parts in rows 1..M and imaginary
// parts in rows M+1..2M) when BETA = 0, else in the scratch after Ā.
struct Targets {
  double* re;
  double* im;
  int64_t ld;
};

int scratch_error(int64_t m, int64_t n, int64_t k, int64_t lscratch, int64_t need) {
  const int64_t lu = ipar(P::LUERR);
  unit_printf(lu, "\n");
  unit_printf(lu, " ZYK__ZGEMM3:%3lld: FATAL MEMORY ERROR\n", static_cast<long long>(zyk__mynode_()));
  unit_printf(lu, "    Scratch storage provided...%10lld\n", static_cast<long long>(lscratch));
  unit_printf(lu, "    Scratch storage required...%10lld\n", static_cast<long long>(need));
  unit_printf(lu, "    M..........................%10lld\n", static_cast<long long>(m));
  unit_printf(lu, "    N..........................%10lld\n", static_cast<long long>(n));
  unit_printf(lu, "    K..........................%10lld\n", static_cast<long long>(k));
  unit_printf(lu, "\n");
  unit_flush(lu);
  return raise_error(err::MEMORY, {0, lscratch, need, 1});
}

// BETA = 0: column j of C holds its M real parts and then its M imaginary
// parts; interleave them in place. The imaginary parts go to the scratch
// first, then the pairs are written from the last row down, so that no real
// part is overwritten before it is read (row i lands at 2i and 2i+1 >= i).
void interleave(cplx* c, int64_t ldc, int64_t m, int64_t n, double* scratch) {
  for (int64_t j = 0; j < n; ++j) {
    double* col = reinterpret_cast<double*>(c + j * ldc);
    std::copy(col + m, col + 2 * m, scratch);
    for (int64_t i = m - 1; i >= 0; --i) {
      col[2 * i + 1] = scratch[i];
      col[2 * i] = col[i];
    }
  }
}

void three_products(Op opa, Op opb, int64_t m, int64_t n, int64_t k, const cplx* a, int64_t lda,
                    const cplx* b, int64_t ldb, Case cs, cplx* c, int64_t ldc, double* scratch,
                    int64_t s, int64_t jc) {
  double* abar = scratch;
  double* chunk = scratch + (s - 1);
  const Targets t = cs == Case::SET
                        ? Targets{reinterpret_cast<double*>(c), reinterpret_cast<double*>(c) + m,
                                  2 * ldc}
                        : Targets{scratch + m * k, scratch + m * k + m * n, m};
  // One phase: Ā from A, then op(B) chunk by chunk into TARGET.
  auto phase = [&](auto apart, auto bpart, double* target, double beta) {
    fill_a(abar, opa, a, lda, m, k, apart);
    for (int64_t j0 = 0; j0 < n; j0 += jc) {
      const int64_t nc = std::min(jc, n - j0);
      fill_b(chunk, opb, b, ldb, k, j0, nc, bpart);
      blas::gemm('T', 'N', m, nc, k, 1.0, abar, k, chunk, k, beta, target + j0 * t.ld, t.ld);
    }
  };
  phase([](double r, double) { return r; }, [](double r, double i) { return r - i; }, t.re, 0.0);
  phase([](double r, double i) { return r + i; }, [](double r, double) { return r; }, t.im, 0.0);
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) t.im[i + j * t.ld] -= t.re[i + j * t.ld];
  phase([](double r, double i) { return r - i; }, [](double, double i) { return i; }, t.re, 1.0);

  if (cs == Case::SET) {
    interleave(c, ldc, m, n, scratch);
    return;
  }
  const double sign = cs == Case::ADD ? 1.0 : -1.0;
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i)
      c[i + j * ldc] += sign * cplx(t.re[i + j * m], t.im[i + j * m]);
}

}  // namespace

int zgemm3(char transa, char transb, int64_t m, int64_t n, int64_t k, cplx alpha, const cplx* a,
           int64_t lda, const cplx* b, int64_t ldb, cplx beta, cplx* c, int64_t ldc,
           double* scratch, int64_t lscratch) {
  const bool counted = ipar(P::LOGTIM) >= 3;
  const double flops = 8.0 * double(m) * double(n) * double(k);
  const int64_t id = rid::zgemm3;
  const int64_t count_call = 1;
  if (counted) zyk__mmstats_(&count_call, &m, &n, &k);
  const Case cs = three_product_case(alpha, beta);
  // Empty products keep to zgemm, which scales C by BETA.
  if (cs == Case::NONE || (ipar(P::IALGOR) & kIalgorThreeProducts) == 0 || m < 1 || n < 1 || k < 1) {
    const int rc = blas::gemm(blas_letter(transa), blas_letter(transb), m, n, k, alpha, a, lda, b,
                              ldb, beta, c, ldc);
    if (counted) zyk__prt37_(&flops, &id);
    return rc;
  }
  if (counted) add_saved_ops(flops / 4);
  // Ā takes M·K words, the real and imaginary results 2·M·N more when BETA
  // is not 0; the chunks of op(B) start at S and hold JC columns of K.
  const int64_t s = cs == Case::SET ? m * k + 1 : m * k + 2 * m * n + 1;
  const int64_t jc = (lscratch - s + 1) / k;
  if (jc < 1) return scratch_error(m, n, k, lscratch, k * n + s);
  three_products(decode(transa), decode(transb), m, n, k, a, lda, b, ldb, cs, c, ldc, scratch, s,
                 jc);
  if (counted) zyk__prt37_(&flops, &id);
  return 0;
}

}  // namespace zyk

extern "C" void zyk__zgemm3_(const char* transa, const char* transb, const int64_t* m,
                             const int64_t* n, const int64_t* k, const zyk::cplx* alpha,
                             const zyk::cplx* a, const int64_t* lda, const zyk::cplx* b,
                             const int64_t* ldb, const zyk::cplx* beta, zyk::cplx* c,
                             const int64_t* ldc, double* scratch, const int64_t* lscratch, size_t,
                             size_t) {
  zyk::zgemm3(*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc, scratch,
              *lscratch);
}
