// The record planners of the solves and extractions under transfers that
// finish only when waited for: the kernels' protocol ("R" then "F" for every
// record, in the planner's order) over profile, block and slab files; every
// buffer must hold its record and every read must be one the order still
// needs; the records the order reaches by a jump are hinted to the page
// cache ahead of their reads. Then their sizing, failures and files held in
// memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "tests/pools/pool_fixture.hpp"
#include "zykpool.hpp"

using namespace zyk;
using namespace zyk::pooltest;

namespace {

constexpr int64_t kPer = kLen + 5;  // a buffer and five table words

enum class Kind { ProfileSolve, BlockSolve, SlabSolve, ProfileExtract, BlockExtract };

struct Rec {
  int64_t lu, rec;
  bool operator==(const Rec&) const = default;
};

// Block columns 1..4 storing block rows from FIRSTBLK(c) to c, one record
// each, column after column: 9 records.
const std::vector<int64_t> kBlockFirst{1, 1, 2, 1}, kBlockOff{0, 1, 2, 5};
// Slabs 1..4 with block rows 1..c: 10 records.
const std::vector<int64_t> kSlabFirst{1, 1, 1, 1}, kSlabOff{0, 1, 3, 6};
constexpr int64_t kNeqbio = 4;

struct Case {
  const char* name;
  Kind kind;
  bool nonsym;
  int64_t nbatch, iopt, nblkf, first, lowrhs, lutran, room;
  int64_t nslot;  // expected slots
};

class Planners : public PoolFixture {
 protected:
  void SetUp() override {
    PoolFixture::SetUp();
    ipar(P::IOSYNC) = 0;
  }
  // The files of a case: [L] tag 1, [U] tag 2.
  void open_files(const Case& c) {
    const bool profile = c.kind == Kind::ProfileSolve || c.kind == Kind::ProfileExtract;
    numseg_ = profile ? 5 : 4;
    numrlu_ = profile ? 5 : c.kind == Kind::SlabSolve ? 10 : 9;
    fb_ = c.kind == Kind::SlabSolve ? kSlabFirst : kBlockFirst;
    ro_ = c.kind == Kind::SlabSolve ? kSlabOff : kBlockOff;
    lul_ = open_file("PLANL", numrlu_, 1, 0);
    luu_ = c.nonsym ? open_file("PLANU", numrlu_, 2, 0) : 0;
    lua_ = make_lua(lul_, luu_, numseg_, numrlu_, c.nonsym ? sym::NONSYMMETRIC : sym::SYMMETRIC,
                    kNeqbio);
  }

  // The order in which the kernels ask for the records, written out.
  std::vector<Rec> expected(const Case& c) const {
    int64_t fwd = lul_, bwd = c.nonsym ? luu_ : lul_;
    if (c.lutran && c.nonsym) std::swap(fwd, bwd);
    const auto rec = [&](int64_t i, int64_t col) { return i + ro_[col - 1]; };
    std::vector<Rec> out;
    // Nonsymmetric files by block rows from the last; a symmetric file by
    // block columns from the last, each from its diagonal block upwards.
    const auto backward_blocks = [&](int64_t lu) {
      if (!c.nonsym) {
        for (int64_t col = numseg_; col >= 1; --col)
          for (int64_t r = std::min(col, c.nblkf); r >= fb_[col - 1]; --r) out.push_back({lu, rec(r, col)});
        return;
      }
      for (int64_t r = c.nblkf; r >= 1; --r)
        for (int64_t col = numseg_; col >= r; --col)
          if (fb_[col - 1] <= r) out.push_back({lu, rec(r, col)});
    };
    switch (c.kind) {
      case Kind::ProfileSolve:
        for (int64_t b = 0; b < c.nbatch; ++b) {
          if (c.iopt != 1)
            for (int64_t s = 1; s <= numseg_; ++s) out.push_back({fwd, s});
          if (c.iopt != 2)
            for (int64_t s = numseg_; s >= 1; --s) out.push_back({bwd, s});
        }
        break;
      case Kind::BlockSolve: {
        const int64_t kb = (c.lowrhs - 1) / kNeqbio + 1;
        for (int64_t b = 0; b < c.nbatch; ++b) {
          if (c.iopt != 1)
            for (int64_t col = kb; col <= numseg_; ++col)
              for (int64_t i = std::max(fb_[col - 1], kb); i <= std::min(col, c.nblkf); ++i)
                out.push_back({fwd, rec(i, col)});
          if (c.iopt != 2) backward_blocks(bwd);
        }
        break;
      }
      case Kind::SlabSolve:
        for (int64_t b = 0; b < c.nbatch; ++b) {
          if (c.iopt != 1)
            for (int64_t i = 1; i <= c.nblkf; ++i)
              for (int64_t col = i; col <= numseg_; ++col) out.push_back({lul_, rec(i, col)});
          if (c.iopt != 2) backward_blocks(luu_);
        }
        break;
      case Kind::ProfileExtract:
        for (const int64_t lu : {lul_, luu_})
          if (lu)
            for (int64_t s = c.first; s <= numseg_; ++s) out.push_back({lu, s});
        break;
      case Kind::BlockExtract:
        for (const int64_t lu : {lul_, luu_})
          if (lu)
            for (int64_t col = c.first; col <= numseg_; ++col)
              for (int64_t i = std::max(fb_[col - 1], c.first); i <= col; ++i)
                out.push_back({lu, rec(i, col)});
        break;
    }
    return out;
  }

