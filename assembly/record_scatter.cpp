// The record scatter kernels: one walk per storage format over the values of
// a record, written once over the scalar type.
#include "assembly/record_scatter.hpp"

#include <algorithm>

#include "kernels/blas.hpp"
#include "kernels/vector.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::assembly {
namespace {

using cplx = std::complex<double>;

// Length of one value in 8-byte words: 1 for double, 2 for complex. It converts the word counts of
// a stretch into counts of values.
template <class V>
constexpr int64_t kWords = sizeof(V) / 8;

// Where the values of a walk go. First term of the profile and block
// kernels: moved in unscaled (the stretch is scaled once afterwards); first
// term of the slab kernel: set to alpha*v; later terms: alpha*v added, or v
// when alpha is exactly 1.
template <class V>
struct Placer {
  V* t;
  V alpha;
  bool first_term, scale_now;
  // Worked out from ALPHA by the default initialiser, so ALPHA has to stay declared before it, and
  // the braced lists below give just the first four members.
  bool one = alpha == V(1.0);

  // Places one value at a 0-based position counted in values of V. On a first term the old content
  // is overwritten, so if two values of a record meet at one position the last one stays; on later
  // terms both are added.
  void value(int64_t pos, const V& v) const {
    if (first_term) {
      t[pos] = scale_now && !one ? alpha * v : v;
    } else if (one) {
      t[pos] += v;
    } else {
      t[pos] += alpha * v;
    }
  }
  // N values of a column, consecutive in the record, STEP apart in the
  // target: a plain move on the first term, the strided add or axpy after.
  void column(int64_t pos, int64_t step, const V* src, int64_t n) const {
    // An empty column is left alone before any pointer is formed or any vector routine is called.
    if (n <= 0) return;
    V* to = t + pos;
    if (first_term) {
      const bool scale = scale_now && !one;
      for (int64_t k = 0; k < n; ++k) to[k * step] = scale ? alpha * src[k] : src[k];
    } else if (!one) {
      // A general ALPHA needs the multiply and add; the branches after it save the multiplication
      // when ALPHA is exactly 1.
      blas::axpy(n, alpha, src, 1, to, step);
    } else if constexpr (kWords<V> == 1) {
      // The target is both second operand and result, which makes this an addition in place. The
      // branch has to be if constexpr: with complex V the pointers would not convert to the double
      // pointers of the real routine, and the code would not compile.
      const int64_t unit = 1;
      zyk__vadd_(src, &unit, to, &step, to, &step, &n);
    } else {
      const int64_t unit = 1;
      auto* d = reinterpret_cast<double*>(to);
      zyk__cvadd_(reinterpret_cast<const double*>(src), &unit, d, &step, d, &step, &n);
    }
  }
};

// A zero in the first word means that there is no list, so LIST must point to at least one
// readable word even then.
bool has_list(const Scatter& s) { return s.list[0] != 0; }

// The first term of the profile and block kernels: the stretch cleared
// before the values go in, scaled by alpha after.
void clear_stretch(const Scatter& s, double* t) {
  const int64_t one = 1;
  zyk__pclr_(&s.ioff, &one, &s.len, t);
}
template <class V>
void scale_stretch(const Scatter& s, V alpha, double* t) {
  // Multiplying by exactly 1 would change nothing, so the pass over the stretch is saved.
  if (alpha == V(1.0)) return;
  // IOFF and LEN are in words and are divided down to values: for complex data IOFF = 40 and LEN =
  // 20 scale 10 values from entry 20. Both must be even there, or the division would cut off half
  // a value.
  blas::scal(s.len / kWords<V>, alpha, reinterpret_cast<V*>(t) + s.ioff / kWords<V>, 1);
}

// The record position, refusing to go past the record's LIMIT values.
struct Cursor {
  int64_t pos = 0, limit;
  bool take(int64_t n) {
    // A refused request leaves POS where it was, and a request for 0 values succeeds even at the
    // end. With LIMIT = 10 and POS = 8, take(3) fails and take(2) succeeds.
    if (n < 0 || pos + n > limit) return false;
    pos += n;
    return true;
  }
};

}  // namespace

