// The plan of an assemble-and-factor call: the segment table and the work
// lists after it, the operation count, the diagonal, the right-hand-side
// buffers, the vector columns, the kernels' workspace, the element buffers
// and the record pool.
#include <type_traits>

#include "factor/assemble_body.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "factor/record_pools.hpp"
#include "files/element_check.hpp"
#include "files/sizing.hpp"
#include "io/store/file_store.hpp"
#include "zykdat.hpp"
#include "zyklux.hpp"

namespace zyk::asmfac {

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

// The steps of this file for the five types.
#define ZYK_STEPS(t, K) template int64_t Body<K>::read_table(); template void Body<K>::count_operations(); template int64_t Body<K>::diagonal_regions(); template int64_t Body<K>::rhs_buffers(); template int64_t Body<K>::vector_columns(); template int64_t Body<K>::workspace(); template int64_t Body<K>::element_regions(int64_t); template int64_t Body<K>::record_pool(); template int64_t Body<K>::element_check(int64_t, int64_t);
ZYK_FOR_EACH_KIND(ZYK_STEPS)
#undef ZYK_STEPS

}  // namespace zyk::asmfac
