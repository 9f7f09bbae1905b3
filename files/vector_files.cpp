// Vector files: the open of a file of NV vectors of N entries (created, or
// reopened by name from the list of an earlier run), the vector file over an
// array of the caller, and the close.
#include <algorithm>
#include <limits>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

// The size limit in bytes of an in-memory vector file: one NUMA node's
// share of the NV vectors, each of R words rounded up to the stripe unit
// (LSECTR times the queues and stripes, or LSECTR alone for a shorter
// record), rounded up to whole pages.
int64_t vector_region_limit(int64_t r, int64_t nv) {
  const int64_t v = (nv + numa_nodes() - 1) / numa_nodes();
  const int64_t sector = ipar(P::LSECTR);
  const int64_t striped = sector * ipar(P::NUMIOQ) * ipar(P::NUMSTP);
  const int64_t unit = r < striped ? sector : striped;
  return round_up(round_up(r, unit) * v * 8, ipar(P::LPAGE));
}

void open_vector_file(int64_t n, int64_t nt, int64_t nv, std::string_view name, int64_t* lux) {
  // The shape of a file that can be: a type, equations and vectors (as
  // the vector file over an array has them, with no array), of fewer bytes
  // than a 64-bit count holds.
  const bool shape = (nt == dtype::REAL || nt == dtype::COMPLEX) && n >= 1 && n <= kMaxEquations &&
                     nv >= 1 && nv <= std::numeric_limits<int64_t>::max() / 8 / (n * nt);
  if (!shape) {
    raise_error(err::ARRAY, {0, 3, nt, n, nv});
    return;
  }
  const StoreParams saved;
  const int64_t iexist = saved.iexist();
  if (iexist == 0) {
    lux[lux::RESERVED] = 0;
    lux[lux::NUMEQ] = n;
    lux[lux::LENREC] = nt == dtype::COMPLEX ? 2 * n : n;
    lux[lux::DTYPE] = nt;
    lux[lux::NUMVEC] = nv;
    lux[lux::STATUS] = vstatus::RHS;
    lux[lux::IQSV] = 0;
    lux[lux::SPACE] = space::LIBRARY;
    lux[lux::IVSTEP] = 1;
    ipar(P::IVSTEP) = 1;
  } else {
    // The list of the earlier run must describe the file; its striping
    // code brings back the queues, stripes and volumes.
    zykdat_[dat::IQSV_LAST] = lux[lux::IQSV];
    const bool same =
        lux[lux::NUMEQ] == n && lux[lux::DTYPE] == nt && (iexist == 1 || lux[lux::NUMVEC] == nv);
    if (!same) {
      raise_error(err::OPEN, {lux[lux::LENREC], lux[lux::NUMVEC], 0});
      return;
    }
  }
  const int64_t incore = saved.incore();
  if (incore != 0) ipar(P::MAXLMD) = vector_region_limit(iexist == 0 ? lux[lux::LENREC] : n, nv);
  NewUnits units;
  lux[lux::UNIT] = 0;
  if (units.open(name, ftype::VECTOR, &lux[lux::LENREC], lux[lux::NUMVEC], &lux[lux::UNIT], incore,
                 iexist) != 0)
    return;
  lux[lux::IQSV] = zykdat_[dat::IQSV_LAST];
  units.commit();
}

void vector_over_array(const int64_t* n, const int64_t* nt, const int64_t* nv, const double* a,
                       const int64_t* lda, int64_t* lux) {
  const UserCall call(rid::ZYKOV2);
  echo({*n, *nt, *nv, zyk__locrmd_(a), *lda, index_of(lux)});
  int64_t index = 0;
  if (checked_real_offset(a, &index) != 0) return;
  lux[lux::UNIT] = index;
  lux[lux::RESERVED] = 0;
  lux[lux::NUMEQ] = *n;
  lux[lux::LENREC] = *nt == dtype::REAL ? *lda : 2 * *lda;
  lux[lux::DTYPE] = *nt;
  lux[lux::NUMVEC] = *nv;
  lux[lux::STATUS] = vstatus::RHS;
  lux[lux::IQSV] = 0;
  lux[lux::SPACE] = space::CALLER_ARRAY;
  lux[lux::IVSTEP] = 1;
  const bool valid =
      (*nt == dtype::REAL || *nt == dtype::COMPLEX) && *n >= 1 && *n <= *lda && *nv > 0;
  if (!valid) {
    raise_error(err::ARRAY, {index, 3, *nt, *n, *nv});
    return;
  }
  const StoreParams saved;
  NewUnits units;
  if (units.open("V", ftype::VECTOR, &lux[lux::LENREC], *nv, &lux[lux::UNIT], 4, saved.iexist()) !=
      0)
    return;
  units.commit();
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zykov_(const int64_t* n, const int64_t* nt, const int64_t* nv, const char* name, int64_t* lux,
            size_t namelen) {
  const UserCall call(rid::ZYKOV);
  const std::string_view nm = name_view(name, int64_t(namelen));
  echo({*n, *nt, *nv, int64_t(namelen), index_of(lux)});
  io::set_file_name_field(nm);
  open_vector_file(*n, *nt, *nv, nm, lux);
}

void zykov2_(const int64_t* n, const int64_t* nt, const int64_t* nv, const double* a,
             const int64_t* lda, int64_t* lux) {
  vector_over_array(n, nt, nv, a, lda, lux);
}

void zyk__zykov2_(const int64_t* n, const int64_t* nt, const int64_t* nv, const double* a,
                  const int64_t* lda, int64_t* lux) {
  vector_over_array(n, nt, nv, a, lda, lux);
}

void zykcv_(int64_t* lux) {
  const UserCall call(rid::ZYKCV);
  echo({index_of(lux)});
  if (check_units_to_close(lux, ListKind::VECTOR, {1}) != 0) return;
  zyk__close_(&lux[lux::UNIT]);
}

}  // extern "C"
