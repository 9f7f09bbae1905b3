// The plan of an assemble-and-factor call: the segment table and the work
// lists after it, the operation count, the diagonal, the right-hand-side
// buffers, the vector columns, the kernels' workspace, the element buffers
// and the record pool.
#include <type_traits>

#include "factor/assemble_body.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "pools/record_pools.hpp"
#include "files/element_check.hpp"
#include "files/sizing.hpp"
#include "io/store/file_store.hpp"
#include "zykdat.hpp"
#include "zyklux.hpp"

namespace zyk::asmfac {
namespace {

// The diagonal's region D and the "[LD]" region of a symmetric factor in
// memory in block storage (0: none).
struct Diagonal {
  int64_t d, ildw;
};

// Profile: the vector columns' first rows and pointers, as the driver
// indexes them (from column NEQ + 1).
struct Columns {
  int64_t *vecrow = nullptr, *vecptr = nullptr;
};

// The record pool: whether one was planned, the segments of a pass (NSPP)
// and what the slab planner keeps.
struct Pool {
  bool pooled;
  int64_t nspp, ikeep;
};

template <class K>
class Planner {
 public:
  Planner(const Call& c, const Request& r, Held& held, std::optional<segment::PackedReserve>& packed)
      : c_(c), r_(r), held_(held), packed_(packed) {}
  std::optional<Plan> run();

 private:
  // The steps of run in their order.
  std::optional<Table> read_table();
  double count_operations(const Table& t) const;
  std::optional<Diagonal> diagonal_regions();
  std::optional<Rhs> rhs_buffers();
  std::optional<Columns> vector_columns(const Rhs& rhs);
  int64_t workspace();
  std::optional<Elements> element_regions();
  std::optional<Pool> record_pool(const Table& t, const Restart& rs);
  int64_t element_check(const Table& t, const Elements& e, int64_t first, int64_t per_pass) const;
  // What they use.
  int64_t table_length(bool two) const;
  void profile_table(int64_t* t, int64_t* work, Table& table) const;
  double operation_count(const int64_t* firstrow) const;
  int64_t diagonal(int64_t d, int64_t dscr) const;

