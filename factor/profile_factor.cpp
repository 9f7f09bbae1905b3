#include "factor/profile_factor.hpp"

#include <algorithm>
#include <complex>
#include <cstring>
#include <type_traits>

#include "assembly/segment_builder.hpp"
#include "exec/borrowed_param.hpp"
#include "exec/observers/dashboard_hooks.hpp"
#include "exec/calls/stack.hpp"
#include "exec/memory/pool.hpp"
#include "pools/record_pools.hpp"
#include "factor/restart_record.hpp"
#include "files/storage.hpp"
#include "io/store/file_store.hpp"
#include "kernels/segment_scan.hpp"
#include "profile/segment_factor.hpp"
#include "profile/segment_route.hpp"
#include "profile/segment_update.hpp"
#include "exec/text/factor_stats.hpp"
#include "exec/text/prtmsg.hpp"
#include "files/window_prints.hpp"
#include "factor/profile_forward_while_factoring.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"
#include "zykpool.hpp"

namespace zyk::proffac {
namespace {

using cplx = std::complex<double>;
using Builder = decltype(&zyk__rscdat_);

// The members: the routine id and name, the builders, the kernels. UPDATE
// updates matrix columns by an earlier segment (ch conjugates the stored
// entries); rn, cn: UPDATE for the U columns, SCALED for the L rows.
struct RS : kind::rs {
  static constexpr int id = rid::rspfac;
  static constexpr const char* name = "rspfac";
  static constexpr Builder lower = zyk__rscdat_, upper = nullptr;
  static constexpr auto update = zyk__rspc_;
  static constexpr auto factor = zyk__rspf_;
  static constexpr auto reduce = zyk__rspfr2_;
};
struct CH : kind::ch {
  static constexpr int id = rid::chpfac;
  static constexpr const char* name = "chpfac";
  static constexpr Builder lower = zyk__chcdat_, upper = nullptr;
  static constexpr auto update = zyk__chpc_;
  static constexpr auto factor = zyk__chpf_;
  static constexpr auto reduce = zyk__chpfr2_;
};
struct CS : kind::cs {
  static constexpr int id = rid::cspfac;
  static constexpr const char* name = "cspfac";
  static constexpr Builder lower = zyk__cscdat_, upper = nullptr;
  static constexpr auto update = zyk__cspc_;
  static constexpr auto factor = zyk__cspf_;
  static constexpr auto reduce = zyk__cspfr2_;
};
struct RN : kind::rn {
  static constexpr int id = rid::rnpfac;
  static constexpr const char* name = "rnpfac";
  static constexpr Builder lower = zyk__rscdat_, upper = zyk__rncdat_;
  static constexpr auto update = zyk__rspc_;
  static constexpr auto scaled = zyk__rnpc_;
  static constexpr auto factor = zyk__rnpf_;
  static constexpr auto reduce = zyk__rnpfr2_;
};
struct CN : kind::cn {
  static constexpr int id = rid::cnpfac;
  static constexpr const char* name = "cnpfac";
  static constexpr Builder lower = zyk__cscdat_, upper = zyk__cncdat_;
  static constexpr auto update = zyk__cspc_;
  static constexpr auto scaled = zyk__cnpc_;
  static constexpr auto factor = zyk__cnpf_;
  static constexpr auto reduce = zyk__cnpfr2_;
};

constexpr int64_t kPrintProgress = 2, kPrintFactor = 0x200, kPrintRates = 0x400,
                  kCountTerms = 0x2000;
constexpr int64_t kCaptionLower = 3, kCaptionUpper = 4;
constexpr int64_t kAssemblyFunction = 1;

struct Args {
  bool iscr, isavea, ifact, irhs;
  const int64_t* luao;
  int64_t nspp, iseg1;
  const int64_t* luf;
  double* diag;
  const int64_t* firstrow;
  int64_t *cpl, *cpu;
  const int64_t *lasteq, *lowseg;
  int64_t *ireach, *iaddrl, *iaddru;
  const int64_t* luai;
  const double* coef;
  const int64_t *numai, *lists, *lus, *nsub, *isidat, *isrdat, *irbeg, *irend;
  const double *raddr, *eiaddr;
  const int64_t* iuser;
  const int64_t* lux;
  int64_t* luxout;
  const int64_t* nrhs;
  const int64_t* vecrow;
  int64_t* vecptr;
  int64_t* stream;
  const int64_t* nvb;
};

// One triangle of the file: its unit on the working list, the pointers and
// buffer addresses of its segments.
struct Part {
  int64_t lu;
  int64_t* cp;
  int64_t* addr;
};

template <class K>
class Driver {
  using T = typename K::T;
  static constexpr int64_t kWords = sizeof(T) / 8;

