#include "factor/assemble_factor.hpp"

#include <algorithm>
#include <limits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "exec/observers/dashboard_hooks.hpp"
#include "files/element_records.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "factor/block_factor.hpp"
#include "files/element_check.hpp"
#include "factor/profile_factor.hpp"
#include "pools/record_pools.hpp"
#include "factor/restart_record.hpp"
#include "factor/slab_factor.hpp"
#include "files/list_checks.hpp"
#include "files/sizing.hpp"
#include "io/records/stream.hpp"
#include "profile/segment_factor.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/unit_files.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/list_dumps.hpp"
#include "exec/text/units.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykkinds.hpp"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::asmfac {
namespace {

using cplx = std::complex<double>;

constexpr int64_t kBanner = 1, kHeading = 2, kRates = 0x400, kTerms = 0x2000;
constexpr int64_t kRestricted = 6;

using RS = kind::rs;
using RN = kind::rn;
using CH = kind::ch;
using CS = kind::cs;
using CN = kind::cn;
// The routine ids of each type, indexed by ITYPE - 1.

constexpr int64_t kIdDa[] = {rid::RSDA, rid::RNDA, rid::CHDA, rid::CSDA, rid::CNDA};
constexpr int64_t kIdDf[] = {rid::RSDF, rid::RNDF, rid::CHDF, rid::CSDF, rid::CNDF};
constexpr int64_t kIdDaf[] = {rid::RSDAF, rid::RNDAF, rid::CHDAF, rid::CSDAF, rid::CNDAF};

const int64_t kZeroList[lua::WORDS] = {};
const int64_t kZero = 0;

bool in_memory(int64_t lu) { return io::unit_open(lu) && fil_at(fil::MEMKIND, int(lu)) < 0; }
bool caller_memory(int64_t lu) { return io::unit_open(lu) && fil_at(fil::MEMKIND, int(lu)) == memkind::CALLER; }
template <class T>
T* word(int64_t index) { return reinterpret_cast<T*>(pool_word(index)); }
int64_t flag(bool b) { return b ? -1 : 0; }

// What one call holds, given back in reverse order whatever way the call
// ends: regions, the record pool, spin mode and the parameters it borrowed.
class Held {
 public:
  ~Held() {
    if (pool_) pool_();
    if (stream_) zyk__bufclr_(stream_);
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) zyk__retreg(it->first, it->second);
    if (spin_) zyk__stop_();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) ipar(it->first) = it->second;
  }
  void borrow(int k) { saved_.push_back({k, ipar(k)}); }
  // A region of N words of the kind: 0 integer, 1 real, 2 complex (N complex
  // words); returns its first real-word index, or −1 (error 15 raised).
  // What region() returns when the request failed: any other value, a
  // negative one included, is the region's first word (a started program's
  // pool hands out offsets below its base).
  static constexpr int64_t kNoRegion = std::numeric_limits<int64_t>::min();
  int64_t region(int kind, int64_t n, const char* name, int64_t limit) {
    int64_t md1 = 1, md2 = 0;
    const int64_t len = int64_t(std::strlen(name)), want = std::max<int64_t>(n, 1);
    if (kind == 0) zyk__getimd_(&want, &md1, &md2, &limit, name, &len);
    if (kind == 1) zyk__getrmd_(&want, &md1, &md2, &limit, name, &len);
    if (kind == 2) zyk__getcmd_(&want, &md1, &md2, &limit, name, &len);
    if (md2 - md1 + 1 < want) {
      if (md2 >= md1) give_back(kind, md1, md2);
      raise_error(err::MEMORY, {md1, md2, want, kind});
      return kNoRegion;
    }
    const int64_t f = kind == 2 ? 2 * md1 : md1, l = kind == 2 ? 2 * md2 + 1 : md2;
    regions_.push_back({f, l});
    return f;
  }
  // Gives back the region that starts at real index FIRST.
  void release(int64_t first) {
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
      if (it->first == first) {
        zyk__retreg(it->first, it->second);
        regions_.erase(std::next(it).base());
        return;
      }
  }
  // The pool is given back by the release entry of its instance.
  void pool_planned(int64_t (*release)()) { pool_ = release; }
  int64_t release_pool() {
    auto* r = pool_;
    pool_ = nullptr;
    return r ? r() : 0;
  }
  void streaming(int64_t* ctrl) { stream_ = ctrl; }
  void release_stream() {
    if (stream_) zyk__bufclr_(stream_);
    stream_ = nullptr;
  }
  void spin() {
    zyk__spin_();
    spin_ = true;
  }
  void end_spin() {
    if (spin_) zyk__stop_();
    spin_ = false;
  }

 private:
  static void give_back(int kind, int64_t md1, int64_t md2) {
    if (kind == 0) zyk__retimd_(&md1, &md2);
    if (kind == 1) zyk__retrmd_(&md1, &md2);
    if (kind == 2) zyk__retcmd_(&md1, &md2);
  }
  std::vector<std::pair<int64_t, int64_t>> regions_;
  std::vector<std::pair<int, int64_t>> saved_;
  int64_t (*pool_)() = nullptr;
  bool spin_ = false;
  int64_t* stream_ = nullptr;
};

// The argument numbers of the lists in the user call (0: not an argument),
// for the reports of a list refused.
struct ListArgs {
  int64_t luai, lus, luao, luf, lux, luxout;
};
constexpr ListArgs kDafArgs{1, 4, 6, 7, 8, 9};
constexpr ListArgs kDaArgs{0, 1, 3, 0, 0, 0};
constexpr ListArgs kDfArgs{1, 0, 0, 2, 3, 4};

struct Call {
  const int64_t* luai;
  const double* coef;
  int64_t numai;
  const int64_t* lus;
  int64_t nsub;
  int64_t* luao;
  int64_t* luf;
  const int64_t* lux;
  int64_t* luxout;
  int64_t nrhs;
  ListArgs args = kDafArgs;
};

// A list that the call reads but the caller did not give: error 17.
int64_t missing_lists(const Call& c) {
  const ListArgs& a = c.args;
  if (c.numai > 0 && c.luai == nullptr) return files::missing_list({a.luai});
  if (c.numai > 0 && c.coef == nullptr) return files::missing_list({a.luai + 1});
  if (c.nsub > 0 && c.lus == nullptr) return files::missing_list({a.lus});
  if (c.luao == nullptr) return files::missing_list({a.luao});
  if (c.luf == nullptr) return files::missing_list({a.luf});
  if (c.nrhs > 0 && c.lux == nullptr) return files::missing_list({a.lux});
  if (c.nrhs > 0 && c.luxout == nullptr) return files::missing_list({a.luxout});
  return 0;
}

// The lists of the call against their files: every matrix list (inputs,
// the assembled output, the factor) and the vector lists of the
// right-hand sides (the submatrix lists after their records' checks). Two
// matrix lists name the same files or files apart (files over the caller's
// own array share their [L]), and the reduced vectors do not go over the
// right-hand sides.
int64_t check_lists(const Call& c, bool isavea, bool ifact, bool irhs) {
  using files::ListAt;
  std::vector<std::pair<const int64_t*, ListAt>> matrices;
  for (int64_t i = 0; i < c.numai; ++i)
    matrices.push_back({c.luai + i * lua::WORDS, {c.args.luai, i + 1}});
  if (isavea) matrices.push_back({c.luao, {c.args.luao}});
  if (ifact) matrices.push_back({c.luf, {c.args.luf}});
  for (const auto& [l, at] : matrices)
    if (files::check_matrix_list(l, at) != 0) return 1;
  for (size_t i = 1; i < matrices.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      const int64_t* a = matrices[j].first;
      const auto& [b, at_b] = matrices[i];
      if (caller_memory(a[lua::LUNIT]) || caller_memory(b[lua::LUNIT])) continue;
      if (files::check_matrix_pair(a, b, at_b) != 0) return 1;
    }
  if (!irhs) return 0;
  if (files::check_vector_list(c.lux, {c.args.lux}) != 0) return 1;
  if (files::check_vector_list(c.luxout, {c.args.luxout}) != 0) return 1;
  return files::check_vector_apart(c.luxout, {c.args.luxout}, c.lux);
}

const char* tf(bool b) { return b ? "  T" : "  F"; }