// Returns how many values of the record were used, or -1 when the record is too short for the
// walk. After -1 the piece is partly filled and, on a first term, not yet scaled, so its content
// is not a usable result.
template <class V>
int64_t scatter_profile(const Scatter& s, V alpha, const V* src, double* t) {
  // Clearing comes before the walk because the record need not reach every position of the
  // stretch; those it misses must end as zero.
  if (s.first_term) clear_stretch(s, t);
  const Placer<V> put{reinterpret_cast<V*>(t), alpha, s.first_term, false};
  Cursor at{0, s.limit};
  // Rows FIRST(j)..j-1 of column j, one run.
  auto column = [&](int64_t j) {
    // With FIRST(7) = 3, column 7 takes 4 values for rows 3..6, starting at CP(7) + 3*IJSTEP. FROM
    // is saved before take moves the cursor on. The diagonal row j is not part of the run.
    const int64_t f = s.first[j - 1], n = j - f, from = at.pos;
    if (!at.take(n)) return false;
    put.column(s.cp[j - 1] + s.ijstep * f, s.ijstep, src + from, n);
    return true;
  };
  if (!has_list(s)) {
    for (int64_t j = s.jfirst; j <= s.jlast; ++j)
      if (!column(j)) return -1;
  } else if (s.kind == 1) {
    for (int64_t k = 0; k < s.nlist; ++k) {
      const int64_t j = s.list[k];
      // A skipped column does not move the cursor, so SRC must hold no values for it. Column 1 has
      // no row above the diagonal.
      if (j < s.jfirst || j > s.jlast || j == 1) continue;
      if (!column(j)) return -1;
    }
  } else {
    // Row r of the record: (r, j) for the columns after r whose profile
    // reaches it; a row below JFIRST reaches the columns of the range.
    for (int64_t k = 0; k < s.nlist; ++k) {
      const int64_t r = s.list[k];
      // A row at or beyond JLAST has no column of the range to its right.
      if (r < 1 || r >= s.jlast) continue;
      for (int64_t j = std::max(s.jfirst, r + 1); j <= s.jlast; ++j) {
        // A column whose profile starts below row r has no value in the record, so the cursor
        // stays. For r = 4 and columns 3..8 with FIRST(6) = 5 and the other profiles reaching row
        // 4, the record holds three or more values in the order 5, 7, 8.
        if (s.first[j - 1] > r) continue;
        const int64_t from = at.pos;
        if (!at.take(1)) return -1;
        put.value(s.cp[j - 1] + s.ijstep * r, src[from]);
      }
    }
  }
  if (s.first_term) scale_stretch(s, alpha, t);
  return at.pos;
}