  int64_t plan(const Case& c) {
    ipar(P::LUTRAN) = c.lutran;
    ipar(P::LOWRHS) = c.lowrhs;
    const int64_t nb = c.nbatch, opt = c.iopt, nblkf = c.nblkf, first = c.first;
    switch (c.kind) {
      case Kind::ProfileSolve:
        return zyk__iops1_(lua_.data(), &nb, &opt);
      case Kind::BlockSolve:
        return zyk__iobs1_(lua_.data(), fb_.data(), ro_.data(), &nblkf, &nb, &opt);
      case Kind::SlabSolve:
        return zyk__ioss1_(lua_.data(), fb_.data(), ro_.data(), &nblkf, &nb, &opt);
      case Kind::ProfileExtract:
        return zyk__iopex1_(lua_.data(), &first);
      case Kind::BlockExtract:
        return zyk__iobex1_(lua_.data(), fb_.data(), ro_.data(), &first);
    }
    return -1;
  }
  int64_t req(Kind kind, const char* op, int64_t lu, int64_t irec, int64_t* addr) {
    const int64_t n = 1;
    switch (kind) {
      case Kind::ProfileSolve:
        return zyk__iops2_(op, &lu, &irec, addr, n);
      case Kind::BlockSolve:
        return zyk__iobs2_(op, &lu, &irec, addr, fb_.data(), ro_.data(), n);
      case Kind::SlabSolve:
        return zyk__ioss2_(op, &lu, &irec, addr, fb_.data(), ro_.data(), n);
      case Kind::ProfileExtract:
        return zyk__iopex2_(op, &lu, &irec, addr, n);
      case Kind::BlockExtract:
        return zyk__iobex2_(op, &lu, &irec, addr, fb_.data(), ro_.data(), n);
    }
    return -1;
  }
  static int64_t release(Kind kind) {
    switch (kind) {
      case Kind::ProfileSolve:
        return zyk__iops3_();
      case Kind::BlockSolve:
        return zyk__iobs3_();
      case Kind::SlabSolve:
        return zyk__ioss3_();
      case Kind::ProfileExtract:
        return zyk__iopex3_();
      case Kind::BlockExtract:
        return zyk__iobex3_();
    }
    return -1;
  }

  // Every read start since the last call, as records.
  std::vector<Rec> new_reads() {
    std::vector<Rec> r;
    const auto& ev = io_events();
    for (; read_seen_ < ev.size(); ++read_seen_) {
      const IoEvent& e = ev[read_seen_];
      if (e.kind == IoEvent::Start && e.op == 'R')
        r.push_back({e.lu, (int64_t(e.daddr) - 1) / kLen + 1});
    }
    return r;
  }

