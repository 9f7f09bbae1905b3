// The run of an assemble-and-factor call: the checks and the plan, the
// profile, block or slab driver, then what goes back to the files (lists,
// diagonal, table, reduced vectors) and the reports.
#include <cstdlib>
#include <type_traits>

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

// The steps of this file for the five types.
#define ZYK_STEPS(t, K) template int64_t Body<K>::run();
ZYK_FOR_EACH_KIND(ZYK_STEPS)
#undef ZYK_STEPS

}  // namespace zyk::asmfac
