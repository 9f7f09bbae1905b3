// Row and column entry (zykrow_, zykcol_): matrices entered in shuffled
// order into profile, block and slab files in memory and on disk, then
// factored and solved against the dense matrix itself (values outside the
// profile are poison that must never arrive); the raw records a disk entry
// leaves against a naive model of the entry layout; the checks and their
// detail words, and what a refused call leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numeric>
#include <optional>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "files/row_column_entry.hpp"
#include "exec/memory/memory_calls.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/io/io_fixture.hpp"
#include "tests/oracle.hpp"
#include "tests/pool_squeeze.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::rctest {
namespace {

using cplx = std::complex<double>;
using filetest::CH;
using filetest::CN;
using filetest::CS;
using filetest::RN;
using filetest::RS;
using filetest::complex_diag;
using filetest::is_complex;
using filetest::is_nonsym;
using filetest::type_name;


constexpr double kPoison = 1.0e30;

// A diagonally dominant matrix with integer-eighth values: off the diagonal
// truly complex (symmetric types G(min, max), ch G above and its conjugate
// below), the diagonal real for rs, rn and ch.
struct Dense {
  int type = RS;
  int64_t n = 0;
  std::vector<int64_t> first;  // the file's profile: (r, c) stored when FIRST(max) <= min
  static cplx g(int64_t r, int64_t c) {
    return {double((r * 7 + c * 3) % 11 - 5) / 8.0, double((r * 5 + c * 2) % 7 - 3) / 8.0};
  }
  bool inside(int64_t r, int64_t c) const { return first[size_t(std::max(r, c) - 1)] <= std::min(r, c); }
  cplx operator()(int64_t r, int64_t c) const {
    if (!inside(r, c)) return 0.0;
    cplx v;
    if (r == c) {
      v = cplx(4.0 * double(n) + double(r), complex_diag(type) ? 0.5 : 0.0);
    } else if (is_nonsym(type)) {
      v = g(r, c);
    } else if (type == CH) {
      v = r < c ? g(r, c) : std::conj(g(c, r));
    } else {
      v = g(std::min(r, c), std::max(r, c));
    }
    return is_complex(type) ? v : cplx(v.real(), 0.0);
  }
};

enum class Where { Memory, DiskQueued, DiskSync, DiskNegative };
const char* where_name(Where w) {
  switch (w) {
    case Where::Memory: return "memory";
    case Where::DiskQueued: return "disk_iosync0";
    case Where::DiskSync: return "disk_iosync1";
    case Where::DiskNegative: return "disk_negative_start";
  }
  return "";
}

class RowColumn : public filetest::MatrixInit {
 protected:
  void SetUp() override {
    MatrixInit::SetUp();
    for (int k : {P::MDATAU, P::MAXCPU, P::IPRF, P::IPRA, P::NEQSUB, P::LOWASM, P::IREST, P::LUOK,
                  P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INCORE, P::IOSYNC})
      saved_.push_back({k, ipar(k)});
    ipar(P::MDATAU) = 0;
    ipar(P::MAXCPU) = 1;
    ipar(P::IPRF) = ipar(P::IPRA) = 0;
    ipar(P::LOWASM) = 1;
    ipar(P::IREST) = 0;
  }
  void TearDown() override {
    EXPECT_EQ(files::rowcol_open_entries(), 0) << "entries left open";
    for (auto& [k, v] : saved_) ipar(k) = v;
    MatrixInit::TearDown();
  }

  // A file of TYPE, order N, storage MFMAT (profile banded by BAND) in
  // memory or on disk; the dense matrix takes its profile.
  bool make(int type, int64_t n, int64_t mfmat, int64_t band, bool memory, int64_t* lua, Dense* a,
            const char* name = "RCENT") {
    use({{P::MFMAT, mfmat}, {P::NEQBLK, 2}, {P::NEQBIO, mfmat == fmt::PROFILE ? 0 : 6},
         {P::IJSTEP, 1}, {P::INCORE, memory ? 2 : 0}});
    const std::vector<int64_t> profile = mfmat == fmt::PROFILE ? filetest::banded(n, band) : filetest::full_marker();
    if (init(type, profile, n, lua, name) != 0) return false;
    a->type = type;
    a->n = n;
    a->first = table(lua, 1, n);
    EXPECT_EQ(in_memory(lua[lua::LUNIT]), memory);
    return true;
  }