int64_t no_work(const Call& c) {
  const int64_t lu = error_unit();
  unit_printf(lu, "***FATAL ERROR IN ZYK: NO WORK SPECIFIED***\n");
  unit_printf(lu, "Source of input data:\n");
  unit_printf(lu, "   Input matrix...............%s\n", tf(c.numai > 0));
  unit_printf(lu, "   Submatrices................%s\n", tf(c.nsub > 0));
  unit_printf(lu, "   User supplied subroutine...%s\n", tf(ipar(P::MDATAU) > 0));
  unit_printf(lu, "Destination of output data:\n");
  unit_printf(lu, "   Assembled matrix...........%s\n", tf(c.luao[lua::LUNIT] != 0));
  unit_printf(lu, "   Factored  matrix...........%s\n", tf(c.luf[lua::LUNIT] != 0));
  unit_printf(lu, "Reducing RHS vector and factoring:\n");
  unit_printf(lu, "   Factor matrix..............%s\n", tf(c.luf[lua::LUNIT] != 0));
  unit_printf(lu, "   Reduce RHS vector..........%s\n", tf(c.nrhs > 0));
  unit_flush(lu);
  return raise_error(err::NOWORK);
}

// Error 18: the line, then the attribute lists the call was given.
int64_t mismatch(const Call& c, bool isavea, bool ifact) {
  const int64_t lu = print_unit();
  unit_printf(lu, " INCONSISTENT INPUT AND OUTPUT MATRICES\n");
  unit_flush(lu);
  auto dump = [](const char* label, const int64_t* list) {
    const int64_t len = int64_t(std::strlen(label));
    zyk__prtlua_(label, list, &len);
  };
  for (int64_t i = 0; i < std::max<int64_t>(c.numai, 0); ++i) dump("Initialization Matrix", c.luai + i * lua::WORDS);
  if (isavea) dump("Output Assembled Matrix", c.luao);
  if (ifact) dump("Factored Matrix", c.luf);
  return raise_error(err::MMDIF);
}

// A file of records on disk opened under another IOTYPE, reopened for the
// calling thread under the current one.
void reopen(int64_t lu) {
  if (!io::unit_open(lu) || fil_at(fil::MEMKIND, int(lu)) != memkind::DISK) return;
  if (fil_at(fil::IOTYPE, int(lu)) != ipar(P::IOTYPE)) zyk__copen2_(&lu);
}

// The units of a list held in memory exactly when the master's [L] is.
bool same_residence(const int64_t* l, bool res_mem, bool two) {
  for (int w : {lua::LUNIT, lua::DUNIT, lua::TUNIT})
    if (in_memory(l[w]) != res_mem) return false;
  return !two || in_memory(l[lua::UUNIT]) == res_mem;
}

template <class K>
class Body {
 public:
  Body(const Call& c, int selector) : c_(c), selector_(selector) {}
  int64_t run();

 private:
  int64_t checks();
  // The steps of checks in their order.
  int64_t requested();
  void load_master();
  int64_t layout_allowed();
  int64_t matrices_agree();
  int64_t vectors_agree();
  int64_t element_lists();
  // rs, cs: symmetric or (under LUOK) nonsymmetric storage.
  static constexpr bool kSymAny = !K::nonsym && !K::herm;
  bool sym_ok(int64_t w) const;
  int64_t plan_and_factor();
  // The steps of plan_and_factor in their order.
  int64_t read_table();
  void count_operations();
  int64_t restart_point();
  int64_t diagonal_regions();
  int64_t vector_columns();
  int64_t workspace();
  int64_t record_pool();
  int64_t factor();
  int64_t write_lists();
  int64_t reduced_vectors();
  int64_t reports();
  int64_t table_length(bool two) const;
  // Only input lists: nothing assembled or factored is written.
  bool input_master() const { return !ifact_ && !isavea_; }
  // The diagonal in a region of the call: the master on disk or an input.
  bool own_diagonal() const { return !res_mem_ || input_master(); }
  int64_t profile_table(int64_t* t, int64_t* work);
  int64_t run_driver(double* d, const int64_t* vecrow, int64_t* vecptr);
  int64_t convert_lists();
  int64_t diagonal(int64_t d, int64_t dscr_needed);
  int64_t rhs_buffers();
  double operation_count() const;
  int64_t restart_records();
  int64_t slab_factor(double* d, int64_t* work, int64_t ikeep, int64_t fuser, int64_t frhs);

  const Call& c_;
  int selector_;
  Held held_;
  // The real symmetric profile factor's packed chunks on disk, taken
  // before the record pool.
  std::optional<segment::PackedReserve> packed_;
  const int64_t* master_ = nullptr;
  bool iinp_ = false, isavea_ = false, ifact_ = false, irhs_ = false, iscr_ = false;
  bool res_mem_ = false, two_ = false;
  int64_t neq_ = 0, nseg_ = 0, lt_ = 0;
  int64_t *firstrow_ = nullptr, *lasteq_ = nullptr, *firstblk_ = nullptr, *recoff_ = nullptr;
  int64_t *blkptr_ = nullptr, *slices_ = nullptr;
  // Profile storage: the pointers of the stored table and the driver's work
  // lists (rs, ch, cs: one COLPTR, one IADDR).
  int64_t *colptr_ = nullptr, *colptru_ = nullptr, *lowseg_ = nullptr, *ireach_ = nullptr,
          *iaddr_ = nullptr, *iaddru_ = nullptr;
  int64_t nspp_ = 0;
  bool converted_ = false;  // rs, cs: a nonsymmetric-storage file factored as symmetric
  int64_t iseg1_ = 1, iblke_ = 0, d_ = 0, ildw_ = 0, nvb_ = 0, rhsbuf_ = 0;
  bool rhs_disk_ = false, rhs_one_ = false;
  int64_t stream_[stream::WORDS] = {};
  double ops_ = 0.0;
  // What plan_and_factor's steps share: the storage, the size limit of a
  // region, the master's record and diagonal lengths, the table's region
  // and the work lists after it, the record pool and what the slab planner
  // keeps, the profile vector columns.
  bool slab_ = false, profile_ = false, pooled_ = false;
  int64_t maxlmd_ = 0, lenrlu_ = 0, lendia_ = 0, tab_ = 0, ikeep_ = 0;
  int64_t* work_ = nullptr;
  int64_t *vecrow_ = nullptr, *vecptr_ = nullptr;
  // Element submatrix input: the longest records, the two record buffers
  // ("[Si]_Real_Data", "[Si]_Int_Data") and the four lists of each file and
  // pass that the submatrix check fills (first and last record, real and
  // integer address of the first).
  int64_t sub_lenr_ = 0, sub_leni_ = 0, sub_real_ = 0, sub_int_ = 0;
  int64_t *sub_first_ = nullptr, *sub_last_ = nullptr;
  double *sub_adrr_ = nullptr, *sub_adri_ = nullptr;
  int64_t element_regions(int64_t maxlmd);
  void reopen_direct() const;
  int64_t element_check(int64_t first, int64_t per_pass);
};

// The checks of the call in their order, before anything is taken.
template <class K>
int64_t Body<K>::checks() {
  if (requested() != 0) return 1;
  load_master();
  if (layout_allowed() != 0 || matrices_agree() != 0 || vectors_agree() != 0) return 1;
  if (check_lists(c_, isavea_, ifact_, irhs_) != 0) return 1;
  if (ipar(P::IOTYPE) == 2) reopen_direct();
  converted_ = !K::nonsym && master_[lua::ISYM] == sym::NONSYMMETRIC;
  return c_.nsub > 0 ? element_lists() : 0;
}

// The library started, the lists the call reads given, some work asked
// for (error 21 with what the call was given).
template <class K>
int64_t Body<K>::requested() {
  if (startup_state() == kRestricted) return raise_error(err::ZYKINI);
  if (missing_lists(c_) != 0) return 1;
  if constexpr (K::nonsym) {
    held_.borrow(P::LUOK);
    ipar(P::LUOK) = 0;
  }
  iinp_ = c_.numai > 0;
  isavea_ = c_.luao[lua::LUNIT] != 0;
  ifact_ = c_.luf[lua::LUNIT] != 0;
  irhs_ = c_.nrhs > 0;
  if ((c_.numai <= 0 && c_.nsub <= 0 && ipar(P::MDATAU) <= 0) || (!isavea_ && !ifact_ && c_.numai <= 0) ||
      (irhs_ && !ifact_))
    return no_work(c_);
  return 0;
}