  const Call& c_;
  const Request& r_;
  Held& held_;
  // The real symmetric profile factor's packed chunks on disk, taken
  // before the record pool.
  std::optional<segment::PackedReserve>& packed_;
  // The size limit of a region; the master's record and diagonal lengths.
  const int64_t maxlmd_ = ipar(P::MAXLMD), lenrlu_ = r_.master[lua::LENRLU],
                lendia_ = r_.master[lua::LENDIA];
};

// The table, the regions and the record pool in their order, then the
// element lists' check over the passes.
template <class K>
std::optional<Plan> Planner<K>::run() {
  Plan p;
  const std::optional<Table> t = read_table();
  if (!t) return std::nullopt;
  p.table = *t;
  p.ops = count_operations(p.table);
  const std::optional<Restart> rs = restart_point(c_, r_, p.table.lasteq);
  if (!rs) return std::nullopt;
  p.restart = *rs;
  const std::optional<Diagonal> d = diagonal_regions();
  if (!d) return std::nullopt;
  p.d = d->d;
  p.ildw = d->ildw;
  if (r_.irhs) {
    const std::optional<Rhs> rhs = rhs_buffers();
    if (!rhs) return std::nullopt;
    p.rhs = *rhs;
  }
  const std::optional<Columns> v = vector_columns(p.rhs);
  if (!v || workspace() != 0) return std::nullopt;
  p.vecrow = v->vecrow;
  p.vecptr = v->vecptr;
  if (c_.nsub > 0) {
    const std::optional<Elements> e = element_regions();
    if (!e) return std::nullopt;
    p.sub = *e;
  }
  const std::optional<Pool> pool = record_pool(p.table, p.restart);
  if (!pool) return std::nullopt;
  p.pooled = pool->pooled;
  p.nspp = pool->nspp;
  p.ikeep = pool->ikeep;
  // The passes of the element lists: NSPP segments a pass (profile), one
  // block column or slab otherwise, from segment 1 when right-hand sides
  // are reduced (the profile and block drivers read the earlier segments
  // for them), else from the first segment built.
  if (c_.nsub > 0 && element_check(p.table, p.sub, r_.slab || !r_.irhs ? p.restart.iseg1 : 1,
                                   r_.profile ? p.nspp : 1) != 0)
    return std::nullopt;
  return p;
}

// The factoring operation count of the call, from FIRSTROW.
template <class K>
double Planner<K>::operation_count(const int64_t* firstrow) const {
  const int64_t low = std::max<int64_t>(ipar(P::LOWASM), 1), neq = r_.neq;
  if (!r_.ifact && ipar(P::MFMAT) == fmt::PROFILE) {
    double r = 0.0;
    for (int64_t j = low; j <= neq; ++j) r += double(j + 1 - firstrow[j - 1]);
    return r;
  }
  if (!r_.ifact) {
    const double r = double(r_.master[lua::LENRLU]) * double(r_.master[lua::NUMRLU]);
    return !K::nonsym ? r : 2.0 * r;
  }
  double s = 0.0;
  for (int64_t j = low; j <= neq; ++j) {
    const int64_t fj = firstrow[j - 1];
    for (int64_t k = fj + 1; k <= j; ++k) s += double(std::max<int64_t>(0, k - std::max(firstrow[k - 1], fj) + 1));
  }
  double total = (!K::nonsym ? 2.0 : 4.0) * s;
  if (r_.irhs) {
    double band = double(neq);
    for (int64_t j = 1; j <= neq; ++j) band += double(j - firstrow[j - 1]);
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
int64_t Planner<K>::diagonal(int64_t d, int64_t dscr) const {
  const int64_t words = K::complex_diagonal ? 2 : 1, l0 = ipar(P::LOWASM) - 1, n = r_.neq - l0, nw = words * n;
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
  if (l0 > 0 && !r_.res_mem) {
    const double addr = 1.0;
    int64_t mem = d, h = 0;
    const int64_t n0 = words * l0;
    if (zyk__read_(&r_.master[lua::DUNIT], &addr, &mem, &n0, &one, &h, &one) != 0) return 1;
  }
  return 0;
}

// Where the right-hand sides are reduced: in LUXOUT's memory, in one buffer
// that holds them all, or streamed through two.
template <class K>
std::optional<Rhs> Planner<K>::rhs_buffers() {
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
  Rhs rhs;
  if (in_memory(c_.luxout[lux::UNIT])) {
    rhs.nvb = nr;
    rhs.rhsbuf = fil_at(fil::BASE, int(c_.luxout[lux::UNIT]));
    if (c_.lux[lux::UNIT] == c_.luxout[lux::UNIT]) return rhs;
    if (read_all(rhs.rhsbuf) != 0) return std::nullopt;
    return rhs;
  }
  rhs.disk = true;
  const int64_t t = nr * lenout, m = zyk__maxreg_(), lenrlu = r_.master[lua::LENRLU];
  int64_t nbuf = 2, nvb = 0;
  if (r_.res_mem) {
    nvb = (nr + 1) / 2;
  } else if (nr < 3 || t <= lenrlu ||
             m - (std::min<int64_t>(r_.master[lua::NUMRLU], 10) * lenrlu + t) >= 0) {
    nvb = nr;
    nbuf = 1;
  } else {
    nvb = std::min(std::max<int64_t>(lenrlu / (2 * lenout), 1), (nr + 1) / 2);
  }
  const int64_t kind = K::complex ? 2 : 1, limit = ipar(P::MAXLMD);
  int64_t nrec = 0, mem = 0;
  int64_t* stream = held_.stream();
  if (zyk__bufset_(&kind, &lenout, &nvb, &nrec, &nbuf, &limit, stream, &mem, "RHS_Buffers", 11) != 0)
    return std::nullopt;
  held_.streaming();
  if (nbuf == 1 && nrec < nvb) {
    held_.release_stream();
    nvb = 1;
    nbuf = 2;
    if (zyk__bufset_(&kind, &lenout, &nvb, &nrec, &nbuf, &limit, stream, &mem, "RHS_Buffers", 11) != 0)
      return std::nullopt;
    held_.streaming();
  }
  rhs.nvb = nrec;
  rhs.rhsbuf = mem;
  rhs.one = rhs.nvb >= nr;
  if (rhs.one && read_all(rhs.rhsbuf) != 0) return std::nullopt;
  return rhs;
}

// The lists of a profile table at T, the work lists at WORK. rs, cs with a
// nonsymmetric-storage file (LUOK): LASTEQ and LOWSEG move down over the
// dropped COLPTRU and the table is the symmetric one from here on.
template <class K>
void Planner<K>::profile_table(int64_t* t, int64_t* work, Table& table) const {
  const int64_t neq = r_.neq, nseg = r_.nseg;
  table.firstrow = t;
  table.colptr = t + neq;
  table.colptru = !K::nonsym ? table.colptr : t + 2 * neq;
  table.lasteq = t + (r_.master[lua::ISYM] == sym::NONSYMMETRIC ? 3 : 2) * neq;
  if (!K::nonsym && table.lasteq != t + 2 * neq) {
    std::memmove(t + 2 * neq, table.lasteq, size_t(2 * nseg) * sizeof(int64_t));
    table.lasteq = t + 2 * neq;
    table.lt -= neq;
  }
  table.lowseg = table.lasteq + nseg;
  table.ireach = work;
  table.iaddr = work + neq;
  table.iaddru = !K::nonsym ? table.iaddr : table.iaddr + nseg;
}

// Words of the segment table, of the master's storage (TWO: [L] and [U]).
template <class K>
int64_t Planner<K>::table_length(bool two) const {
  const int64_t neq = r_.neq, nseg = r_.nseg;
  return r_.profile ? (two ? 3 * neq + 2 * nseg : 2 * (neq + nseg)) : 2 * neq + 3 * nseg;
}

// Segment table, then the driver's work lists and the input slices.
// Block: FIRSTROW, LASTEQ, FIRSTBLK, RECOFF and NEQ more words (the pivot
// list IPIV of a slab file); BLKPTR (the six slab lists).
// Profile: FIRSTROW, COLPTR (rn, cn and a nonsymmetric-storage file:
// COLPTRL, COLPTRU), LASTEQ, LOWSEG; IREACH and IADDR (rn, cn: IADDRL,
// IADDRU).
template <class K>
std::optional<Table> Planner<K>::read_table() {
  const int64_t neqbio = ipar(P::NEQBIO), neq = r_.neq, nseg = r_.nseg;
  const bool res_mem = r_.res_mem;
  Table table{};
  table.lt = table_length(r_.master[lua::ISYM] == sym::NONSYMMETRIC);
  const int64_t lt_file = table.lt;
  const int64_t nwork = r_.profile ? neq + (!K::nonsym ? 1 : 2) * nseg
                        : r_.slab  ? (nseg + 3) * neqbio + 2 * neq + nseg + 1
                                   : neqbio;
  bool entered = false;
  for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i)
    entered = entered || c_.luai[i * lua::WORDS + lua::ENTRY] != 0;
  const int64_t nslices = (c_.numai > 0 && entered) ? neq * c_.numai : 0;
  const int64_t len = nwork + (res_mem ? 0 : table.lt) + nslices;
  table.tab = held_.region(0, len, "Segment_Table", ipar(P::LPAGE));
  if (table.tab == Held::kNoRegion) return std::nullopt;
  int64_t mem = table.tab, h = 0;
  const int64_t zero = 0, one = 1;
  const double addr = 1.0;
  if (zyk__read_(&r_.master[lua::TUNIT], &addr, &mem, &table.lt, &zero, &h, &one) != 0) return std::nullopt;
  int64_t* t = word<int64_t>(mem);
  table.firstrow = t;
  table.lasteq = t + neq;
  table.firstblk = table.lasteq + nseg;
  table.recoff = table.firstblk + nseg;
  table.work = word<int64_t>(table.tab) + (res_mem ? 0 : table.lt);
  table.blkptr = table.work;
  table.slices = nslices > 0 ? table.work + nwork : table.work;
  if (r_.profile) profile_table(t, table.work, table);
  if (!res_mem && c_.numai > 0) {
    table.iscr = c_.numai > 1;
    for (int64_t i = 0; i < c_.numai && nslices > 0; ++i) {
      const int64_t* l = c_.luai + i * lua::WORDS;
      if (l[lua::ENTRY] == 0) continue;
      table.iscr = true;
      int64_t* slice = table.slices + i * neq;
      if (l[lua::ENTRY] <= entry::COLUMNS) {
        const double a2 = double(table_length(l[lua::ISYM] == sym::NONSYMMETRIC) + 1);
        int64_t m2 = table.tab + (res_mem ? 0 : lt_file) + nwork + i * neq;
        if (zyk__read_(&l[lua::TUNIT], &a2, &m2, &neq, &one, &h, &one) != 0) return std::nullopt;
      } else {
        slice[0] = 0;
      }
    }
  }
  return table;
}

// The call's operation count when rates or the Performance page want it;
// the page gets the call's work and the picture of its blocks.
template <class K>
double Planner<K>::count_operations(const Table& t) const {
  const bool count = (ipar(P::IPRF) & kRates) != 0 || ipar(P::IWATCH) > 0;
  const double ops = count ? operation_count(t.firstrow) : 0.0;
  if (ipar(P::IWATCH) > 0) {
    // The Performance page: the call's work and the picture of its blocks.
    dashboard_hooks.htmlrwork(&ops);
    if (r_.ifact) {
      dashboard_hooks.htmlfac(c_.luf, t.firstblk, &c_.nrhs);
    } else {
      dashboard_hooks.htmlasm(r_.isavea ? c_.luao : c_.luai, t.firstblk);
    }
  }
  return ops;
}

// Diagonal: a region when the master is on disk or an input list, else the
// master's own in place; filled, its scratch given back. A symmetric factor
// in memory in block storage gets "[LD]", one record of L·D.
template <class K>
std::optional<Diagonal> Planner<K>::diagonal_regions() {
  const int dkind = K::complex_diagonal ? 2 : 1;
  const int64_t lendia = lendia_;
  int64_t dscr = 0;
  Diagonal d{0, 0};
  if (r_.own_diagonal()) {
    d.d = held_.region(dkind, K::complex_diagonal ? lendia / 2 : lendia, "{D}", maxlmd_);
    if (d.d == Held::kNoRegion) return std::nullopt;
    if (c_.numai >= 2) {
      dscr = held_.region(dkind, K::complex_diagonal ? lendia / 2 : lendia, "{D}_Scratch", maxlmd_);
      if (dscr == Held::kNoRegion) return std::nullopt;
    }
  } else {
    d.d = fil_at(fil::BASE, int(r_.master[lua::DUNIT]));
  }
  if (diagonal(d.d, dscr) != 0) return std::nullopt;
  if (dscr != 0) held_.release(dscr);
  if (!K::nonsym && r_.ifact && r_.res_mem && !r_.profile) {
    d.ildw = held_.region(1, lenrlu_, "[LD]", maxlmd_);
    if (d.ildw == Held::kNoRegion) return std::nullopt;
  }
  return d;
}

// Profile: the vector columns NEQ + 1 .. NEQ + NRHS, first rows 1 and
// pointers counting values (complex: complex elements) one vector record
// apart, from the one batch's buffer or relative to a stream buffer.
template <class K>
std::optional<Columns> Planner<K>::vector_columns(const Rhs& rhs) {
  if (!r_.profile || !r_.irhs) return Columns{};
  const int64_t r = held_.region(0, 2 * c_.nrhs, "RHS_PRO_&_LOC", maxlmd_);
  if (r == Held::kNoRegion) return std::nullopt;
  int64_t* v = word<int64_t>(r);
  const int64_t words = K::complex ? 2 : 1, len = c_.luxout[lux::LENREC] / words;
  const int64_t start = rhs.nvb == c_.nrhs ? rhs.rhsbuf / words - 1 : 0;
  for (int64_t i = 1; i <= c_.nrhs; ++i) {
    v[i - 1] = 1;
    v[c_.nrhs + i - 1] = start + (i - 1) * len;
  }
  return Columns{v - r_.neq, v + c_.nrhs - r_.neq};
}

// The kernels' per-task work area of a factorization, its start on a page.
template <class K>
int64_t Planner<K>::workspace() {
  if (!r_.ifact) {
    zykdat_[dat::LENAUX] = 0;
    return 0;
  }
  int64_t laux = 0, ltotal = 0;
  const int64_t idtype = r_.master[lua::IDTYPE];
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
std::optional<Pool> Planner<K>::record_pool(const Table& t, const Restart& rs) {
  Pool pool{r_.slab ? !r_.res_mem : !r_.res_mem || r_.input_master(), r_.nseg, 0};
  const int64_t fiscr = flag(t.iscr), finp = flag(r_.iinp), fsave = flag(r_.isavea),
                ffact = flag(r_.ifact), frhs = flag(r_.irhs);
  if (pool.pooled && r_.slab) {
    if (zyk__iosaf1_(&rs.iseg1, &rs.iblke, &fiscr, c_.luf, t.recoff, &frhs, &pool.ikeep) != 0)
      return std::nullopt;
    held_.pool_planned(zyk__iosaf3_);
  } else if (pool.pooled && r_.profile) {
    if (std::is_same_v<K, RS> && r_.ifact) packed_.emplace(t.firstrow, r_.neq, c_.luf[lua::LENRLU]);
    if (zyk__iopaf1_(&pool.nspp, &rs.iseg1, &fiscr, &finp, c_.luai, &fsave, c_.luao, &ffact, c_.luf,
                     t.lowseg, &frhs) != 0)
      return std::nullopt;
    held_.pool_planned(zyk__iopaf3_);
  } else if (pool.pooled) {
    if (zyk__iobaf1_(&rs.iseg1, &rs.iblke, &fiscr, &finp, c_.luai, &fsave, c_.luao, &ffact, c_.luf,
                     t.firstblk, t.recoff, &frhs) != 0)
      return std::nullopt;
    held_.pool_planned(zyk__iobaf3_);
  }
  return pool;
}

// The element buffers and the check's four lists (NUMSEG·NSUB words each).
template <class K>
std::optional<Elements> Planner<K>::element_regions() {
  Elements e;
  e.real = held_.region(K::complex ? 2 : 1, r_.sub_lenr, "[Si]_Real_Data", maxlmd_);
  if (e.real == Held::kNoRegion) return std::nullopt;
  // A variable-format record is read together with the next one's count.
  e.integer = held_.region(0, r_.sub_leni + 1, "[Si]_Int_Data", maxlmd_);
  if (e.integer == Held::kNoRegion) return std::nullopt;
  const int64_t n = r_.nseg * c_.nsub;
  const int64_t rec = held_.region(0, 2 * n, "Submatrix_Rec.  ", maxlmd_);
  if (rec == Held::kNoRegion) return std::nullopt;
  const int64_t adr = held_.region(1, 2 * n, "Submatrix_Addr. ", maxlmd_);
  if (adr == Held::kNoRegion) return std::nullopt;
  e.first = word<int64_t>(rec);
  e.last = e.first + n;
  e.adrr = word<double>(adr);
  e.adri = e.adrr + n;
  return e;
}

// The submatrix check of every element record, passes of PER_PASS
// segments from segment FIRST to the last.
template <class K>
int64_t Planner<K>::element_check(const Table& t, const Elements& e, int64_t first,
                                  int64_t per_pass) const {
  const int64_t last = r_.nseg, passes = (r_.nseg - first + per_pass) / per_pass;
  const int64_t istype = r_.master[lua::ISYM], idtype = r_.master[lua::IDTYPE];
  return zyk__subchk_(t.firstrow, t.lasteq, &first, &last, &per_pass, &istype, &idtype, c_.lus, &c_.nsub,
                      &e.integer, e.first, e.last, e.adrr, e.adri, &passes);
}

}  // namespace

template <class K>
std::optional<Plan> plan_call(const Call& c, const Request& r, Held& held,
                              std::optional<segment::PackedReserve>& packed) {
  return Planner<K>(c, r, held, packed).run();
}

#define ZYK_PLAN(t, K)                                                                  \
  template std::optional<Plan> plan_call<K>(const Call&, const Request&, Held&,      \
                                            std::optional<segment::PackedReserve>&);
ZYK_FOR_EACH_KIND(ZYK_PLAN)
#undef ZYK_PLAN

}  // namespace zyk::asmfac
