// The product checks at the end of a self-test pass, through the library's
// user entries of the test's data type, so that the usage summary shows
// every product each road calls.
#include "selftest/product_checks.hpp"

#include <algorithm>
#include <complex>
#include <string>
#include <string_view>

#include "mvm/element_product.hpp"
#include "mvm/matrix_product.hpp"
#include "products/inner_products.hpp"
#include "products/vector_matrix.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "files/window_prints.hpp"
#include "selftest/pass_scopes.hpp"
#include "selftest/subgen.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::selftest {
namespace {

using fmt::E;
using fmt::I;
using cplx = std::complex<double>;

constexpr int64_t kPrintErrors = 1, kPrintVectors = 2, kPrintProducts = 8;

using PackedProduct = void (*)(const int64_t*, const int64_t*, double*, const int64_t*);
using FullProduct = void (*)(const int64_t*, const int64_t*, double*, const int64_t*,
                             const int64_t*);
using VectorTimesArray = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*,
                                  const int64_t*, const int64_t*);
using PackedDiagonal = void (*)(const int64_t*, const int64_t*, double*, const int64_t*);
using FullDiagonal = void (*)(const int64_t*, const int64_t*, const int64_t*, double*,
                              const int64_t*, const int64_t*);
using Residual = void (*)(double*, const double*, const int64_t*, const int64_t*);
using MatrixProduct = void (*)(int64_t*, const int64_t*, const int64_t*, const int64_t*,
                               const int64_t*);
using ElementProduct = void (*)(const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                                const int64_t*, const int64_t*);

// The product entries of one data type. The symmetric and Hermitian types
// form packed triangles (PACKED, PDIAG); the nonsymmetric ones full arrays
// and the multiply check (FULL, VMM, FDIAG, FCHK).
struct Products {
  int64_t dtype;
  int64_t diagonal_dtype;  // the Hermitian diagonal is real
  PackedProduct packed;
  FullProduct full;
  VectorTimesArray vmm;
  Residual fchk;
  PackedDiagonal pdiag;
  FullDiagonal fdiag;
  MatrixProduct mvm;
  ElementProduct svm;
  bool nonsymmetric() const { return full != nullptr; }
};

void cn_vector_times_array(const int64_t* lux, const double* f, const int64_t* luy,
                           const int64_t* k, const int64_t* n, const int64_t* luz) {
  cndvmm_(lux, reinterpret_cast<const cplx*>(f), luy, k, n, luz);
}

const Products kProducts[] = {
    {1, 1, rsdvvm_, nullptr, nullptr, nullptr, rsddvm_, nullptr, rsdmvm_, rsdsvm_},
    {1, 1, nullptr, rndvvm_, rndvmm_, zyk__rnfchk_, nullptr, rnddvm_, rndmvm_, rsdsvm_},
    {2, 1, chdvvm_, nullptr, nullptr, nullptr, chddvm_, nullptr, chdmvm_, chdsvm_},
    {2, 2, csdvvm_, nullptr, nullptr, nullptr, csddvm_, nullptr, csdmvm_, csdsvm_},
    {2, 2, nullptr, cndvvm_, cn_vector_times_array, zyk__cnfchk_, nullptr, cnddvm_, cndmvm_,
     csdsvm_},
};

const Products& products_of(int64_t module) {
  return kProducts[std::clamp<int64_t>(module, 1, 5) - 1];
}

int64_t test_word(int k) { return zyktst_[k]; }

void line(int64_t lu, std::string_view text) { unit_write(lu, std::string(text) + "\n"); }

// Values in the product array: NV x NV for the nonsymmetric types, the
// packed triangle otherwise.
int64_t product_values(const Products& e, int64_t nv) {
  return e.nonsymmetric() ? nv * nv : nv * (nv + 1) / 2;
}

// The largest magnitude over N reals, and its 1-based position.
double largest(const double* v, int64_t n, int64_t* pos) {
  const int64_t one = 1;
  double m = 0;
  *pos = 1;
  maxmgv_(v, &one, &m, pos, &n);
  return m;
}

}  // namespace