// The master list (the factor, else the assembled output, else the first
// input) gives the call its layout parameters and sizes; the pivot
// bounds start afresh for a factorization.
template <class K>
void Body<K>::load_master() {
  for (int k : {P::NEQBD, P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INSIDE, P::INVDIA})
    held_.borrow(k);
  if (ipar(P::IALGOR) != 0) ipar(P::NEQBD) = 0;
  rpar(R::DIAMIN) = 1.0e300;
  rpar(R::DIAMAX) = 0.0;
  master_ = ifact_ ? c_.luf : isavea_ ? c_.luao : c_.luai;
  ipar(P::MFMAT) = master_[lua::MFMAT];
  ipar(P::NEQBIO) = master_[lua::NEQBIO];
  ipar(P::NEQBLK) = master_[lua::NEQBLK];
  ipar(P::IJSTEP) = master_[lua::IJSTEP];
  ipar(P::INSIDE) = master_[lua::INSIDE];
  if (ifact_) {
    rpar(R::PIVMIN) = 1.0e300;
    ipar(P::NUMSCG) = 0;
    rpar(R::PIVMAX) = 0.0;
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, int(ipar(P::NBITSP)));
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, int(ipar(P::NBITSZ)));
  }
  neq_ = master_[lua::NUMEQ];
  nseg_ = master_[lua::NUMSEG];
}

// The storage format allows what the call asks: a partial factorization's
// stride, a slab file's sparsity, symmetry and outputs.
template <class K>
int64_t Body<K>::layout_allowed() {
  const int64_t mfmat = ipar(P::MFMAT), ijstep = ipar(P::IJSTEP), neqbio = ipar(P::NEQBIO);
  // A partial factorization needs the rows of a block contiguous or its
  // columns: the advice, then an error (the run goes on). A slab in panels
  // can be cut only at its first equation: cut inside, the [U] rows of its
  // trailing equations miss the update by its eliminated ones.
  const int64_t neqsub = ipar(P::NEQSUB);
  const bool panels = ijstep != 1 && ijstep != neqbio;
  const bool cut_slab = mfmat == fmt::SLAB && neqbio > 0 && (neqsub - 1) % neqbio != 0;
  if (ifact_ && panels && neqsub <= neq_ && (mfmat == fmt::BLOCK || cut_slab)) {
    std::printf("Stride of NEQBLK not permitted with substructuring.\n");
    std::printf("Set IJSTEP to 1 or NEQBIO\n");
    std::printf("See documentation for IJSTEP\n");
    std::fflush(stdout);
    return raise_error(err::NOCODE);
  }
  const int64_t msym = master_[lua::ISYM];
  if (mfmat == fmt::SLAB) {
    if (master_[lua::SPARSITY] == 0) return raise_error(err::NOTFULL);
    if (msym != sym::NONSYMMETRIC) return raise_error(err::SYMDIF);
    if (ifact_ && isavea_) {
      unit_printf(error_unit(), "ZYK:XXDAF - CANNOT SAVE [A] WHILE PIVOTING\n");
      unit_flush(error_unit());
      return mismatch(c_, isavea_, ifact_);
    }
    if (!ifact_) ipar(P::MFMAT) = fmt::BLOCK;
  }
  return 0;
}

// A symmetry word the type takes: its own, or (rs, cs) a nonsymmetric
// storage under LUOK.
template <class K>
bool Body<K>::sym_ok(int64_t w) const {
  return kSymAny ? (w == sym::SYMMETRIC || ipar(P::LUOK) != 0) : w == K::isym;
}

// The matrix lists agree with the master: sizes, type, symmetry, where
// their files reside (error 18 with the lists, 25 the data type, 24 the
// symmetry).
template <class K>
int64_t Body<K>::matrices_agree() {
  const int64_t neqbio = ipar(P::NEQBIO), msym = master_[lua::ISYM];
  two_ = K::nonsym;
  res_mem_ = in_memory(master_[lua::LUNIT]);
  if (ifact_ && isavea_ && ipar(P::MFMAT) != fmt::SLAB) {
    const int64_t* o = c_.luao;
    bool ok = same_residence(o, res_mem_, two_);
    for (int w : {lua::LENRLU, lua::NUMSEG, lua::NUMEQ, lua::LENDIA, lua::NUMRLU, lua::IDTYPE})
      ok = ok && o[w] == master_[w];
    ok = ok && o[lua::NEQBIO] == neqbio;
    ok = ok && (kSymAny ? sym_ok(o[lua::ISYM]) : o[lua::ISYM] == msym);
    if (!ok) return mismatch(c_, isavea_, ifact_);
  }
  if (caller_memory(master_[lua::LUNIT]) && ipar(P::LOWASM) != 1) return mismatch(c_, isavea_, ifact_);
  {
    bool ok = same_residence(master_, res_mem_, two_);
    const bool cm = caller_memory(master_[lua::LUNIT]);
    if (isavea_) ok = ok && same_residence(c_.luao, res_mem_, two_) &&
                      (!cm || c_.luao[lua::LUNIT] == master_[lua::LUNIT]);
    for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i) {
      const int64_t* l = c_.luai + i * lua::WORDS;
      ok = ok && same_residence(l, res_mem_, two_) && (!cm || l[lua::LUNIT] == master_[lua::LUNIT]);
    }
    if (!ok) return mismatch(c_, isavea_, ifact_);
  }
  if (master_[lua::IDTYPE] != (K::complex ? dtype::COMPLEX : dtype::REAL)) return raise_error(err::MDDIF);
  if (!sym_ok(msym)) return raise_error(err::SYMDIF);
  if (!K::nonsym && ipar(P::MFMAT) == fmt::SLAB) return raise_error(err::SYMDIF);
  for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i) {
    const int64_t* l = c_.luai + i * lua::WORDS;
    bool ok = same_residence(l, res_mem_, two_);
    for (int w : {lua::LENRLU, lua::NUMSEG, lua::NUMEQ, lua::LENDIA, lua::NUMRLU})
      ok = ok && l[w] == master_[w];
    ok = ok && l[lua::IDTYPE] == (K::complex ? dtype::COMPLEX : dtype::REAL) && sym_ok(l[lua::ISYM]);
    ok = ok && l[lua::LOCATION] == master_[lua::LOCATION] && l[lua::NEQBIO] == neqbio;
    if (i >= 1 && res_mem_ && isavea_ && l[lua::TUNIT] == c_.luao[lua::TUNIT]) ok = false;
    if (!ok) return mismatch(c_, isavea_, ifact_);
  }
  return 0;
}

// The vector lists of the right-hand sides: the master's equations and
// type, not yet reduced, as many vectors as the call reduces.
template <class K>
int64_t Body<K>::vectors_agree() {
  if (irhs_) {
    const int64_t vtype = K::complex ? dtype::COMPLEX : dtype::REAL;
    if (c_.lux[lux::NUMEQ] != neq_)
      return files::bad_list({c_.args.lux}, lux::NUMEQ, c_.lux[lux::NUMEQ]);
    if (c_.lux[lux::DTYPE] != vtype)
      return files::bad_list({c_.args.lux}, lux::DTYPE, c_.lux[lux::DTYPE]);
    if (c_.luxout[lux::NUMEQ] != c_.lux[lux::NUMEQ] || c_.luxout[lux::DTYPE] != vtype)
      return raise_error(err::VVDIF);
    if (c_.lux[lux::STATUS] != vstatus::RHS) return raise_error(err::REDUCED);
    // More vectors than either file holds would run past its end.
    for (const int64_t* l : {c_.lux, static_cast<const int64_t*>(c_.luxout)})
      if (c_.nrhs > l[lux::NUMVEC]) return raise_error(err::MAXVEC, {l[lux::UNIT], l[lux::NUMVEC], c_.nrhs});
  }
  return 0;
}

