// The data call of the row and column entry: one row (column) of A placed
// into a matrix file, in place for a file in memory, appended to the
// record buffers for a file on disk.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/row_column_state.hpp"
#include "exec/errors/error.hpp"
#include "io/store/file_store.hpp"
#include "zykdefc.h"

namespace zyk::files {
namespace {

// Where the line's values go: what the data call needs of the entry.
class LinePlacer {
 public:
  LinePlacer(const EntryState& st, int64_t i, const double* a) : st_(st), i_(i), a_(a) {
    wpv_ = st[rcs::IDTYPE];
    nb_ = st[rcs::NEQBIO];
    ij_ = st[rcs::IJSTEP];
    profile_ = st[rcs::MFMAT] == fmt::PROFILE;
    slab_ = st[rcs::MFMAT] == fmt::SLAB;
    cols_ = st.columns();
  }

  int64_t place(int64_t node);

 private:
  // Value k (1-based equation) of A.
  const double* at(int64_t k) const { return a_ + wpv_ * (k - 1); }
  int64_t segment_of(int64_t k) const {
    int64_t lo = st_[rcs::FIRSTSEG], hi = st_[rcs::NUMSEG];
    while (lo < hi) {
      const int64_t mid = (lo + hi) / 2;
      if (st_.seglst(mid) >= k) hi = mid; else lo = mid + 1;
    }
    return lo;
  }
  int64_t own_part(int64_t n);
  void mirror_own(int64_t rec, const double* src, int64_t len, int64_t from);
  void diagonal();
  int64_t crossing_part(int64_t n);
  // Disk: append N values from SRC to record REC of the own (CROSS false)
  // or the crossing part's buffers; a record before the entry's first is
  // not the entry's.
  int64_t append(bool cross, int64_t rec, const double* src, int64_t n);
  int64_t append_zeros(bool cross, int64_t rec, int64_t n);
  int64_t write_half(bool cross, int64_t k);
  // Memory: the block that record REC of a part holds.
  double* block(bool cross, int64_t rec) const {
    return rpool(st_[cross ? rcs::CROSS : rcs::OWN] + (rec - 1) * st_[rcs::LENRLU]);
  }
  void store(bool cross, int64_t rec, const double* src, int64_t n, int64_t i, int64_t j,
             int64_t kind) const {
    const int64_t trans = 1;
    if (wpv_ == 1)
      zyk__rsbrow_(src, &n, &trans, &i, &j, &kind, &nb_, &ij_, block(cross, rec));
    else
      zyk__csbrow_(src, &n, &trans, &i, &j, &kind, &nb_, &ij_, block(cross, rec));
  }

