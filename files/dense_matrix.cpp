// A matrix file laid over the caller's dense array A(LDA, NEQ): one profile
// segment with a full profile whose {D}, [L] and [U] are the caller's own
// words. Only the segment table lives in library memory. The array is
// rearranged in place: the diagonal moves to column 1, the strict upper
// triangle stays where it is (conjugated for a Hermitian matrix, whose file
// holds the lower-triangle value at an upper position), and for the
// nonsymmetric types row j of the strict lower triangle moves to column
// NEQ-j+2, rows NEQ-j+2..NEQ.
#include <algorithm>
#include <complex>
#include <vector>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "files/file_calls.hpp"
#include "files/matrix_init_state.hpp"
#include "files/matrix_reports.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

using cplx = std::complex<double>;

// IPRI and IPRA bits of the call.
constexpr int64_t kBanners = 1, kHeadings = 2;
constexpr int64_t kPrintDiagonal = 64, kPrintProfile = 256, kPrintArray = 512;
// Captions of the prints: the stored part of [L], that of [U], the diagonal.
constexpr int64_t kCapLower = 5, kCapUpper = 6, kCapDiagonal = 8;

struct DenseMember {
  int id;
  int64_t idtype, isym;
  const char* name;
  bool nonsym() const { return isym == sym::NONSYMMETRIC; }
  bool hermitian() const { return isym == sym::HERMITIAN; }
};

// INCORE, IJSTEP and IEXIST as the call found them.
class DenseParams {
 public:
  DenseParams() : incore_(ipar(P::INCORE)), ijstep_(ipar(P::IJSTEP)), iexist_(ipar(P::IEXIST)) {}
  ~DenseParams() {
    ipar(P::INCORE) = incore_;
    ipar(P::IJSTEP) = ijstep_;
    ipar(P::IEXIST) = iexist_;
  }
  DenseParams(const DenseParams&) = delete;
  DenseParams& operator=(const DenseParams&) = delete;

 private:
  int64_t incore_, ijstep_, iexist_;
};

// Where the nonsymmetric layout sends the entry at (r, c), r >= c, of the
// lower triangle with the diagonal: a diagonal entry to column 1, the
// former A(j, k), k < j, to (n-j+1+k, n-j+2).
struct LowerMove {
  int64_t n;
  std::pair<int64_t, int64_t> operator()(int64_t r, int64_t c) const {
    if (r == c) return {r, 1};
    return {n - r + 1 + c, n - r + 2};
  }
};

// The lower triangle (with the diagonal) rearranged by following the cycles
// of the move: one carried entry, and one bit per position to know which
// positions are done.
template <class T>
void move_lower(T* a, int64_t lda, int64_t n) {
  const LowerMove move{n};
  auto slot = [n](int64_t r, int64_t c) { return size_t((c - 1) * n + (r - 1)); };
  std::vector<bool> done(size_t(n) * size_t(n), false);
  for (int64_t c = 1; c <= n; ++c) {
    for (int64_t r = std::max<int64_t>(c, 2); r <= n; ++r) {
      if (done[slot(r, c)]) continue;
      T carried = a[(c - 1) * lda + (r - 1)];
      int64_t cr = r, cc = c;
      do {
        const auto [nr, nc] = move(cr, cc);
        std::swap(carried, a[(nc - 1) * lda + (nr - 1)]);
        done[slot(nr, nc)] = true;
        cr = nr;
        cc = nc;
      } while (cr != r || cc != c);
    }
  }
}

// The array after the checks: diagonal into column 1, lower rows moved, the
// Hermitian upper triangle conjugated and its diagonal made real.
template <class T>
void rearrange(const DenseMember& m, T* a, int64_t lda, int64_t n) {
  if (m.nonsym()) {
    move_lower(a, lda, n);
    return;
  }
  if constexpr (std::is_same_v<T, cplx>) {
    if (m.hermitian()) {
      double* w = reinterpret_cast<double*>(a);
      // Real word i lies in column 1 (entry (i+1)/2), below every diagonal
      // position i >= 2 that is still to be read.
      for (int64_t i = 1; i <= n; ++i) w[i - 1] = a[(i - 1) * lda + (i - 1)].real();
      for (int64_t j = 2; j <= n; ++j)
        for (int64_t r = 1; r < j; ++r) a[(j - 1) * lda + (r - 1)] = std::conj(a[(j - 1) * lda + (r - 1)]);
      return;
    }
  }
  for (int64_t i = 2; i <= n; ++i) a[i - 1] = a[(i - 1) * lda + (i - 1)];
}