// The element buffers: the longest record of every non-empty file (LENR,
// LENI of a fixed-format file; what the store kept otherwise); then each
// submatrix list against its file.
template <class K>
int64_t Body<K>::element_lists() {
  for (int64_t i = 0; i < c_.nsub; ++i) {
    const int64_t* s = c_.lus + i * lus::WORDS;
    if (s[lus::NUMREC] == 0) continue;
    const int64_t lenr = assembly::longest_real_record(s), leni = assembly::longest_integer_record(s);
    if (lenr < 1 || leni < 1) return raise_error(err::SUBZERO);
    sub_lenr_ = std::max(sub_lenr_, lenr);
    sub_leni_ = std::max(sub_leni_, leni);
  }
  if (sub_lenr_ == 0 || sub_leni_ == 0) return raise_error(err::SUBZERO);
  for (int64_t i = 0; i < c_.nsub; ++i)
    if (files::check_submatrix_list(c_.lus + i * lus::WORDS, {c_.args.lus, i + 1}) != 0) return 1;
  return 0;
}

// Direct transfers (IOTYPE 2): the record files of the call that were
// opened under another IOTYPE are reopened for the calling thread, [L] (and
// [U] of nonsymmetric storage) of every matrix list and the two vector
// files. {D} and the segment tables are never opened for direct transfers
// (the store opens them buffered whatever IOTYPE says): reopened under it,
// their transfers at word addresses off the direct-I/O blocks would fail.
template <class K>
void Body<K>::reopen_direct() const {
  const bool two = master_[lua::ISYM] == sym::NONSYMMETRIC;
  auto matrix = [&](const int64_t* l) {
    reopen(l[lua::LUNIT]);
    if (two) reopen(l[lua::UUNIT]);
  };
  for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i) matrix(c_.luai + i * lua::WORDS);
  if (isavea_) matrix(c_.luao);
  if (ifact_) matrix(c_.luf);
  if (irhs_) {
    reopen(c_.lux[lux::UNIT]);
    reopen(c_.luxout[lux::UNIT]);
  }
}

// The factoring operation count of the call, from FIRSTROW.
template <class K>
double Body<K>::operation_count() const {
  const int64_t low = std::max<int64_t>(ipar(P::LOWASM), 1);
  if (!ifact_ && ipar(P::MFMAT) == fmt::PROFILE) {
    double r = 0.0;
    for (int64_t j = low; j <= neq_; ++j) r += double(j + 1 - firstrow_[j - 1]);
    return r;
  }
  if (!ifact_) {
    const double r = double(master_[lua::LENRLU]) * double(master_[lua::NUMRLU]);
    return !K::nonsym ? r : 2.0 * r;
  }
  double s = 0.0;
  for (int64_t j = low; j <= neq_; ++j) {
    const int64_t fj = firstrow_[j - 1];
    for (int64_t k = fj + 1; k <= j; ++k) s += double(std::max<int64_t>(0, k - std::max(firstrow_[k - 1], fj) + 1));
  }
  double total = (!K::nonsym ? 2.0 : 4.0) * s;
  if (irhs_) {
    double band = double(neq_);
    for (int64_t j = 1; j <= neq_; ++j) band += double(j - firstrow_[j - 1]);
    total += double(c_.nrhs) * band;
  }
  // The kernels count a complex multiply-add as four real ones (8 operations,
  // 2 for a real one); the count does too, so that the progress the
  // Performance page shows against it and the rates agree.
  return K::complex ? 4.0 * total : total;
}

// The restart records of the files the call writes from block column ISEG1
// on. A factor on disk refuses a restart point past its first block column
// that is not safe (error 34: the restart equation, and the first equation
// not yet safe): the block columns before ISEG1 are taken as factored. A
// factor on disk without a record has none safe (a file never factored, or
// one whose run was killed before it wrote one). Before any record is
// written again, the record of each file written (the factor, the assembled
// copy) comes down to ISEG1 - 1, and a factor gets one whatever IREST says;
// under IREST the driver raises it block column by block column, and the
// end of the call raises it to the last.
template <class K>
int64_t Body<K>::restart_records() {
  auto lower = [&](const int64_t* l, bool start) -> int64_t {
    int64_t safe = -1;
    if (factor::read_safe_column(l, &safe) != 0) return 1;
    if (safe < 0 && !start) return 0;
    return safe >= 0 && safe < iseg1_ ? 0 : factor::record_safe_column(l, iseg1_ - 1);
  };
  if (ifact_) {
    int64_t safe = -1;
    if (factor::read_safe_column(c_.luf, &safe) != 0) return 1;
    if (safe < 0 && factor::keeps_record(c_.luf)) safe = 0;
    if (safe >= 0 && iseg1_ > safe + 1)
      return raise_error(err::VALUE, {ipar(P::LOWASM), safe < 1 ? 1 : lasteq_[safe - 1] + 1});
  }
  if (isavea_ && lower(c_.luao, false) != 0) return 1;
  return ifact_ ? lower(c_.luf, true) : 0;
}

// D(L0 + 1 .. NEQ): the sum of the inputs' diagonals by their coefficients,
// zero without inputs; D(1 .. L0), the reciprocal pivots already on the file.
template <class K>
int64_t Body<K>::diagonal(int64_t d, int64_t dscr) {
  const int64_t words = K::complex_diagonal ? 2 : 1, l0 = ipar(P::LOWASM) - 1, n = neq_ - l0, nw = words * n;
  double* dv = word<double>(d) + words * l0;
  const int64_t one = 1, zero = 0;
  auto coef = [&](int64_t i) {
    return K::complex_diagonal ? cplx(c_.coef[2 * i], c_.coef[2 * i + 1]) : cplx(c_.coef[i], 0.0);
  };
  if (c_.numai <= 0 || coef(0) == cplx(0.0)) {
    std::fill(dv, dv + nw, 0.0);
  } else {
    const double addr = double(words * l0 + 1);
    int64_t mem = d + words * l0, h = 0;
    if (zyk__read_(&c_.luai[lua::DUNIT], &addr, &mem, &nw, &one, &h, &one) != 0) return 1;
    const cplx a = coef(0);
    if (a != cplx(1.0)) {
      for (int64_t j = 0; j < n; ++j) {
        if (K::complex_diagonal) {
          cplx& z = reinterpret_cast<cplx*>(dv)[j];
          z *= a;
        } else {
          dv[j] *= a.real();
        }
      }
    }
  }
  for (int64_t i = 1; i < c_.numai; ++i) {
    const cplx a = coef(i);
    if (a == cplx(0.0)) continue;
    const int64_t* l = c_.luai + i * lua::WORDS;
    const double addr = double(words * l0 + 1);
    int64_t mem = dscr, h = 0;
    if (zyk__read_(&l[lua::DUNIT], &addr, &mem, &nw, &zero, &h, &one) != 0) return 1;
    const double* src = word<double>(mem);
    for (int64_t j = 0; j < n; ++j) {
      if (K::complex_diagonal) {
        reinterpret_cast<cplx*>(dv)[j] += a * reinterpret_cast<const cplx*>(src)[j];
      } else {
        dv[j] += a.real() * src[j];
      }
    }
  }
  if (l0 > 0 && !res_mem_) {
    const double addr = 1.0;
    int64_t mem = d, h = 0;
    const int64_t n0 = words * l0;
    if (zyk__read_(&master_[lua::DUNIT], &addr, &mem, &n0, &one, &h, &one) != 0) return 1;
  }
  return 0;
}

