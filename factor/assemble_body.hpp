// What the files of the assemble-and-factor body share: the resources a
// call holds, the call's arguments and the body over its steps. The checks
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
    if (stream_) zyk__bufclr_(stream_);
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
  // The master's layout and the parameters the call changes, put back after
  // everything the call holds; the kernels' scratch words stay as the
  // workspace step set them.
  files::LayoutLoan layout_{files::LayoutLoan::Scratch::Keep};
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

}  // namespace zyk::asmfac
