// subgen_: the self-test's element files. A chain of small elements follows
// the test profile: equation e is coupled to LOWEQ(e) by one 2-equation
// element, and every file carries 1/NSUB of each element, so that the files
// together add up to one copy of the chain. Each element record carries load
// vectors whose sum over the files is the unit vector of its equation.
// zyk__rnfchk_ and zyk__cnfchk_ subtract a plain transpose product from a
// square array, the residual of the interpreter's product checks.
#include <algorithm>
#include <complex>
#include <cstdint>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "files/window_prints.hpp"
#include "selftest/subgen.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

namespace {

using zyk::raise_error;
namespace err = zyk::err;
using cplx = std::complex<double>;

constexpr int64_t kMaxVectors = 50;
constexpr int kStorageTypes = 5;
constexpr int64_t kPrintRecords = 8;  // IPRA: print every element record

// Element values per storage type: four (re, im) pairs; real data uses the
// real parts.
constexpr double kGeneral[kStorageTypes][8] = {
    {1, 1, -1, -1, -1, -1, 1, 1}, {1, 1, -1, -1, -1, -1, 1, 1}, {1, 1, -1, -1, 1, 1, 0, 0},
    {1, 1, -1, -1, 1, 1, 0, 0},   {-1, -1, 1, 1, 0, 0, 0, 0}};
constexpr double kHermitian[kStorageTypes][8] = {
    {2, 0, -1, -1, -1, 1, 2, 0}, {2, 0, -1, 1, -1, -1, 2, 0}, {2, 0, -1, -1, 2, 0, 0, 0},
    {2, 0, -1, -1, 2, 0, 0, 0},  {-1, -1, 2, 0, 0, 0, 0, 0}};
constexpr int64_t kValues[kStorageTypes] = {4, 4, 3, 3, 2};  // values of a 2-equation element

int64_t* ibase() { return reinterpret_cast<int64_t*>(zykmem_[zyk::mem::IBASE]); }
double* rbase() { return reinterpret_cast<double*>(zykmem_[zyk::mem::RBASE]); }

// One element file being written: its list, storage type and the running
// word addresses of its fixed-length parts.
struct Writer {
  int64_t* lus;
  int64_t file, type, t, numv;  // FILE: 1-based position in the caller's list
  int64_t addr[3] = {1, 1, 1};
  int64_t records = 0;

  bool variable() const { return lus[zyk::lus::FORMAT] == 1; }
  void part(int p, int64_t unit, const void* a, int64_t n, int64_t reclen) {
    if (variable()) {
      zykswr_(&unit, a, &n);
    } else {
      zykwrt_(&unit, &addr[p], a, &n);
      addr[p] += reclen;
    }
  }
  // One record: W equations EQ, NVAL values REAL, vectors VEC. Under the
  // IPRA element bit the record is printed first; 1 when a print failed
  // (nothing of the record is written then).
  int record(int64_t w, const int64_t* eq, const double* values, int64_t nval, int64_t* ibuf,
             double* real, double* vec) {
    std::copy(values, values + nval * t, real);
    ibuf[0] = w;
    ibuf[1] = type;
    std::copy(eq, eq + w, ibuf + 2);
    if (zyk::ipar(zyk::P::IPRA) & kPrintRecords) {
      const int64_t irec = records + 1, first = 1;
      if (zyk__prtelm_(&irec, &file, &t, real, &w, &type, ibuf + 2) != 0) return 1;
      if (numv > 0 && zyk__prtelv_(&irec, &file, &t, vec, &w, ibuf + 2, &first, &numv) != 0)
        return 1;
    }
    part(0, lus[zyk::lus::RUNIT], real, nval * t, lus[zyk::lus::LENR]);
    part(1, lus[zyk::lus::IUNIT], ibuf, w + 2, lus[zyk::lus::LENI]);
    if (numv > 0) part(2, lus[zyk::lus::VUNIT], vec, w * t * numv, lus[zyk::lus::LENV]);
    ++records;
    return 0;
  }
};

// The record buffers of one call, from the pool (the file store writes
// pool words), given back however the call ends.
class RecordBuffers {
 public:
  RecordBuffers() {
    zykimg_(ibase(), &ioff_, &ni_);
    zykrmg_(rbase(), &roff_, &nr_);
    zykrmg_(rbase(), &voff_, &nv_);
  }
  ~RecordBuffers() {
    zykimr_(ibase(), &ioff_, &ni_);
    zykrmr_(rbase(), &roff_, &nr_);
    zykrmr_(rbase(), &voff_, &nv_);
  }
  RecordBuffers(const RecordBuffers&) = delete;
  RecordBuffers& operator=(const RecordBuffers&) = delete;
  int64_t* integers() const { return ibase() + ioff_; }
  double* reals() const { return rbase() + roff_; }
  double* vectors() const { return rbase() + voff_; }