// Where the right-hand sides are reduced: in LUXOUT's memory, in one buffer
// that holds them all, or streamed through two.
template <class K>
int64_t Body<K>::rhs_buffers() {
  const int64_t lenout = c_.luxout[lux::LENREC], lenin = c_.lux[lux::LENREC], nr = c_.nrhs;
  const int64_t one = 1;
  auto read_all = [&](int64_t buf) -> int64_t {
    if (lenin == lenout) {
      const double addr = 1.0;
      int64_t mem = buf, h = 0;
      const int64_t n = nr * lenin;
      return zyk__read_(&c_.lux[lux::UNIT], &addr, &mem, &n, &one, &h, &one);
    }
    const int64_t n = std::min(lenin, lenout), zero = 0;
    for (int64_t i = 1; i <= nr; ++i) {
      int64_t mem = buf + (i - 1) * lenout, h = 0;
      if (zyk__read3_(&c_.lux[lux::UNIT], &i, &lenin, &zero, &mem, &n, &one, &h, &one) != 0) return 1;
    }
    return 0;
  };
  if (in_memory(c_.luxout[lux::UNIT])) {
    nvb_ = nr;
    rhsbuf_ = fil_at(fil::BASE, int(c_.luxout[lux::UNIT]));
    if (c_.lux[lux::UNIT] == c_.luxout[lux::UNIT]) return 0;
    return read_all(rhsbuf_);
  }
  rhs_disk_ = true;
  const int64_t t = nr * lenout, m = zyk__maxreg_(), lenrlu = master_[lua::LENRLU];
  int64_t nbuf = 2;
  if (res_mem_) {
    nvb_ = (nr + 1) / 2;
  } else if (nr < 3 || t <= lenrlu ||
             m - (std::min<int64_t>(master_[lua::NUMRLU], 10) * lenrlu + t) >= 0) {
    nvb_ = nr;
    nbuf = 1;
  } else {
    nvb_ = std::min(std::max<int64_t>(lenrlu / (2 * lenout), 1), (nr + 1) / 2);
  }
  const int64_t kind = K::complex ? 2 : 1, limit = ipar(P::MAXLMD);
  int64_t nrec = 0, mem = 0;
  if (zyk__bufset_(&kind, &lenout, &nvb_, &nrec, &nbuf, &limit, stream_, &mem, "RHS_Buffers", 11) != 0)
    return 1;
  held_.streaming(stream_);
  if (nbuf == 1 && nrec < nvb_) {
    held_.release_stream();
    nvb_ = 1;
    nbuf = 2;
    if (zyk__bufset_(&kind, &lenout, &nvb_, &nrec, &nbuf, &limit, stream_, &mem, "RHS_Buffers", 11) != 0)
      return 1;
    held_.streaming(stream_);
  }
  nvb_ = nrec;
  rhsbuf_ = mem;
  rhs_one_ = nvb_ >= nr;
  if (rhs_one_) return read_all(rhsbuf_);
  return 0;
}

// The lists of a profile table at T, the work lists at WORK. rs, cs with a
// nonsymmetric-storage file (LUOK): LASTEQ and LOWSEG move down over the
// dropped COLPTRU and the table is the symmetric one from here on.
template <class K>
int64_t Body<K>::profile_table(int64_t* t, int64_t* work) {
  firstrow_ = t;
  colptr_ = t + neq_;
  colptru_ = !K::nonsym ? colptr_ : t + 2 * neq_;
  lasteq_ = t + (master_[lua::ISYM] == sym::NONSYMMETRIC ? 3 : 2) * neq_;
  if (!K::nonsym && lasteq_ != t + 2 * neq_) {
    std::memmove(t + 2 * neq_, lasteq_, size_t(2 * nseg_) * sizeof(int64_t));
    lasteq_ = t + 2 * neq_;
    lt_ -= neq_;
  }
  lowseg_ = lasteq_ + nseg_;
  ireach_ = work;
  iaddr_ = work + neq_;
  iaddru_ = !K::nonsym ? iaddr_ : iaddr_ + nseg_;
  return 0;
}

// The profile driver of the type with the call's lists and regions.
template <class K>
int64_t Body<K>::run_driver(double* d, const int64_t* vecrow, int64_t* vecptr) {
  const int64_t fiscr = flag(iscr_), fsave = flag(isavea_), ffact = flag(ifact_),
                frhs = flag(irhs_), fuser = flag(ipar(P::MDATAU) > 0);
  if constexpr (!K::nonsym) {
    auto drv = std::is_same_v<K, RS> ? zyk__rspfac_ : K::herm ? zyk__chpfac_ : zyk__cspfac_;
    return drv(&fiscr, &fsave, c_.luao, &nspp_, &iseg1_, &ffact, c_.luf, d, firstrow_, colptr_,
               colptr_, lasteq_, lowseg_, ireach_, iaddr_, c_.luai, c_.coef, &c_.numai, slices_,
               c_.lus, &c_.nsub, &sub_int_, &sub_real_, sub_first_, sub_last_, sub_adrr_, sub_adri_,
               &fuser, &frhs,
               c_.lux, c_.luxout, &c_.nrhs, vecrow, vecptr, stream_, &nvb_);
  } else {
    auto drv = std::is_same_v<K, RN> ? zyk__rnpfac_ : zyk__cnpfac_;
    return drv(&fiscr, &fsave, c_.luao, &nspp_, &iseg1_, &ffact, c_.luf, d, firstrow_, colptr_,
               colptru_, lasteq_, lowseg_, ireach_, iaddr_, iaddru_, c_.luai, c_.coef, &c_.numai,
               slices_, c_.lus, &c_.nsub, &sub_int_, &sub_real_, sub_first_, sub_last_, sub_adrr_,
               sub_adri_, &fuser,
               &frhs, c_.lux, c_.luxout, &c_.nrhs, vecrow, vecptr, stream_, &nvb_);
  }
}

// rs, cs after factoring a nonsymmetric-storage file under LUOK: LUF (and
// LUAO) describe a symmetric file, [U] closed; a profile table on file is
// the shortened one (a table in memory was shortened in place).
template <class K>
int64_t Body<K>::convert_lists() {
  const bool profile = ipar(P::MFMAT) == fmt::PROFILE;
  const int64_t one = 1;
  auto convert = [&](int64_t* l) -> int64_t {
    if (l[lua::ISYM] == sym::SYMMETRIC) return 0;
    if (l[lua::UUNIT] != 0 && zyk__close_(&l[lua::UUNIT]) != 0) return 1;
    l[lua::UUNIT] = 0;
    l[lua::ISYM] = sym::SYMMETRIC;
    // A block table is the same for both storages.
    if (!profile) return 0;
    l[lua::LENTAB] = lt_;
    if (in_memory(l[lua::TUNIT])) {
      if (l == master_) return 0;
      int64_t* t = word<int64_t>(fil_at(fil::BASE, int(l[lua::TUNIT])));
      std::memmove(t + 2 * neq_, t + 3 * neq_, size_t(2 * nseg_) * sizeof(int64_t));
      return 0;
    }
    const double a1 = 1.0;
    int64_t m1 = zyk__locimd_(firstrow_), h1 = 0;
    return zyk__write_(&l[lua::TUNIT], &a1, &m1, &lt_, &h1, &one);
  };
  if (!ifact_) return 0;
  if (convert(c_.luf) != 0) return 1;
  if (isavea_ && c_.luao[lua::TUNIT] != c_.luf[lua::TUNIT] && convert(c_.luao) != 0) return 1;
  if (isavea_ && c_.luao[lua::TUNIT] == c_.luf[lua::TUNIT]) {
    c_.luao[lua::UUNIT] = 0;
    c_.luao[lua::ISYM] = sym::SYMMETRIC;
    if (profile) c_.luao[lua::LENTAB] = lt_;
  }
  return 0;
}

// The table, the regions, the record pool and the driver, in their order;
// then what goes back to the files and the reports.
template <class K>
int64_t Body<K>::plan_and_factor() {
  slab_ = ipar(P::MFMAT) == fmt::SLAB;
  profile_ = ipar(P::MFMAT) == fmt::PROFILE;
  maxlmd_ = ipar(P::MAXLMD);
  lenrlu_ = master_[lua::LENRLU];
  lendia_ = master_[lua::LENDIA];
  if (read_table() != 0) return 1;
  count_operations();
  if (restart_point() != 0 || diagonal_regions() != 0) return 1;
  if (irhs_ && rhs_buffers() != 0) return 1;
  if (vector_columns() != 0 || workspace() != 0) return 1;
  if (c_.nsub > 0 && element_regions(maxlmd_) != 0) return 1;
  if (record_pool() != 0) return 1;
  // The passes of the element lists: NSPP segments a pass (profile), one
  // block column or slab otherwise, from segment 1 when right-hand sides
  // are reduced (the profile and block drivers read the earlier segments
  // for them), else from the first segment built.
  if (c_.nsub > 0 && element_check(slab_ || !irhs_ ? iseg1_ : 1, profile_ ? nspp_ : 1) != 0) return 1;
  if (ipar(P::ISYNC) == 1 && ipar(P::MAXCPU) >= 2) held_.spin();
  if (factor() != 0) return 1;
  held_.end_spin();
  if (write_lists() != 0) return 1;
  if (pooled_ && held_.release_pool() != 0) return 1;
  if (reduced_vectors() != 0 || reports() != 0) return 1;
  if (converted_ && convert_lists() != 0) return 1;
  if (isavea_) c_.luao[lua::ENTRY] = 0;
  if (ifact_) c_.luf[lua::ENTRY] = 0;
  return 0;
}