double vector_product_check(const PassFiles& p) {
  const Products& e = products_of(p.module);
  const int64_t nv = p.nv, t = e.dtype;
  const bool print = test_word(tst::PRINT) & kPrintProducts;
  UserValues prod(t, product_values(e, nv));
  double* pr = prod.data();
  ParamScope plain(P::IACCUM, 0);
  if (e.nonsymmetric()) {
    e.full(p.x, p.b, pr, &nv, &nv);
  } else {
    e.packed(p.x, p.b, pr, &nv);
  }
  if (print) {
    const int64_t storage = e.nonsymmetric() ? 2 : 1;
    zykprf_(pr, &nv, &nv, &storage, &t);
  }
  if (!e.nonsymmetric()) return 0;

  // B^T (X P) formed through the files against (X^T B)^T (X^T B) = P^T P
  // formed in memory: equal in exact arithmetic.
  UserValues check(t, nv * nv);
  double* g = check.data();
  e.vmm(p.x, pr, p.y, &nv, &nv, p.y);
  e.full(p.b, p.y, g, &nv, &nv);
  if (print) {
    const int64_t full = 2;
    zykprf_(g, &nv, &nv, &full, &t);
  }
  e.fchk(g, pr, &nv, &nv);
  int64_t pos = 1;
  return largest(g, nv * nv * t, &pos);
}

double solution_residual(const PassFiles& p) {
  const Products& e = products_of(p.module);
  const int64_t n = p.n, nv = p.nv, t = e.dtype;
  {
    ParamScope plain(P::IACCUM, 0);
    // The diagonal product over the diagonal part of A, seen in place as a
    // one-vector file; its result is not checked.
    {
      int64_t lud[lua::WORDS] = {};
      const int64_t d = e.diagonal_dtype;
      lud[lux::UNIT] = p.a[lua::DUNIT];
      lud[lux::NUMEQ] = n;
      lud[lux::LENREC] = n * d;
      lud[lux::DTYPE] = d;
      lud[lux::NUMVEC] = 1;
      lud[lux::IVSTEP] = 1;
      UserValues prod(t, product_values(e, nv));
      if (e.nonsymmetric()) {
        e.fdiag(p.x, lud, p.x, prod.data(), &nv, &nv);
      } else {
        e.pdiag(p.x, lud, prod.data(), &nv);
      }
    }
    // X := A X.
    if (ipar(P::MDATAU) == 0 && test_word(tst::NUMAI) == 0 && test_word(tst::SUBMATRIX) > 0) {
      e.svm(p.lus, &p.nsub, p.x, p.x, &nv, p.x);
    } else if (test_word(tst::NEWZYK) == 1) {
      const int64_t zero = 0;
      zykmm_(p.x, p.x, &zero, "N", p.a, p.x, 1);
    } else {
      e.mvm(p.a, p.x, p.x, &nv, p.x);
    }
  }

  const bool windows = test_word(tst::NEWZYK) == 1;
  const bool print = test_word(tst::PRINT) & kPrintVectors;
  UserWords<double> w1(p.lenb), w2(p.lenx);
  const int64_t nt = n * t, one = 1, zero = 0, past = n + 1;
  double none = 0;
  if (windows) {
    zykget_(p.b, &zero, &zero, &zero, &zero, &none, &zero);
    zykget_(p.x, &zero, &zero, &zero, &zero, &none, &zero);
  }
  double error = 0;
  int64_t iadr1 = 1, iadr2 = 1;
  for (int64_t j = 1; j <= nv; ++j) {
    if (windows) {
      zykget_(p.b, &n, &one, &one, &j, w1.data(), &n);
      zykget_(p.x, &n, &one, &one, &j, w2.data(), &n);
    } else {
      zykred_(&p.b[0], &iadr1, w1.data(), &p.lenb);
      zykred_(&p.x[0], &iadr2, w2.data(), &p.lenx);
      iadr1 += p.lenb;
      iadr2 += p.lenx;
    }
    // W1 := W1 - W2, B - A X.
    vsub_(w2.data(), &one, w1.data(), &one, w1.data(), &one, &nt);
    int64_t pos = 1;
    const double ej = largest(w1.data(), nt, &pos);
    if (print) {
      line(p.lupr, "");
      line(p.lupr, " TEST VECTOR NUMBER............." + I(j, 5));
      line(p.lupr, " TEST VECTOR LOCATION..........." + I(pos, 5));
      line(p.lupr, " MAXIMUM ERROR.................." + E(ej, 24, 17));
    }
    error = std::max(error, ej);
  }
  if (windows) {
    zykget_(p.b, &zero, &zero, &past, &zero, &none, &zero);
    zykget_(p.x, &zero, &zero, &past, &zero, &none, &zero);
  }
  return error;
}

void report_errors(const PassFiles& p, double multiply, double solution) {
  if (!(test_word(tst::PRINT) & kPrintErrors)) return;
  if (products_of(p.module).nonsymmetric())
    line(p.lupr, " MAXIMUM MULTIPLY ERROR=" + E(multiply, 24, 17));
  line(p.lupr, " MAXIMUM SOLUTION ERROR=" + E(solution, 24, 17));
}

}  // namespace zyk::selftest