// Picks one of four walks by whether there is a list and whether the record runs by columns or by
// rows. The return value is as for the profile walk; without a list it also counts the unused
// words between the stored columns or rows.
template <class V>
int64_t scatter_block(const Scatter& s, V alpha, const V* src, double* t) {
  if (s.first_term) clear_stretch(s, t);
  const Placer<V> put{reinterpret_cast<V*>(t), alpha, s.first_term, false};
  // Just the two listed walks look at this flag; the walks without a list place their full
  // rectangle.
  const bool clipped = s.mfmat == fmt::BLOCK;
  Cursor at{0, s.limit};
  if (!has_list(s) && s.kind == 1) {
    // Stored columns of LREC words, rows I0..I1 their first words.
    const int64_t n = s.i1 - s.i0 + 1, cols = s.jlast - s.jfirst + 1;
    if (n > 0 && cols > 0) {
      // The last column needs its n values and not a full LREC: 3 columns with LREC = 10 and n = 4
      // need 24 values, not 30.
      if (!at.take((cols - 1) * s.lrec + n)) return -1;
      for (int64_t j = s.jfirst; j <= s.jlast; ++j)
        put.column(s.cp[j - 1] + s.ijstep * s.i0, s.ijstep, src + (j - s.jfirst) * s.lrec, n);
    }
  } else if (!has_list(s)) {
    // Stored rows of NEQBIO words, columns JFIRST..JLAST their first words.
    const int64_t n = s.i1 - s.i0 + 1, cols = s.jlast - s.jfirst + 1;
    if (n > 0 && cols > 0) {
      // The same count by rows: 3 rows of NEQBIO = 50 with 20 columns wanted need 120 values.
      if (!at.take((n - 1) * s.neqbio + cols)) return -1;
      for (int64_t k = 0; k < n; ++k)
        for (int64_t j = s.jfirst; j <= s.jlast; ++j)
          put.value(s.cp[j - 1] + s.ijstep * (s.i0 + k), src[k * s.neqbio + (j - s.jfirst)]);
    }
  } else if (s.kind == 1) {
    // A listed column: LREC rows from I0, in block storage only those above
    // the diagonal.
    for (int64_t k = 0; k < s.nlist; ++k) {
      const int64_t j = s.list[k];
      if (j < s.jfirst || j > s.jlast) continue;
      // With I0 = 5 and LREC = 4, column 7 in block storage takes 2 values, rows 5 and 6, while
      // column 12 takes all 4. Column 5 or lower gives no positive count and is skipped without
      // moving the cursor.
      const int64_t n = clipped ? std::min(j - s.i0, s.lrec) : s.lrec;
      if (n <= 0) continue;
      const int64_t from = at.pos;
      if (!at.take(n)) return -1;
      put.column(s.cp[j - 1] + s.ijstep * s.i0, s.ijstep, src + from, n);
    }
  } else {
    // A listed row: the columns of the range, in block storage only those
    // above the diagonal.
    for (int64_t k = 0; k < s.nlist; ++k) {
      const int64_t r = s.list[k];
      if (r < s.i0 || r > s.i1) continue;
      // In block storage row 9 with columns 6..12 starts at column 10 and takes 3 values.
      const int64_t j0 = clipped ? std::max(r + 1, s.jfirst) : s.jfirst;
      const int64_t from = at.pos;
      // When the row lies at or past the last column the count would fall to 0 or below; it is
      // raised to 0 because take refuses a negative count, and the walk would then end with -1.
      if (!at.take(std::max<int64_t>(s.jlast - j0 + 1, 0))) return -1;
      for (int64_t j = j0; j <= s.jlast; ++j)
        put.value(s.cp[j - 1] + s.ijstep * r, src[from + (j - j0)]);
    }
  }
  if (s.first_term) scale_stretch(s, alpha, t);
  return at.pos;
}