// Words of the segment table, of the master's storage (TWO: [L] and [U]).
template <class K>
int64_t Body<K>::table_length(bool two) const {
  return profile_ ? (two ? 3 * neq_ + 2 * nseg_ : 2 * (neq_ + nseg_)) : 2 * neq_ + 3 * nseg_;
}

// Segment table, then the driver's work lists and the input slices.
// Block: FIRSTROW, LASTEQ, FIRSTBLK, RECOFF and NEQ more words (the pivot
// list IPIV of a slab file); BLKPTR (the six slab lists).
// Profile: FIRSTROW, COLPTR (rn, cn and a nonsymmetric-storage file:
// COLPTRL, COLPTRU), LASTEQ, LOWSEG; IREACH and IADDR (rn, cn: IADDRL,
// IADDRU).
template <class K>
int64_t Body<K>::read_table() {
  const int64_t neqbio = ipar(P::NEQBIO);
  lt_ = table_length(master_[lua::ISYM] == sym::NONSYMMETRIC);
  const int64_t lt_file = lt_;
  const int64_t nwork = profile_ ? neq_ + (!K::nonsym ? 1 : 2) * nseg_
                        : slab_  ? (nseg_ + 3) * neqbio + 2 * neq_ + nseg_ + 1
                                 : neqbio;
  bool entered = false;
  for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i)
    entered = entered || c_.luai[i * lua::WORDS + lua::ENTRY] != 0;
  const int64_t nslices = (c_.numai > 0 && entered) ? neq_ * c_.numai : 0;
  const int64_t len = nwork + (res_mem_ ? 0 : lt_) + nslices;
  tab_ = held_.region(0, len, "Segment_Table", ipar(P::LPAGE));
  if (tab_ == Held::kNoRegion) return 1;
  int64_t mem = tab_, h = 0;
  const int64_t zero = 0, one = 1;
  const double addr = 1.0;
  if (zyk__read_(&master_[lua::TUNIT], &addr, &mem, &lt_, &zero, &h, &one) != 0) return 1;
  int64_t* t = word<int64_t>(mem);
  firstrow_ = t;
  lasteq_ = t + neq_;
  firstblk_ = lasteq_ + nseg_;
  recoff_ = firstblk_ + nseg_;
  work_ = word<int64_t>(tab_) + (res_mem_ ? 0 : lt_);
  blkptr_ = work_;
  slices_ = nslices > 0 ? work_ + nwork : work_;
  if (profile_ && profile_table(t, work_) != 0) return 1;
  if (!res_mem_ && c_.numai > 0) {
    iscr_ = c_.numai > 1;
    for (int64_t i = 0; i < c_.numai && nslices > 0; ++i) {
      const int64_t* l = c_.luai + i * lua::WORDS;
      if (l[lua::ENTRY] == 0) continue;
      iscr_ = true;
      int64_t* slice = slices_ + i * neq_;
      if (l[lua::ENTRY] <= entry::COLUMNS) {
        const double a2 = double(table_length(l[lua::ISYM] == sym::NONSYMMETRIC) + 1);
        int64_t m2 = tab_ + (res_mem_ ? 0 : lt_file) + nwork + i * neq_;
        if (zyk__read_(&l[lua::TUNIT], &a2, &m2, &neq_, &one, &h, &one) != 0) return 1;
      } else {
        slice[0] = 0;
      }
    }
  }
  return 0;
}

// The call's operation count when rates or the Performance page want it;
// the page gets the call's work and the picture of its blocks.
template <class K>
void Body<K>::count_operations() {
  const bool count = (ipar(P::IPRF) & kRates) != 0 || ipar(P::IWATCH) > 0;
  if (count) ops_ = operation_count();
  if (ipar(P::IWATCH) > 0) {
    // The Performance page: the call's work and the picture of its blocks.
    dashboard_hooks.htmlrwork(&ops_);
    if (ifact_) {
      dashboard_hooks.htmlfac(c_.luf, firstblk_, &c_.nrhs);
    } else {
      dashboard_hooks.htmlasm(isavea_ ? c_.luao : c_.luai, firstblk_);
    }
  }
}

// Restart point ISEG1 (the block column holding LOWASM, LOWASM moved to its
// first equation) and last eliminated block column IBLKE (the one holding
// NEQSUB − 1).
template <class K>
int64_t Body<K>::restart_point() {
  if (ipar(P::LOWASM) < 2) {
    ipar(P::LOWASM) = 1;
    iseg1_ = 1;
  } else {
    iseg1_ = 0;
    for (int64_t s = 1; s <= nseg_; ++s)
      if (lasteq_[s - 1] >= ipar(P::LOWASM)) {
        iseg1_ = s;
        break;
      }
    if (iseg1_ == 0) return raise_error(err::LOWASM, {ipar(P::LOWASM), neq_});
    ipar(P::LOWASM) = iseg1_ == 1 ? 1 : lasteq_[iseg1_ - 2] + 1;
  }
  if (restart_records() != 0) return 1;
  iblke_ = nseg_;
  if (ipar(P::NEQSUB) <= neq_) {
    for (int64_t s = 1; s <= nseg_; ++s)
      if (lasteq_[s - 1] >= ipar(P::NEQSUB) - 1) {
        iblke_ = s;
        break;
      }
  }
  return 0;
}

// Diagonal: a region when the master is on disk or an input list, else the
// master's own in place; filled, its scratch given back. A symmetric factor
// in memory in block storage gets "[LD]", one record of L·D.
template <class K>
int64_t Body<K>::diagonal_regions() {
  const int dkind = K::complex_diagonal ? 2 : 1;
  const int64_t lendia = lendia_;
  int64_t dscr = 0;
  if (own_diagonal()) {
    d_ = held_.region(dkind, K::complex_diagonal ? lendia / 2 : lendia, "{D}", maxlmd_);
    if (d_ == Held::kNoRegion) return 1;
    if (c_.numai >= 2) {
      dscr = held_.region(dkind, K::complex_diagonal ? lendia / 2 : lendia, "{D}_Scratch", maxlmd_);
      if (dscr == Held::kNoRegion) return 1;
    }
  } else {
    d_ = fil_at(fil::BASE, int(master_[lua::DUNIT]));
  }
  if (diagonal(d_, dscr) != 0) return 1;
  if (dscr != 0) held_.release(dscr);
  if (!K::nonsym && ifact_ && res_mem_ && !profile_) {
    ildw_ = held_.region(1, lenrlu_, "[LD]", maxlmd_);
    if (ildw_ == Held::kNoRegion) return 1;
  }
  return 0;
}

// Profile: the vector columns NEQ + 1 .. NEQ + NRHS, first rows 1 and
// pointers counting values (complex: complex elements) one vector record
// apart, from the one batch's buffer or relative to a stream buffer.
template <class K>
int64_t Body<K>::vector_columns() {
  if (!profile_ || !irhs_) return 0;
  const int64_t r = held_.region(0, 2 * c_.nrhs, "RHS_PRO_&_LOC", maxlmd_);
  if (r == Held::kNoRegion) return 1;
  int64_t* v = word<int64_t>(r);
  const int64_t words = K::complex ? 2 : 1, len = c_.luxout[lux::LENREC] / words;
  const int64_t start = nvb_ == c_.nrhs ? rhsbuf_ / words - 1 : 0;
  for (int64_t i = 1; i <= c_.nrhs; ++i) {
    v[i - 1] = 1;
    v[c_.nrhs + i - 1] = start + (i - 1) * len;
  }
  vecrow_ = v - neq_;
  vecptr_ = v + c_.nrhs - neq_;
  return 0;
}

// The kernels' per-task work area of a factorization, its start on a page.
template <class K>
int64_t Body<K>::workspace() {
  if (!ifact_) {
    zykdat_[dat::LENAUX] = 0;
    return 0;
  }
  int64_t laux = 0, ltotal = 0;
  const int64_t idtype = master_[lua::IDTYPE];
  zyk__lenaux_(&idtype, &laux, &ltotal);
  zykdat_[dat::LENAUX] = laux;
  const int64_t ws = held_.region(1, ltotal * (K::complex ? 2 : 1), "Cache_Workspace", maxlmd_);
  if (ws == Held::kNoRegion) return 1;
  const int64_t page = std::max<int64_t>(ipar(P::LPAGE) / 8, 1);
  zykdat_[dat::ISCRAT] = (ws + page - 1) / page * page;
  return 0;
}

