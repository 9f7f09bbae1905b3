// The run of an assemble-and-factor call: the checks and the plan, the
// profile, block or slab driver over what the plan handed it, then what
// goes back to the files (lists, diagonal, table, reduced vectors) and the
// reports.
#include <cstdlib>

#include "factor/assemble_body.hpp"
#include "exec/calls/opcount.hpp"
#include "exec/text/factor_stats.hpp"
#include "factor/block_factor.hpp"
#include "factor/profile_factor.hpp"
#include "factor/restart_record.hpp"
#include "factor/slab_factor.hpp"
#include "io/store/file_store.hpp"
#include "zykdat.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::asmfac {
namespace {

template <class K>
class Runner {
 public:
  Runner(const Call& c, int selector, const Request& r, const Plan& p, Held& held)
      : c_(c), selector_(selector), r_(r), p_(p), held_(held) {}
  int64_t run();

 private:
  // The steps of run in their order.
  int64_t factor();
  int64_t write_lists();
  int64_t reduced_vectors();
  int64_t reports();
  int64_t convert_lists();
  // The drivers of profile and slab storage.
  int64_t profile_driver(double* d);
  int64_t slab_driver(double* d, int64_t fuser, int64_t frhs);

  const Call& c_;
  const int selector_;
  const Request& r_;
  const Plan& p_;
  Held& held_;
  // The master's diagonal length before the driver.
  const int64_t lendia_ = r_.master[lua::LENDIA];
};

// Each type's profile and block factor drivers (and slab driver, for the
// nonsymmetric types), a row a type.
template <class K>
struct Drivers;
#define ZYK_FACTOR_DRIVERS(k, K)                              \
  template <>                                                 \
  struct Drivers<kind::k> {                                   \
    static constexpr auto profile = &zyk__##k##pfac_;         \
    static constexpr auto block = &zyk__##k##bfac_;           \
  };
ZYK_FOR_EACH_SYM_KIND(ZYK_FACTOR_DRIVERS)
#undef ZYK_FACTOR_DRIVERS
#define ZYK_FACTOR_DRIVERS(k, K)                              \
  template <>                                                 \
  struct Drivers<kind::k> {                                   \
    static constexpr auto profile = &zyk__##k##pfac_;         \
    static constexpr auto block = &zyk__##k##bfac_;           \
    static constexpr auto slab = &zyk__##k##sfac_;            \
  };
ZYK_FOR_EACH_NONSYM_KIND(ZYK_FACTOR_DRIVERS)
#undef ZYK_FACTOR_DRIVERS

// The driver, then what goes back to the files and the reports.
template <class K>
int64_t Runner<K>::run() {
  if (ipar(P::ISYNC) == 1 && ipar(P::MAXCPU) >= 2) held_.spin();
  if (factor() != 0) return 1;
  held_.end_spin();
  if (write_lists() != 0) return 1;
  if (p_.pooled && held_.release_pool() != 0) return 1;
  if (reduced_vectors() != 0 || reports() != 0) return 1;
  if (r_.converted && convert_lists() != 0) return 1;
  if (r_.isavea) c_.luao[lua::ENTRY] = 0;
  if (r_.ifact) c_.luf[lua::ENTRY] = 0;
  return 0;
}

// The profile driver of the type with the call's lists and regions.
template <class K>
int64_t Runner<K>::profile_driver(double* d) {
  const Table& t = p_.table;
  const Elements& e = p_.sub;
  const int64_t fiscr = flag(t.iscr), fsave = flag(r_.isavea), ffact = flag(r_.ifact),
                frhs = flag(r_.irhs), fuser = flag(ipar(P::MDATAU) > 0);
  const int64_t* iseg1 = &p_.restart.iseg1;
  if constexpr (!K::nonsym) {
    constexpr auto drv = Drivers<K>::profile;
    return drv(&fiscr, &fsave, c_.luao, &p_.nspp, iseg1, &ffact, c_.luf, d, t.firstrow, t.colptr,
               t.colptr, t.lasteq, t.lowseg, t.ireach, t.iaddr, c_.luai, c_.coef, &c_.numai, t.slices,
               c_.lus, &c_.nsub, &e.integer, &e.real, e.first, e.last, e.adrr, e.adri, &fuser, &frhs,
               c_.lux, c_.luxout, &c_.nrhs, p_.vecrow, p_.vecptr, held_.stream(), &p_.rhs.nvb);
  } else {
    constexpr auto drv = Drivers<K>::profile;
    return drv(&fiscr, &fsave, c_.luao, &p_.nspp, iseg1, &ffact, c_.luf, d, t.firstrow, t.colptr,
               t.colptru, t.lasteq, t.lowseg, t.ireach, t.iaddr, t.iaddru, c_.luai, c_.coef, &c_.numai,
               t.slices, c_.lus, &c_.nsub, &e.integer, &e.real, e.first, e.last, e.adrr, e.adri,
               &fuser, &frhs, c_.lux, c_.luxout, &c_.nrhs, p_.vecrow, p_.vecptr, held_.stream(),
               &p_.rhs.nvb);
  }
}

// rs, cs after factoring a nonsymmetric-storage file under LUOK: LUF (and
// LUAO) describe a symmetric file, [U] closed; a profile table on file is
// the shortened one (a table in memory was shortened in place).
template <class K>
int64_t Runner<K>::convert_lists() {
  const bool profile = ipar(P::MFMAT) == fmt::PROFILE;
  const int64_t one = 1, neq = r_.neq, nseg = r_.nseg;
  const int64_t* lt = &p_.table.lt;
  auto convert = [&](int64_t* l) -> int64_t {
    if (l[lua::ISYM] == sym::SYMMETRIC) return 0;
    if (l[lua::UUNIT] != 0 && zyk__close_(&l[lua::UUNIT]) != 0) return 1;
    l[lua::UUNIT] = 0;
    l[lua::ISYM] = sym::SYMMETRIC;
    // A block table is the same for both storages.
    if (!profile) return 0;
    l[lua::LENTAB] = *lt;
    if (in_memory(l[lua::TUNIT])) {
      if (l == r_.master) return 0;
      int64_t* t = word<int64_t>(fil_at(fil::BASE, int(l[lua::TUNIT])));
      std::memmove(t + 2 * neq, t + 3 * neq, size_t(2 * nseg) * sizeof(int64_t));
      return 0;
    }
    const double a1 = 1.0;
    int64_t m1 = zyk__locimd_(p_.table.firstrow), h1 = 0;
    return zyk__write_(&l[lua::TUNIT], &a1, &m1, lt, &h1, &one);
  };
  if (!r_.ifact) return 0;
  if (convert(c_.luf) != 0) return 1;
  if (r_.isavea && c_.luao[lua::TUNIT] != c_.luf[lua::TUNIT] && convert(c_.luao) != 0) return 1;
  if (r_.isavea && c_.luao[lua::TUNIT] == c_.luf[lua::TUNIT]) {
    c_.luao[lua::UUNIT] = 0;
    c_.luao[lua::ISYM] = sym::SYMMETRIC;
    if (profile) c_.luao[lua::LENTAB] = *lt;
  }
  return 0;
}

// The driver of the storage and type over the call's lists and regions.
template <class K>
int64_t Runner<K>::factor() {
  const Table& t = p_.table;
  const Elements& e = p_.sub;
  const int64_t fiscr = flag(t.iscr), fsave = flag(r_.isavea), ffact = flag(r_.ifact), frhs = flag(r_.irhs);
  const int64_t fuser = flag(ipar(P::MDATAU) > 0);
  const Restart& rs = p_.restart;
  double* d = word<double>(p_.d);
  // Slab storage is refused for the symmetric types before the run.
  if constexpr (K::nonsym)
    if (r_.slab) return slab_driver(d, fuser, frhs);
  if (r_.profile) return profile_driver(d);
  if constexpr (!K::nonsym) {
    constexpr auto drv = Drivers<K>::block;
    return drv(&fiscr, &fsave, c_.luao, &rs.iseg1, &rs.iblke, &ffact, c_.luf, d, t.firstrow, t.blkptr,
               t.lasteq, t.firstblk, t.recoff, &p_.ildw, c_.luai, c_.coef, &c_.numai, t.slices, c_.lus,
               &c_.nsub, &e.integer, &e.real, e.first, e.last, e.adrr, e.adri, &fuser, &frhs, c_.lux,
               c_.luxout, &c_.nrhs, held_.stream(), &p_.rhs.nvb);
  } else {
    constexpr auto drv = Drivers<K>::block;
    return drv(&fiscr, &fsave, c_.luao, &rs.iseg1, &rs.iblke, &ffact, c_.luf, d, t.firstrow, t.blkptr,
               t.lasteq, t.firstblk, t.recoff, c_.luai, c_.coef, &c_.numai, t.slices, c_.lus,
               &c_.nsub, &e.integer, &e.real, e.first, e.last, e.adrr, e.adri, &fuser, &frhs, c_.lux,
               c_.luxout, &c_.nrhs, held_.stream(), &p_.rhs.nvb);
  }
}

// The attribute lists and the diagonal on the file (a slab factor's pivot
// list goes back with the table); the reduced vectors' status.
template <class K>
int64_t Runner<K>::write_lists() {
  const int64_t lendia = lendia_, one = 1, nseg = r_.nseg;
  const double a1 = 1.0;
  if (!r_.ifact) {
    if (r_.isavea) {
      c_.luao[lua::NEWSEG] = p_.restart.iseg1;
      if (!r_.res_mem) {
        int64_t m1 = p_.d, h1 = 0;
        if (zyk__write_(&c_.luao[lua::DUNIT], &a1, &m1, &lendia, &h1, &one) != 0) return 1;
      }
    }
    return 0;
  }
  c_.luf[lua::NEWSEG] = nseg + 1;
  // A complex pivot test keeps no sign count: NUMSCG stays 0, not −1.
  ipar(P::NUMSCG) = std::max<int64_t>(std::abs(ipar(P::NUMSCG)) - 1, 0);
  if (!r_.res_mem) {
    int64_t m1 = p_.d, h1 = 0;
    if (zyk__write_(&c_.luf[lua::DUNIT], &a1, &m1, &lendia, &h1, &one) != 0) return 1;
  }
  if (r_.irhs) c_.luxout[lux::STATUS] = vstatus::REDUCED;
  if (r_.slab && !r_.res_mem) {
    int64_t m1 = p_.table.tab, h1 = 0;
    if (zyk__write_(&c_.luf[lua::TUNIT], &a1, &m1, &p_.table.lt, &h1, &one) != 0) return 1;
  }
  // Every record and the diagonal are on the file: all block columns safe.
  return factor::record_safe_column(c_.luf, nseg);
}

// Reduced right-hand sides on disk: the one batch written back, the
// stream buffers given back.
template <class K>
int64_t Runner<K>::reduced_vectors() {
  if (!r_.irhs || !p_.rhs.disk) return 0;
  if (p_.rhs.one) {
    const double a1 = 1.0;
    int64_t m1 = p_.rhs.rhsbuf, h1 = 0;
    const int64_t n = c_.nrhs * c_.luxout[lux::LENREC], one = 1;
    if (zyk__write_(&c_.luxout[lux::UNIT], &a1, &m1, &n, &h1, &one) != 0) return 1;
  }
  held_.release_stream();
  return 0;
}

// The rate of the factorization, its statistics and the term counts.
template <class K>
int64_t Runner<K>::reports() {
  if (r_.ifact && (ipar(P::IPRF) & kRates)) {
    const int64_t id = selector_ == 1 ? kIdDaf[K::itype - 1] : zykdat_[dat::CUR_ROUTINE];
    const double ops = p_.ops;
    if (zyk__prt37_(&ops, &id) != 0) return 1;
  }
  if (r_.ifact && ((ipar(P::IPRF) | ipar(P::IPRA)) & kHeading)) {
    if (zyk__prt64_() != 0) return 1;
    if (r_.slab && zyk__prt63_() != 0) return 1;
  }
  if (((ipar(P::IPRF) | ipar(P::IPRA)) & kTerms) && zyk__prt65_() != 0) return 1;
  return 0;
}

// The slab driver over the six work lists that follow the table: ROWPTR,
// BLKPTR, the builder's two slab lists, BLKADR, ROWMAP; IPIV is the table's
// last list.
template <class K>
int64_t Runner<K>::slab_driver(double* d, int64_t fuser, int64_t frhs) {
  const Table& t = p_.table;
  const Elements& e = p_.sub;
  const int64_t neqbio = ipar(P::NEQBIO), nseg = r_.nseg;
  int64_t* rowptr = t.work;
  int64_t* blkptr = rowptr + nseg * neqbio;
  int64_t* tabidx = blkptr + 2 * neqbio;
  int64_t* lidx = tabidx + r_.neq;
  int64_t* blkadr = lidx + neqbio;
  int64_t* rowmap = blkadr + nseg + 1;
  int64_t* ipiv = t.recoff + nseg;
  constexpr auto drv = Drivers<K>::slab;
  return drv(&p_.restart.iseg1, &p_.restart.iblke, c_.luf, d, t.firstrow, rowptr, blkptr, tabidx, lidx,
             t.lasteq, t.recoff, blkadr, ipiv, rowmap, &p_.ikeep, c_.luai, c_.coef, &c_.numai, t.slices,
             c_.lus, &c_.nsub, &e.integer, &e.real, e.first, e.last, e.adrr, e.adri, &fuser, &frhs,
             c_.lux, c_.luxout, &c_.nrhs, held_.stream(), &p_.rhs.nvb);
}

}  // namespace

// The call's steps in their order. What the call holds goes back in reverse
// order of taking whatever way it ends: the packed chunks, then the record
// pool, stream buffers, regions and spin mode, last the borrowed parameters.
template <class K>
int64_t run_call(const Call& c, int selector) {
  files::LayoutLoan layout(files::LayoutLoan::Scratch::Keep);
  Held held;
  std::optional<segment::PackedReserve> packed;
  const std::optional<Request> r = check_call<K>(c, layout);
  if (!r) return 1;
  const std::optional<Plan> p = plan_call<K>(c, *r, held, packed);
  if (!p) return 1;
  return Runner<K>(c, selector, *r, *p, held).run();
}

#define ZYK_RUN(t, K) template int64_t run_call<K>(const Call&, int);
ZYK_FOR_EACH_KIND(ZYK_RUN)
#undef ZYK_RUN

}  // namespace zyk::asmfac