// There is no clearing and no closing scale here: ALPHA is applied to each value as it is placed.
// A first term therefore sets just the positions its record covers and leaves the others as they
// were.
template <class V>
int64_t scatter_slab(const Scatter& s, V alpha, const V* src, double* t) {
  const Placer<V> put{reinterpret_cast<V*>(t), alpha, s.first_term, true};
  const int64_t rows = s.i1 - s.i0 + 1, cols = s.jlast - s.jfirst + 1;
  if (rows <= 0) return 0;
  auto at_slab = [&](int64_t i, int64_t j) {
    // ROWTAB is a table with ROWS entries per column, and TABIDX gives the 1-based table column
    // for equation j. With 4 rows from I0 = 11, TABIDX(j) = 3 and i = 12 the entry read is
    // rowtab[9], to which CP(j) is added.
    return s.cp[j - 1] + s.rowtab[(s.tabidx[j - 1] - 1) * rows + (i - s.i0)];
  };
  Cursor at{0, s.limit};
  if (!has_list(s)) {
    if (cols <= 0) return 0;
    // Without a list KIND is not consulted: the record is read by rows, LREC values apart, and the
    // last row needs just its COLS values.
    if (!at.take((rows - 1) * s.lrec + cols)) return -1;
    for (int64_t k = 0; k < rows; ++k)
      for (int64_t j = s.jfirst; j <= s.jlast; ++j)
        put.value(at_slab(s.i0 + k, j), src[k * s.lrec + (j - s.jfirst)]);
  } else if (s.kind == 1) {
    for (int64_t k = 0; k < s.nlist; ++k) {
      const int64_t j = s.list[k];
      if (j < s.jfirst || j > s.jlast) continue;
      const int64_t from = at.pos;
      // A listed column brings a value for every row I0..I1; nothing is clipped at the diagonal in
      // a slab.
      if (!at.take(rows)) return -1;
      for (int64_t i = s.i0; i <= s.i1; ++i) put.value(at_slab(i, j), src[from + (i - s.i0)]);
    }
  } else {
    for (int64_t k = 0; k < s.nlist; ++k) {
      const int64_t r = s.list[k];
      if (r < s.i0 || r > s.i1) continue;
      const int64_t from = at.pos;
      // An empty column range takes 0 values, and the loop after it does not run.
      if (!at.take(std::max<int64_t>(cols, 0))) return -1;
      for (int64_t j = s.jfirst; j <= s.jlast; ++j)
        put.value(at_slab(r, j), src[from + (j - s.jfirst)]);
    }
  }
  return at.pos;
}

#define ZYK_SCATTER_INSTANCES(V)                                                  \
  template int64_t scatter_profile<V>(const Scatter&, V, const V*, double*);      \
  template int64_t scatter_block<V>(const Scatter&, V, const V*, double*);        \
  template int64_t scatter_slab<V>(const Scatter&, V, const V*, double*);
// These instances let other sources call the templates, whose bodies are visible here alone.
ZYK_SCATTER_INSTANCES(double)
ZYK_SCATTER_INSTANCES(cplx)
#undef ZYK_SCATTER_INSTANCES

namespace {

template <class V>
V scalar(const double* a) {
  if constexpr (kWords<V> == 1) {
    return *a;
  } else {
    // Reads two doubles, so a caller of a complex kernel must pass ALPHA as a real and an
    // imaginary part.
    return V(a[0], a[1]);
  }
}

template <class V>
void profile_entry(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                   const double* src, const int64_t* list, double* t, const int64_t* ioff,
                   const int64_t* len, const int64_t* first, const int64_t* cp,
                   const int64_t* nlist, const int64_t* jfirst, const int64_t* jlast,
                   const int64_t* ijstep) {
  // Any IFIRST other than 1 means a later term. Designated initialisers must follow the order in
  // which Scatter declares its fields; the fields not named here keep their defaults.
  const Scatter s{.first_term = *ifirst == 1, .kind = *kind, .list = list, .nlist = *nlist,
                  .jfirst = *jfirst, .jlast = *jlast, .ijstep = *ijstep, .ioff = *ioff,
                  .len = *len, .first = first, .cp = cp};
  // The cast relies on the rule of the C++ standard that a complex<double> is laid out as two
  // doubles, real part first.
  scatter_profile(s, scalar<V>(alpha), reinterpret_cast<const V*>(src), t);
}

template <class V>
void block_entry(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                 const double* src, const int64_t* list, double* t, const int64_t* ioff,
                 const int64_t* len, const int64_t* cp, const int64_t* nlist,
                 const int64_t* jfirst, const int64_t* jlast, const int64_t* i0,
                 const int64_t* i1, const int64_t* lrec, const int64_t* ijstep) {
  // MFMAT and NEQBIO are not arguments but come from the parameter table at each call, so they
  // must be set for the current piece beforehand.
  const Scatter s{.first_term = *ifirst == 1, .kind = *kind, .list = list, .nlist = *nlist,
                  .jfirst = *jfirst, .jlast = *jlast, .i0 = *i0, .i1 = *i1, .lrec = *lrec,
                  .ijstep = *ijstep, .ioff = *ioff, .len = *len, .mfmat = ipar(P::MFMAT),
                  .neqbio = ipar(P::NEQBIO), .cp = cp};
  scatter_block(s, scalar<V>(alpha), reinterpret_cast<const V*>(src), t);
}

template <class V>
void slab_entry(const int64_t* ifirst, const int64_t* kind, const double* alpha,
                const double* src, const int64_t* lrec, const int64_t* list, double* t,
                const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                const int64_t* nlist, const int64_t* jfirst, const int64_t* jlast,
                const int64_t* i0, const int64_t* i1) {
  // IOFF and LEN are left out because the slab walk neither clears nor scales a stretch.
  const Scatter s{.first_term = *ifirst == 1, .kind = *kind, .list = list, .nlist = *nlist,
                  .jfirst = *jfirst, .jlast = *jlast, .i0 = *i0, .i1 = *i1, .lrec = *lrec,
                  .cp = cp, .rowtab = rowtab, .tabidx = tabidx};
  scatter_slab(s, scalar<V>(alpha), reinterpret_cast<const V*>(src), t);
}

}  // namespace
}  // namespace zyk::assembly