 private:
  // Integer record: w, type and at most two equations; real record: four
  // complex values; vectors: two complex entries per vector.
  int64_t ioff_ = 0, roff_ = 0, voff_ = 0, ni_ = 4, nr_ = 8, nv_ = 2 * 2 * kMaxVectors;
};

}  // namespace

extern "C" void subgen_(const int64_t* loweq, const int64_t* neq, const int64_t* nv, int64_t* lus,
                        const int64_t* nsub, const int64_t* isub, const int64_t* idtype,
                        const int64_t* isym) {
  const int64_t n = *neq, t = *idtype, ns = *nsub;
  if (ns <= 0) return;
  if (*nv > kMaxVectors) {
    raise_error(err::ARRAY, {0, 1, *nv});
    return;
  }
  int64_t types[kStorageTypes], ntypes = 0;
  for (int k = 0; k < kStorageTypes; ++k)
    if ((*isub >> k) & 1) types[ntypes++] = k + 1;
  if (ns > ntypes) {
    raise_error(err::ARRAY, {0, ntypes, ns});
    return;
  }
  // Every file must take its records before anything is written.
  for (int64_t f = 0; f < ns; ++f) {
    const int64_t* l = lus + f * zyk::lus::WORDS;
    const int64_t numv = l[zyk::lus::NUMV], k = types[f];
    if (numv > kMaxVectors) {
      raise_error(err::ARRAY, {0, 1, numv});
      return;
    }
    if (l[zyk::lus::FORMAT] == 1) continue;
    const int64_t need[3] = {kValues[k - 1] * t, 4, 2 * t * numv};
    const int64_t have[3] = {l[zyk::lus::LENR], l[zyk::lus::LENI], l[zyk::lus::LENV]};
    for (int p = 0; p < 3; ++p) {
      if (p == 2 && numv == 0) continue;
      if (have[p] < need[p]) {
        raise_error(err::VALUE, {need[p], have[p]});
        return;
      }
    }
  }

  const RecordBuffers buffers;
  int64_t* ibuf = buffers.integers();
  double* real = buffers.reals();
  double* vec = buffers.vectors();

  const double h = 1.0 / double(ns);
  double one[2] = {h, h};
  if (t == 1) one[1] = 0;
  if (*isym == 3) one[0] = 2 * h, one[1] = 0;

  for (int64_t f = 0; f < ns; ++f) {
    int64_t* l = lus + f * zyk::lus::WORDS;
    Writer wr{l, f + 1, types[f], t, l[zyk::lus::NUMV]};
    const int64_t k = wr.type;
    const auto* table = *isym == 3 ? kHermitian[k - 1] : kGeneral[k - 1];
    double elem[8];
    for (int q = 0; q < 4; ++q) {
      if (t == 1) {
        elem[q] = table[2 * q] * h;
      } else {
        elem[2 * q] = table[2 * q] * h;
        elem[2 * q + 1] = table[2 * q + 1] * h;
      }
    }
    // A load value h at position POS of vector V of a W-equation record.
    auto load = [&](int64_t w, int64_t v, int64_t pos) {
      std::fill(vec, vec + w * t * wr.numv, 0.0);
      if (v >= 1 && v <= wr.numv) vec[((v - 1) * w + pos) * t] = h;
    };
    // A failed print ends the call; the count written so far is kept.
    auto written = [&](int status) {
      l[zyk::lus::NUMREC] = wr.records;
      return status == 0;
    };
    const int64_t first = 1;
    load(1, 1, 0);
    if (!written(wr.record(1, &first, one, 1, ibuf, real, vec))) return;
    for (int64_t e = 2; e <= n; ++e) {
      const int64_t lo = loweq[e - 1];
      if (lo < e) {
        const int64_t eq[2] = {lo, e};
        load(2, e, 1);
        if (!written(wr.record(2, eq, elem, kValues[k - 1], ibuf, real, vec))) return;
        if (k == 5) {
          load(1, e, 0);
          if (!written(wr.record(1, &lo, one, 1, ibuf, real, vec))) return;
        }
      } else {
        load(1, e, 0);
        if (!written(wr.record(1, &e, one, 1, ibuf, real, vec))) return;
      }
    }
  }
}

namespace {

template <class V>
void subtract_transpose_product(V* a, const V* p, int64_t n, int64_t m) {
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j) {
      V s = 0;
      for (int64_t k = 0; k < m; ++k) s += p[k + i * m] * p[k + j * m];
      a[j + i * n] -= s;
    }
}

}  // namespace

extern "C" void zyk__rnfchk_(double* a, const double* p, const int64_t* n, const int64_t* m) {
  subtract_transpose_product(a, p, *n, std::max<int64_t>(*m, 0));
}
extern "C" void zyk__cnfchk_(double* a, const double* p, const int64_t* n, const int64_t* m) {
  subtract_transpose_product(reinterpret_cast<cplx*>(a), reinterpret_cast<const cplx*>(p), *n,
                             std::max<int64_t>(*m, 0));
}
