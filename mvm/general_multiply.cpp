// zykmm_: one entry for every product of library files, C := op(A)·B or
// D ± op(A)·B as IACCUM is zero, positive or negative. The kinds of A and C
// (and OP) choose the product; its internal form does the work, reading
// IACCUM from the parameter table:
//   case 1  vector file C, matrix file A, "N"       matrix file times vectors
//   case 2  vector file C, submatrix file A, "N"    submatrix file times vectors
//   case 3  vector file C, vector file A, "N"       product of vector files
//   case 4  vector file C, vector file A, "T"/"C"   product of vector files
//   case 5  matrix file C, vector file A, "T"/"C"   C's blocks formed from vectors
// For case 5 this routine reads C's (or D's) segment table and diagonal,
// hands them to the block formation and writes the diagonal back.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/records/pool_region.hpp"
#include "io/store/file_store.hpp"
#include "kernels/vector.hpp"
#include "mvm/element_product.hpp"
#include "mvm/matrix_product.hpp"
#include "products/block_formation.hpp"
#include "files/ftype.hpp"
#include "products/vector_product.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::mvm {
namespace {

enum Case : int64_t { NONE = 0, MATRIX = 1, SUBMATRIX = 2, VECTORS_N = 3, VECTORS_T = 4, FORM = 5 };

struct Kind {
  int64_t kind = 0, dtype = 0;
};
Kind classify(const int64_t* list) {
  Kind k;
  int64_t rows = 0, cols = 0;
  zyk__ftype_(list, &k.kind, &k.dtype, &rows, &cols);
  return k;
}

// IACCUM and NEQBIO as they were before the call, put back at every return.
class KeptParams {
 public:
  explicit KeptParams(int64_t iaccum) : iaccum_(ipar(P::IACCUM)), neqbio_(ipar(P::NEQBIO)) {
    ipar(P::IACCUM) = iaccum;
  }
  ~KeptParams() {
    ipar(P::IACCUM) = iaccum_;
    ipar(P::NEQBIO) = neqbio_;
  }
  KeptParams(const KeptParams&) = delete;
  KeptParams& operator=(const KeptParams&) = delete;