 public:
  explicit Driver(const Args& a) : a_(a) {}
  int64_t run();

 private:
  int64_t first_eq(int64_t s) const { return s > 1 ? a_.lasteq[s - 2] + 1 : 1; }
  T* base() const { return reinterpret_cast<T*>(pool_word(0)); }
  auto* dtyped() const { return reinterpret_cast<typename K::D*>(a_.diag); }

  int64_t request(const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    return zyk__iopaf2_(op, &lu, &irec, addr, a_.lowseg, int64_t(std::strlen(op)));
  }
  // Pointers of segment S made absolute for its buffer (SIGN 1) or relative
  // again (SIGN -1); they count values from the buffer's first word.
  void relocate(const Part& p, int64_t s, int64_t sign) const {
    const int64_t f = first_eq(s), n = a_.lasteq[s - 1] - f + 1;
    const int64_t off = sign * (p.addr[s - 1] / kWords - 1);
    zyk__segrel_(&n, &off, p.cp + f - 1);
  }
  // Segment S of part P, already on the file, read and made absolute.
  int64_t read(const Part& p, int64_t s) {
    if (inmem_) return 0;
    if (request("R", p.lu, s, &p.addr[s - 1]) != 0) return 1;
    relocate(p, s, 1);
    return 0;
  }
  int64_t release(const Part& p, int64_t s) {
    if (inmem_) return 0;
    if (request("F", p.lu, s, &p.addr[s - 1]) != 0) return 1;
    relocate(p, s, -1);
    return 0;
  }
  // The records of a file in memory lie in place.
  void in_place(const Part& p) const {
    const int64_t b = fil_at(fil::BASE, int(p.lu));
    for (int64_t s = 1; s <= numseg_; ++s) p.addr[s - 1] = b + (s - 1) * lenrlu_;
  }
  // The largest row reach over rows R1..R2 (0 when the range is empty).
  int64_t reach(int64_t r1, int64_t r2) const {
    int64_t m = 0;
    for (int64_t r = r1; r <= r2; ++r) m = std::max(m, a_.ireach[r - 1]);
    return m;
  }

  void pass_bounds(int64_t kseg);
  void row_reach();
  int64_t bring(const Part& p, int64_t from);
  int64_t build(Builder b, int64_t lut, const Part& p);
  int64_t keep(const Part& p, int unit_word);
  int64_t save_diagonal();
  int64_t update_earlier(const Part& target, const Part& source, int64_t last_src, bool scaled);
  int64_t factor_pass();
  int64_t factor_segments(const Part& l, const Part& u);
  int64_t print_and_count(const Part& p, int64_t c1, int64_t c2, int64_t caption);
  int64_t finish_pass(const Part& l);
  int64_t release_behind(const Part& l);
  int64_t report();
  int64_t symmetric_pass();
  int64_t nonsymmetric_pass();

