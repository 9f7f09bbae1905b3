// The element-vector scatter: the walk over the elements of the submatrix
// files for one batch of global vectors, and the per-element addition.
#include "assembly/element_vectors.hpp"

#include <algorithm>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "io/records/records.hpp"
#include "io/store/file_util.hpp"
#include "reports/window_prints.hpp"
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
  if (n < 1 || nv < 1) return;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t eq = ieq[i];
    if (eq < 1 || eq > bound) continue;
    T* row = v + (eq - 1);
    const T* col = e + i;
#pragma GCC unroll 8
    for (int64_t k = 0; k < nv; ++k) row[k * ldv] += col[k * n];
  }
}

// Error 34: a record needs more words than its part provides.
int64_t too_long(int64_t needed, int64_t available) {
  return raise_error(34, {needed, available});
}

// One part of a submatrix file as the walk reads it: in place when it is
// held in memory, otherwise through the file store into a work region. A
// part with sequential buffers is positioned at word 1 first, and its
// buffers are settled when the walk is done with it.
class PartReader {
 public:
  PartReader(int64_t lu, int64_t region) : lu_(lu), region_(region) {
    in_memory_ = files::held_in_memory(lu);
    const int64_t kind = io::unit_open(lu) ? fil_at(fil::MEMKIND, int(lu)) : 0;
    slot_ = kind > 0 ? kind : 0;
  }
  // An early return still leaves the buffers idle; its error is the one
  // already reported.
  ~PartReader() { finish(); }
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;

  int64_t position() {
    if (slot_ == 0) return 0;
    const double one = 1.0;
    const int64_t mode = 1;
    return zyk__zykeek_(&lu_, &one, &mode);
  }

  // N words at file word ADDR; read at word OFFSET of the region unless the
  // part is in memory. nullptr after a failed read.
  void* words(int64_t addr, int64_t n, int64_t offset = 0) {
    if (in_memory_) return pool_word(files::memory_base(lu_) + addr - 1);
    void* to = pool_word(region_ + offset);
    const double daddr = double(addr);
    if (n > 0 && zyk__zykred_(&lu_, &daddr, to, &n) != 0) return nullptr;
    return to;
  }
  bool in_memory() const { return in_memory_; }

  // Waits for the transfers still pending on the sequential buffers; 0 or 1.
  int64_t finish() {
    const int64_t c = slot_;
    slot_ = 0;
    return c > 0 ? io::settle_page_buffers(c) : 0;
  }

 private:
  int64_t lu_, region_, slot_ = 0;
  bool in_memory_ = false;
};

// The integer records of one file in order: n, then the equation list.
class EquationLists {
 public:
  EquationLists(const int64_t* l, int64_t iaddr)
      : part_(l[lus::IUNIT], iaddr), fixed_(l[lus::FORMAT] == recfmt::FIXED),
        leni_(l[lus::LENI]), numrec_(l[lus::NUMREC]),
        longest_(fixed_ ? l[lus::LENI] : fil_at(fil::MAXREC, int(l[lus::IUNIT]))) {}

  int64_t start() {
    if (part_.position() != 0) return 1;
    if (fixed_ || part_.in_memory()) return 0;
    // Variable records from disk: the first count is read alone, then each
    // element's remaining words together with the next element's count.
    const auto* w = static_cast<const int64_t*>(part_.words(1, 1));
    if (w == nullptr) return 1;
    addr_ = 2;
    return 0;
  }

  int64_t finish() { return part_.finish(); }

  // The record of element K (0-based): *N and the equation list.
  int64_t next(int64_t k, int64_t* n, const int64_t** ieq) {
    if (fixed_) {
      // The count first, then the words of the list: a record need not
      // have been written to its full length.
      const int64_t at = k * leni_ + 1;
      const auto* w = static_cast<const int64_t*>(part_.words(at, 1));
      if (w == nullptr) return 1;
      *n = w[0];
      if (*n < 0 || *n + 2 > leni_) return too_long(*n + 2, leni_);
      if (part_.words(at + 1, *n + 1, 1) == nullptr) return 1;
      *ieq = w + 2;
      return 0;
    }
    if (part_.in_memory()) {
      const auto* w = static_cast<const int64_t*>(part_.words(addr_, 0));
      *n = w[0];
      if (*n < 0 || *n + 2 > longest_) return too_long(*n + 2, longest_);
      addr_ += *n + 2;
      *ieq = w + 2;
      return 0;
    }
    auto* w = static_cast<int64_t*>(part_.words(addr_, 0));  // the region
    if (k > 0) w[0] = w[prev_n_ + 2];                       // the count read ahead
    *n = w[0];
    if (*n < 0 || *n + 2 > longest_) return too_long(*n + 2, longest_);
    const int64_t count = k + 1 < numrec_ ? *n + 2 : *n + 1;
    if (part_.words(addr_, count, 1) == nullptr) return 1;
    addr_ += count;
    prev_n_ = *n;
    *ieq = w + 2;
    return 0;
  }

 private:
  PartReader part_;
  bool fixed_;
  int64_t leni_, numrec_, longest_;
  int64_t addr_ = 1, prev_n_ = 0;
};

}  // namespace

int64_t longest_integer_record(const int64_t* l) {
  if (l[lus::FORMAT] == recfmt::FIXED) return l[lus::LENI];
  return io::unit_open(l[lus::IUNIT]) ? fil_at(fil::MAXREC, int(l[lus::IUNIT])) : 0;
}

int64_t longest_vector_record(const int64_t* l) {
  if (l[lus::NUMV] < 1 || l[lus::VUNIT] == 0) return 0;
  if (l[lus::FORMAT] == recfmt::FIXED) return l[lus::LENV];
  return io::unit_open(l[lus::VUNIT]) ? fil_at(fil::MAXREC, int(l[lus::VUNIT])) : 0;
}

template <class T>
int64_t scatter_batch(T* v, int64_t ldv, int64_t bound, int64_t first, int64_t last,
                      const int64_t* lus, int64_t nsub, int64_t vaddr, int64_t iaddr) {
  constexpr int64_t wpe = int64_t(sizeof(T) / 8);  // words per entry
  for (int64_t f = 0; f < nsub; ++f) {
    const int64_t* l = lus + f * lus::WORDS;
    const int64_t numrec = l[lus::NUMREC], numv = l[lus::NUMV];
    // The vectors of the batch that this file provides.
    const int64_t nv = std::min(last, numv) - first + 1;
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
      const int64_t words = fixed ? lenv : n * numv * wpe;
      if (n > 0) {
        // A record shorter than its NUMV vectors of n entries.
        if (n * numv * wpe > longest_v) return too_long(n * numv * wpe, longest_v);
        const auto* e = static_cast<const T*>(vectors.words(vaddr_file, n * numv * wpe));
        if (e == nullptr) return 1;
        const T* batch = e + (first - 1) * n;
        if (ipar(P::IPRA) & kPrintElementVectors) {
          const int64_t irec = k + 1, ifile = f + 1, idtype = wpe;
          if (zyk__prtelv_(&irec, &ifile, &idtype, reinterpret_cast<const double*>(batch), &n,
                           ieq, &first, &nv) != 0)
            return 1;
        }
        scatter_vectors(v, ldv, bound, nv, n, ieq, batch);
      }
      vaddr_file += words;
    }
    if (lists.finish() != 0 || vectors.finish() != 0) return 1;
  }
  return 0;
}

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