 private:
  int64_t iaccum_, neqbio_;
};

// The table row for the kinds of A and C and the operation code.
Case choose(const Kind& c, const Kind& a, char op) {
  const bool n = op == 'N', t = op == 'T' || op == 'C';
  if (c.kind == fkind::VECTOR) {
    if (a.kind == fkind::MATRIX && n) return MATRIX;
    if (a.kind == fkind::SUBMATRIX && n) return SUBMATRIX;
    if (a.kind == fkind::VECTOR && n) return VECTORS_N;
    if (a.kind == fkind::VECTOR && t) return VECTORS_T;
  }
  if (c.kind == fkind::MATRIX && a.kind == fkind::VECTOR && t) return FORM;
  return NONE;
}

// The list at argument ARG as a list of the kind the classifier found.
int64_t check_as(const int64_t* l, int64_t kind, int64_t arg) {
  if (kind == fkind::MATRIX) return files::check_matrix_list(l, {arg});
  if (kind == fkind::VECTOR) return files::check_vector_list(l, {arg});
  if (kind == fkind::SUBMATRIX) return files::check_submatrix_list(l, {arg});
  return 0;
}

// Case 1: the member by C's type and A's symmetry, NUMVEC of C vectors.
void matrix_times_vectors(int64_t* a, const int64_t* b, const int64_t* c, const int64_t* d,
                          const Kind& ck) {
  const int64_t nv = c[lux::NUMVEC], isym = a[lua::ISYM];
  using Fn = void (*)(int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*);
  Fn f = nullptr;
  if (ck.dtype == dtype::REAL)
    f = isym == sym::SYMMETRIC ? zyk__rsdmvm_ : zyk__rndmvm_;
  else
    f = isym == sym::SYMMETRIC ? zyk__csdmvm_ : isym == sym::HERMITIAN ? zyk__chdmvm_ : zyk__cndmvm_;
  f(a, b, c, &nv, d);
}

// Case 2: one submatrix list, NUMVEC of C vectors; the member by B's type
// and the list's symmetry word. A word that selects none is refused: the
// call would compute nothing and return as if it had.
int64_t submatrix_times_vectors(const int64_t* a, const int64_t* b, const int64_t* c,
                                const int64_t* d) {
  const int64_t nv = c[lux::NUMVEC], one = 1, isym = a[lus::ISYM];
  const int64_t bt = b[lux::DTYPE];
  if (bt == dtype::REAL && isym == sym::SYMMETRIC) return zyk__rsdsvm_(a, &one, b, c, &nv, d);
  if (bt == dtype::COMPLEX && isym == sym::SYMMETRIC) return zyk__csdsvm_(a, &one, b, c, &nv, d);
  if (bt == dtype::COMPLEX && isym == sym::HERMITIAN) return zyk__chdsvm_(a, &one, b, c, &nv, d);
  return raise_error(err::MMDIF, {SUBMATRIX, isym});
}

// Case 5's structure check of D against C before anything is read through
// it: the block formation's own checks, then, when D is another file, its
// block tables against C's.
int64_t same_structure(const int64_t* c, const int64_t* d) {
  for (const int w : {lua::NUMSEG, lua::NUMEQ, lua::NEQBIO, lua::IDTYPE, lua::ISYM, lua::MFMAT,
                      lua::LENRLU})
    if (c[w] != d[w]) return raise_error(err::VVDIF, {int64_t(w), d[w], c[w]});
  if (files::held_in_memory(c[lua::TUNIT]) != files::held_in_memory(d[lua::TUNIT]))
    return raise_error(err::VVDIF, {lua::TUNIT, d[lua::TUNIT], c[lua::TUNIT]});
  return 0;
}

// What segment_table() returns after a failed read: an offset may be
// negative (a started program's pool hands out words below its base).
constexpr int64_t kNoTable = std::numeric_limits<int64_t>::min();

// The block lists of the segment table of LIST: read into REGION (after
// OFFSET words) or used in place when the unit is held in memory. Returns
// the pool offset of the first word, or kNoTable after a failed read.
int64_t segment_table(const int64_t* list, int64_t words, solve::Region& region, int64_t offset) {
  const int64_t tunit = list[lua::TUNIT], iwait = 1;
  const double daddr = 1.0;
  int64_t handle = 0;
  if (files::held_in_memory(tunit)) {
    int64_t mem = 0;
    const int64_t in_place = 0;
    return zyk__read_(&tunit, &daddr, &mem, &words, &in_place, &handle, &iwait) == 0 ? mem : kNoTable;
  }
  int64_t mem = region.offset() + offset;
  const int64_t move = 1;
  return zyk__read_(&tunit, &daddr, &mem, &words, &move, &handle, &iwait) == 0 ? mem : kNoTable;
}

using Formation = int64_t (*)(const int64_t*, const int64_t*, int64_t*, int64_t*, const char*,
                              const int64_t*, const int64_t*, const int64_t*, double*,
                              const int64_t*, const int64_t*, const int64_t*, const int64_t*,
                              int64_t*, int64_t*, int64_t);
Formation formation_member(const int64_t* c) {
  const bool real = c[lua::IDTYPE] == dtype::REAL;
  switch (c[lua::ISYM]) {
    case sym::SYMMETRIC: return real ? zyk__rsbvvm_ : zyk__csbvvm_;
    case sym::HERMITIAN: return real ? zyk__rsbvvm_ : zyk__chbvvm_;
    default: return real ? zyk__rnbvvm_ : zyk__cnbvvm_;
  }
}

// Case 5: C's blocks and diagonal formed from the vector files A and B.
int64_t form_matrix(const int64_t* a, const int64_t* b, int64_t* c, int64_t* d, char op,
                    int64_t iaccum) {
  if (c[lua::MFMAT] == fmt::PROFILE) {
    const int64_t lu = ipar(P::LUDBUG);
    unit_write(lu, "ZYKMM: FATAL ERROR:\n");
    unit_write(lu, "Profile matrix format not supported for output array\n");
    return raise_error(err::MMDIF, {FORM, c[lua::MFMAT]});
  }
  if (iaccum != 0 && same_structure(c, d) != 0) return 1;
  // The table is read from D when D is added or subtracted.
  const int64_t* src = iaccum != 0 ? d : c;
  const int64_t n = c[lua::NUMEQ], numseg = c[lua::NUMSEG], neqbio = c[lua::NEQBIO];
  const int64_t lendia = c[lua::LENDIA];
  ipar(P::NEQBIO) = neqbio;
  const bool in_memory = files::held_in_memory(c[lua::TUNIT]);
  const SegTable lay = segtab_layout(n, numseg, c[lua::MFMAT], c[lua::ISYM], in_memory);
  const int64_t lists = 3 * numseg + 2 * n;
  const bool pending = src[lua::ENTRY] != 0;
  const int64_t read = lists + (pending ? n : 0);
  // Another D's block tables are compared with C's: C's lists follow in
  // the region when C is on disk.
  const bool compare = iaccum != 0 && d != c;
  const int64_t own = in_memory ? 0 : read + (compare ? lists : 0);
  solve::Region table;
  if (table.take(0, own + neqbio, 1, ipar(P::MAXLMD), "Segment_Table") != 0) return 1;
  const int64_t at = segment_table(src, read, table, 0);
  if (at == kNoTable) return 1;
  const int64_t* t = reinterpret_cast<const int64_t*>(pool_word(at));
  if (compare) {
    const int64_t cat = segment_table(c, lists, table, read);
    if (cat == kNoTable) return 1;
    const int64_t* ct = reinterpret_cast<const int64_t*>(pool_word(cat));
    for (int64_t w = lay.seglst - 1; w < lay.segrec - 1 + numseg; ++w)
      if (t[w] != ct[w]) return raise_error(err::VVDIF, {lay.seglst, w + 1, t[w], ct[w]});
  }
  int64_t* work = reinterpret_cast<int64_t*>(pool_word(table.offset())) + own;
  int64_t none[1] = {0};
  int64_t* entries = pending ? const_cast<int64_t*>(t) + lay.arrival - 1 : none;

  // The diagonal area: C's own storage in memory, else "{D}".
  solve::Region dregion;
  const bool complex = c[lua::IDTYPE] == dtype::COMPLEX && c[lua::ISYM] != sym::HERMITIAN;
  int64_t dmem = 0;
  {
    const int64_t dunit = c[lua::DUNIT], iwait = 1;
    const double daddr = 1.0;
    int64_t handle = 0;
    if (in_memory) {
      const int64_t in_place = 0;
      if (zyk__read_(&dunit, &daddr, &dmem, &lendia, &in_place, &handle, &iwait) != 0) return 1;
    } else {
      if (dregion.take(complex ? 2 : 1, lendia, 1, ipar(P::MAXLMD), "{D}") != 0) return 1;
      dmem = dregion.offset();
    }
  }
  double* diag = reinterpret_cast<double*>(pool_word(dmem));
  if (iaccum == 0) {
    const int64_t base = 0, one = 1;
    zyk__pclr_(&base, &one, &lendia, diag);
  } else if (d != c || !in_memory) {
    const int64_t dunit = d[lua::DUNIT], iwait = 1, move = 1;
    const double daddr = 1.0;
    int64_t handle = 0, mem = dmem;
    if (zyk__read_(&dunit, &daddr, &mem, &lendia, &move, &handle, &iwait) != 0) return 1;
  }
  const char code[1] = {op};
  if (formation_member(c)(a, b, c, d, code, &numseg, &n, &neqbio, diag, t + lay.first - 1,
                          t + lay.seglst - 1, t + lay.segfst - 1, t + lay.segrec - 1, entries,
                          work, 1) != 0)
    return 1;
  table.release();
  if (!in_memory) {
    const int64_t dunit = c[lua::DUNIT], iwait = 1;
    const double daddr = 1.0;
    int64_t handle = 0;
    if (zyk__write_(&dunit, &daddr, &dmem, &lendia, &handle, &iwait) != 0) return 1;
  }
  return 0;
}

void general_multiply(int64_t* c, int64_t* d, int64_t iaccum, char op, int64_t* a, int64_t* b) {
  const UserCall call(rid::ZYKMM);
  const RoutineRecord record(rid::ZYKMM, ipar(P::IWATCH) > 0);
  files::echo({files::index_of(c), files::index_of(d), iaccum, int64_t(static_cast<unsigned char>(op)),
               files::index_of(a), files::index_of(b)});
  zykdat_[dat::MM_CASE] = NONE;
  const KeptParams kept(iaccum);
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  for (const auto& [l, arg] : {std::pair<const int64_t*, int64_t>{c, 1}, {a, 5}, {b, 6}})
    if (l == nullptr) {
      files::missing_list({arg});
      return;
    }
  if (iaccum != 0 && d == nullptr) {
    files::missing_list({2});
    return;
  }
  const Kind ak = classify(a), bk = classify(b), ck = classify(c);
  const Case k = choose(ck, ak, op);
  zykdat_[dat::MM_CASE] = k;
  if (k == NONE) {
    raise_error(err::MMDIF, {ck.kind, ak.kind, int64_t(static_cast<unsigned char>(op))});
    return;
  }
  // B is read as a vector file and D as a file of C's kind: anything else
  // would be read as another list.
  if (bk.kind != fkind::VECTOR || (iaccum != 0 && classify(d).kind != ck.kind)) {
    zykdat_[dat::MM_CASE] = NONE;
    raise_error(err::MMDIF, {ck.kind, ak.kind, bk.kind});
    return;
  }
  if (check_as(a, ak.kind, 5) != 0 || check_as(b, bk.kind, 6) != 0 || check_as(c, ck.kind, 1) != 0 ||
      (iaccum != 0 && check_as(d, ck.kind, 2) != 0))
    return;
  switch (k) {
    case MATRIX: matrix_times_vectors(a, b, c, d, ck); return;
    case SUBMATRIX: submatrix_times_vectors(a, b, c, d); return;
    case VECTORS_N: {
      const auto f = ak.dtype == dtype::REAL ? zyk__rncvvv_ : zyk__cncvvv_;
      f("N", a, b, c, d, 1);
      return;
    }
    case VECTORS_T: {
      const char code[1] = {op};
      const auto f = ak.dtype == dtype::REAL ? zyk__rncvvv_ : zyk__cncvvv_;
      f(code, a, b, c, d, 1);
      return;
    }
    case FORM: form_matrix(a, b, c, d, op, iaccum); return;
    case NONE: return;
  }
}

}  // namespace
}  // namespace zyk::mvm

extern "C" void zykmm_(int64_t* c, int64_t* d, const int64_t* iaccum, const char* op, int64_t* a,
                       int64_t* b, size_t oplen) {
  const char code = oplen >= 1 && op != nullptr ? op[0] : ' ';
  zyk::mvm::general_multiply(c, d, *iaccum, code, a, b);
}