// The segment table of the one segment: FIRST 1, the column pointers of the
// profile (and, nonsymmetric, the row pointers of [L] and the column
// pointers of [U]), SEGLST and SEGFST.
void write_table(const DenseMember& m, int64_t* t, int64_t base, int64_t lda, int64_t n) {
  for (int64_t j = 1; j <= n; ++j) t[j - 1] = 1;
  int64_t* cp = t + n;
  if (m.nonsym()) {
    int64_t* ucp = t + 2 * n;
    for (int64_t j = 1; j <= n; ++j) {
      cp[j - 1] = base - 1 + (lda + 1) * (n - j + 1);
      ucp[j - 1] = base - 1 + lda * (j - 1);
    }
    t[3 * n] = n;
    t[3 * n + 1] = 1;
  } else {
    for (int64_t j = 1; j <= n; ++j) cp[j - 1] = base - 1 + lda * (j - 1);
    t[2 * n] = n;
    t[2 * n + 1] = 1;
  }
}

void dense_matrix_file(const DenseMember& m, double* a, int64_t lda, int64_t n, int64_t* lua) {
  const UserCall call(m.id);
  int64_t index = 0;
  const bool complex = m.idtype == dtype::COMPLEX;
  if ((complex ? checked_complex_offset(a, &index) : checked_real_offset(a, &index)) != 0) return;
  echo({index, lda, n, index_of(lua)});
  const int64_t ipri = ipar(P::IPRI), ipra = ipar(P::IPRA);
  if ((ipri & kBanners) && zyk__prt01_() != 0) return;
  if ((ipri & kHeadings) && zyk__prt13_() != 0) return;
  if (startup_state() == 6) {
    raise_error(err::ZYKINI);
    return;
  }
  // Checked before anything is opened, so a refused call leaves no unit.
  if (n < 1 || lda < n) {
    raise_error(err::ARRAY, {index, 2, lda, n});
    return;
  }

  const DenseParams saved;
  ipar(P::IJSTEP) = 1;
  zykdat_[dat::MAX_NEQ] = std::max(zykdat_[dat::MAX_NEQ], n);
  zykdat_[dat::MAX_HBW] = zykdat_[dat::MAX_NEQ];

  const int64_t pv = m.idtype;  // real words per entry
  const int64_t lentab = (m.nonsym() ? 4 : 3) * n + 3;
  int64_t lendia = m.hermitian() ? n : pv * n;
  int64_t lenrlu = std::max<int64_t>(1, pv * lda * (n - 1));
  const int64_t word_a = index * pv;  // real word offset of A(1,1)
  NewUnits units;
  {
    int64_t len = lentab;
    if (units.open("XXDANN", ftype::SEGTAB, &len, 1, &lua[lua::TUNIT], 1, 0) != 0) return;
    lua[lua::DUNIT] = word_a;
    if (units.open("D", ftype::DIAG, &lendia, 1, &lua[lua::DUNIT], 4, 0) != 0) return;
    int64_t len_l = lenrlu;
    lua[lua::LUNIT] = word_a + pv * lda;
    if (units.open("L", ftype::LOWER, &len_l, 1, &lua[lua::LUNIT], 4, 0) != 0) return;
    if (m.nonsym()) {
      int64_t len_u = lenrlu;
      lua[lua::UUNIT] = word_a + pv * lda;
      if (units.open("U", ftype::UPPER, &len_u, 1, &lua[lua::UUNIT], 4, 0) != 0) return;
    }
  }

  lua[lua::LENRLU] = lenrlu;
  lua[lua::NUMSEG] = 1;
  lua[lua::NEWSEG] = 1;
  lua[lua::NUMEQ] = n;
  lua[lua::LENDIA] = m.hermitian() ? n : pv * n;
  lua[lua::NUMRLU] = 1;
  lua[lua::IDTYPE] = m.idtype;
  lua[lua::ISYM] = m.isym;
  lua[lua::MFMAT] = fmt::PROFILE;
  lua[lua::UNUSED13] = 0;
  lua[lua::LENTAB] = lentab;
  lua[lua::IAVGBW] = (n + 1) / 2;
  lua[lua::IQSV] = 0;
  lua[lua::LOCATION] = location::USER_MEMORY;
  lua[lua::ENTRY] = entry::PLAIN;
  lua[lua::SPARSITY] = 1;
  lua[lua::NEQBIO] = 0;
  lua[lua::NEQBLK] = 1;
  lua[lua::IJSTEP] = 1;
  lua[lua::INSIDE] = 1;
  lua[lua::UNUSED24] = 0;
  ipar(P::MFMAT) = fmt::PROFILE;

  // Pointers are indices of the real (complex) memory array, as for every
  // in-memory profile file; A(1,1) is word 1 of {D}.
  write_table(m, table_words(lua[lua::TUNIT]), memory_base(lua[lua::DUNIT]) / pv, lda, n);
  units.commit();

  if ((ipri & kBanners) && zyk__prt02_() != 0) return;
  if (ipri & kHeadings) {
    const int64_t existing = 0;
    if (zyk__prt61_(m.name, lua, &n, &existing, std::char_traits<char>::length(m.name)) != 0)
      return;
  }
  if ((ipra & kBanners) && zyk__prt03_() != 0) return;
  if ((ipra & kHeadings) && zyk__prt15_() != 0) return;

  if (n > 1) {
    // The caller's array as given, before it is rearranged.
    if (ipra & kPrintArray) {
      const int64_t t = m.idtype;
      if (zyk__zykprf2_(a, &lda, &n, &n, &t) != 0) return;
    }
    if (complex)
      rearrange(m, reinterpret_cast<cplx*>(a), lda, n);
    else
      rearrange(m, a, lda, n);
  }

  if (ipra & kPrintDiagonal) {
    // {D} starts at A(1,1): real for rs, rn and ch, complex for cs and cn.
    const int64_t t = complex && !m.hermitian() ? 2 : 1, one = 1, cap = kCapDiagonal;
    if (zyk__prtvec_(a, &t, &one, &n, &one, &one, &n, &cap) != 0) return;
  }
  if (ipra & kPrintProfile) {
    // The one segment through the table's pointers into the memory array.
    const int64_t* t = table_words(lua[lua::TUNIT]);
    const int64_t none = 0, one = 1, idtype = m.idtype;
    const double* base = reinterpret_cast<const double*>(zykmem_[mem::RBASE]);
    int64_t cap = kCapLower;
    if (zyk__prtseg_(base, t, t + n, &none, &one, &n, &one, &n, &idtype, &cap) != 0) return;
    cap = kCapUpper;
    if (m.nonsym() && zyk__prtseg_(base, t, t + 2 * n, &none, &one, &n, &one, &n, &idtype, &cap) != 0)
      return;
  }
  if ((ipra & kBanners) && zyk__prt04_() != 0) return;
  if (ipra & kHeadings) {
    const int64_t first = 1;
    if (zyk__prt16_(&first, &n) != 0) return;
  }
}

}  // namespace
}  // namespace zyk::files

using namespace zyk::files;

extern "C" {

// The dense entry of each kind: its routine id, words per value, symmetry
// and its own name in capitals.
#define ZYK_DANN(k, K)                                                                              \
  void k##dann_(double* a, const int64_t* lda, const int64_t* neq, int64_t* lua) {                  \
    static constexpr DenseMember m{zyk::rid::K##DANN, zyk::kind::k::idtype, zyk::kind::k::isym,     \
                                   #K "DANN"};                                                      \
    dense_matrix_file(m, a, *lda, *neq, lua);                                                       \
  }
ZYK_FOR_EACH_KIND(ZYK_DANN)
#undef ZYK_DANN

}  // extern "C"