  // The page-cache hints of a pass over ORDER: only records that the order
  // reaches by a jump (not the successor in the file of the record before
  // them), each place at most once and in the order's order, each of a
  // whole record; and every read of a record that the order only ever
  // reaches by a jump was hinted before it started.
  void check_hints(const std::vector<Rec>& order) {
    const auto jump = [&](size_t q) {
      return q == 0 || order[q - 1].lu != order[q].lu || order[q - 1].rec + 1 != order[q].rec;
    };
    std::vector<Rec> hinted;
    size_t place = 0;
    for (const IoHint& h : io_hints()) {
      EXPECT_EQ(h.nwords, kLen);
      EXPECT_EQ((int64_t(h.daddr) - 1) % kLen, 0) << "a record's first word";
      const Rec r{h.lu, (int64_t(h.daddr) - 1) / kLen + 1};
      while (place < order.size() && !(order[place] == r && jump(place))) ++place;
      EXPECT_LT(place, order.size()) << "hint of " << r.lu << " " << r.rec << " out of order";
      ++place;
      hinted.push_back(r);
    }
    const auto& ev = io_events();
    for (size_t e = 0; e < ev.size(); ++e) {
      if (ev[e].kind != IoEvent::Start || ev[e].op != 'R') continue;
      const Rec r{ev[e].lu, (int64_t(ev[e].daddr) - 1) / kLen + 1};
      bool always_jumped = true;
      for (size_t q = 0; q < order.size(); ++q) always_jumped &= !(order[q] == r) || jump(q);
      if (!always_jumped) continue;
      bool before = false;
      for (const IoHint& h : io_hints())
        before |= h.lu == r.lu && (int64_t(h.daddr) - 1) / kLen + 1 == r.rec && h.events_before <= e;
      EXPECT_TRUE(before) << "read of " << r.lu << " " << r.rec << " without a hint before it";
    }
  }

