// The element-vector scatter: the walk over the elements of the submatrix
// files for one batch of global vectors, and the per-element addition.
#include "assembly/element_vectors.hpp"

#include <algorithm>

#include "files/element_records.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "io/records/records.hpp"
#include "io/store/file_util.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zyklux.hpp"

namespace zyk::assembly {
namespace {

using cplx = std::complex<double>;

// IPRA bit that prints every element's vectors of the batch as they are added.
constexpr int64_t kPrintElementVectors = 8;

// V(IEQ(i), k) += E(i, k) for the equations in 1..BOUND, in the order
// i = 1..N, so that repeated equations accumulate.
template <class T>
void scatter_vectors(T* v, int64_t ldv, int64_t bound, int64_t nv, int64_t n, const int64_t* ieq,
                     const T* e) {
  // An element without equations or a batch without vectors adds nothing, so V stays as it was.
  if (n < 1 || nv < 1) return;
  for (int64_t i = 0; i < n; ++i) {
    // Equation numbers are 1-based and are tested one by one; a skipped number still uses up its
    // row i of E, so the later rows keep their place.
    const int64_t eq = ieq[i];
    if (eq < 1 || eq > bound) continue;
    // ROW points at the equation in the first vector of the batch, and each further vector lies
    // LDV entries on. With LDV = 100, equation 7 and k = 2 the target is v[206]; with n = 3 and i
    // = 1 the source is e[7].
    T* row = v + (eq - 1);
    const T* col = e + i;
#pragma GCC unroll 8
    for (int64_t k = 0; k < nv; ++k) row[k * ldv] += col[k * n];
  }
}

}  // namespace

// Walks the files one after another and reads the equation list and the vector record of each
// element in step, so that both belong to the same k. V is added to and not cleared here, so it
// must hold its starting values on entry. After a return of 1 it may already contain part of the
// sum.
template <class T>
int64_t scatter_batch(T* v, int64_t ldv, int64_t bound, int64_t first, int64_t last,
                      const int64_t* lus, int64_t nsub, int64_t vaddr, int64_t iaddr) {
  constexpr int64_t wpe = int64_t(sizeof(T) / 8);  // words per entry
  for (int64_t f = 0; f < nsub; ++f) {
    const int64_t* l = lus + f * lus::WORDS;
    const int64_t numrec = l[lus::NUMREC], numv = l[lus::NUMV];
    // The vectors of the batch that this file provides.
    const int64_t nv = std::min(last, numv) - first + 1;
    // With FIRST = 5, LAST = 8 and NUMV = 6 the file gives two vectors, 5 and 6; with NUMV = 4 the
    // count is 0 and the file is passed over before its readers are set up.
    if (numrec <= 0 || nv < 1) continue;
    const bool fixed = l[lus::FORMAT] == recfmt::FIXED;
    const int64_t lenv = l[lus::LENV], longest_v = longest_vector_record(l);
    EquationLists lists(l, iaddr);
    PartReader vectors(l[lus::VUNIT], vaddr);
    if (lists.start() != 0 || vectors.position() != 0) return 1;
    int64_t vaddr_file = 1;
    for (int64_t k = 0; k < numrec; ++k) {
      int64_t n = 0;
      const int64_t* ieq = nullptr;
      if (lists.next(k, &n, &ieq) != 0) return 1;
      // The step to the next record covers all NUMV vectors, not just those of the batch. In the
      // fixed format it is LENV whatever n is.
      const int64_t words = fixed ? lenv : n * numv * wpe;
      if (n > 0) {
        // A record shorter than its NUMV vectors of n entries.
        if (n * numv * wpe > longest_v) return record_too_long(n * numv * wpe, longest_v);
        const auto* e = static_cast<const T*>(vectors.words(vaddr_file, n * numv * wpe));
        if (e == nullptr) return 1;
        // The offset counts entries of T, not words: FIRST = 5 and n = 8 skip 32 entries, real or
        // complex.
        const T* batch = e + (first - 1) * n;
        if (ipar(P::IPRA) & kPrintElementVectors) {
          const int64_t irec = k + 1, ifile = f + 1, idtype = wpe;
          if (zyk__prtelv_(&irec, &ifile, &idtype, reinterpret_cast<const double*>(batch), &n,
                           ieq, &first, &nv) != 0)
            return 1;
        }
        scatter_vectors(v, ldv, bound, nv, n, ieq, batch);
      }
      // Advanced for empty elements too, since a fixed record takes up its LENV words even when n
      // is 0.
      vaddr_file += words;
    }
    if (lists.finish() != 0 || vectors.finish() != 0) return 1;
  }
  return 0;
}

// The template body is visible in this source alone, so other callers link against these two
// instances.
template int64_t scatter_batch<double>(double*, int64_t, int64_t, int64_t, int64_t,
                                       const int64_t*, int64_t, int64_t, int64_t);
template int64_t scatter_batch<cplx>(cplx*, int64_t, int64_t, int64_t, int64_t, const int64_t*,
                                     int64_t, int64_t, int64_t);

}  // namespace zyk::assembly

using namespace zyk;
using namespace zyk::assembly;

extern "C" {

void zyk__rscsv_(double* v, const int64_t* ldv, const int64_t* nv, const int64_t* n,
                 const int64_t* ieq, const double* e) {
  // LDV is passed twice, the second time as the bound on the equation numbers.
  scatter_vectors(v, *ldv, *ldv, *nv, *n, ieq, e);
}

void zyk__cscsv_(std::complex<double>* v, const int64_t* ldv, const int64_t* nv, const int64_t* n,
                 const int64_t* ieq, const std::complex<double>* e) {
  scatter_vectors(v, *ldv, *ldv, *nv, *n, ieq, e);
}

int64_t zyk__rscvsb_(double* v, const int64_t* ldv, const int64_t* first, const int64_t* last,
                     const int64_t* lus, const int64_t* nsub, const int64_t* vaddr,
                     const int64_t* iaddr) {
  return scatter_batch(v, *ldv, *ldv, *first, *last, lus, *nsub, *vaddr, *iaddr);
}

int64_t zyk__cscvsb_(std::complex<double>* v, const int64_t* ldv, const int64_t* first,
                     const int64_t* last, const int64_t* lus, const int64_t* nsub,
                     const int64_t* vaddr, const int64_t* iaddr) {
  return scatter_batch(v, *ldv, *ldv, *first, *last, lus, *nsub, *vaddr, *iaddr);
}

}  // extern "C"