  // Line I as the call receives it: row I (rows) or column I of A, poison
  // where the profile does not reach.
  static std::vector<double> line(const Dense& a, int64_t i, bool columns) {
    const int w = is_complex(a.type) ? 2 : 1;
    std::vector<double> v(size_t(w * a.n));
    for (int64_t k = 1; k <= a.n; ++k) {
      const int64_t r = columns ? k : i, c = columns ? i : k;
      const cplx x = a.inside(r, c) ? a(r, c) : cplx(kPoison, kPoison);
      v[size_t(w * (k - 1))] = x.real();
      if (w == 2) v[size_t(w * (k - 1) + 1)] = x.imag();
    }
    return v;
  }

  static std::vector<int64_t> shuffled(int64_t n, unsigned seed) {
    std::vector<int64_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 1);
    std::mt19937 gen(seed);
    std::shuffle(order.begin(), order.end(), gen);
    return order;
  }

  using Entry = void (*)(const int64_t*, const double*, int64_t*);
  static Entry entry(bool columns) { return columns ? zykcol_ : zykrow_; }

  // The whole bracket; NERROR after the first failing call (0 none).
  int64_t enter(const Dense& a, int64_t* lua, bool columns, int64_t start, const std::vector<int64_t>& order) {
    ipar(P::NERROR) = 0;
    entry(columns)(&start, nullptr, lua);
    if (ipar(P::NERROR) != 0) return ipar(P::NERROR);
    for (int64_t i : order) {
      const std::vector<double> v = line(a, i, columns);
      entry(columns)(&i, v.data(), lua);
      if (ipar(P::NERROR) != 0) return ipar(P::NERROR);
    }
    const int64_t end = a.n + 1;
    entry(columns)(&end, nullptr, lua);
    return ipar(P::NERROR);
  }

