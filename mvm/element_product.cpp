// Submatrix files times a vector file: every pass of V vectors reads every
// element record of every list again and applies it through the element
// kernel of its type code. One body over the three members; the entries are
// thin instances.
#include "mvm/element_product.hpp"

#include <algorithm>
#include <complex>
#include <optional>

#include "files/element_records.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "mvm/element_kernels.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::mvm {
namespace {

using cplx = std::complex<double>;

// IPRMV bits the product reads.
constexpr int64_t kBanners = 1, kProgress = 2, kPrintVectors = 4, kPrintElements = 8,
                  kPrintResult = 0x20;
// Vector-print captions.
constexpr int64_t kCaptionBefore = 5, kCaptionAfter = 7, kCaptionZ = 14;

// Element type codes: 2 full by rows, 3 and 4 a packed triangle, 5 the last
// equation coupled with the others, any other code full by columns.
constexpr int64_t kByRows = 2, kPacked = 3, kPackedToo = 4, kCoupling = 5;

template <class T>
using Kernel = void (*)(const T*, const int64_t*, T*, const int64_t*, const int64_t*,
                        const int64_t*, const int64_t*, const T*);

// What a member changes: its data type, routine id and kernels.
template <class T>
struct Member {
  int64_t id;
  Kernel<T> by_columns, by_rows, packed, coupling;
};

template <class T>
constexpr int64_t kDataType = std::is_same_v<T, double> ? dtype::REAL : dtype::COMPLEX;

// The entries of an element's real record of order L by its type code.
int64_t record_entries(int64_t type, int64_t l) {
  if (type == kPacked || type == kPackedToo) return l * (l + 1) / 2;
  if (type == kCoupling) return l;
  return l * l;
}

template <class T>
Kernel<T> kernel_of(const Member<T>& m, int64_t type) {
  switch (type) {
    case kByRows: return m.by_rows;
    case kPacked:
    case kPackedToo: return m.packed;
    case kCoupling: return m.coupling;
    default: return m.by_columns;
  }
}

// Applies F to the first NEQ entries of each of the N vectors of Y (leading
// dimension LD): the rows past NEQ of a vector held in the caller's array
// are the caller's.
template <class T, class F>
void each_entry(T* y, int64_t ld, int64_t n, int64_t neq, F f) {
  for (int64_t v = 0; v < n; ++v)
    for (int64_t e = 0; e < neq; ++e) f(y[v * ld + e]);
}

// Z - S*X is formed as -(-Z + S*X) since the kernels only add (negation is
// exact in floating point).
template <class T>
void negate(T* y, int64_t ld, int64_t n, int64_t neq) {
  each_entry(y, ld, n, neq, [](T& x) { x = -x; });
}

// The checks before anything is taken; 0 or 1.
int64_t check_files(const int64_t* lux, const int64_t* luy, int64_t nv, int64_t nlus,
                    const int64_t* luz, int64_t want_type, int64_t iaccum) {
  if (startup_state() == 6) return raise_error(err::ZYKINI);
  const int64_t fewer = std::min(lux[lux::NUMVEC], luy[lux::NUMVEC]);
  if (lux[lux::NUMVEC] < nv) return raise_error(err::VALUE, {nv, fewer});
  if (nv < 1 || nlus < 1) return raise_error(err::NOWORK, {nv, nlus});
  if (lux[lux::DTYPE] != want_type) return raise_error(err::VDDIF, {lux[lux::DTYPE], want_type});
  if (luy[lux::NUMEQ] != lux[lux::NUMEQ] || luy[lux::DTYPE] != want_type)
    return raise_error(err::VVDIF, {luy[lux::UNIT], luy[lux::NUMEQ], lux[lux::NUMEQ]});
  if (luy[lux::NUMVEC] < nv) return raise_error(err::VALUE, {nv, fewer});
  if (iaccum == 0) return 0;
  if (luz[lux::NUMEQ] != lux[lux::NUMEQ])
    return raise_error(err::VVDIF, {luz[lux::UNIT], luz[lux::NUMEQ], lux[lux::NUMEQ]});
  if (luz[lux::DTYPE] != want_type) return raise_error(err::VDDIF, {luz[lux::DTYPE], want_type});
  if (luz[lux::NUMVEC] != luy[lux::NUMVEC] || luz[lux::LENREC] != luy[lux::LENREC] ||
      files::held_in_memory(luz[lux::UNIT]) != files::held_in_memory(luy[lux::UNIT]))
    return raise_error(err::VVDIF, {luz[lux::UNIT], luz[lux::LENREC], luy[lux::LENREC]});
  return 0;
}

// N vectors from record FIRST of unit LU (LENREC words each) to pool offset
// MEM, synchronously; 0 or 1.
int64_t read_vectors(int64_t lu, int64_t first, int64_t lenrec, int64_t mem, int64_t n) {
  const int64_t ioff = 0, move = 1, iwait = 1, words = n * lenrec;
  int64_t handle = 0, at = mem;
  return zyk__read3_(&lu, &first, &lenrec, &ioff, &at, &words, &move, &handle, &iwait);
}

int64_t write_vectors(int64_t lu, int64_t first, int64_t lenrec, int64_t mem, int64_t n) {
  const int64_t ioff = 0, iwait = 1, words = n * lenrec;
  int64_t handle = 0;
  return zyk__write3_(&lu, &first, &lenrec, &ioff, &mem, &words, &handle, &iwait);
}

template <class T>
T* pool_entries(int64_t offset) {
  return reinterpret_cast<T*>(pool_word(offset));
}

// The vectors of one pass: X and Y areas with their leading dimensions.
template <class T>
struct Areas {
  const T* x;
  int64_t ldx;
  T* y;
  int64_t ldy;
  int64_t n;
};

// Applies every element of list L (0-based list number LIST) to the pass's
// vectors; 0 or 1. REALS and INTS are the pool offsets of the record
// buffers, REAL_ROOM the words "[Si]_Buffer" holds.
template <class T>
int64_t apply_list(const Member<T>& m, const int64_t* l, int64_t list, const Areas<T>& a,
                   int64_t neq, int64_t reals, int64_t real_room, int64_t ints) {
  constexpr int64_t wpe = int64_t(sizeof(T) / 8);
  const int64_t numrec = l[lus::NUMREC];
  const bool fixed = l[lus::FORMAT] == recfmt::FIXED;
  assembly::EquationLists lists(l, ints);
  assembly::PartReader values(l[lus::RUNIT], reals);
  if (lists.start() != 0 || values.position() != 0) return 1;
  // The longest real record the part may hold: LENR, or the longest
  // written; a part read from disk also has to fit its buffer.
  int64_t room = assembly::longest_real_record(l);
  if (!values.in_memory()) room = std::min(room, real_room);
  const bool print = (ipar(P::IPRMV) & kPrintElements) != 0;
  int64_t raddr = 1;
  for (int64_t r = 0; r < numrec; ++r) {
    int64_t order = 0;
    const int64_t* ieq = nullptr;
    if (lists.next(r, &order, &ieq) != 0) return 1;
    if (order < 1) continue;  // no real record: the next one follows directly
    const int64_t type = lists.type_code();
    const int64_t words = record_entries(type, order) * wpe;
    if (words > room) return assembly::record_too_long(words, room);
    // Equations above NUMEQ would reach past the vectors.
    for (int64_t j = 0; j < order; ++j)
      if (ieq[j] > neq) return raise_error(err::SUBEQN, {list + 1, r + 1, ieq[j], neq});
    const auto* s = static_cast<const T*>(values.words(raddr, words));
    if (s == nullptr) return 1;
    raddr += fixed ? l[lus::LENR] : words;
    if (print) {
      const int64_t irec = r + 1, ifile = list + 1, idtype = kDataType<T>;
      if (zyk__prtelm_(&irec, &ifile, &idtype, reinterpret_cast<const double*>(s), &order, &type,
                       ieq) != 0)
        return 1;
    }
    kernel_of(m, type)(a.x, &a.ldx, a.y, &a.ldy, &a.n, &order, ieq, s);
  }
  return lists.finish() != 0 || values.finish() != 0 ? 1 : 0;
}

template <class T>
int64_t print_vectors(const T* v, int64_t ld, int64_t first, int64_t n, int64_t neq, int64_t cap) {
  const int64_t idtype = kDataType<T>, one = 1, last = first + n - 1;
  return zyk__prtvec_(reinterpret_cast<const double*>(v), &idtype, &one, &ld, &first, &last, &neq,
                      &cap);
}

template <class T>
int64_t element_product(const Member<T>& m, const int64_t* lus, int64_t nlus, const int64_t* lux,
                        const int64_t* luy, int64_t nv, const int64_t* luz) {
  constexpr int64_t wpe = int64_t(sizeof(T) / 8);
  zykdat_[dat::MAX_NVEC] = std::max(zykdat_[dat::MAX_NVEC], nv);
  const int64_t ipr = ipar(P::IPRMV), iaccum = ipar(P::IACCUM);
  if ((ipr & kBanners) && zyk__prt49_() != 0) return 1;
  if ((ipr & kProgress) && zyk__prt51_() != 0) return 1;
  if ((nlus > 0 && lus == nullptr) || lux == nullptr || luy == nullptr || (iaccum != 0 && luz == nullptr))
    return files::missing_list({lus == nullptr ? 1 : lux == nullptr ? 3 : luy == nullptr ? 4 : 6});
  if (check_files(lux, luy, nv, nlus, luz, kDataType<T>, iaccum) != 0) return 1;
  // The vector lists against their files (the submatrix lists after their
  // records' checks).
  if (files::check_vector_list(lux, {3}) != 0 || files::check_vector_list(luy, {4}) != 0) return 1;
  if (iaccum != 0 && files::check_vector_list(luz, {6}) != 0) return 1;

  // The record buffers: the longest record of every part read from disk.
  int64_t max_real = 0, max_int = 0;
  for (int64_t k = 0; k < nlus; ++k) {
    const int64_t* l = lus + k * lus::WORDS;
    if (l[lus::NUMREC] <= 0) continue;
    for (const bool real : {true, false}) {
      const int64_t lu = l[real ? lus::RUNIT : lus::IUNIT];
      if (files::held_in_memory(lu)) continue;
      const int64_t len =
          real ? assembly::longest_real_record(l) : assembly::longest_integer_record(l);
      if (len < 1) return raise_error(err::SUBZERO, {k + 1, len});
      (real ? max_real : max_int) = std::max(real ? max_real : max_int, len);
    }
  }
  for (int64_t k = 0; k < nlus; ++k)
    if (files::check_submatrix_list(lus + k * lus::WORDS, {1, k + 1}) != 0) return 1;
  std::optional<files::PoolRegion> reals, ints, vectors;
  if (max_real > 0) {
    reals.emplace(false, max_real, "[Si]_Buffer");
    if (reals->words() < max_real) return raise_error(err::MEMORY, {reals->first(), reals->last(), max_real});
  }
  if (max_int > 0) {
    // One word more: a variable record is read with the next element's count.
    ints.emplace(true, max_int + 1, "{IEQE}_Buffer");
    if (ints->words() < max_int + 1)
      return raise_error(err::MEMORY, {ints->first(), ints->last(), max_int + 1});
  }

  const int64_t lux_u = lux[lux::UNIT], luy_u = luy[lux::UNIT], luz_u = luz[lux::UNIT];
  const int64_t lenx = lux[lux::LENREC], leny = luy[lux::LENREC], neq = lux[lux::NUMEQ];
  const bool x_disk = !files::held_in_memory(lux_u), y_disk = !files::held_in_memory(luy_u);
  const bool same = !x_disk && !y_disk && files::memory_base(lux_u) == files::memory_base(luy_u);
  const bool x_buffered = x_disk || same;
  const int64_t w = (x_buffered ? lenx : 0) + (y_disk ? leny : 0);
  int64_t v = nv, base = 0;
  if (w > 0) {
    vectors.emplace(false, nv * w, "Vector_Buffer");
    v = std::min(nv, vectors->words() / w);
    if (v < 1) return raise_error(err::MEMORY, {vectors->first(), vectors->last(), w});
    base = vectors->first();
  }
  const int64_t ybase = base + (x_buffered ? v * lenx : 0);

  for (int64_t i = 1; i <= nv; i += v) {
    const int64_t n = std::min(v, nv - i + 1);
    const int64_t xoff = x_buffered ? base : files::memory_base(lux_u) + (i - 1) * lenx;
    const int64_t yoff = y_disk ? ybase : files::memory_base(luy_u) + (i - 1) * leny;
    if (x_buffered && read_vectors(lux_u, i, lenx, xoff, n) != 0) return 1;
    const Areas<T> a{pool_entries<T>(xoff), lenx / wpe, pool_entries<T>(yoff), leny / wpe, n};
    if ((ipr & kPrintVectors) && print_vectors(a.x, a.ldx, i, n, neq, kCaptionBefore) != 0) return 1;
    if (iaccum != 0) {
      if (!(luz_u == luy_u && !y_disk) && read_vectors(luz_u, i, leny, yoff, n) != 0) return 1;
      if ((ipr & kPrintVectors) && print_vectors(a.y, a.ldy, i, n, neq, kCaptionZ) != 0) return 1;
    } else if (y_disk) {
      std::fill_n(reinterpret_cast<double*>(pool_word(yoff)), n * leny, 0.0);
    } else {
      each_entry(a.y, a.ldy, n, neq, [](T& x) { x = T(0); });
    }
    if (iaccum < 0) negate(a.y, a.ldy, n, neq);
    for (int64_t k = 0; k < nlus; ++k) {
      const int64_t* l = lus + k * lus::WORDS;
      if (l[lus::NUMREC] <= 0) continue;
      if (apply_list(m, l, k, a, neq, reals ? reals->first() : 0, reals ? reals->words() : 0,
                     ints ? ints->first() : 0) != 0) {
        if (iaccum < 0) negate(a.y, a.ldy, n, neq);
        return 1;
      }
    }
    if (iaccum < 0) negate(a.y, a.ldy, n, neq);
    if ((ipr & kPrintResult) && print_vectors(a.y, a.ldy, i, n, neq, kCaptionAfter) != 0) return 1;
    if (y_disk && write_vectors(luy_u, i, leny, yoff, n) != 0) return 1;
    const int64_t last = i + n - 1;
    if ((ipr & kProgress) && zyk__prt52_(&i, &last) != 0) return 1;
  }
  if ((ipr & kBanners) && zyk__prt50_() != 0) return 1;
  return 0;
}

// The three members on their kinds: ch shares the full kernels of cs.
struct RS : kind::rs {
  static constexpr Member<T> member{rid::RSDSVM, zyk__rscsv1_, zyk__rscsv2_, zyk__rscsv4_, zyk__rscsv5_};
};
struct CH : kind::ch {
  static constexpr Member<T> member{rid::CHDSVM, zyk__cscsv1_, zyk__cscsv2_, zyk__chcsv4_, zyk__chcsv5_};
};
struct CS : kind::cs {
  static constexpr Member<T> member{rid::CSDSVM, zyk__cscsv1_, zyk__cscsv2_, zyk__cscsv4_, zyk__cscsv5_};
};

// The user entry: routine stack and argument echo around the body.
template <class T>
void user_entry(const Member<T>& m, const int64_t* lus, const int64_t* nlus, const int64_t* lux,
                const int64_t* luy, const int64_t* nv, const int64_t* luz) {
  const UserCall call(m.id);
  files::echo({files::index_of(lus), *nlus, files::index_of(lux), files::index_of(luy), *nv,
               ipar(P::IACCUM) != 0 ? files::index_of(luz) : 0});
  element_product(m, lus, *nlus, lux, luy, *nv, luz);
}

}  // namespace
}  // namespace zyk::mvm

using namespace zyk::mvm;

extern "C" {

#define ZYK_DSVM(k, K)                                                                              \
  void k##dsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux, const int64_t* luy,   \
                const int64_t* nv, const int64_t* luz) {                                            \
    user_entry(K::member, lus, nlus, lux, luy, nv, luz);                                            \
  }                                                                                                 \
  int64_t zyk__##k##dsvm_(const int64_t* lus, const int64_t* nlus, const int64_t* lux,              \
                          const int64_t* luy, const int64_t* nv, const int64_t* luz) {              \
    return element_product(K::member, lus, *nlus, lux, luy, *nv, luz);                              \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_DSVM)
#undef ZYK_DSVM

}  // extern "C"