  const EntryState& st_;
  int64_t i_;
  const double* a_;
  int64_t wpv_, nb_, ij_;
  bool profile_, slab_, cols_;
  std::vector<double> conj_;    // own part of a Hermitian column, conjugated
  std::vector<double> mirror_;  // a Hermitian run conjugated back
};

int64_t LinePlacer::own_part(int64_t n) {
  const int64_t f = st_.first(i_);
  // The last row of the own part: up to the diagonal, or for slabs the end
  // of slab n (rows) or of slab n - 1 (columns).
  const int64_t last = !slab_ ? i_ - 1 : cols_ ? st_.seglst(n - 1) : st_.seglst(n);
  if (last < f) return 0;
  const double* src = at(f);
  if (cols_ && st_[rcs::SYM] == sym::HERMITIAN) {
    // A Hermitian file holds the lower value A(i, k) = conj(A(k, i)).
    conj_.assign(a_ + 2 * (f - 1), a_ + 2 * last);
    for (size_t k = 1; k < conj_.size(); k += 2) conj_[k] = -conj_[k];
    src = conj_.data();
  }
  if (!st_.disk && profile_) {
    const int64_t cp = ipool(st_[rcs::OWN])[i_ - 1], one = 1, w = last - f + 1;
    double* to = rpool(0) + wpv_ * (cp + f * ij_);
    if (wpv_ == 1) vmov_(src, &one, to, &ij_, &w); else cvmov_(src, &one, to, &ij_, &w);
    return 0;
  }
  if (st_.disk && profile_) return append(false, n, src, last - f + 1);
  // Block and slab: one run per block row P of block column n.
  const int64_t plast = slab_ && cols_ ? n - 1 : n;
  for (int64_t p = st_.segfst(n); p <= plast; ++p) {
    const int64_t r1 = st_.seglst(p - 1) + 1, r2 = std::min(st_.seglst(p), last);
    const int64_t rec = st_.segrec(n) + p;
    if (r2 < r1) continue;
    if (st_.disk) {
      // The record holds whole block rows: zeros above FIRST(i).
      const int64_t zeros = std::min(f, r2 + 1) - r1;
      if (zeros > 0 && append_zeros(false, rec, zeros) != 0) return 1;
      if (r2 >= f && append(false, rec, src + wpv_ * (std::max(r1, f) - f), r2 - std::max(r1, f) + 1) != 0)
        return 1;
    } else if (r2 >= f) {
      const int64_t from = std::max(r1, f);
      store(false, rec, src + wpv_ * (from - f), r2 - from + 1, i_, from, 1);
      if (p == n && !slab_) mirror_own(rec, src + wpv_ * (from - f), r2 - from + 1, from);
    }
  }
  return 0;
}

// A block file in memory is read as stored blocks, whose diagonal blocks
// hold both triangles (in the transposed sense of [L]): the own part's
// run in the diagonal block of column i goes also to row i. Symmetric
// types mirror it in [L] (Hermitian: conjugated back to the upper value);
// the columns of a nonsymmetric type give [L] the transposed place of
// their [U] values.
void LinePlacer::mirror_own(int64_t rec, const double* src, int64_t len, int64_t from) {
  if (!st_.nonsym()) {
    if (st_[rcs::SYM] == sym::HERMITIAN) {
      mirror_.assign(src, src + 2 * len);
      for (size_t k = 1; k < mirror_.size(); k += 2) mirror_[k] = -mirror_[k];
      src = mirror_.data();
    }
    store(false, rec, src, len, i_, from, 2);
  } else if (cols_) {
    store(true, rec, src, len, i_, from, 2);
  }
}

void LinePlacer::diagonal() {
  const int64_t dw = st_.dwords();
  double* d = rpool(st_[rcs::DIAG]) + dw * (i_ - 1);
  d[0] = at(i_)[0];
  if (dw == 2) d[1] = at(i_)[1];
}

int64_t LinePlacer::crossing_part(int64_t n) {
  const int64_t neq = st_[rcs::NEQ], lowasm = st_.lowasm();
  if (!st_.disk && profile_) {
    // Entry (i, c) of the crossing triangle lies at CP(c) + i*IJSTEP.
    const int64_t* cp = ipool(st_[rcs::CROSS]);
    double* pool = rpool(0);
    for (int64_t c = std::max(i_ + 1, lowasm); c <= neq; ++c) {
      if (st_.first(c) > i_) continue;
      double* to = pool + wpv_ * (cp[c - 1] + i_ * ij_);
      to[0] = at(c)[0];
      if (wpv_ == 2) to[1] = at(c)[1];
    }
    return 0;
  }
  const int64_t numseg = st_[rcs::NUMSEG];
  const bool sparse = profile_ && st_[rcs::SPARSITY] == 0;
  std::vector<double> gathered;
  const int64_t e0 = std::max(slab_ && !cols_ ? n + 1 : n, st_[rcs::FIRSTSEG]);
  for (int64_t e = e0; e <= numseg; ++e) {
    if (st_.segfst(e) > n) continue;
    int64_t c1 = st_.seglst(e - 1) + 1;
    if (!slab_ && e == n) c1 = i_ + 1;
    const int64_t c2 = st_.seglst(e);
    if (c2 < c1) continue;
    if (profile_) {
      if (!sparse) {
        if (append(true, e, at(c1), c2 - c1 + 1) != 0) return 1;
        continue;
      }
      // Only the columns whose profile reaches row i.
      gathered.clear();
      for (int64_t c = c1; c <= c2; ++c)
        if (st_.first(c) <= i_) gathered.insert(gathered.end(), at(c), at(c) + wpv_);
      if (append(true, e, gathered.data(), int64_t(gathered.size()) / wpv_) != 0) return 1;
      continue;
    }
    const int64_t rec = st_.segrec(e) + n;
    if (st_.disk) {
      if (append(true, rec, at(c1), c2 - c1 + 1) != 0) return 1;
    } else {
      store(true, rec, at(c1), c2 - c1 + 1, i_, c1, 2);
      // Rows: the [U] values of the diagonal block at their transposed
      // place in [L] as well (see mirror_own).
      if (e == n && !cols_) store(false, rec, at(c1), c2 - c1 + 1, i_, c1, 1);
    }
  }
  return 0;
}

int64_t LinePlacer::write_half(bool cross, int64_t k) {
  EntryTable& tab = entry_table();
  const int base = cross ? rcs::CROSS_OFFSET : rcs::OWN_OFFSET;
  int64_t& offset = ipool(st_[base])[k];
  int64_t& half = ipool(st_[base + 1])[k];
  int64_t* handles = ipool(st_[base + 3]);
  const int64_t lu = st_[cross ? rcs::CROSS : rcs::OWN], lenrlu = st_[rcs::LENRLU];
  const int64_t u = st_[rcs::BUFLEN], rec = st_[rcs::RECBEFORE] + k + 1;
  const int64_t mem = st_[cross ? rcs::CROSS_BUF : rcs::OWN_BUF] + k * st_[rcs::STRIDE] + half * u;
  if (st_[rcs::SYNC] == 0) {
    // Two halves: the other half's write must be done before it is
    // filled again; the writes in flight stay below MAXIOS.
    if (handles[k] != 0) {
      if (zyk__wait_(&handles[k]) != 0) return 1;
      handles[k] = 0;
      --tab.nios;
    }
    if (tab.nios >= tab.maxios && wait_all_writes() != 0) return 1;
    const int64_t wait = 0;
    if (zyk__write3_(&lu, &rec, &lenrlu, &offset, &mem, &u, &handles[k], &wait) != 0) return 1;
    if (handles[k] != 0) ++tab.nios;
    half = 1 - half;
  } else {
    const int64_t wait = 1;
    int64_t h = 0;
    if (zyk__write3_(&lu, &rec, &lenrlu, &offset, &mem, &u, &h, &wait) != 0) return 1;
  }
  offset += u;
  ipool(st_[base + 2])[k] = 1;
  return 0;
}

int64_t LinePlacer::append(bool cross, int64_t rec, const double* src, int64_t n) {
  const int64_t k = rec - st_[rcs::RECBEFORE] - 1;
  if (k < 0 || n <= 0) return 0;
  const int base = cross ? rcs::CROSS_OFFSET : rcs::OWN_OFFSET;
  int64_t* fill = ipool(st_[base + 2]);
  const int64_t u = st_[rcs::BUFLEN], lenrlu = st_[rcs::LENRLU];
  int64_t words = n * wpv_;
  // A record never takes more than LENRLU words: the write would reach the
  // next record.
  if (ipool(st_[base])[k] + fill[k] - 1 + words > lenrlu)
    return raise_error(err::ZYKROW, {10, rec, lenrlu});
  while (words > 0) {
    const int64_t half = ipool(st_[base + 1])[k];
    double* buf = rpool(st_[cross ? rcs::CROSS_BUF : rcs::OWN_BUF] + k * st_[rcs::STRIDE] + half * u);
    const int64_t take = std::min(words, u - fill[k] + 1);
    if (src)
      std::copy_n(src, take, buf + fill[k] - 1);
    else
      std::fill_n(buf + fill[k] - 1, take, 0.0);
    fill[k] += take;
    words -= take;
    if (src) src += take;
    if (fill[k] > u && write_half(cross, k) != 0) return 1;
  }
  return 0;
}

int64_t LinePlacer::append_zeros(bool cross, int64_t rec, int64_t n) { return append(cross, rec, nullptr, n); }

int64_t LinePlacer::place(int64_t node) {
  (void)node;
  const int64_t lowasm = st_.lowasm();
  const bool nonsym = st_.nonsym();
  const bool below = i_ < lowasm;
  // Only the finding of n is left for a profile in memory.
  const int64_t n = !st_.disk && profile_ ? 1 : below ? 0 : segment_of(i_);
  if (!below) {
    if (own_part(n) != 0) return 1;
    diagonal();
  }
  if (!nonsym) return 0;
  // A row below LOWASM: only the crossing part, into the entry's records.
  int64_t nb = n;
  if (below) {
    int64_t s = 1;
    while (st_.seglst(s) < i_) ++s;
    nb = s;
  }
  return crossing_part(nb);
}

}  // namespace

int64_t enter_line(EntryState st, int64_t i, const double* a, int64_t node) {
  const int64_t neq = st[rcs::NEQ];
  // Symmetric types: a row below LOWASM is ignored.
  if (!st.nonsym() && i < st.lowasm()) return 0;
  int64_t* flags = ipool(st[rcs::FLAGS]);
  if (flags[i - 1] != 0) return raise_error(err::ZYKROW, {2, i});
  if (st[rcs::COUNT] >= neq) return raise_error(err::ZYKROW, {3, st[rcs::COUNT], neq});
  const int64_t count = ++st[rcs::COUNT];
  flags[i - 1] = 1;
  if (st.disk) ipool(st[rcs::ARRIVAL])[count - 1] = i;
  LinePlacer line(st, i, a);
  return line.place(node);
}

}  // namespace zyk::files