  // Factor LUA (disk entries into a new file LUF) and solve for one
  // right-hand side; the backward error of the solution as one of the
  // dense A (tests/oracle.hpp).
  double solve(const Dense& a, int64_t* lua, bool into_new) {
    using Df = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
    using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
    static constexpr Df kDf[] = {nullptr, rsdf_, rndf_, chdf_, csdf_, cndf_};
    static constexpr Ds kDs[] = {nullptr, rsds_, rnds_, chds_, csds_, cnds_};
    int64_t luf[lua::WORDS] = {};
    int64_t* f = lua;
    if (into_new) {
      ipar(P::NERROR) = 0;
      zykom_(lua, "RCLUF", luf, 5);
      EXPECT_EQ(ipar(P::NERROR), 0);
      f = luf;
    }
    const int64_t none[10] = {}, zero = 0, n = a.n, nt = is_complex(a.type) ? 2 : 1, one = 1;
    int64_t noout[10] = {};
    ipar(P::NERROR) = 0;
    kDf[a.type](lua, f, none, noout, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "factor";
    std::vector<double> b(size_t(nt * n)), x(size_t(nt * n), 0.0);
    for (int64_t i = 0; i < nt * n; ++i) b[size_t(i)] = std::sin(3.0 * double(i) + 1.0);
    int64_t lub[10] = {}, lux[10] = {};
    zykov2_(&n, &nt, &one, b.data(), &n, lub);
    zykov2_(&n, &nt, &one, x.data(), &n, lux);
    kDs[a.type](f, lub, lux, &one, &zero);
    EXPECT_EQ(ipar(P::NERROR), 0) << "solve";
    zykcv_(lub);
    zykcv_(lux);
    if (into_new) close(luf);
    auto val = [&](const std::vector<double>& v, int64_t i) {
      return nt == 2 ? cplx(v[size_t(2 * i - 2)], v[size_t(2 * i - 1)]) : cplx(v[size_t(i - 1)], 0.0);
    };
    std::vector<cplx> xs, bs;
    for (int64_t i = 1; i <= n; ++i) {
      xs.push_back(val(x, i));
      bs.push_back(val(b, i));
    }
    return oracle::backward_error(oracle::matrix<cplx>(n, [&](int64_t i, int64_t j) { return a(i + 1, j + 1); }),
                                  xs, bs);
  }

  static int64_t detail(int i) { return zykdat_[dat::DETAIL + i]; }

  std::vector<std::pair<int, int64_t>> saved_;
};

// ---------------------------------------------------------------------------
// The round trips: every type, storage and place, rows and columns.

struct Trip {
  int type;
  int64_t mfmat;
  Where where;
  bool columns;
};

std::string trip_name(const testing::TestParamInfo<Trip>& p) {
  static const char* const fmts[] = {"", "profile", "block", "slab"};
  return std::string(type_name(p.param.type)) + "_" + fmts[p.param.mfmat] + "_" + where_name(p.param.where) +
         (p.param.columns ? "_columns" : "_rows");
}

class RoundTrip : public RowColumn, public testing::WithParamInterface<Trip> {};

TEST_P(RoundTrip, EnteredInShuffledOrderFactorsAndSolvesAsTheDenseMatrix) {
  const Trip c = GetParam();
  // Block and slab files of several block columns.
  const int64_t n = c.mfmat == fmt::PROFILE ? 29 : 45;
  const bool memory = c.where == Where::Memory;
  ipar(P::IOSYNC) = c.where == Where::DiskQueued ? 0 : 1;
  int64_t lua[lua::WORDS] = {};
  Dense a;
  ASSERT_TRUE(make(c.type, n, c.mfmat, 7, memory, lua, &a));
  const int64_t start = c.where == Where::DiskNegative ? -1 : 0;
  ASSERT_EQ(enter(a, lua, c.columns, start, shuffled(n, unsigned(c.type * 31 + int(c.mfmat)))), 0);
  const int64_t want = memory ? entry::PLAIN : c.columns && is_nonsym(c.type) ? entry::COLUMNS : entry::ROWS;
  EXPECT_EQ(lua[lua::ENTRY], want);
  EXPECT_EQ(lua[lua::NEWSEG], 1);
  EXPECT_EQ(files::rowcol_nios(), 0);
  EXPECT_EQ(files::rowcol_maxios(), 4000);
  EXPECT_LE(solve(a, lua, !memory), oracle::kBound);
  close(lua);
}

std::vector<Trip> all_trips() {
  std::vector<Trip> v;
  for (int t = RS; t <= CN; ++t)
    for (int64_t f : {fmt::PROFILE, fmt::BLOCK, fmt::SLAB})
      for (Where w : {Where::Memory, Where::DiskQueued, Where::DiskSync, Where::DiskNegative})
        for (bool cols : {false, true}) v.push_back({t, f, w, cols});
  return v;
}
INSTANTIATE_TEST_SUITE_P(All, RoundTrip, testing::ValuesIn(all_trips()), trip_name);

// ---------------------------------------------------------------------------
using zyk_test::Squeeze;

// The raw records of a disk entry against a naive model of the entry
// layout: per record the runs of the lines in arrival order, zero-filled.
struct Raw {
  int type;
  int64_t mfmat;
  bool columns;
  int64_t iosync;
  int64_t start;
  int64_t n, band;
  bool squeeze;       // buffers shorter than a record
  int64_t limit;      // writes in flight allowed (0: as computed)
  const char* name;
};

class RawRecords : public RowColumn, public testing::WithParamInterface<Raw> {
 protected:
  // The records of the own part ([L] for rows, [U] for columns of rn, cn)
  // and of the crossing part as the entry layout describes them.
  struct Model {
    std::vector<std::vector<double>> lower, upper;
  };
  Model model(const Dense& a, const int64_t* lua, bool columns, const std::vector<int64_t>& order) {
    const int64_t n = a.n, nseg = lua[lua::NUMSEG], mf = lua[lua::MFMAT];
    const bool profile = mf == fmt::PROFILE, slab = mf == fmt::SLAB, nonsym = is_nonsym(a.type);
    const SegTable lay = segtab_layout(n, nseg, mf, lua[lua::ISYM], false);
    const std::vector<int64_t> t = table(lua, 1, lay.lentab);
    auto seglst = [&](int64_t s) { return s < 1 ? int64_t(0) : t[size_t(lay.seglst - 1 + s - 1)]; };
    auto segfst = [&](int64_t s) { return t[size_t(lay.segfst - 1 + s - 1)]; };
    auto segrec = [&](int64_t s) { return t[size_t(lay.segrec - 1 + s - 1)]; };
    Model m;
    m.lower.resize(size_t(lua[lua::NUMRLU] + 1));
    m.upper.resize(size_t(lua[lua::NUMRLU] + 1));
    auto& own = nonsym && columns ? m.upper : m.lower;
    auto& cross = nonsym && columns ? m.lower : m.upper;
    auto put = [&](std::vector<double>& r, cplx v) {
      r.push_back(v.real());
      if (is_complex(a.type)) r.push_back(v.imag());
    };
    for (int64_t i : order) {
      const std::vector<double> l = line(a, i, columns);
      auto val = [&](int64_t k) {
        cplx v = is_complex(a.type) ? cplx(l[size_t(2 * k - 2)], l[size_t(2 * k - 1)]) : cplx(l[size_t(k - 1)]);
        return a.type == CH && columns ? std::conj(v) : v;
      };
      int64_t nn = 1;
      while (seglst(nn) < i) ++nn;
      const int64_t f = a.first[size_t(i - 1)];
      if (profile) {
        for (int64_t k = f; k < i; ++k) put(own[size_t(nn)], val(k));
      } else {
        const int64_t last = !slab ? i - 1 : columns ? seglst(nn - 1) : seglst(nn);
        const int64_t plast = slab && columns ? nn - 1 : nn;
        for (int64_t p = segfst(nn); p <= plast; ++p)
          for (int64_t k = seglst(p - 1) + 1; k <= std::min(seglst(p), last); ++k)
            put(own[size_t(segrec(nn) + p)], k < f ? cplx(0.0) : val(k));
      }
      if (!nonsym) continue;
      for (int64_t e = slab && !columns ? nn + 1 : nn; e <= nseg; ++e) {
        if (segfst(e) > nn) continue;
        const int64_t c1 = !slab && e == nn ? i + 1 : seglst(e - 1) + 1;
        for (int64_t c = c1; c <= seglst(e); ++c) {
          if (profile && lua[lua::SPARSITY] == 0 && a.first[size_t(c - 1)] > i) continue;
          put(cross[size_t(profile ? e : segrec(e) + nn)], val(c));
        }
      }
    }
    return m;
  }