  const Args& a_;
  const int64_t* work_ = nullptr;
  int64_t lenrlu_ = 0, numseg_ = 0, numeq_ = 0, iavgbw_ = 0, idtype_ = 0;
  bool inmem_ = false, input_only_ = false, pooled_ = false;
  // A pass's writes are left in flight. One unit: the pool holds two passes,
  // and the buffers of a pass (segments BEHIND1..BEHIND2) are released at the
  // end of the next pass; two units: the L writes of a pass are ended by the
  // U writes of the next.
  bool behind_ = false;
  int64_t behind1_ = 1, behind2_ = 0;
  Part l_{}, u_{}, lf_{}, uf_{};  // working parts, and the factor's own
  int64_t kseg_ = 0, lastseg_ = 0, kfirst_ = 0, klast_ = 0, kfac_ = 0, firstcol_ = 0,
          minseg_ = 0;
  int64_t position_ = 1;
  double total_ops_ = 0.0;
};

template <class K>
void Driver<K>::pass_bounds(int64_t kseg) {
  kseg_ = kseg;
  lastseg_ = std::min(kseg + a_.nspp - 1, numseg_);
  kfirst_ = first_eq(kseg_);
  klast_ = a_.lasteq[lastseg_ - 1];
  kfac_ = std::max(kseg_, a_.iseg1);
  firstcol_ = std::max(ipar(P::LOWASM), kfirst_);
  minseg_ = kfac_;
}

// MINSEG, and IREACH(r): the last column of the pass whose profile holds
// row r (at least r), from the first equation of MINSEG to KLAST; a pass
// narrower than the average bandwidth takes every row to reach KLAST.
template <class K>
void Driver<K>::row_reach() {
  for (int64_t s = kfac_; s <= lastseg_; ++s) minseg_ = std::min(minseg_, a_.lowseg[s - 1]);
  minseg_ = std::max<int64_t>(minseg_, 1);
  const int64_t idx = first_eq(minseg_);
  int64_t* ir = a_.ireach;
  if (klast_ - firstcol_ + 1 >= iavgbw_) {
    for (int64_t r = idx; r <= klast_; ++r) ir[r - 1] = r;
    for (int64_t j = kfirst_; j <= klast_; ++j) ir[std::max(a_.firstrow[j - 1], idx) - 1] = j;
    for (int64_t r = idx + 1; r <= klast_; ++r) ir[r - 1] = std::max(ir[r - 1], ir[r - 2]);
  } else {
    for (int64_t r = idx; r <= klast_; ++r) ir[r - 1] = klast_;
  }
}

// The segments of the pass into memory: the factored ones (below KFAC,
// from FROM on) read, the others claimed for the builder.
template <class K>
int64_t Driver<K>::bring(const Part& p, int64_t from) {
  if (!pooled_) return 0;
  for (int64_t s = from; s <= lastseg_; ++s) {
    if (s < kfac_) {
      if (request("R", p.lu, s, &p.addr[s - 1]) != 0) return 1;
      relocate(p, s, 1);
    } else if (request("A", p.lu, s, &p.addr[s - 1]) != 0) {
      return 1;
    }
  }
  return 0;
}

// Segments KFAC..LASTSEG of part P built by B into their buffers (the
// builder makes the pointers of a file on disk absolute itself).
template <class K>
int64_t Driver<K>::build(Builder b, int64_t lut, const Part& p) {
  int64_t scr = 0;
  if (a_.iscr && request("A", 0, 0, &scr) != 0) return 1;
  const bool watch = ipar(P::IWATCH) > 0;
  if (watch) {
    const int64_t f = kAssemblyFunction;
    dashboard_hooks.htmlfill(&kseg_, &lastseg_);
    dashboard_hooks.htmlfstart(&f);
  }
  const int64_t step = std::max<int64_t>(*a_.nsub, 0) * (position_ - 1), zero = 0, one = 1;
  const int64_t status =
      b(&lut, a_.luai, a_.coef, a_.numai, a_.lists, &zero, nullptr, nullptr, nullptr, &kfac_,
        &lastseg_, &a_.iseg1, &kfac_, &lastseg_, &lenrlu_, p.addr, a_.nsub, a_.lus, a_.isidat,
        a_.isrdat, &scr, a_.irbeg + step, a_.irend + step, a_.raddr + step, a_.eiaddr + step,
        a_.iuser, a_.firstrow, p.cp, a_.lasteq, &one, &klast_, &numeq_, a_.diag);
  if (status != 0) return 1;
  if (watch) {
    const double none = 0.0;
    dashboard_hooks.htmlfend(&none);
  }
  if (a_.iscr && request("F", 0, 0, &scr) != 0) return 1;
  return 0;
}

// The assembled segments of the pass kept in LUAO (UNIT_WORD the part's
// word): handed to the pool when nothing else needs the buffer, else copied
// at once. Input only: the buffers are dropped.
template <class K>
int64_t Driver<K>::keep(const Part& p, int unit_word) {
  const int64_t lu = a_.luao[unit_word];
  for (int64_t s = kfac_; s <= lastseg_; ++s) {
    if (a_.isavea) {
      if (!inmem_ && !a_.ifact) {
        if (request("WF", lu, s, &p.addr[s - 1]) != 0) return 1;
        continue;
      }
      const int64_t zero = 0;
      int64_t handle = 0;
      if (zyk__write3_(&lu, &s, &lenrlu_, &zero, &p.addr[s - 1], &lenrlu_, &handle, &zero) != 0 ||
          zyk__wait_(&handle) != 0)
        return 1;
    } else if (input_only_ && request("F", lu, s, &p.addr[s - 1]) != 0) {
      return 1;
    }
  }
  return 0;
}

// The assembled diagonal of the pass to LUAO before the kernels replace it.
template <class K>
int64_t Driver<K>::save_diagonal() {
  constexpr int64_t dw = sizeof(typename K::D) / 8;
  const double waddr = double(dw * (firstcol_ - 1) + 1);
  const int64_t nw = dw * (klast_ - firstcol_ + 1), one = 1;
  int64_t handle = 0;
  return zyk__write2_(&a_.luao[lua::DUNIT], &waddr, a_.diag + dw * (firstcol_ - 1), &nw, &handle,
                      &one);
}

// Left-looking update of the pass's columns FIRSTCOL.. by the earlier
// segments MINSEG..LAST_SRC of SOURCE, each read, applied up to the last
// column its rows reach and released. SCALED: the L rows of rn, cn, which
// are also multiplied by the pivots.
template <class K>
int64_t Driver<K>::update_earlier(const Part& target, const Part& source, int64_t last_src,
                                  bool scaled) {
  const int64_t step = ipar(P::IJSTEP);
  const bool watch = ipar(P::IWATCH) > 0;
  const int64_t zero = 0, one = 1;
  for (int64_t s = minseg_; s <= last_src; ++s) {
    const int64_t k1 = first_eq(s), k2 = a_.lasteq[s - 1], jl = reach(k1, k2);
    if (read(source, s) != 0) return 1;
    // The dashboard names the U-part update of rn, cn apart.
    const bool upart = K::nonsym && !scaled;
    if (watch) (upart ? dashboard_hooks.htmlpmm : dashboard_hooks.htmlpdf)(&kseg_, &lastseg_, &s, &zero);
    if constexpr (K::nonsym) {
      if (scaled) {
        K::scaled(base(), dtyped(), a_.firstrow, target.cp, &firstcol_, &jl, &step, a_.firstrow,
                  source.cp, &k1, &k2);
      } else {
        K::update(base(), a_.firstrow, target.cp, &firstcol_, &jl, &step, a_.firstrow, source.cp,
                  &k1, &k2);
      }
    } else {
      K::update(base(), a_.firstrow, target.cp, &firstcol_, &jl, &step, a_.firstrow, source.cp,
                &k1, &k2);
    }
    if (watch) (upart ? dashboard_hooks.htmlpmm : dashboard_hooks.htmlpdf)(&kseg_, &lastseg_, &s, &one);
    if (release(source, s) != 0) return 1;
  }
  return 0;
}

// Prints the factored columns C1..C2 of part P and counts their zeros.
template <class K>
int64_t Driver<K>::print_and_count(const Part& p, int64_t c1, int64_t c2, int64_t caption) {
  const double* b = reinterpret_cast<const double*>(base());
  const int64_t one = 1, step = ipar(P::IJSTEP), none = 0;
  if ((ipar(P::IPRF) & kPrintFactor) &&
      zyk__prtseg_(b, a_.firstrow, p.cp, &none, &c1, &c2, &one, &c2, &idtype_, &caption) != 0)
    return 1;
  if (ipar(P::IPRF) & kCountTerms) {
    rpar(R::FZEROS) += kWords == 1 ? zyk__rszero_(b, a_.firstrow, p.cp, &c1, &c2, &one, &c2, &step)
                                   : zyk__cszero_(b, a_.firstrow, p.cp, &c1, &c2, &one, &c2, &step);
  }
  return 0;
}

// The symmetric factor of the pass's columns FIRSTCOL..KLAST, on the tasks
// its chain of blocks or columns keeps busy.
template <class K>
int64_t Driver<K>::factor_pass() {
  const bool watch = ipar(P::IWATCH) > 0;
  const int64_t zero = 0, one = 1;
  if (watch) dashboard_hooks.htmlpdf(&kseg_, &lastseg_, &lastseg_, &zero);
  if constexpr (!K::nonsym) {
    // MAXCPU given back on every return: the segment factor's tasks, the
    // dealing of its blocks and its waits all read it.
    const BorrowedParam cap(P::MAXCPU, segment::useful_tasks(a_.firstrow, firstcol_, klast_, kfirst_,
                                                             ipar(P::MAXCPU), !std::is_same_v<K, RS>));
    if (K::factor(base(), dtyped(), a_.firstrow, l_.cp, a_.ireach, &firstcol_, &klast_, &klast_,
                  &kfirst_) != 0)
      return 1;
  }
  if (watch) dashboard_hooks.htmlpdf(&kseg_, &lastseg_, &lastseg_, &one);
  return print_and_count(l_, firstcol_, klast_, kCaptionLower);
}

// rn, cn: the pass factored segment by segment, each U segment in memory
// beside the L rows of the whole pass.
template <class K>
int64_t Driver<K>::factor_segments(const Part& l, const Part& u) {
  const bool watch = ipar(P::IWATCH) > 0;
  const int64_t zero = 0, one = 1;
  // The U segments were handed to the pool for writing; they are changed
  // below only after those writes have ended.
  if (!inmem_) {
    int64_t none = 0;
    if (request("S", u.lu, 0, &none) != 0) return 1;
  }
  int64_t nextcol = firstcol_;
  for (int64_t s = kfac_; s <= lastseg_; ++s) {
    const int64_t first = s == kfac_ ? firstcol_ : a_.lasteq[s - 2] + 1, last = a_.lasteq[s - 1];
    const int64_t factored = std::max(ipar(P::LOWASM), first);
    const int64_t rows = std::min(klast_, reach(factored, last));
    if (read(u, s) != 0) return 1;
    if (watch) dashboard_hooks.htmlpdf(&kseg_, &lastseg_, &s, &zero);
    if constexpr (K::nonsym) {
      if (K::factor(base(), dtyped(), a_.firstrow, l.cp, u.cp, a_.ireach, &factored, &last, &rows,
                    &nextcol, &firstcol_) != 0)
        return 1;
    }
    if (watch) dashboard_hooks.htmlpdf(&kseg_, &lastseg_, &s, &one);
    nextcol = last + 1;
    if (print_and_count(u, first, last, kCaptionUpper) != 0) return 1;
    if (!inmem_) {
      if (request("WF", u.lu, s, &u.addr[s - 1]) != 0) return 1;
      relocate(u, s, -1);
    }
  }
  return print_and_count(l, firstcol_, klast_, kCaptionLower);
}

// Steps after the factor: right-hand sides, write-back, restart point.
template <class K>
int64_t Driver<K>::finish_pass(const Part& l) {
  if (a_.irhs) {
    const int64_t first = kseg_ == 1 ? -1 : 0, last = lastseg_ == numseg_ ? -1 : 0;
    int64_t status;
    if constexpr (K::nonsym) {
      status = K::reduce(a_.firstrow, l.cp, &kfirst_, &klast_, a_.lux, a_.luxout, a_.vecrow,
                         a_.vecptr, a_.nvb, a_.nrhs, a_.stream, &first, &last);
    } else {
      status = K::reduce(a_.diag, a_.firstrow, l.cp, &kfirst_, &klast_, a_.lux, a_.luxout,
                         a_.vecrow, a_.vecptr, a_.nvb, a_.nrhs, a_.stream, &first, &last);
    }
    if (status != 0) return 1;
  }
  if (inmem_) return 0;
  if (behind_ && K::nonsym) {
    // The last U segment's write ends, so that its buffer can take a U
    // segment of the next pass; the L writes then run until the first U
    // write of the next pass ends and releases them.
    int64_t none = 0;
    if (request("SF", l.lu, lastseg_, &none) != 0) return 1;
  } else if (behind_ && release_behind(l) != 0) {
    return 1;
  }
  for (int64_t s = kseg_; s <= lastseg_; ++s) {
    const char* op = s < a_.iseg1 ? "F" : behind_ ? "WN" : "WF";
    if (request(op, l.lu, s, &l.addr[s - 1]) != 0) return 1;
    relocate(l, s, -1);
  }
  if (behind_ && !K::nonsym) {
    behind1_ = std::max(kseg_, a_.iseg1);
    behind2_ = lastseg_;
  }
  if (ipar(P::IREST) != 0 && lastseg_ >= a_.iseg1) {
    int64_t none = 0;
    if (request("SF", l.lu, lastseg_, &none) != 0) return 1;
    constexpr int64_t dw = sizeof(typename K::D) / 8;
    return factor::write_restart_point(work_, a_.diag, firstcol_, klast_ - firstcol_ + 1, dw,
                                       lastseg_);
  }
  return 0;
}

// The buffers of the pass before, whose writes have run while this pass was
// built and factored, given back one by one ("F" waits for the write of its
// buffer); the read-ahead claims them for the pass after this one.
template <class K>
int64_t Driver<K>::release_behind(const Part& l) {
  for (int64_t s = behind1_; s <= behind2_; ++s)
    if (request("F", l.lu, s, &l.addr[s - 1]) != 0) return 1;
  behind2_ = 0;
  return 0;
}

// The progress line and the operation rates of a factoring pass.
template <class K>
int64_t Driver<K>::report() {
  const bool reduce_only = lastseg_ < a_.iseg1;
  if (ipar(P::IPRF) & kPrintProgress) {
    if ((reduce_only ? zyk__prt20_(&kfirst_, &klast_) : zyk__prt18_(&firstcol_, &klast_)) != 0)
      return 1;
  }
  if (ipar(P::IPRF) & kPrintRates) {
    // c · Σ_j Σ_k (k − max(FIRSTROW(k), FIRSTROW(j)) + 1) over the pass.
    double f = 0.0;
    for (int64_t j = kfirst_; j <= klast_; ++j) {
      const int64_t fj = a_.firstrow[j - 1];
      for (int64_t k = fj + 1; k <= j; ++k) f += double(k - std::max(a_.firstrow[k - 1], fj) + 1);
    }
    f *= kWords == 1 ? 2.0 : 8.0;
    total_ops_ += f;
    if (zyk__prt66_(&f, &total_ops_) != 0) return 1;
  }
  return 0;
}

template <class K>
int64_t Driver<K>::symmetric_pass() {
  if (bring(l_, kseg_) != 0) return 1;
  if (build(K::lower, work_[lua::LUNIT], l_) != 0) return 1;
  position_ += 1;
  if (lastseg_ >= a_.iseg1) {
    if (keep(l_, lua::LUNIT) != 0) return 1;
    if (!a_.ifact) {
      if ((ipar(P::IPRA) & kPrintProgress) && zyk__prt16_(&firstcol_, &klast_) != 0) return 1;
      return 0;
    }
    if (a_.isavea && save_diagonal() != 0) return 1;
    if (minseg_ < kseg_ && update_earlier(l_, lf_, kseg_ - 1, false) != 0) return 1;
    if (factor_pass() != 0) return 1;
  }
  if (finish_pass(l_) != 0) return 1;
  return report();
}

template <class K>
int64_t Driver<K>::nonsymmetric_pass() {
  const bool factoring = lastseg_ >= a_.iseg1;
  if (factoring) {
    // The U columns of the new segments: built, kept, updated by the L rows
    // of the earlier segments, and written.
    if (bring(u_, kfac_) != 0) return 1;
    if (build(K::upper, work_[lua::UUNIT], u_) != 0) return 1;
    if (keep(u_, lua::UUNIT) != 0) return 1;
    if (a_.ifact) {
      if (update_earlier(u_, lf_, kfac_ - 1, false) != 0) return 1;
      if (!inmem_) {
        for (int64_t s = kfac_; s <= lastseg_; ++s) {
          if (request("WF", uf_.lu, s, &u_.addr[s - 1]) != 0) return 1;
          relocate(u_, s, -1);
        }
      }
    }
  }
  // The L rows of the pass.
  if (bring(l_, kseg_) != 0) return 1;
  if (build(K::lower, work_[lua::LUNIT], l_) != 0) return 1;
  position_ += 1;
  if (factoring) {
    if (keep(l_, lua::LUNIT) != 0) return 1;
    if (!a_.ifact) {
      if ((ipar(P::IPRA) & kPrintProgress) && zyk__prt16_(&firstcol_, &klast_) != 0) return 1;
      return 0;
    }
    if (a_.isavea && save_diagonal() != 0) return 1;
    if (update_earlier(l_, uf_, kfac_ - 1, true) != 0) return 1;
    if (factor_segments(l_, uf_) != 0) return 1;
  }
  if (finish_pass(l_) != 0) return 1;
  return report();
}

template <class K>
int64_t Driver<K>::run() {
  work_ = a_.ifact ? a_.luf : a_.isavea ? a_.luao : a_.luai;
  input_only_ = !a_.ifact && !a_.isavea;
  lenrlu_ = work_[lua::LENRLU];
  numseg_ = work_[lua::NUMSEG];
  numeq_ = work_[lua::NUMEQ];
  iavgbw_ = work_[lua::IAVGBW];
  idtype_ = work_[lua::IDTYPE];
  inmem_ = fil_at(fil::MEMKIND, int(work_[lua::LUNIT])) < 0;
  pooled_ = !inmem_ || input_only_;
  behind_ = !inmem_ && a_.ifact && iopool::behind() == (K::nonsym ? 2 : 1);
  behind1_ = 1;
  behind2_ = 0;
  l_ = {work_[lua::LUNIT], a_.cpl, a_.iaddrl};
  u_ = {K::nonsym ? work_[lua::UUNIT] : 0, a_.cpu, a_.iaddru};
  // The factored segments are read from the factor's own units.
  lf_ = {a_.luf[lua::LUNIT], a_.cpl, a_.iaddrl};
  uf_ = {K::nonsym ? a_.luf[lua::UUNIT] : 0, a_.cpu, a_.iaddru};
  if (!pooled_) {
    in_place(l_);
    if (K::nonsym) in_place(u_);
  }
  const int64_t kseg0 = a_.irhs ? 1 : a_.iseg1;
  if (ipar(P::IPRF) & kCountTerms) {
    double terms = 0.0;
    for (int64_t j = 1; j <= numeq_; ++j) terms += double(j - a_.firstrow[j - 1] + 1);
    rpar(R::ATERMS) = K::nonsym ? 2.0 * terms - double(numeq_) : terms;
    rpar(R::AZEROS) = rpar(R::FZEROS) = 0.0;
  }
  total_ops_ = 0.0;
  position_ = 1;
  for (int64_t kseg = kseg0; a_.nspp >= 1 && kseg <= numseg_; kseg += a_.nspp) {
    pass_bounds(kseg);
    if (lastseg_ >= a_.iseg1 && a_.ifact) row_reach();
    if constexpr (K::nonsym) {
      if (nonsymmetric_pass() != 0) return 1;
    } else if (symmetric_pass() != 0) {
      return 1;
    }
  }
  if (a_.ifact && a_.isavea && zyk__wrtend_(&a_.luao[lua::DUNIT], K::name, 6) != 0) return 1;
  if (inmem_ && !input_only_) return 0;
  int64_t none = 0;
  return request("E", l_.lu, 0, &none);
}

template <class K>
int64_t factor(const Args& a) {
  InternalCall call(K::id);
  Driver<K> d(a);
  return d.run();
}

}  // namespace
}  // namespace zyk::proffac

