// Profile forward reduction of one batch at solve time: the vectors are
// reduced by each factored segment with the segment update kernel that
// updates a matrix column by an earlier segment during the factorization,
// so reducing vector column NEQ+k is the left-looking update of one more
// column. zyk__rspfr_ serves rs and rn, zyk__cspfr_ ch, cs and cn; every
// type uses the stored entries as they are (the ch conjugation belongs to
// the back substitution).
#include <algorithm>
#include <complex>

#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/storage.hpp"
#include "profile/segment_update.hpp"
#include "files/window_prints.hpp"
#include "solve/profile.hpp"
#include "solve/record_planners.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::solve {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kPrintSegments = 0x200;  // IPRS
constexpr int64_t kCaptionLower = 3, kCaptionUpper = 4;

struct Real {
  using T = double;
  static constexpr int id = rid::rspfr;
  static constexpr auto update = zyk__rspc_;
  static constexpr auto scaled = zyk__rnpc_;
};
struct Complex {
  using T = cplx;
  static constexpr int id = rid::cspfr;
  static constexpr auto update = zyk__cspc_;
  static constexpr auto scaled = zyk__cnpc_;
};

template <class K>
int64_t forward(const int64_t* lua, const double* diag, const int64_t* firstrow, int64_t* colptr,
                const int64_t* lasteq, int64_t nv, const int64_t* vecrow, const int64_t* vecptr) {
  using T = typename K::T;
  const InternalCall call(K::id);
  constexpr bool complex = std::is_same_v<T, cplx>;
  const int64_t neq = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG];
  // The transposed solve of a nonsymmetric file reads Uᵀ: its stored
  // columns are the rows of Uᵀ, divided by the pivots as they finish.
  const bool transposed = lua[lua::ISYM] == sym::NONSYMMETRIC && ipar(P::LUTRAN) != 0;
  const int64_t lu = transposed ? lua[lua::UUNIT] : lua[lua::LUNIT];
  const int64_t icap = transposed ? kCaptionUpper : kCaptionLower;
  const bool in_memory = files::held_in_memory(lu);
  T* base = reinterpret_cast<T*>(pool_word(0));
  const T* d = reinterpret_cast<const T*>(diag);
  // The update kernels index the target lists by column number.
  const int64_t* vrow = vecrow - neq;
  const int64_t* vptr = vecptr - neq;
  const int64_t j1 = neq + 1, j2 = neq + nv, stride = 1, lowrhs = ipar(P::LOWRHS);
  const int64_t nerror = ipar(P::NERROR);

  int64_t prev = 0;
  for (int64_t iseg = 1; iseg <= numseg; ++iseg) {
    // The vectors are zero above LOWRHS: columns before it add nothing.
    const int64_t first = std::max(prev + 1, lowrhs), last = lasteq[iseg - 1];
    prev = last;
    if (last < first) continue;
    const int64_t n = last - first + 1;
    int64_t addr = 0, shift = 0;
    if (!in_memory) {
      if (zyk__iops2_("R", &lu, &iseg, &addr, 1) != 0) return 1;
      shift = record_shift(addr, complex);
      zyk__segrel_(&n, &shift, colptr + first - 1);
    }
    if ((ipar(P::IPRS) & kPrintSegments) != 0) {
      const int64_t label = 0, one = 1, idtype = complex ? dtype::COMPLEX : dtype::REAL;
      if (zyk__prtseg_(reinterpret_cast<const double*>(base), firstrow, colptr, &label, &first,
                       &last, &one, &last, &idtype, &icap) != 0)
        return 1;
    }
    if (transposed)
      K::scaled(base, d, vrow, vptr, &j1, &j2, &stride, firstrow, colptr, &first, &last);
    else
      K::update(base, vrow, vptr, &j1, &j2, &stride, firstrow, colptr, &first, &last);
    if (!in_memory) {
      const int64_t back = -shift;
      zyk__segrel_(&n, &back, colptr + first - 1);
      if (zyk__iops2_("F", &lu, &iseg, &addr, 1) != 0) return 1;
    }
    // The update kernel leaves its failure (a route not built) in NERROR.
    if (ipar(P::NERROR) != nerror) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace zyk::solve

using namespace zyk::solve;

extern "C" {

int64_t zyk__rspfr_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, const int64_t* nv,
                    const int64_t* vecrow, const int64_t* vecptr) {
  return forward<Real>(lua, diag, firstrow, colptr, lasteq, *nv, vecrow, vecptr);
}
int64_t zyk__cspfr_(const int64_t* lua, const double* diag, const int64_t* firstrow,
                    int64_t* colptr, const int64_t* lasteq, const int64_t* nv,
                    const int64_t* vecrow, const int64_t* vecptr) {
  return forward<Complex>(lua, diag, firstrow, colptr, lasteq, *nv, vecrow, vecptr);
}

}  // extern "C"
