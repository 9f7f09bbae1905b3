// What the steps of an assemble-and-factor call share: the resources a
// call holds, its arguments and what each step hands the next. The checks
// are in assemble_entry.cpp, the table, regions and record pool in
// assemble_plan.cpp, the restart point in assemble_restart.cpp, the driver
// and what follows it in assemble_run.cpp; the entry points in
// assemble_factor.cpp.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/dispatch.hpp"
#include "files/layout_loan.hpp"
#include "io/records/stream.hpp"
#include "io/store/file_util.hpp"
#include "profile/segment_factor.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zykkinds.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"
#include "zykstream.hpp"

namespace zyk::asmfac {

using cplx = std::complex<double>;

inline constexpr int64_t kBanner = 1, kHeading = 2, kRates = 0x400, kTerms = 0x2000;
inline constexpr int64_t kRestricted = 6;

using RS = kind::rs;
using RN = kind::rn;
using CH = kind::ch;
using CS = kind::cs;
using CN = kind::cn;
// The routine ids of assemble and factor of each type, indexed by ITYPE - 1.
inline constexpr int64_t kIdDaf[] = {rid::RSDAF, rid::RNDAF, rid::CHDAF, rid::CSDAF, rid::CNDAF};

inline bool in_memory(int64_t lu) { return io::unit_open(lu) && fil_at(fil::MEMKIND, int(lu)) < 0; }
template <class T>
T* word(int64_t index) { return reinterpret_cast<T*>(pool_word(index)); }
inline int64_t flag(bool b) { return b ? -1 : 0; }

// What one call holds, given back in reverse order whatever way the call
// ends: regions, the record pool, the stream buffers and spin mode.
class Held {
 public:
  ~Held() {
    if (pool_) pool_();
    if (streaming_) zyk__bufclr_(stream_);
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) zyk__retreg(it->first, it->second);
    if (spin_) zyk__stop_();
  }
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
  // The control words of the right-hand-side stream buffers (zeros while
  // none are set up); buffers set up over them are given back once.
  int64_t* stream() { return stream_; }
  void streaming() { streaming_ = true; }
  void release_stream() {
    if (streaming_) zyk__bufclr_(stream_);
    streaming_ = false;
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
  int64_t (*pool_)() = nullptr;
  bool spin_ = false, streaming_ = false;
  int64_t stream_[stream::WORDS] = {};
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

// What the checks found: the master list (the factor, else the assembled
// output, else the first input) with its sizes, what the call asks, the
// storage it works in (a slab file only assembled is worked as a block
// one), and the longest element records of the submatrix input.
struct Request {
  const int64_t* master;
  int64_t neq, nseg;
  bool iinp, isavea, ifact, irhs;
  bool res_mem;    // the master's files held in memory
  bool converted;  // rs, cs: a nonsymmetric-storage file factored as symmetric
  bool slab, profile;  // the storage the call works in
  int64_t sub_lenr, sub_leni;
  // Only input lists: nothing assembled or factored is written.
  bool input_master() const { return !ifact && !isavea; }
  // The diagonal in a region of the call: the master on disk or an input.
  bool own_diagonal() const { return !res_mem || input_master(); }
};

// The segment table of the call and the lists after it (pool words): the
// table's lists, the driver's work lists and the input slices. Profile
// storage: the pointers of the table and the driver's work lists (rs, ch,
// cs: one COLPTR, one IADDR). LT the table's words as the call leaves it.
struct Table {
  int64_t tab, lt;
  int64_t *firstrow, *lasteq, *firstblk, *recoff;
  int64_t *work, *blkptr, *slices;
  int64_t *colptr, *colptru, *lowseg, *ireach, *iaddr, *iaddru;
  bool iscr;  // the inputs read through a scratch pass
};

// Restart point ISEG1 (the block column holding LOWASM) and last
// eliminated block column IBLKE.
struct Restart {
  int64_t iseg1, iblke;
};

// The right-hand sides: NVB vectors a buffer at RHSBUF, in LUXOUT's memory
// or on disk (ONE: all in one batch).
struct Rhs {
  int64_t nvb = 0, rhsbuf = 0;
  bool disk = false, one = false;
};

// Element submatrix input: the two record buffers ("[Si]_Real_Data",
// "[Si]_Int_Data") and the four lists of each file and pass that the
// submatrix check fills (first and last record, real and integer address
// of the first).
struct Elements {
  int64_t real = 0, integer = 0;
  int64_t *first = nullptr, *last = nullptr;
  double *adrr = nullptr, *adri = nullptr;
};

// What the plan hands the driver: the table, the restart point, the
// diagonal D (and "[LD]" of a symmetric factor in memory), the
// right-hand sides and the profile vector columns, the element input, the
// record pool (NSPP segments a pass, what the slab planner keeps) and the
// operation count.
struct Plan {
  Table table{};
  Restart restart{1, 0};
  int64_t d = 0, ildw = 0;
  Rhs rhs;
  int64_t *vecrow = nullptr, *vecptr = nullptr;
  Elements sub;
  bool pooled = false;
  int64_t nspp = 0, ikeep = 0;
  double ops = 0.0;
};

// The steps of a call, each in its file. Each returns 1 (or nothing) when
// it failed with IERROR set; what it took stays with LAYOUT and HELD.
template <class K>
std::optional<Request> check_call(const Call& c, files::LayoutLoan& layout);
template <class K>
std::optional<Plan> plan_call(const Call& c, const Request& r, Held& held,
                              std::optional<segment::PackedReserve>& packed);
std::optional<Restart> restart_point(const Call& c, const Request& r, const int64_t* lasteq);
template <class K>
int64_t run_call(const Call& c, int selector);

}  // namespace zyk::asmfac