using namespace zyk::proffac;

extern "C" {

#define ZYK_PROFILE_ARGS_TAIL                                                                       \
  const int64_t *luai, const double *coef, const int64_t *numai, const int64_t *lists,              \
      const int64_t *lus, const int64_t *nsub, const int64_t *isidat, const int64_t *isrdat,        \
      const int64_t *irbeg, const int64_t *irend, const double *raddr, const double *eiaddr,        \
      const int64_t *iuser, const int64_t *irhs, const int64_t *lux, int64_t *luxout,               \
      const int64_t *nrhs, const int64_t *vecrow, int64_t *vecptr, int64_t *stream,                 \
      const int64_t *nvb
#define ZYK_PROFILE_ARGS_INIT(cpl, cpu, al, au)                                                     \
  Args{(*iscr & 1) != 0, (*isavea & 1) != 0, (*ifact & 1) != 0, (*irhs & 1) != 0, luao,             \
       *nspp, *iseg1, luf, diag, firstrow, cpl, cpu, lasteq, lowseg, ireach, al, au, luai,          \
       coef, numai, lists, lus, nsub, isidat, isrdat, irbeg, irend, raddr, eiaddr, iuser,           \
       lux, luxout, nrhs, vecrow, vecptr, stream, nvb}
#define ZYK_PROFILE_SYM(k, K)                                                                         \
  int64_t zyk__##k##pfac_(const int64_t* iscr, const int64_t* isavea, const int64_t* luao,            \
                          const int64_t* nspp, const int64_t* iseg1, const int64_t* ifact,            \
                          const int64_t* luf, double* diag, const int64_t* firstrow, int64_t* colptr, \
                          int64_t*, const int64_t* lasteq, const int64_t* lowseg, int64_t* ireach,    \
                          int64_t* iaddr, ZYK_PROFILE_ARGS_TAIL) {                                    \
    return factor<K>(ZYK_PROFILE_ARGS_INIT(colptr, colptr, iaddr, iaddr));                            \
  }
#define ZYK_PROFILE_NONSYM(k, K)                                                                       \
  int64_t zyk__##k##pfac_(const int64_t* iscr, const int64_t* isavea, const int64_t* luao,             \
                          const int64_t* nspp, const int64_t* iseg1, const int64_t* ifact,             \
                          const int64_t* luf, double* diag, const int64_t* firstrow, int64_t* colptrl, \
                          int64_t* colptru, const int64_t* lasteq, const int64_t* lowseg,              \
                          int64_t* ireach, int64_t* iaddrl, int64_t* iaddru, ZYK_PROFILE_ARGS_TAIL) {  \
    return factor<K>(ZYK_PROFILE_ARGS_INIT(colptrl, colptru, iaddrl, iaddru));                         \
  }
ZYK_FOR_EACH_SYM_KIND(ZYK_PROFILE_SYM)
ZYK_FOR_EACH_NONSYM_KIND(ZYK_PROFILE_NONSYM)
#undef ZYK_PROFILE_SYM
#undef ZYK_PROFILE_NONSYM
#undef ZYK_PROFILE_ARGS_INIT
#undef ZYK_PROFILE_ARGS_TAIL

}  // extern "C"