  void expect_records(int64_t lu, const std::vector<std::vector<double>>& recs, int64_t lenrlu, const char* part) {
    for (size_t k = 1; k < recs.size(); ++k) {
      std::vector<double> want = recs[k];
      ASSERT_LE(int64_t(want.size()), lenrlu) << part << " record " << k;
      want.resize(size_t(lenrlu), 0.0);
      ASSERT_LE(lenrlu, kScratch);
      ASSERT_EQ(iotest::read_at(lu, double((int64_t(k) - 1) * lenrlu + 1), offset(scratch_), lenrlu), 0);
      const auto* got = reinterpret_cast<const double*>(scratch_);
      for (int64_t w = 0; w < lenrlu; ++w)
        ASSERT_EQ(got[w], want[size_t(w)]) << part << " record " << k << " word " << w + 1;
    }
  }
};

TEST_P(RawRecords, RecordsHoldTheRunsInArrivalOrderZeroFilled) {
  const Raw c = GetParam();
  ipar(P::IOSYNC) = c.iosync;
  if (c.squeeze) ipar(P::LSECTR) = 8;
  int64_t lua[lua::WORDS] = {};
  Dense a;
  ASSERT_TRUE(make(c.type, c.n, c.mfmat, c.band, false, lua, &a));
  const std::vector<int64_t> order = shuffled(c.n, 7u);
  files::rowcol_set_write_limit(c.limit);
  int64_t buflen = 0;
  {
    // What the buffers may take: a few sectors a record.
    const int64_t parts = is_nonsym(c.type) ? 2 : 1, halves = c.iosync == 0 && c.start == 0 ? 2 : 1;
    std::optional<Squeeze> squeeze;
    if (c.squeeze)
      squeeze.emplace(4 * c.n + 712 + lua[lua::LENDIA] + lua[lua::NUMRLU] * (8 + parts * halves * 40));
    const int64_t start = c.start;
    ipar(P::NERROR) = 0;
    entry(c.columns)(&start, nullptr, lua);
    ASSERT_EQ(ipar(P::NERROR), 0);
  }
  ASSERT_GT(lua[lua::ENTRY], entry::OPEN_ABOVE);
  buflen = reinterpret_cast<int64_t*>(pool_word(files::rowcol_state_position(lua)))[files::rcs::BUFLEN];
  if (c.squeeze) {
    EXPECT_LT(buflen, lua[lua::LENRLU]);
  }
  for (int64_t i : order) {
    const std::vector<double> v = line(a, i, c.columns);
    entry(c.columns)(&i, v.data(), lua);
    ASSERT_EQ(ipar(P::NERROR), 0) << "line " << i;
    if (c.limit > 0) {
      EXPECT_LE(files::rowcol_nios(), c.limit);
    }
  }
  const int64_t end = c.n + 1;
  entry(c.columns)(&end, nullptr, lua);
  files::rowcol_set_write_limit(0);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(files::rowcol_nios(), 0);
  EXPECT_EQ(files::rowcol_maxios(), 4000);
  EXPECT_EQ(lua[lua::ENTRY], c.columns && is_nonsym(c.type) ? entry::COLUMNS : entry::ROWS);
  EXPECT_EQ(lua[lua::NEWSEG], 1);

  const Model m = model(a, lua, c.columns, order);
  expect_records(lua[lua::LUNIT], m.lower, lua[lua::LENRLU], "[L]");
  if (is_nonsym(c.type)) expect_records(lua[lua::UUNIT], m.upper, lua[lua::LENRLU], "[U]");
  // The arrival list at its word of the segment table.
  const SegTable lay = segtab_layout(c.n, lua[lua::NUMSEG], lua[lua::MFMAT], lua[lua::ISYM], false);
  EXPECT_EQ(table(lua, lay.arrival, c.n), order);
  // The diagonal.
  const int64_t dw = complex_diag(c.type) ? 2 : 1;
  ASSERT_EQ(iotest::read_at(lua[lua::DUNIT], 1.0, offset(scratch_), dw * c.n), 0);
  const auto* d = reinterpret_cast<const double*>(scratch_);
  for (int64_t j = 1; j <= c.n; ++j) {
    EXPECT_EQ(d[dw * (j - 1)], a(j, j).real()) << "D " << j;
    if (dw == 2) {
      EXPECT_EQ(d[2 * j - 1], a(j, j).imag()) << "D " << j;
    }
  }
  close(lua);
}

const Raw kRaw[] = {
    {RS, fmt::PROFILE, false, 0, 0, 29, 7, false, 0, "rs_profile_rows"},
    {RN, fmt::PROFILE, false, 0, 0, 29, 7, false, 0, "rn_profile_rows"},
    {RN, fmt::PROFILE, true, 1, 0, 29, 7, false, 0, "rn_profile_columns_iosync1"},
    {CH, fmt::PROFILE, true, 0, 0, 29, 7, false, 0, "ch_profile_columns"},
    {CN, fmt::PROFILE, false, 0, -1, 29, 7, false, 0, "cn_profile_rows_negative_start"},
    {RS, fmt::BLOCK, false, 0, 0, 45, 0, false, 0, "rs_block_rows"},
    {RN, fmt::BLOCK, true, 0, 0, 45, 0, false, 0, "rn_block_columns"},
    {CN, fmt::BLOCK, false, 1, 0, 45, 0, false, 0, "cn_block_rows_iosync1"},
    {CS, fmt::BLOCK, true, 0, 0, 45, 0, false, 0, "cs_block_columns"},
    {RN, fmt::SLAB, false, 0, 0, 45, 0, false, 0, "rn_slab_rows"},
    {CN, fmt::SLAB, true, 0, 0, 45, 0, false, 0, "cn_slab_columns"},
    {CH, fmt::SLAB, false, 1, -1, 45, 0, false, 0, "ch_slab_rows_negative_start"},
    {RN, fmt::PROFILE, false, 1, 0, 60, 20, true, 0, "rn_profile_short_buffers_iosync1"},
    {CN, fmt::BLOCK, true, 0, 0, 45, 0, true, 0, "cn_block_short_buffers_iosync0"},
    {RN, fmt::PROFILE, false, 0, 0, 60, 20, true, 3, "rn_profile_write_limit_reached"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RawRecords, testing::ValuesIn(kRaw),
                         [](const testing::TestParamInfo<Raw>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The checks, their detail words, and what a refused call leaves.

class Checks : public RowColumn {
 protected:
  // A small real symmetric file in memory (N 6) or on disk.
  void make_small(int type, bool memory, int64_t* lua, Dense* a, int64_t n = 6) {
    ASSERT_TRUE(make(type, n, fmt::PROFILE, n, memory, lua, a, "RCCHK"));
  }
  int64_t call(bool columns, int64_t i, const Dense& a, int64_t* lua) {
    ipar(P::NERROR) = 0;
    const std::vector<double> v = i >= 1 && i <= a.n ? line(a, i, columns) : std::vector<double>(2 * a.n);
    entry(columns)(&i, v.data(), lua);
    return ipar(P::NERROR);
  }
  int64_t count(const int64_t* lua) {
    return reinterpret_cast<int64_t*>(pool_word(files::rowcol_state_position(lua)))[files::rcs::COUNT];
  }
};

TEST_F(Checks, RefusedDataAndEndCallsLeaveTheEntryAsItWas) {
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    int64_t lua[lua::WORDS] = {};
    Dense a;
    make_small(RN, memory, lua, &a);
    ASSERT_EQ(call(false, 0, a, lua), 0);
    const int64_t word18 = lua[lua::ENTRY], iosync = ipar(P::IOSYNC);
    ASSERT_EQ(call(false, 3, a, lua), 0);
    struct Case {
      const char* what;
      bool columns;
      int64_t i;
      std::vector<int64_t> details;
    } cases[] = {
        {"data call through the other routine", true, 2, {1, rid::ZYKCOL, rid::ZYKROW}},
        {"end call through the other routine", true, 7, {1, rid::ZYKCOL, rid::ZYKROW}},
        {"row entered twice", false, 3, {2, 3}},
        {"end before every row", false, 7, {4, 1}},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(call(c.columns, c.i, a, lua), err::ZYKROW) << c.what;
      for (size_t k = 0; k < c.details.size(); ++k) EXPECT_EQ(detail(int(k + 1)), c.details[k]) << c.what;
      EXPECT_EQ(count(lua), 1) << c.what;
      EXPECT_EQ(lua[lua::ENTRY], word18) << c.what;
      EXPECT_EQ(ipar(P::IOSYNC), iosync) << c.what;
    }
    for (int64_t i : {1, 2, 4, 5, 6}) ASSERT_EQ(call(false, i, a, lua), 0);
    ASSERT_EQ(call(false, 7, a, lua), 0);
    const int64_t ended = lua[lua::ENTRY];
    EXPECT_EQ(ended, memory ? entry::PLAIN : entry::ROWS);
    // An ended entry takes no more data or end calls.
    for (int64_t i : {2, 7}) {
      EXPECT_EQ(call(false, i, a, lua), err::ZYKROW);
      EXPECT_EQ(detail(1), 9);
      EXPECT_EQ(detail(2), 0);
      EXPECT_EQ(detail(3), ended);
    }
    close(lua);
  }
}

// Word 18 is used only when it names an open entry of this very file: a
// copy on another file, or a stale word of an ended entry, is refused.
TEST_F(Checks, WordEighteenOfAnotherFileOrAnEndedEntryIsRefused) {
  int64_t one[lua::WORDS] = {}, two[lua::WORDS] = {};
  Dense a, b;
  make_small(RS, true, one, &a);
  ASSERT_TRUE(make(RS, 6, fmt::PROFILE, 6, true, two, &b, "RCTWO"));
  ASSERT_EQ(call(false, 0, a, one), 0);
  const int64_t open = one[lua::ENTRY];
  two[lua::ENTRY] = open;
  EXPECT_EQ(call(false, 2, b, two), err::ZYKROW);
  EXPECT_EQ(detail(1), 9);
  EXPECT_EQ(detail(3), open);
  EXPECT_EQ(count(one), 0);
  for (int64_t i = 1; i <= 7; ++i) ASSERT_EQ(call(false, i, a, one), 0);
  one[lua::ENTRY] = open;  // stale
  EXPECT_EQ(call(false, 2, a, one), err::ZYKROW);
  EXPECT_EQ(detail(1), 9);
  two[lua::ENTRY] = one[lua::ENTRY] = 0;
  close(one);
  close(two);
}

TEST_F(Checks, StartRefusalsOpenNoEntry) {
  int64_t lua[lua::WORDS] = {};
  Dense a;
  make_small(RS, false, lua, &a);
  const int64_t regions = nreg();
  {
    // LOWASM beyond every segment.
    ipar(P::LOWASM) = 9;
    EXPECT_EQ(call(false, 0, a, lua), err::LOWASM);
    EXPECT_EQ(detail(1), 9);
    EXPECT_EQ(detail(2), 6);
    EXPECT_EQ(ipar(P::LOWASM), 9);
    ipar(P::LOWASM) = 1;
  }
  {
    // No room for the state block.
    Squeeze squeeze(10);
    EXPECT_EQ(call(false, 0, a, lua), err::MEMORY);
    EXPECT_EQ(detail(3), 3 * 6 + 48 + 2 * lua[lua::NUMSEG]);
    EXPECT_EQ(detail(4), 1);
  }
  {
    // The restricted start state.
    const int64_t state = startup_state();
    set_startup_state(6);
    EXPECT_EQ(call(true, 0, a, lua), err::ZYKINI);
    set_startup_state(state);
  }
  EXPECT_EQ(lua[lua::ENTRY], 0);
  EXPECT_EQ(lua[lua::NEWSEG], 0);
  EXPECT_EQ(files::rowcol_open_entries(), 0);
  EXPECT_EQ(nreg(), regions) << "regions kept by a refused start";
  close(lua);
}

// As the free memory grows, the start fails first for its state block,
// then for its buffers (error 15 with the words the shortest buffers need),
// each time keeping no region, until it succeeds.
TEST_F(Checks, BuffersShorterThanASectorAreRefused) {
  ipar(P::IOSYNC) = 1;
  int64_t lua[lua::WORDS] = {};
  Dense a;
  make_small(RS, false, lua, &a);
  const int64_t regions = nreg();
  const int64_t buffers = lua[lua::LENDIA] + lua[lua::NUMRLU] * std::min(ipar(P::LSECTR), lua[lua::LENRLU]);
  bool table_refused = false, buffers_refused = false, started = false;
  for (int64_t w = 16; w < 40000 && !started; w += 16) {
    int64_t err = 0;
    {
      Squeeze squeeze(w);
      err = call(false, 0, a, lua);
    }
    if (err == 0) {
      started = true;
      break;
    }
    ASSERT_EQ(err, err::MEMORY) << w;
    EXPECT_EQ(nreg(), regions) << w;
    EXPECT_EQ(lua[lua::ENTRY], 0);
    table_refused = table_refused || detail(3) == 3 * 6 + 48 + 2 * lua[lua::NUMSEG];
    buffers_refused = buffers_refused || detail(3) == buffers;
  }
  EXPECT_TRUE(table_refused);
  EXPECT_TRUE(buffers_refused);
  ASSERT_TRUE(started);
  for (int64_t i = 1; i <= 7; ++i) ASSERT_EQ(call(false, i, a, lua), 0);
  close(lua);
}

TEST_F(Checks, TheEntryAfterTheLastOfTheTableIsRefusedWithItsMessage) {
  int64_t lua[lua::WORDS] = {};
  Dense a;
  make_small(RS, true, lua, &a, 2);
  std::vector<std::array<int64_t, lua::WORDS>> copies(files::kMaxEntries + 1);
  for (auto& c : copies) {
    std::copy_n(lua, lua::WORDS, c.data());
  }
  for (int64_t k = 0; k < files::kMaxEntries; ++k) ASSERT_EQ(call(false, 0, a, copies[size_t(k)].data()), 0);
  {
    filetest::PrintUnit err(P::LUERR, 18);
    EXPECT_EQ(call(false, 0, a, copies.back().data()), err::ZYKROW);
    EXPECT_EQ(err.text(),
              "\n FATAL ERROR IN ZYKROW, ZYKCOL.\n MAXIMUM NUMBER ( 1024) OF CONCURRENT FILES EXCEEDED.\n");
  }
  EXPECT_EQ(copies.back()[lua::ENTRY], 0);
  // Ending one makes room again; entries end in any order.
  auto finish = [&](int64_t* l) {
    for (int64_t i = 1; i <= 3; ++i) ASSERT_EQ(call(false, i, a, l), 0);
    EXPECT_EQ(l[lua::ENTRY], 0);
  };
  finish(copies[500].data());
  ASSERT_EQ(call(false, 0, a, copies.back().data()), 0);
  for (size_t k = 0; k < copies.size(); ++k)
    if (k != 500) finish(copies[k].data());
  EXPECT_EQ(files::rowcol_open_entries(), 0);
  close(lua);
}

// ---------------------------------------------------------------------------
// Assembled by xxdaf_ (assemble only) into a block file: the saved file
// holds coefficient x A exactly, where block storage puts it.

class Assembled : public RowColumn, public testing::WithParamInterface<std::tuple<int, bool, double>> {
 protected:
  // Stored value (r, c) of [L] (r < c: A(c, r), the lower value) or [U]
  // (A(r, c)) and the diagonal of a block file.
  cplx stored(const int64_t* lua, bool upper, int64_t r, int64_t c, int type) {
    const int64_t n = lua[lua::NUMEQ], nseg = lua[lua::NUMSEG], nb = lua[lua::NEQBIO];
    const SegTable lay = segtab_layout(n, nseg, fmt::BLOCK, lua[lua::ISYM], false);
    const int64_t rec = table(lua, lay.segrec, nseg)[size_t((c - 1) / nb)] + (r - 1) / nb + 1;
    const int64_t pos = files::block_position((r - 1) % nb, (c - 1) % nb, nb, lua[lua::IJSTEP]);
    const int64_t w = is_complex(type) ? 2 : 1;
    EXPECT_EQ(iotest::read_at(lua[upper ? lua::UUNIT : lua::LUNIT], double((rec - 1) * lua[lua::LENRLU] + w * pos + 1),
                              offset(scratch_), w), 0);
    const auto* v = reinterpret_cast<const double*>(scratch_);
    return w == 2 ? cplx(v[0], v[1]) : cplx(v[0]);
  }
};

TEST_P(Assembled, SavedFileIsTheCoefficientTimesTheEnteredMatrix) {
  const auto [type, columns, alpha] = GetParam();
  const int64_t n = 17;
  int64_t in[lua::WORDS] = {}, saved[lua::WORDS] = {};
  Dense a, unused;
  ASSERT_TRUE(make(type, n, fmt::BLOCK, 0, false, in, &a, "RCIN"));
  ASSERT_TRUE(make(type, n, fmt::BLOCK, 0, false, saved, &unused, "RCSAVED"));
  ASSERT_EQ(enter(a, in, columns, 0, shuffled(n, 3u)), 0);
  using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*, const int64_t*,
                       int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
  static constexpr Daf kDaf[] = {nullptr, rsdaf_, rndaf_, chdaf_, csdaf_, cndaf_};
  int64_t none[lua::WORDS] = {}, nofactor[lua::WORDS] = {}, nonex[10] = {}, nonex2[10] = {};
  const int64_t zero = 0, one = 1;
  const double coef[2] = {alpha, 0.0};
  ipar(P::NERROR) = 0;
  kDaf[type](in, coef, &one, none, &zero, saved, nofactor, nonex, nonex2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r < c; ++r) {
      EXPECT_EQ(stored(saved, false, r, c, type), alpha * a(c, r)) << "[L] " << r << ", " << c;
      if (is_nonsym(type)) {
        EXPECT_EQ(stored(saved, true, r, c, type), alpha * a(r, c)) << "[U] " << r << ", " << c;
      }
    }
  const int64_t dw = complex_diag(type) ? 2 : 1;
  ASSERT_EQ(iotest::read_at(saved[lua::DUNIT], 1.0, offset(scratch_), dw * n), 0);
  const auto* d = reinterpret_cast<const double*>(scratch_);
  for (int64_t j = 1; j <= n; ++j) {
    const cplx want = alpha * a(j, j);
    EXPECT_EQ(d[dw * (j - 1)], want.real()) << "D " << j;
    if (dw == 2) {
      EXPECT_EQ(d[2 * j - 1], want.imag()) << "D " << j;
    }
  }
  close(in);
  close(saved);
}

INSTANTIATE_TEST_SUITE_P(Types, Assembled,
                         testing::Combine(testing::Range(int(RS), int(CN) + 1), testing::Bool(),
                                          testing::Values(1.0, 2.5)));

// LOWASM: a symmetric-type row below it is accepted and ignored, the end
// needs only the rows from the first equation of its segment, and the
// diagonal below keeps what {D} held; the entry starts at that segment.
TEST_F(RowColumn, RowsBelowLowasmAreIgnoredAndTheDiagonalKept) {
  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "memory" : "disk");
    const int64_t n = 40;
    int64_t lua[lua::WORDS] = {};
    Dense a;
    ASSERT_TRUE(make(RS, n, fmt::BLOCK, 0, memory, lua, &a, "RCLOW"));
    // {D} before the entry.
    std::vector<double> before(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j) before[size_t(j)] = -double(j + 1);
    std::copy(before.begin(), before.end(), reinterpret_cast<double*>(scratch_));
    ASSERT_EQ(iotest::write_at(lua[lua::DUNIT], 1.0, offset(scratch_), n), 0);
    // LOWASM inside a later block column: lowered to its first equation.
    const SegTable lay = segtab_layout(n, lua[lua::NUMSEG], fmt::BLOCK, sym::SYMMETRIC, false);
    const std::vector<int64_t> seglst = table(lua, lay.seglst, lua[lua::NUMSEG]);
    ASSERT_GE(seglst.size(), 2u);
    const int64_t low = seglst[0] + 1;
    ASSERT_GT(seglst[1], low);
    ipar(P::LOWASM) = seglst[1];
    const int64_t start = 0;
    ipar(P::NERROR) = 0;
    zykrow_(&start, nullptr, lua);
    ASSERT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(ipar(P::LOWASM), low);
    EXPECT_EQ(lua[lua::NEWSEG], 2);
    for (int64_t i = n; i >= 1; --i) {
      const std::vector<double> v = line(a, i, false);
      zykrow_(&i, v.data(), lua);
      ASSERT_EQ(ipar(P::NERROR), 0) << i;
    }
    const int64_t end = n + 1;
    zykrow_(&end, nullptr, lua);
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_EQ(iotest::read_at(lua[lua::DUNIT], 1.0, offset(scratch_), n), 0);
    const auto* d = reinterpret_cast<const double*>(scratch_);
    for (int64_t j = 1; j <= n; ++j) EXPECT_EQ(d[j - 1], j < low ? before[size_t(j - 1)] : a(j, j).real()) << j;
    if (!memory) {
      // Arrival words before LOWASM carry no row; the rows follow in order.
      const std::vector<int64_t> list = table(lua, lay.arrival, n);
      for (int64_t k = 0; k < low - 1; ++k) EXPECT_EQ(list[size_t(k)], -1);
      for (int64_t k = low - 1; k < n; ++k) EXPECT_EQ(list[size_t(k)], n - (k - low + 1));
    }
    ipar(P::LOWASM) = 1;
    close(lua);
  }
}

}  // namespace
}  // namespace zyk::rctest