// The record pool: the file on disk, or input only (a slab factor: on
// disk only).
template <class K>
int64_t Body<K>::record_pool() {
  pooled_ = slab_ ? !res_mem_ : !res_mem_ || input_master();
  const int64_t fiscr = flag(iscr_), finp = flag(iinp_), fsave = flag(isavea_),
                ffact = flag(ifact_), frhs = flag(irhs_);
  nspp_ = nseg_;
  if (pooled_ && slab_) {
    if (zyk__iosaf1_(&iseg1_, &iblke_, &fiscr, c_.luf, recoff_, &frhs, &ikeep_) != 0) return 1;
    held_.pool_planned(zyk__iosaf3_);
  } else if (pooled_ && profile_) {
    if (std::is_same_v<K, RS> && ifact_) packed_.emplace(firstrow_, neq_, c_.luf[lua::LENRLU]);
    if (zyk__iopaf1_(&nspp_, &iseg1_, &fiscr, &finp, c_.luai, &fsave, c_.luao, &ffact, c_.luf,
                     lowseg_, &frhs) != 0)
      return 1;
    held_.pool_planned(zyk__iopaf3_);
  } else if (pooled_) {
    if (zyk__iobaf1_(&iseg1_, &iblke_, &fiscr, &finp, c_.luai, &fsave, c_.luao, &ffact, c_.luf,
                     firstblk_, recoff_, &frhs) != 0)
      return 1;
    held_.pool_planned(zyk__iobaf3_);
  }
  return 0;
}

// The driver of the storage and type over the call's lists and regions.
template <class K>
int64_t Body<K>::factor() {
  const int64_t fiscr = flag(iscr_), fsave = flag(isavea_), ffact = flag(ifact_), frhs = flag(irhs_);
  const int64_t fuser = flag(ipar(P::MDATAU) > 0);
  double* d = word<double>(d_);
  if (slab_) return slab_factor(d, work_, ikeep_, fuser, frhs);
  if (profile_) return run_driver(d, vecrow_, vecptr_);
  if constexpr (!K::nonsym) {
    auto drv = std::is_same_v<K, RS> ? zyk__rsbfac_ : K::herm ? zyk__chbfac_ : zyk__csbfac_;
    return drv(&fiscr, &fsave, c_.luao, &iseg1_, &iblke_, &ffact, c_.luf, d, firstrow_, blkptr_,
               lasteq_, firstblk_, recoff_, &ildw_, c_.luai, c_.coef, &c_.numai, slices_, c_.lus,
               &c_.nsub, &sub_int_, &sub_real_, sub_first_, sub_last_, sub_adrr_, sub_adri_, &fuser, &frhs, c_.lux,
               c_.luxout, &c_.nrhs, stream_, &nvb_);
  } else {
    auto drv = std::is_same_v<K, RN> ? zyk__rnbfac_ : zyk__cnbfac_;
    return drv(&fiscr, &fsave, c_.luao, &iseg1_, &iblke_, &ffact, c_.luf, d, firstrow_, blkptr_,
               lasteq_, firstblk_, recoff_, c_.luai, c_.coef, &c_.numai, slices_, c_.lus,
               &c_.nsub, &sub_int_, &sub_real_, sub_first_, sub_last_, sub_adrr_, sub_adri_, &fuser, &frhs, c_.lux,
               c_.luxout, &c_.nrhs, stream_, &nvb_);
  }
}

// The attribute lists and the diagonal on the file (a slab factor's pivot
// list goes back with the table); the reduced vectors' status.
template <class K>
int64_t Body<K>::write_lists() {
  const int64_t lendia = lendia_, one = 1;
  const double a1 = 1.0;
  if (!ifact_) {
    if (isavea_) {
      c_.luao[lua::NEWSEG] = iseg1_;
      if (!res_mem_) {
        int64_t m1 = d_, h1 = 0;
        if (zyk__write_(&c_.luao[lua::DUNIT], &a1, &m1, &lendia, &h1, &one) != 0) return 1;
      }
    }
    return 0;
  }
  c_.luf[lua::NEWSEG] = nseg_ + 1;
  // A complex pivot test keeps no sign count: NUMSCG stays 0, not −1.
  ipar(P::NUMSCG) = std::max<int64_t>(std::abs(ipar(P::NUMSCG)) - 1, 0);
  if (!res_mem_) {
    int64_t m1 = d_, h1 = 0;
    if (zyk__write_(&c_.luf[lua::DUNIT], &a1, &m1, &lendia, &h1, &one) != 0) return 1;
  }
  if (irhs_) c_.luxout[lux::STATUS] = vstatus::REDUCED;
  if (slab_ && !res_mem_) {
    int64_t m1 = tab_, h1 = 0;
    if (zyk__write_(&c_.luf[lua::TUNIT], &a1, &m1, &lt_, &h1, &one) != 0) return 1;
  }
  // Every record and the diagonal are on the file: all block columns safe.
  return factor::record_safe_column(c_.luf, nseg_);
}

// Reduced right-hand sides on disk: the one batch written back, the
// stream buffers given back.
template <class K>
int64_t Body<K>::reduced_vectors() {
  if (!irhs_ || !rhs_disk_) return 0;
  if (rhs_one_) {
    const double a1 = 1.0;
    int64_t m1 = rhsbuf_, h1 = 0;
    const int64_t n = c_.nrhs * c_.luxout[lux::LENREC], one = 1;
    if (zyk__write_(&c_.luxout[lux::UNIT], &a1, &m1, &n, &h1, &one) != 0) return 1;
  }
  held_.release_stream();
  return 0;
}

// The rate of the factorization, its statistics and the term counts.
template <class K>
int64_t Body<K>::reports() {
  if (ifact_ && (ipar(P::IPRF) & kRates)) {
    const int64_t id = selector_ == 1 ? kIdDaf[K::itype - 1] : zykdat_[dat::CUR_ROUTINE];
    if (zyk__prt37_(&ops_, &id) != 0) return 1;
  }
  if (ifact_ && ((ipar(P::IPRF) | ipar(P::IPRA)) & kHeading)) {
    if (zyk__prt64_() != 0) return 1;
    if (slab_ && zyk__prt63_() != 0) return 1;
  }
  if (((ipar(P::IPRF) | ipar(P::IPRA)) & kTerms) && zyk__prt65_() != 0) return 1;
  return 0;
}

// The slab driver over the six work lists that follow the table: ROWPTR,
// BLKPTR, the builder's two slab lists, BLKADR, ROWMAP; IPIV is the table's
// last list.
// The element buffers and the check's four lists (NUMSEG·NSUB words each).
template <class K>
int64_t Body<K>::element_regions(int64_t maxlmd) {
  sub_real_ = held_.region(K::complex ? 2 : 1, sub_lenr_, "[Si]_Real_Data", maxlmd);
  if (sub_real_ == Held::kNoRegion) return 1;
  // A variable-format record is read together with the next one's count.
  sub_int_ = held_.region(0, sub_leni_ + 1, "[Si]_Int_Data", maxlmd);
  if (sub_int_ == Held::kNoRegion) return 1;
  const int64_t n = nseg_ * c_.nsub;
  const int64_t rec = held_.region(0, 2 * n, "Submatrix_Rec.  ", maxlmd);
  if (rec == Held::kNoRegion) return 1;
  const int64_t adr = held_.region(1, 2 * n, "Submatrix_Addr. ", maxlmd);
  if (adr == Held::kNoRegion) return 1;
  sub_first_ = word<int64_t>(rec);
  sub_last_ = sub_first_ + n;
  sub_adrr_ = word<double>(adr);
  sub_adri_ = sub_adrr_ + n;
  return 0;
}

// The submatrix check of every element record, passes of PER_PASS
// segments from segment FIRST to the last.
template <class K>
int64_t Body<K>::element_check(int64_t first, int64_t per_pass) {
  const int64_t last = nseg_, passes = (nseg_ - first + per_pass) / per_pass;
  const int64_t istype = master_[lua::ISYM], idtype = master_[lua::IDTYPE];
  return zyk__subchk_(firstrow_, lasteq_, &first, &last, &per_pass, &istype, &idtype, c_.lus, &c_.nsub,
                      &sub_int_, sub_first_, sub_last_, sub_adrr_, sub_adri_, &passes);
}

