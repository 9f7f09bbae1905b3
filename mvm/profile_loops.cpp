// The segment loops of the profile product: one body over the scalar and the
// part applied; the column kernels (mvm/column_kernels.hpp) do the
// arithmetic of each segment's columns.
#include <algorithm>
#include <complex>
#include <cstring>

#include "assembly/record_scatter.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "mvm/column_kernels.hpp"
#include "mvm/matrix_loops.hpp"
#include "mvm/record_pools.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::mvm {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kPrintRecords = 0x100;  // IPRMV: every segment used
constexpr int64_t kCapLower = 1, kCapUpper = 2;

template <class T>
using ColumnKernel = void (*)(const T*, const int64_t*, const int64_t*, const int64_t*,
                              const int64_t*, const T*, const int64_t*, T*, const int64_t*,
                              const int64_t*);

// A member: its scalar, the column kernel, whether it reads [U].
template <class S, ColumnKernel<S> K, bool U>
struct Loop {
  using T = S;
  static constexpr ColumnKernel<S> kernel = K;
  static constexpr bool upper = U;
};

template <class T>
constexpr int64_t kWords = sizeof(T) / 8;

template <class T>
T* real_base() {
  return reinterpret_cast<T*>(zykmem_[mem::RBASE]);
}

// Brings the raw record at pool offset SRC into stored form at pool offset
// DST through the column pointers ICP, which address DST for the columns
// FIRST..LAST.
template <class T>
void convert_segment(const int64_t* ifirst, const int64_t* icp, const int64_t* pending,
                     int64_t kind, int64_t src, int64_t dst, int64_t lenrlu, int64_t first,
                     int64_t last, int64_t n) {
  const int64_t first_term = 1, step = ipar(P::IJSTEP);
  const double one[2] = {1.0, 0.0};
  const auto* raw = reinterpret_cast<const double*>(pool_word(src));
  double* t = real_base<double>();
  (kWords<T> == 1 ? zyk__rsprc_ : zyk__csprc_)(&first_term, &kind, one, raw, pending, t, &dst,
                                               &lenrlu, ifirst, icp, &n, &first, &last, &step);
}

template <class L>
int64_t segment_loop(const int64_t* lua, const int64_t* ifirst, int64_t* icp,
                     const int64_t* segend, const int64_t* pending, const double* xw,
                     int64_t ldx, double* yw, int64_t ldy, int64_t nv, int64_t kind,
                     int64_t scratch) {
  using T = typename L::T;
  constexpr int64_t wpe = kWords<T>;
  const int64_t u = L::upper ? lua[lua::UUNIT] : lua[lua::LUNIT];
  const bool in_memory = files::held_in_memory(u);
  const int64_t numseg = lua[lua::NUMSEG], lenrlu = lua[lua::LENRLU], n = lua[lua::NUMEQ];
  // The upper part is entered with the roles of rows and columns swapped.
  const int64_t scatter_kind = L::upper && kind != 0 ? 3 - kind : kind;
  const T* x = reinterpret_cast<const T*>(xw);
  T* y = reinterpret_cast<T*>(yw);
  const bool print = (ipar(P::IPRMV) & kPrintRecords) != 0;
  for (int64_t k = 1; k <= numseg; ++k) {
    int64_t first = k == 1 ? 1 : segend[k - 2] + 1, last = segend[k - 1];
    int64_t cols = last - first + 1;
    int64_t a = 0, shift = 0;
    if (!in_memory) {
      if (zyk__iopmvm2_("R", &u, &k, &a, 1) != 0) return 1;
      if (kind == 0) {
        // The pointers of the segment now address the slot.
        shift = a / wpe - 1;
        zyk__segrel_(&cols, &shift, icp + (first - 1));
      } else {
        shift = scratch / wpe - 1;
        zyk__segrel_(&cols, &shift, icp + (first - 1));
        convert_segment<T>(ifirst, icp, pending, scatter_kind, a, scratch, lenrlu, first, last, n);
        // The slot keeps the record's name: a later pass served from it
        // must find the stored form, not the raw entries.
        std::memcpy(pool_word(a), pool_word(scratch), size_t(8 * lenrlu));
        if (zyk__iopmvm2_("F", &u, &k, &a, 1) != 0) return 1;
        const int64_t ioff = 0, iwait = 1;
        int64_t handle = 0;
        if (zyk__write3_(&u, &k, &lenrlu, &ioff, &scratch, &lenrlu, &handle, &iwait) != 0)
          return 1;
      }
    } else if (kind != 0) {
      // In place: the pointers moved from the record to the scratch buffer
      // for the conversion, the stored form copied back.
      const int64_t rec = files::memory_base(u) + (k - 1) * lenrlu;
      int64_t delta = (scratch - rec) / wpe;
      zyk__segrel_(&cols, &delta, icp + (first - 1));
      convert_segment<T>(ifirst, icp, pending, scatter_kind, rec, scratch, lenrlu, first, last, n);
      delta = -delta;
      zyk__segrel_(&cols, &delta, icp + (first - 1));
      std::memcpy(pool_word(rec), pool_word(scratch), size_t(8 * lenrlu));
    }
    if (print) {
      const int64_t none = 0, one = 1, idtype = wpe, cap = L::upper ? kCapUpper : kCapLower;
      if (zyk__prtseg_(real_base<double>(), ifirst, icp, &none, &first, &last, &one, &last,
                       &idtype, &cap) != 0)
        return 1;
    }
    L::kernel(real_base<T>(), ifirst, icp, &first, &last, x, &ldx, y, &ldy, &nv);
    if (!in_memory) {
      if (kind == 0 && zyk__iopmvm2_("F", &u, &k, &a, 1) != 0) return 1;
      shift = -shift;
      zyk__segrel_(&cols, &shift, icp + (first - 1));
    }
  }
  return 0;
}

using RS = Loop<double, zyk__rscmvm_, false>;
using CH = Loop<cplx, zyk__chcmvm_, false>;
using CS = Loop<cplx, zyk__cscmvm_, false>;
using RNL = Loop<double, zyk__rnclvm_, false>;
using CNL = Loop<cplx, zyk__cnclvm_, false>;
using RNU = Loop<double, zyk__rncuvm_, true>;
using CNU = Loop<cplx, zyk__cncuvm_, true>;

}  // namespace
}  // namespace zyk::mvm

// The named loops, one line each.
#define ZYK_PROFILE_LOOP(name, L)                                                                \
  int64_t name(const int64_t* lua, const int64_t* ifirst, int64_t* icp, const int64_t* segend,  \
               const int64_t* pending, const double* x, const int64_t* ldx, double* y,          \
               const int64_t* ldy, const int64_t* nv, const int64_t* kind,                      \
               const int64_t* scratch) {                                                        \
    return zyk::mvm::segment_loop<zyk::mvm::L>(lua, ifirst, icp, segend, pending, x, *ldx, y,   \
                                               *ldy, *nv, *kind, *scratch);                     \
  }
extern "C" {
ZYK_PROFILE_LOOP(zyk__rspmvm_, RS)
ZYK_PROFILE_LOOP(zyk__chpmvm_, CH)
ZYK_PROFILE_LOOP(zyk__cspmvm_, CS)
ZYK_PROFILE_LOOP(zyk__rnplvm_, RNL)
ZYK_PROFILE_LOOP(zyk__cnplvm_, CNL)
ZYK_PROFILE_LOOP(zyk__rnpuvm_, RNU)
ZYK_PROFILE_LOOP(zyk__cnpuvm_, CNU)
}  // extern "C"
#undef ZYK_PROFILE_LOOP