  int64_t numseg_ = 0, numrlu_ = 0, lul_ = 0, luu_ = 0;
  std::vector<int64_t> fb_, ro_;
  Lua lua_{};
  size_t read_seen_ = 0;
};

TEST_F(Planners, TheKernelsFindEveryRecordInTheirOrderAndReadsFollowIt) {
  const Case cases[] = {
      {"profile solve, one batch, room for all: the backward pass finds the records cached",
       Kind::ProfileSolve, false, 1, 0, 0, 1, 1, 0, 20, 5},
      {"profile solve, nonsymmetric, one batch: two buffers", Kind::ProfileSolve, true, 1, 0, 0, 1,
       1, 0, 20, 2},
      {"profile solve, LUTRAN: [U] forward, [L] backward", Kind::ProfileSolve, true, 2, 0, 0, 1, 1,
       1, 20, 10},
      {"profile solve, forward only", Kind::ProfileSolve, false, 1, 2, 0, 1, 1, 0, 20, 2},
      {"profile solve, backward only", Kind::ProfileSolve, false, 1, 1, 0, 1, 1, 0, 20, 2},
      {"profile solve, three batches in room for all", Kind::ProfileSolve, false, 3, 0, 0, 1, 1, 0,
       20, 5},
      {"profile solve, two batches in two buffers", Kind::ProfileSolve, false, 2, 0, 0, 1, 1, 0, 2,
       2},
      {"block solve, symmetric, all columns", Kind::BlockSolve, false, 1, 0, 4, 1, 1, 0, 20, 9},
      {"block solve, two batches in room for all", Kind::BlockSolve, false, 2, 0, 4, 1, 1, 0, 20,
       9},
      {"block solve, NBLKF 3, LOWRHS in column 2", Kind::BlockSolve, true, 2, 0, 3, 1, 6, 0, 20,
       18},
      {"block solve, LUTRAN, three buffers", Kind::BlockSolve, true, 2, 0, 4, 1, 1, 1, 3, 3},
      {"slab solve, NBLKF 3, two batches", Kind::SlabSolve, true, 2, 0, 3, 1, 1, 0, 4, 4},
      {"slab solve, forward only, one batch", Kind::SlabSolve, true, 1, 2, 4, 1, 1, 0, 20, 2},
      {"profile extraction from segment 2", Kind::ProfileExtract, false, 1, 0, 0, 2, 1, 0, 20, 2},
      {"profile extraction of both triangles from 3", Kind::ProfileExtract, true, 1, 0, 0, 3, 1, 0,
       20, 2},
      {"block extraction of both triangles from column 2", Kind::BlockExtract, true, 1, 0, 0, 2, 1,
       0, 20, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_files(c);
    set_room(c.room, kPer);
    io_events().clear();
    io_hints().clear();
    read_seen_ = 0;
    ASSERT_EQ(plan(c), 0) << "NERROR " << ipar(P::NERROR);
    EXPECT_EQ(iopool::control().nslot, c.nslot);
    const std::vector<Rec> order = expected(c);
    // Reads may run ahead of the kernels but only in their order: the next
    // read is always of a record still to come.
    size_t next_read = 0;
    const auto check_reads = [&](size_t pos) {
      for (const Rec& r : new_reads()) {
        while (next_read < order.size() && (next_read < pos || !(order[next_read] == r)))
          ++next_read;
        EXPECT_LT(next_read, order.size()) << "read of " << r.lu << " " << r.rec << " out of order";
        ++next_read;
      }
    };
    check_reads(0);
    size_t reads_in_first_batch = 0;
    for (size_t p = 0; p < order.size(); ++p) {
      int64_t addr = 0;
      ASSERT_EQ(req(c.kind, "R", order[p].lu, order[p].rec, &addr), 0)
          << "R " << order[p].lu << " " << order[p].rec << " NERROR " << ipar(P::NERROR);
      ASSERT_TRUE(holds(addr, order[p].lu, order[p].rec, 0)) << order[p].lu << " " << order[p].rec;
      ASSERT_EQ(req(c.kind, "F", order[p].lu, order[p].rec, &addr), 0);
      check_reads(p + 1);
      check_transfers();
      if (p + 1 == order.size() / size_t(c.nbatch))
        reads_in_first_batch = reads_of(lul_).size() + reads_of(luu_).size();
    }
    const size_t reads = reads_of(lul_).size() + (luu_ ? reads_of(luu_).size() : 0);
    std::set<std::pair<int64_t, int64_t>> distinct;
    for (const Rec& r : order) distinct.insert({r.lu, r.rec});
    if (size_t(c.nslot) >= distinct.size()) {
      EXPECT_EQ(reads, distinct.size()) << "a file that fits is read once";
      if (c.nbatch > 1) {
        EXPECT_EQ(reads, reads_in_first_batch) << "no transfer after the first batch";
      }
    }
    check_hints(order);
    EXPECT_EQ(pending_transfers(), 0);
    EXPECT_EQ(release(c.kind), 0);
    free_room();
    zyk__close_(&lul_);
    if (luu_) zyk__close_(&luu_);
  }
  ipar(P::LUTRAN) = 0;
  ipar(P::LOWRHS) = 1;
}

// The back substitution of a symmetric block file reads the file it has
// just read forward in the reverse order: with S slots it starts with the S
// records the forward pass left in them, and reads only the rest again.
TEST_F(Planners, TheSymmetricBackPassStartsWithTheRecordsTheForwardPassLeft) {
  for (const int64_t room : {2, 3, 5}) {
    SCOPED_TRACE(room);
    const Case c{"", Kind::BlockSolve, false, 1, 0, 4, 1, 1, 0, room, room};
    open_files(c);
    set_room(c.room, kPer);
    io_events().clear();
    ASSERT_EQ(plan(c), 0) << "NERROR " << ipar(P::NERROR);
    ASSERT_EQ(iopool::control().nslot, room);
    const std::vector<Rec> order = expected(c);
    for (const Rec& r : order) {
      int64_t addr = 0;
      ASSERT_EQ(req(c.kind, "R", r.lu, r.rec, &addr), 0) << r.rec << " NERROR " << ipar(P::NERROR);
      ASSERT_TRUE(holds(addr, r.lu, r.rec, 0));
      ASSERT_EQ(req(c.kind, "F", r.lu, r.rec, &addr), 0);
    }
    EXPECT_EQ(reads_of(lul_).size(), order.size() - size_t(room));
    EXPECT_EQ(release(c.kind), 0);
    free_room();
    zyk__close_(&lul_);
  }
}

TEST_F(Planners, TooFewBuffersFailWithError15) {
  const Case nonsym{"", Kind::ProfileSolve, true, 1, 0, 0, 1, 1, 0, 1, 0};
  open_files(nonsym);
  // Room for one buffer where two are the least: the grant is too short.
  set_room(1, kPer);
  testing::internal::CaptureStderr();
  EXPECT_EQ(plan(nonsym), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no message";
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2] - zykdat_[dat::DETAIL + 1] + 1, kLen)
      << "the bounds of the region granted";
  EXPECT_EQ(zykdat_[dat::DETAIL + 3], kLen);
  EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::REAL);
  EXPECT_EQ(iopool::control().owner, 0);
  // No room at all: nothing is asked for (a request of no words would take
  // the largest region).
  set_room(0, kPer);
  const int64_t before = zyk__maxreg_();
  EXPECT_EQ(plan(nonsym), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  EXPECT_EQ(zykdat_[dat::DETAIL + 1], 1);
  EXPECT_EQ(zykdat_[dat::DETAIL + 2], 0);
  EXPECT_EQ(zyk__maxreg_(), before);
}

TEST_F(Planners, TheBlockSolveNeedsTwoBuffersOnlyWithAsynchronousTransfers) {
  const Case c{"", Kind::BlockSolve, false, 1, 0, 4, 1, 1, 0, 1, 1};
  open_files(c);
  set_room(1, kPer);
  ipar(P::IOSYNC) = 0;
  EXPECT_EQ(plan(c), 1);
  EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
  ipar(P::IOSYNC) = 1;
  ASSERT_EQ(plan(c), 0);
  EXPECT_EQ(iopool::control().nslot, 1);
  // One buffer serves the whole order, a record at a time.
  for (const Rec& r : expected(c)) {
    int64_t addr = 0;
    ASSERT_EQ(req(c.kind, "R", r.lu, r.rec, &addr), 0);
    ASSERT_TRUE(holds(addr, r.lu, r.rec, 0));
    ASSERT_EQ(req(c.kind, "F", r.lu, r.rec, &addr), 0);
  }
}

TEST_F(Planners, ARecordAskedBeforeItsReadIsError49) {
  const Case c{"", Kind::ProfileSolve, false, 2, 0, 0, 1, 1, 0, 2, 2};
  open_files(c);
  set_room(2, kPer);
  ASSERT_EQ(plan(c), 0);
  const iopool::Control& k = iopool::control();
  int64_t addr = 5;
  EXPECT_EQ(req(c.kind, "R", lul_, 4, &addr), 1);
  EXPECT_EQ(addr, 0);
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  const std::vector<int64_t> want{2, lul_, 4, 0, k.imd1 + 8, k.imd1, k.imd1 + 2, k.imd1 + 6, 0};
  for (int d = 1; d <= 9; ++d) EXPECT_EQ(zykdat_[dat::DETAIL + d], want[d - 1]) << "detail " << d;
  addr = 5;
  EXPECT_EQ(req(c.kind, "F", lul_, 1, &addr), 1) << "no buffer at 5";
  EXPECT_EQ(ipar(P::NERROR), err::BUFFULL);
  // Anything else only moves the read-ahead.
  EXPECT_EQ(req(c.kind, "X", lul_, 0, &addr), 0);
}

TEST_F(Planners, FilesInLibraryMemoryAreReadInPlace) {
  for (const Kind kind : {Kind::BlockSolve, Kind::BlockExtract}) {
    const Case c{"", kind, false, 1, 0, 4, 1, 1, 0, 20, 0};
    numseg_ = 4;
    numrlu_ = 9;
    fb_ = kBlockFirst;
    ro_ = kBlockOff;
    lul_ = open_file(kind == Kind::BlockSolve ? "MEMS" : "MEMX", numrlu_, 1, 0, Where::Pool);
    luu_ = 0;
    lua_ = make_lua(lul_, 0, numseg_, numrlu_, sym::SYMMETRIC, kNeqbio);
    const int64_t before = zyk__maxreg_();
    ASSERT_EQ(plan(c), 0);
    EXPECT_EQ(iopool::control().nslot, 0);
    EXPECT_EQ(zyk__maxreg_(), before) << "no regions";
    int64_t addr = 0;
    ASSERT_EQ(req(kind, "R", lul_, 7, &addr), 0);
    EXPECT_EQ(addr, fil_at(fil::BASE, int(lul_)) + 6 * kLen);
    EXPECT_TRUE(holds(addr, lul_, 7, 0));
    EXPECT_EQ(req(kind, "F", lul_, 7, &addr), 0);
    EXPECT_TRUE(io_hints().empty()) << "no page-cache hints";
    EXPECT_EQ(release(kind), 0);
    EXPECT_EQ(zyk__maxreg_(), before);
    zyk__close_(&lul_);
  }
}

TEST_F(Planners, TheTraceOfAPlannerPrintsNoWriteFlags) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  unit_attach(17, out);
  ipar(P::LUPR) = 17;
  ipar(P::IPRA) = iopool::kTraceBit;
  const Case c{"", Kind::ProfileExtract, false, 1, 0, 0, 4, 1, 0, 20, 2};
  open_files(c);
  ASSERT_EQ(plan(c), 0);
  int64_t addr = 0;
  ASSERT_EQ(req(c.kind, "READ", lul_, 4, &addr), 0);
  std::fflush(out);
  const std::string text(buf, size);
  const std::string row = fmt::I(1, 7) + fmt::I(addr, 10) + fmt::I(lul_, 7) + fmt::I(4, 9) +
                          fmt::I(1, 7) + fmt::I(0, 8);
  EXPECT_NE(text.find(" DEBUG FROM SUBROUTINE iopex \n"), std::string::npos) << text;
  EXPECT_NE(text.find(row + "      R  \n"), std::string::npos)
      << "the first letter marks the buffer\n"
      << text;
  ipar(P::IPRA) = 0;
  unit_attach(17, nullptr);
  std::fclose(out);
  std::free(buf);
}

}  // namespace