using zyk::assembly::block_entry;
using zyk::assembly::profile_entry;
using zyk::assembly::slab_entry;

// The named kernels, real and complex, one line each.
#define ZYK_PROFILE_KERNEL(name, V)                                                             \
  void name(const int64_t* ifirst, const int64_t* kind, const double* alpha, const double* src, \
            const int64_t* list, double* t, const int64_t* ioff, const int64_t* len,            \
            const int64_t* first, const int64_t* cp, const int64_t* nlist,                      \
            const int64_t* jfirst, const int64_t* jlast, const int64_t* ijstep) {               \
    profile_entry<V>(ifirst, kind, alpha, src, list, t, ioff, len, first, cp, nlist, jfirst,    \
                     jlast, ijstep);                                                           \
  }
#define ZYK_BLOCK_KERNEL(name, V)                                                               \
  void name(const int64_t* ifirst, const int64_t* kind, const double* alpha, const double* src, \
            const int64_t* list, double* t, const int64_t* ioff, const int64_t* len,            \
            const int64_t* cp, const int64_t* nlist, const int64_t* jfirst,                     \
            const int64_t* jlast, const int64_t* i0, const int64_t* i1, const int64_t* lrec,    \
            const int64_t* ijstep) {                                                            \
    block_entry<V>(ifirst, kind, alpha, src, list, t, ioff, len, cp, nlist, jfirst, jlast, i0,  \
                   i1, lrec, ijstep);                                                          \
  }
// LREC stands before LIST here, whereas the block kernels take it next to last.
#define ZYK_SLAB_KERNEL(name, V)                                                                \
  void name(const int64_t* ifirst, const int64_t* kind, const double* alpha, const double* src, \
            const int64_t* lrec, const int64_t* list, double* t, const int64_t* cp,             \
            const int64_t* rowtab, const int64_t* tabidx, const int64_t* nlist,                 \
            const int64_t* jfirst, const int64_t* jlast, const int64_t* i0, const int64_t* i1) { \
    slab_entry<V>(ifirst, kind, alpha, src, lrec, list, t, cp, rowtab, tabidx, nlist, jfirst,   \
                  jlast, i0, i1);                                                              \
  }

extern "C" {
ZYK_PROFILE_KERNEL(zyk__rsprc_, double)
ZYK_PROFILE_KERNEL(zyk__csprc_, std::complex<double>)
ZYK_BLOCK_KERNEL(zyk__rsbrc_, double)
ZYK_BLOCK_KERNEL(zyk__csbrc_, std::complex<double>)
ZYK_SLAB_KERNEL(zyk__rnsrc_, double)
ZYK_SLAB_KERNEL(zyk__cnsrc_, std::complex<double>)
}  // extern "C"
#undef ZYK_PROFILE_KERNEL
#undef ZYK_BLOCK_KERNEL
#undef ZYK_SLAB_KERNEL