template <class K>
int64_t Body<K>::slab_factor(double* d, int64_t* work, int64_t ikeep, int64_t fuser,
                             int64_t frhs) {
  const int64_t neqbio = ipar(P::NEQBIO);
  int64_t* rowptr = work;
  int64_t* blkptr = rowptr + nseg_ * neqbio;
  int64_t* tabidx = blkptr + 2 * neqbio;
  int64_t* lidx = tabidx + neq_;
  int64_t* blkadr = lidx + neqbio;
  int64_t* rowmap = blkadr + nseg_ + 1;
  int64_t* ipiv = recoff_ + nseg_;
  auto drv = std::is_same_v<K, RN> ? zyk__rnsfac_ : zyk__cnsfac_;
  return drv(&iseg1_, &iblke_, c_.luf, d, firstrow_, rowptr, blkptr, tabidx, lidx, lasteq_,
             recoff_, blkadr, ipiv, rowmap, &ikeep, c_.luai, c_.coef, &c_.numai, slices_, c_.lus,
             &c_.nsub, &sub_int_, &sub_real_, sub_first_, sub_last_, sub_adrr_, sub_adri_, &fuser, &frhs, c_.lux,
             c_.luxout, &c_.nrhs, stream_, &nvb_);
}

template <class K>
int64_t Body<K>::run() {
  if (checks() != 0) return 1;
  return plan_and_factor();
}

template <class K>
void assemble_factor(const Call& c, int selector) {
  // The user entry holds the stack entry and the dashboard record (ended
  // first); the internal twin neither.
  const int64_t id = kIdDaf[K::itype - 1];
  std::optional<UserCall> call;
  if (selector == 1) call.emplace(id);
  const RoutineRecord watch(id, selector == 1 && ipar(P::IWATCH) > 0);
  if (selector == 1) {
    int64_t* echo = &zykdat_[dat::ARG_ECHO];
    echo[0] = zyk__locimd_(c.luai);
    echo[1] = c.numai >= 1 ? zyk__locrmd_(c.coef) : 0;
    echo[2] = c.numai;
    echo[3] = zyk__locimd_(c.lus);
    echo[4] = c.nsub;
    echo[5] = zyk__locimd_(c.luao);
    echo[6] = zyk__locimd_(c.luf);
    echo[7] = zyk__locimd_(c.lux);
    echo[8] = zyk__locimd_(c.luxout);
    echo[9] = c.nrhs;
    zykdat_[dat::MAX_NVEC] = std::max(zykdat_[dat::MAX_NVEC], c.nrhs);
    const int64_t bits = ipar(P::IPRF) | ipar(P::IPRA);
    if (((bits & kBanner) && zyk__prt42_() != 0) || ((bits & kHeading) && zyk__prt44_() != 0)) return;
  }
  {
    Body<K> body(c, selector);
    if (body.run() != 0) return;
  }
  if (selector == 1 && (ipar(P::IPRF) & kBanner)) zyk__prt06_();
}

template <class K>
void assemble_only(const int64_t* lus, const int64_t* nsub, int64_t* lua) {
  const int64_t id = kIdDa[K::itype - 1];
  UserCall call(id);
  const RoutineRecord watch(id, ipar(P::IWATCH) > 0);
  int64_t* echo = &zykdat_[dat::ARG_ECHO];
  echo[0] = zyk__locimd_(lus);
  echo[1] = *nsub;
  echo[2] = zyk__locimd_(lua);
  if ((ipar(P::IPRA) & kBanner) && zyk__prt03_() != 0) return;
  if ((ipar(P::IPRA) & kHeading) && zyk__prt15_() != 0) return;
  if (startup_state() == kRestricted) {
    raise_error(err::ZYKINI);
    return;
  }
  const int64_t mdatau = ipar(P::MDATAU);
  if (mdatau != 1) ipar(P::MDATAU) = 0;
  int64_t none[lua::WORDS] = {};
  int64_t none2[lua::WORDS] = {};
  int64_t nonex[lux::WORDS] = {};
  Call c{kZeroList, nullptr, 0, lus, *nsub, lua, none, nonex, none2, 0, kDaArgs};
  // Only an error of this call ends it here; an earlier one stays recorded.
  const int64_t nerror = ipar(P::NERROR);
  ipar(P::NERROR) = 0;
  assemble_factor<K>(c, 2);
  ipar(P::MDATAU) = mdatau;
  if (ipar(P::NERROR) != 0 && ipar(P::IERROR) != 0) return;
  ipar(P::NERROR) = nerror;
  if (ipar(P::IPRA) & kBanner) zyk__prt04_();
}

template <class K>
void factor_only(int64_t* lua, int64_t* luf, const int64_t* lux, int64_t* luxout,
                 const int64_t* nrhs) {
  const int64_t id = kIdDf[K::itype - 1];
  UserCall call(id);
  const RoutineRecord watch(id, ipar(P::IWATCH) > 0);
  int64_t* echo = &zykdat_[dat::ARG_ECHO];
  echo[0] = zyk__locimd_(lua);
  echo[1] = zyk__locimd_(luf);
  echo[2] = zyk__locimd_(lux);
  echo[3] = zyk__locimd_(luxout);
  echo[4] = *nrhs;
  if ((ipar(P::IPRF) & kBanner) && zyk__prt05_() != 0) return;
  if ((ipar(P::IPRF) & kHeading) && zyk__prt17_() != 0) return;
  if (startup_state() == kRestricted) {
    raise_error(err::ZYKINI);
    return;
  }
  if (lua == nullptr) {
    files::missing_list({kDfArgs.luai});
    return;
  }
  const int64_t mdatau = ipar(P::MDATAU);
  const double one[2] = {1.0, 0.0};
  int64_t none[lua::WORDS] = {};
  const bool user = lua[lua::ENTRY] == 0 && mdatau == 2;
  if (!user) ipar(P::MDATAU) = 0;
  Call c{lua, one, user ? 0 : 1, kZeroList, 0, none, luf, lux, luxout, *nrhs, kDfArgs};
  // Only an error of this call ends it here; an earlier one stays recorded.
  const int64_t nerror = ipar(P::NERROR);
  ipar(P::NERROR) = 0;
  assemble_factor<K>(c, 2);
  ipar(P::MDATAU) = mdatau;
  if (ipar(P::NERROR) != 0 && ipar(P::IERROR) != 0) return;
  ipar(P::NERROR) = nerror;
  if (ipar(P::IPRF) & kBanner) zyk__prt06_();
}

}  // namespace
}  // namespace zyk::asmfac

using namespace zyk::asmfac;

extern "C" {
#define ZYK_ENTRIES(t, K)                                                                       \
  void t##da_(const int64_t* lus, const int64_t* nsub, int64_t* lua) {                        \
    assemble_only<K>(lus, nsub, lua);                                                          \
  }                                                                                            \
  void t##df_(int64_t* lua, int64_t* luf, const int64_t* lux, int64_t* luxout,                \
              const int64_t* nrhs) {                                                           \
    factor_only<K>(lua, luf, lux, luxout, nrhs);                                               \
  }                                                                                            \
  void t##daf_(const int64_t* luai, const double* coef, const int64_t* numai,                  \
               const int64_t* lus, const int64_t* nsub, int64_t* luao, int64_t* luf,           \
               const int64_t* lux, int64_t* luxout, const int64_t* nrhs) {                     \
    assemble_factor<K>({luai, coef, *numai, lus, *nsub, luao, luf, lux, luxout, *nrhs}, 1);    \
  }                                                                                            \
  void zyk__##t##daf_(const int64_t* luai, const double* coef, const int64_t* numai,           \
                      const int64_t* lus, const int64_t* nsub, int64_t* luao, int64_t* luf,    \
                      const int64_t* lux, int64_t* luxout, const int64_t* nrhs) {              \
    assemble_factor<K>({luai, coef, *numai, lus, *nsub, luao, luf, lux, luxout, *nrhs}, 2);    \
  }
ZYK_ENTRIES(rs, RS)
ZYK_ENTRIES(rn, RN)
ZYK_ENTRIES(ch, CH)
ZYK_ENTRIES(cs, CS)
ZYK_ENTRIES(cn, CN)
#undef ZYK_ENTRIES
}
