// Product of vector files C = [D +/-] op(A)B over a window: against plain
// loops over the test's copies of the files, real and complex, every OP and
// accumulation, each file on disk or in library memory, pools from ample
// down to a few vectors a tile; striped files with windows inside records;
// the no-work report; the checks in their order; what every return leaves.
#include <gtest/gtest.h>

#include <array>
#include <complex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/concat.hpp"
#include "products/record_pools.hpp"
#include "products/vector_product.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/files/file_objects_fixture.hpp"
#include "tests/io/deferred_io.hpp"
#include "tests/oracle.hpp"
#include "tests/pool_squeeze.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "zykdefc.h"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

using zyk_test::Squeeze;

struct Vectors {
  std::array<int64_t, lux::WORDS> lux{};
  int64_t* l() { return lux.data(); }
};

// The parameters every return must leave as they were.
struct Kept {
  int64_t neqblk, neqbio, ijstep, ialgor;
  static Kept now() {
    return {ipar(P::NEQBLK), ipar(P::NEQBIO), ipar(P::IJSTEP), ipar(P::IALGOR)};
  }
  bool operator==(const Kept&) const = default;
};

class VectorProduct : public FileObjects {
 protected:
  int64_t saved_lsectr_ = 0;
  void SetUp() override {
    FileObjects::SetUp();
    saved_lsectr_ = ipar(P::LSECTR);
    ipar(P::LSECTR) = 4;  // small striping units, so that windows cut records
    ipar(P::IERROR) = 1;
    ipar(P::IPRVV) = 0;
    ipar(P::IACCUM) = 0;
    ipar(P::MAXCPU) = 1;
    ipar(P::MMROW) = ipar(P::MMCOL) = ipar(P::MMKA) = 0;
    iotest::defer_transfers(true);
    iotest::io_events().clear();
  }
  void TearDown() override {
    iotest::defer_transfers(false);
    ipar(P::IACCUM) = 0;
    ipar(P::MMROW) = ipar(P::MMCOL) = ipar(P::MMKA) = 0;
    ipar(P::LSECTR) = saved_lsectr_;
    FileObjects::TearDown();
  }

  Vectors open(bool complex, int64_t n, int64_t nv, Place p, const std::string& name) {
    place(p);
    Vectors f;
    const int64_t nt = complex ? 2 : 1;
    EXPECT_EQ(call([&] { zykov_(&n, &nt, &nv, name.c_str(), f.l(), name.size()); }), 0);
    return f;
  }
  std::vector<double> words(Vectors& f) {
    const int64_t n = f.lux[lux::LENREC] * f.lux[lux::NUMVEC];
    EXPECT_LE(n, kScratch);
    auto* s = reinterpret_cast<double*>(scratch_);
    EXPECT_EQ(iotest::read_at(f.lux[lux::UNIT], 1, offset(s), n), 0);
    return std::vector<double>(s, s + n);
  }
  std::vector<double> random_words(Vectors& f, std::mt19937_64& g) {
    std::vector<double> w(size_t(f.lux[lux::LENREC] * f.lux[lux::NUMVEC]));
    EXPECT_LE(int64_t(w.size()), kScratch);
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& x : w) x = u(g);
    auto* s = reinterpret_cast<double*>(scratch_);
    std::copy(w.begin(), w.end(), s);
    EXPECT_EQ(iotest::write_at(f.lux[lux::UNIT], 1, offset(s), int64_t(w.size())), 0);
    return w;
  }
  // A, B and C of the shapes given, on disk, filled from G.
  struct Trio {
    Vectors a, b, c;
    std::vector<double> cw;  // C's words
    void close() {
      for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
    }
  };
  Trio trio(bool complex, std::array<int64_t, 6> shape, const std::string& tag, std::mt19937_64& g) {
    Trio t{open(complex, shape[0], shape[1], Place::DiskSync, "A" + tag),
           open(complex, shape[2], shape[3], Place::DiskSync, "B" + tag),
           open(complex, shape[4], shape[5], Place::DiskSync, "C" + tag), {}};
    random_words(t.a, g);
    random_words(t.b, g);
    t.cw = random_words(t.c, g);
    return t;
  }
  // The call; NERROR after it. The four parameters the call sets come back,
  // no region is left and the read-ahead is ended, whatever happened.
  int64_t product(bool complex, char op, Vectors& a, Vectors& b, Vectors& c, Vectors& d) {
    const Kept before = Kept::now();
    const int64_t free_before = zyk__maxreg_();
    const int64_t status = call([&] {
      if (complex)
        zyk__cncvvv_(&op, a.l(), b.l(), c.l(), d.l(), 1);
      else
        zyk__rncvvv_(&op, a.l(), b.l(), c.l(), d.l(), 1);
    });
    EXPECT_EQ(Kept::now(), before) << "NEQBLK, NEQBIO, IJSTEP, IALGOR";
    EXPECT_EQ(zyk__maxreg_(), free_before) << "a region was left";
    EXPECT_EQ(zyk__iocvvv3_(), 0);
    EXPECT_EQ(iotest::pending_transfers(), 0) << "a transfer in flight at return";
    return status;
  }
};

cplx entry(const std::vector<double>& w, int64_t lenrec, bool complex, int64_t v, int64_t e) {
  const size_t at = size_t((v - 1) * lenrec + (complex ? 2 * (e - 1) : e - 1));
  return complex ? cplx(w[at], w[at + 1]) : cplx(w[at], 0.0);
}

enum class Dee { None, SameAsC, Other };

struct Row {
  bool complex;
  char op;
  int64_t iaccum;
  Dee dee;
  Place pa, pb, pc;
  int64_t aeq, anv, beq, bnv, ceq, cnv;
  int64_t mmrow, mmcol, mmka;
  int64_t free;  // words left to the call's buffers; 0: the whole pool
  int64_t iosync;
};

// The expected words of C after the call, from the copies of the files,
// and the size of what rounding may leave in each word: the number of its
// terms (C's own among them) times the sum of their magnitudes (0 for a
// word the call leaves as it is).
std::vector<double> expected_words(const Row& r, const std::vector<double>& aw, int64_t la,
                             const std::vector<double>& bw, int64_t lb, const std::vector<double>& dw,
                             int64_t lc, std::vector<double>& size) {
  const int64_t wpe = r.complex ? 2 : 1;
  std::vector<double> out = r.iaccum != 0 ? dw : std::vector<double>(size_t(lc * r.cnv), 0.0);
  size.assign(out.size(), 0.0);
  const bool trans = r.op != 'N';
  const int64_t ma = trans ? r.anv : r.aeq, ka = trans ? r.aeq : r.anv;
  const int64_t i2 = std::min(r.ceq, ma + r.mmrow), j2 = std::min(r.cnv, r.bnv + r.mmcol),
                k2 = std::min(r.beq, ka + r.mmka);
  const double sign = r.iaccum < 0 ? -1.0 : 1.0;
  for (int64_t j = r.mmcol + 1; j <= j2; ++j)
    for (int64_t i = r.mmrow + 1; i <= i2; ++i) {
      cplx s = 0.0;
      double mag = 0.0;
      for (int64_t k = r.mmka + 1; k <= k2; ++k) {
        const int64_t ar = i - r.mmrow, ac = k - r.mmka;
        cplx av = trans ? entry(aw, la, r.complex, ar, ac) : entry(aw, la, r.complex, ac, ar);
        if (r.op == 'C') av = std::conj(av);
        const cplx bv = entry(bw, lb, r.complex, j - r.mmcol, k);
        s += av * bv;
        mag += std::abs(av) * std::abs(bv);
      }
      const size_t at = size_t((j - 1) * lc + (i - 1) * wpe);
      cplx base = r.complex ? cplx(out[at], out[at + 1]) : cplx(out[at], 0.0);
      base += sign * s;
      out[at] = base.real();
      if (r.complex) out[at + 1] = base.imag();
      size[at] = double(std::max<int64_t>(k2 - r.mmka + 1, 1)) * (mag + std::abs(base));
      if (r.complex) size[at + 1] = size[at];
    }
  return out;
}

// C's words GOT after the call against plain loops over the copies of the
// files (expected_words), word by word, within the rounding bound.
void expect_loops(const Row& r, const std::vector<double>& aw, int64_t la, const std::vector<double>& bw,
                  int64_t lb, const std::vector<double>& dw, int64_t lc, const std::vector<double>& got) {
  std::vector<double> size;
  const auto want = expected_words(r, aw, la, bw, lb, dw, lc, size);
  ASSERT_EQ(got.size(), want.size());
  const int64_t wpe = r.complex ? 2 : 1;
  for (size_t w = 0; w < got.size(); ++w)
    ASSERT_LE(oracle::difference_error(got[w], want[w], 1, size[w]), oracle::kBound)
        << "word " << w % size_t(lc) + 1 << " of record " << w / size_t(lc) + 1
        << (int64_t(w % size_t(lc)) >= r.ceq * wpe ? " (past NUMEQ)" : "");
}

TEST_F(VectorProduct, MatchesPlainLoops) {
  std::mt19937_64 g(64);
  const Place m = Place::Memory, d = Place::DiskSync, q = Place::DiskQueued, s = Place::Striped;
  std::vector<Row> rows = {
      // The shapes of the edge cases: A 100x3 times B 3x4; 'T' with A 3x100;
      // MMROW 10 into C of 200 equations; C with fewer vectors than B; B
      // with fewer equations than op(A) has columns.
      {false, 'N', 0, Dee::None, d, d, d, 100, 3, 3, 4, 100, 4, 0, 0, 0, 0, 1},
      {false, 'T', 0, Dee::None, d, d, d, 3, 100, 3, 4, 100, 4, 0, 0, 0, 0, 1},
      {false, 'C', 1, Dee::Other, m, d, d, 3, 100, 3, 4, 100, 4, 0, 0, 0, 0, 1},
      {false, 'N', 0, Dee::None, d, m, d, 100, 3, 3, 4, 200, 4, 10, 0, 0, 0, 1},
      {false, 'N', 1, Dee::Other, d, d, d, 100, 3, 3, 4, 200, 4, 10, 0, 0, 0, 1},
      {true, 'N', -1, Dee::Other, m, m, m, 100, 3, 3, 4, 200, 4, 10, 0, 0, 0, 1},
      {false, 'N', 0, Dee::None, d, d, m, 100, 3, 3, 4, 100, 2, 0, 0, 0, 0, 1},
      {true, 'T', 1, Dee::SameAsC, d, d, d, 5, 100, 3, 4, 100, 4, 0, 0, 0, 0, 1},
      {false, 'N', -1, Dee::SameAsC, d, d, d, 100, 5, 3, 4, 100, 4, 0, 0, 0, 0, 1},
      // Complex 'C' conjugates A; 'T' does not.
      {true, 'C', 0, Dee::None, d, d, d, 7, 30, 7, 5, 30, 5, 0, 0, 0, 0, 1},
      {true, 'T', 1, Dee::Other, m, d, m, 7, 30, 7, 5, 30, 5, 0, 0, 0, 0, 1},
      // All three in memory, offsets everywhere.
      {false, 'N', 1, Dee::SameAsC, m, m, m, 50, 20, 25, 12, 60, 15, 5, 3, 2, 0, 1},
      {true, 'T', -1, Dee::Other, m, m, m, 20, 50, 25, 12, 60, 15, 5, 3, 2, 0, 1},
  };
  // The tiled plans: pools from room for B and C only down to a few
  // vectors a tile, with and without read-ahead, on every placement.
  for (bool complex : {false, true})
    for (char op : {'N', 'T', 'C'})
      for (int64_t free : {2600, 900, 260})
        for (int64_t iosync : {0, 1}) {
          const int64_t v = int64_t(rows.size());
          const Place pa = v % 3 == 0 ? m : iosync == 0 ? q : d;
          const Place pb = v % 4 == 1 ? m : d, pc = v % 5 == 2 ? m : d;
          const int64_t iaccum = v % 3 - 1;
          const Dee dee = iaccum == 0 ? Dee::None : v % 2 ? Dee::SameAsC : Dee::Other;
          if (op == 'N')
            rows.push_back({complex, op, iaccum, dee, pa, pb, pc, 45, 30, 33, 17, 52, 16, 4, 2, 3,
                            free * (complex ? 2 : 1), iosync});
          else
            rows.push_back({complex, op, iaccum, dee, pa, pb, pc, 30, 45, 33, 17, 52, 16, 4, 2, 3,
                            free * (complex ? 2 : 1), iosync});
        }
  // Striped B and C (2 queues x 2 stripes) with windows inside records.
  for (bool complex : {false, true})
    for (int64_t free : {0, 700})
      rows.push_back({complex, 'N', 1, Dee::Other, d, s, s, 37, 9, 40, 6, 70, 8, 20, 1, 17,
                      free * (complex ? 2 : 1), 1});

  int file = 0;
  for (const Row& r : rows) {
    const std::string what = std::string(r.complex ? "complex" : "real") + " OP " + r.op +
                             " IACCUM " + std::to_string(r.iaccum) + " D " +
                             std::to_string(int(r.dee)) + " A " + place_name(r.pa) + " B " +
                             place_name(r.pb) + " C " + place_name(r.pc) + " free " +
                             std::to_string(r.free) + " IOSYNC " + std::to_string(r.iosync) +
                             " window " + std::to_string(r.mmrow) + "," +
                             std::to_string(r.mmcol) + "," + std::to_string(r.mmka);
    SCOPED_TRACE(what);
    const std::string tag = std::to_string(++file);
    Vectors a = open(r.complex, r.aeq, r.anv, r.pa, "A" + tag);
    Vectors b = open(r.complex, r.beq, r.bnv, r.pb, "B" + tag);
    Vectors c = open(r.complex, r.ceq, r.cnv, r.pc, "C" + tag);
    Vectors dfile;
    if (r.dee == Dee::Other) dfile = open(r.complex, r.ceq, r.cnv, r.pc, "D" + tag);
    Vectors& dd = r.dee == Dee::Other ? dfile : c;
    const auto aw = random_words(a, g), bw = random_words(b, g), cw = random_words(c, g);
    const auto dw = r.dee == Dee::Other ? random_words(dfile, g) : cw;
    ipar(P::IACCUM) = r.iaccum;
    ipar(P::MMROW) = r.mmrow;
    ipar(P::MMCOL) = r.mmcol;
    ipar(P::MMKA) = r.mmka;
    ipar(P::IOSYNC) = r.iosync;
    iotest::io_events().clear();
    {
      std::optional<Squeeze> squeeze;
      if (r.free > 0) squeeze.emplace(r.free);
      ASSERT_EQ(product(r.complex, r.op, a, b, c, dd), 0);
    }
    ipar(P::MMROW) = ipar(P::MMCOL) = ipar(P::MMKA) = 0;
    // Every transfer of B or C starts on a multiple of the file's striping
    // unit and ends on one or at the end of a record.
    for (const auto& [f, p] : {std::pair{&b, r.pb}, {&c, r.pc}}) {
      if (p == m) continue;
      const int64_t iqsv = f->lux[lux::IQSV], lenrec = f->lux[lux::LENREC];
      const int64_t u = (iqsv / 100 + 1) * ((iqsv % 100) / 10 + 1) * ipar(P::LSECTR);
      if (p == s) {
        EXPECT_EQ(u, 4 * ipar(P::LSECTR));
      }
      for (const auto& e : iotest::io_events()) {
        if (e.lu != f->lux[lux::UNIT] || e.kind == iotest::IoEvent::Wait) continue;
        const int64_t off = (int64_t(e.daddr) - 1) % lenrec, end = off + e.nwords;
        EXPECT_EQ(off % u, 0) << e.str();
        EXPECT_TRUE(end % u == 0 || end % lenrec == 0) << e.str();
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_loops(r, aw, a.lux[lux::LENREC], bw, b.lux[lux::LENREC], dw,
                                         c.lux[lux::LENREC], words(c)));
    EXPECT_EQ(words(a), aw) << "A changed";
    EXPECT_EQ(words(b), bw) << "B changed";
    if (r.dee == Dee::Other) {
      EXPECT_EQ(words(dfile), dw) << "D changed";
    }
    for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
    if (r.dee == Dee::Other) zykcv_(dfile.l());
  }
}

// MMROW past op(A)'s rows: error 21 with the three sizes on the error unit.
TEST_F(VectorProduct, EmptyWindowReportsTheSizes) {
  Vectors a = open(false, 100, 3, Place::DiskSync, "A"), b = open(false, 3, 4, Place::DiskSync, "B"),
          c = open(false, 200, 4, Place::DiskSync, "C");
  ipar(P::MMROW) = 200;
  std::string text;
  {
    zyk::test::MemoryPrintUnit pr;
    const int64_t luerr = ipar(P::LUERR);
    ipar(P::LUERR) = ipar(P::LUPR);
    EXPECT_EQ(product(false, 'N', a, b, c, c), err::NOWORK);
    ipar(P::LUERR) = luerr;
    text = pr.text();
  }
  EXPECT_EQ(text,
            "\n ***FATAL ERROR IN ZYK: NO WORK SPECIFIED***\n"
            " In C(M,N)=A(M,K)*B(K,N) the dimensions are:\n"
            " M...=         0\n N...=         4\n K...=         3\n");
  for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
}

// The checks in their order, one row each; each failing file differs from a
// good call in one respect only.
TEST_F(VectorProduct, ChecksInOrder) {
  struct Check {
    const char* what;
    bool complex;
    int64_t ta, tb, tc, td;  // data types
    int64_t deq, dnv;        // D's shape
    Place pd;
    int64_t dlen;  // D's equations (its record length) when it differs from C's
    int64_t error;
  };
  const Place d = Place::DiskSync, m = Place::Memory;
  const Check checks[] = {
      {"A's data type", false, 2, 1, 1, 1, 10, 3, d, 0, err::VDDIF},
      {"B's data type", false, 1, 2, 1, 1, 10, 3, d, 0, err::VDDIF},
      {"C's data type", true, 2, 2, 1, 2, 10, 3, d, 0, err::VDDIF},
      {"D's equations", false, 1, 1, 1, 1, 11, 3, d, 0, err::VVDIF},
      {"D's vectors", false, 1, 1, 1, 1, 10, 4, d, 0, err::VVDIF},
      {"D in memory, C on disk", true, 2, 2, 2, 2, 10, 3, m, 0, err::VVDIF},
      {"D's data type", true, 2, 2, 2, 1, 10, 3, d, 0, err::VDDIF},
  };
  int file = 0;
  for (const Check& k : checks) {
    SCOPED_TRACE(k.what);
    const std::string tag = std::to_string(++file);
    Vectors a = open(k.ta == 2, 10, 2, d, "A" + tag), b = open(k.tb == 2, 2, 3, d, "B" + tag),
            c = open(k.tc == 2, 10, 3, d, "C" + tag), dd = open(k.td == 2, k.deq, k.dnv, k.pd, "D" + tag);
    ipar(P::IACCUM) = 1;
    EXPECT_EQ(product(k.complex, 'N', a, b, c, dd), k.error);
    ipar(P::IACCUM) = 0;
    for (Vectors* f : {&a, &b, &c, &dd}) zykcv_(f->l());
  }
  // A D whose record length differs from C's would mix its vectors.
  Vectors a = open(false, 10, 2, d, "Ax"), b = open(false, 2, 3, d, "Bx"),
          c = open(false, 10, 3, d, "Cx"), dd = open(false, 10, 3, d, "Dx");
  const int64_t lenrec = dd.lux[lux::LENREC];
  dd.lux[lux::LENREC] = c.lux[lux::LENREC] + 4;
  ipar(P::IACCUM) = -1;
  EXPECT_EQ(product(false, 'N', a, b, c, dd), err::VVDIF);
  dd.lux[lux::LENREC] = lenrec;
  ipar(P::IACCUM) = 0;
  for (Vectors* f : {&a, &b, &c, &dd}) zykcv_(f->l());
}

}  // namespace

namespace {

// The column tiles of a call: its progress lines.
int64_t column_tiles(const std::string& printed) {
  int64_t n = 0;
  for (size_t p = printed.find("V*V   MULTIPLY"); p != std::string::npos;
       p = printed.find("V*V   MULTIPLY", p + 1))
    ++n;
  return n;
}

// Words read from unit LU, and the reads, in the transfer log.
std::pair<int64_t, int64_t> reads_of(int64_t lu) {
  int64_t words = 0, count = 0;
  for (const auto& e : iotest::io_events())
    if (e.op == 'R' && e.lu == lu && e.kind != iotest::IoEvent::Wait) {
      words += e.nwords;
      ++count;
    }
  return {words, count};
}

// The plans, from the transfer log, on A 40x24 (read ahead under IOSYNC 0),
// B 24x20 and C 40x20, all on disk: ample memory places all three (one
// column tile, A read once in one transfer); room for B and C only tiles A
// and reads it once; little memory reads A once per column tile. Each gives
// the one-tile result.
TEST_F(VectorProduct, PlansFromTheTransferLog) {
  enum Expect { AllPlaced, BCOnly, Little };
  struct Plan {
    int64_t free, iosync;
    Expect expect;
  };
  const Plan plans[] = {{0, 0, AllPlaced},   {0, 1, AllPlaced}, {2200, 1, BCOnly},
                        {600, 0, Little},    {600, 1, Little},  {1000, 0, Little}};
  std::mt19937_64 g(7);
  std::vector<double> one_tile;
  int file = 0;
  for (const Plan& p : plans) {
    SCOPED_TRACE("free " + std::to_string(p.free) + " IOSYNC " + std::to_string(p.iosync));
    const std::string t = std::to_string(++file);
    Vectors a = open(false, 40, 24, Place::DiskQueued, "A" + t),
            b = open(false, 24, 20, Place::DiskSync, "B" + t),
            c = open(false, 40, 20, Place::DiskSync, "C" + t);
    std::mt19937_64 same(7);  // the same A and B every time
    random_words(a, same);
    random_words(b, same);
    random_words(c, g);
    ipar(P::IOSYNC) = p.iosync;
    ipar(P::IPRVV) = 2;
    iotest::io_events().clear();
    std::string printed;
    {
      zyk::test::MemoryPrintUnit pr;
      std::optional<Squeeze> squeeze;
      if (p.free > 0) squeeze.emplace(p.free);
      EXPECT_EQ(product(false, 'N', a, b, c, c), 0);
      printed = pr.text();
    }
    ipar(P::IPRVV) = 0;
    const int64_t a_words = a.lux[lux::LENREC] * 24, b_words = b.lux[lux::LENREC] * 20;
    const auto [aw, ac] = reads_of(a.lux[lux::UNIT]);
    const auto [bw, bc] = reads_of(b.lux[lux::UNIT]);
    const int64_t tiles = column_tiles(printed);
    EXPECT_EQ(bw, b_words) << "B moves once";
    switch (p.expect) {
      case AllPlaced:
        EXPECT_EQ(tiles, 1);
        EXPECT_EQ(ac, 1);
        EXPECT_EQ(aw, a_words);
        EXPECT_EQ(bc, 1);
        break;
      case BCOnly:
        EXPECT_EQ(tiles, 1);
        EXPECT_GE(ac, 2) << "A tiled";
        EXPECT_EQ(aw, a_words) << "A read once";
        EXPECT_EQ(bc, 1);
        break;
      case Little:
        EXPECT_GE(tiles, 3);
        EXPECT_EQ(aw, tiles * a_words) << "A read once per column tile";
        break;
    }
    const auto got = words(c);
    if (one_tile.empty()) {
      one_tile = got;
    } else {
      ASSERT_EQ(got.size(), one_tile.size());
      for (size_t w = 0; w < got.size(); ++w)
        ASSERT_NEAR(got[w], one_tile[w], 1e-13 * 24) << "word " << w + 1;
    }
    for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
  }
}

// All three in library memory: no buffer, no transfer.
TEST_F(VectorProduct, AllInMemoryMovesNothing) {
  std::mt19937_64 g(8);
  Vectors a = open(true, 12, 5, Place::Memory, "A"), b = open(true, 5, 6, Place::Memory, "B"),
          c = open(true, 12, 6, Place::Memory, "C");
  random_words(a, g);
  random_words(b, g);
  random_words(c, g);
  iotest::io_events().clear();
  // Not one word to spare for a buffer.
  {
    const Squeeze squeeze(0);
    EXPECT_EQ(product(true, 'C', a, b, c, c), 0);
  }
  EXPECT_TRUE(iotest::io_events().empty());
  for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
}

// Less memory than one unit of every open share: error 15 with the free
// words and what one unit needs, not a loop over tiles of no size.
TEST_F(VectorProduct, NoRoomForOneUnit) {
  Vectors a = open(false, 40, 24, Place::DiskSync, "A"), b = open(false, 24, 20, Place::DiskSync, "B"),
          c = open(false, 40, 20, Place::DiskSync, "C");
  ipar(P::IOSYNC) = 1;
  {
    const Squeeze squeeze(50);
    EXPECT_EQ(product(false, 'N', a, b, c, c), err::MEMORY);
  }
  EXPECT_EQ(detail(1), 1);
  EXPECT_LE(detail(2), 50);
  EXPECT_EQ(detail(3), a.lux[lux::LENREC] + b.lux[lux::LENREC] + c.lux[lux::LENREC]);
  EXPECT_EQ(detail(4), 1);
  for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
}

// With GPUs, a zero ICHUNK becomes NCORES (complex: half of it) and keeps
// that value after the call, also on an early error return.
TEST_F(VectorProduct, ChunkRule) {
  const int64_t saved_gpu = ipar(P::MAXGPU), saved_chunk = ipar(P::ICHUNK),
                saved_cores = ipar(P::NCORES);
  Vectors a = open(false, 4, 2, Place::DiskSync, "A"), b = open(false, 2, 2, Place::DiskSync, "B"),
          c = open(true, 4, 2, Place::DiskSync, "C");
  ipar(P::NCORES) = 7;
  for (bool complex : {false, true}) {
    ipar(P::MAXGPU) = 1;
    ipar(P::ICHUNK) = 0;
    // C's data type refuses the call before any multiply reaches a GPU.
    EXPECT_EQ(product(complex, 'N', complex ? c : a, complex ? c : b, complex ? a : c, c), err::VDDIF);
    EXPECT_EQ(ipar(P::ICHUNK), complex ? 3 : 7);
    ipar(P::MAXGPU) = 0;
    ipar(P::ICHUNK) = 0;
    EXPECT_EQ(product(complex, 'N', complex ? c : a, complex ? c : b, complex ? a : c, c), err::VDDIF);
    EXPECT_EQ(ipar(P::ICHUNK), 0) << "no GPU: left as it is";
  }
  ipar(P::MAXGPU) = saved_gpu;
  ipar(P::ICHUNK) = saved_chunk;
  ipar(P::NCORES) = saved_cores;
  for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
}

// Offsets below 0 count as 0: the same words as the call without them.
TEST_F(VectorProduct, NegativeOffsetsCountAsZero) {
  struct Offsets {
    int64_t mmrow, mmcol, mmka;
  };
  const Offsets cases[] = {{-3, 0, 0}, {0, -2, 0}, {0, 0, -1}, {-5, -5, -5}};
  ipar(P::IOSYNC) = 1;
  int file = 0;
  for (bool complex : {false, true})
    for (const Offsets& o : cases) {
      SCOPED_TRACE(std::string(complex ? "complex" : "real") + " offsets " + std::to_string(o.mmrow) + "," +
                   std::to_string(o.mmcol) + "," + std::to_string(o.mmka));
      std::mt19937_64 g(11);
      Trio f = trio(complex, {20, 5, 5, 6, 20, 6}, std::to_string(++file), g);
      ipar(P::IACCUM) = 1;
      ASSERT_EQ(product(complex, 'N', f.a, f.b, f.c, f.c), 0);
      const auto plain = words(f.c);
      auto* s = reinterpret_cast<double*>(scratch_);
      std::copy(f.cw.begin(), f.cw.end(), s);
      ASSERT_EQ(iotest::write_at(f.c.lux[lux::UNIT], 1, offset(s), int64_t(f.cw.size())), 0);
      ipar(P::MMROW) = o.mmrow;
      ipar(P::MMCOL) = o.mmcol;
      ipar(P::MMKA) = o.mmka;
      ASSERT_EQ(product(complex, 'N', f.a, f.b, f.c, f.c), 0);
      ipar(P::MMROW) = ipar(P::MMCOL) = ipar(P::MMKA) = 0;
      ipar(P::IACCUM) = 0;
      EXPECT_EQ(words(f.c), plain);
      f.close();
    }
}

// IPRVV 0x400: one step-rate report per column tile, and 2MNK (complex
// 8MNK) operations in all under the member's routine id.
TEST_F(VectorProduct, OperationCountsPerColumnTile) {
  ipar(P::IOSYNC) = 1;
  int file = 0;
  for (bool complex : {false, true})
    for (int64_t free : {int64_t(0), int64_t(600)}) {
      SCOPED_TRACE(std::string(complex ? "complex" : "real") + " free " + std::to_string(free));
      std::mt19937_64 g(12);
      // M = 30 rows (MMROW 4 in C of 34), N = 20, K = 23 (B has 23 equations).
      Trio f = trio(complex, {30, 24, 23, 20, 34, 20}, std::to_string(++file), g);
      ipar(P::MMROW) = 4;
      ipar(P::IPRVV) = 0x400 | 2;
      const int64_t id = complex ? 457 : 456;
      const double before = report::operations_total(id);
      std::string printed;
      {
        zyk::test::MemoryPrintUnit pr;
        std::optional<Squeeze> squeeze;
        if (free > 0) squeeze.emplace(free * (complex ? 2 : 1));
        EXPECT_EQ(product(complex, 'N', f.a, f.b, f.c, f.c), 0);
        printed = pr.text();
      }
      ipar(P::IPRVV) = 0;
      ipar(P::MMROW) = 0;
      EXPECT_EQ(report::operations_total(id) - before, (complex ? 8.0 : 2.0) * 30 * 20 * 23);
      const int64_t tiles = column_tiles(printed);
      if (free > 0) {
        EXPECT_GE(tiles, 2);
      } else {
        EXPECT_EQ(tiles, 1);
      }
      int64_t rates = 0;
      for (size_t p = printed.find("    Megaflops"); p != std::string::npos; p = printed.find("    Megaflops", p + 1))
        ++rates;
      EXPECT_EQ(rates, tiles) << printed;
      f.close();
    }
}

// Records longer than NUMEQ (the lists of C and D say 60 equations of 64
// words): outside a window that is not all of C, the words past NUMEQ too
// become 0 or D's.
TEST_F(VectorProduct, WordsPastNumeqOutsideTheWindow) {
  const Place m = Place::Memory, d = Place::DiskSync;
  const Row rows[] = {
      {false, 'N', 0, Dee::None, d, d, d, 40, 3, 3, 4, 60, 5, 5, 0, 0, 0, 1},
      {false, 'N', 1, Dee::Other, d, d, d, 40, 3, 3, 4, 60, 5, 5, 0, 0, 0, 1},
      {false, 'T', -1, Dee::Other, d, d, m, 3, 40, 3, 4, 60, 5, 0, 1, 0, 0, 1},
      {true, 'N', 0, Dee::None, d, m, m, 40, 3, 3, 4, 60, 5, 5, 0, 0, 0, 1},
      {true, 'C', 1, Dee::Other, d, d, d, 3, 40, 3, 4, 60, 5, 5, 1, 0, 0, 1},
  };
  std::mt19937_64 g(13);
  int file = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.complex ? "complex" : "real") + " OP " + r.op + " IACCUM " +
                 std::to_string(r.iaccum) + " C " + place_name(r.pc));
    const std::string t = std::to_string(++file);
    Vectors a = open(r.complex, r.aeq, r.anv, r.pa, "A" + t), b = open(r.complex, r.beq, r.bnv, r.pb, "B" + t);
    Vectors c = open(r.complex, 64, r.cnv, r.pc, "C" + t);
    Vectors dfile;
    if (r.dee == Dee::Other) dfile = open(r.complex, 64, r.cnv, r.pc, "D" + t);
    const auto aw = random_words(a, g), bw = random_words(b, g), cw = random_words(c, g);
    const auto dw = r.dee == Dee::Other ? random_words(dfile, g) : cw;
    c.lux[lux::NUMEQ] = r.ceq;
    if (r.dee == Dee::Other) dfile.lux[lux::NUMEQ] = r.ceq;
    ipar(P::IACCUM) = r.iaccum;
    ipar(P::MMROW) = r.mmrow;
    ipar(P::MMCOL) = r.mmcol;
    ASSERT_EQ(product(r.complex, r.op, a, b, c, r.dee == Dee::Other ? dfile : c), 0);
    ipar(P::MMROW) = ipar(P::MMCOL) = 0;
    ASSERT_NO_FATAL_FAILURE(expect_loops(r, aw, a.lux[lux::LENREC], bw, b.lux[lux::LENREC], dw,
                                         c.lux[lux::LENREC], words(c)));
    for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
    if (r.dee == Dee::Other) zykcv_(dfile.l());
  }
}

}  // namespace

namespace {

// Three workers beside the caller (MAXCPU 4) and NEQBLO for a test,
// stopped and restored on every way out of it.
struct Workers {
  int64_t neqblo = ipar(P::NEQBLO);
  explicit Workers(int64_t block) {
    ipar(P::NEQBLO) = block;
    ipar(P::MAXCPU) = 4;
    testing::internal::CaptureStdout();
    zyk__cpuini_();
    testing::internal::GetCapturedStdout();
  }
  ~Workers() {
    testing::internal::CaptureStdout();
    zyk__cpuend_();
    testing::internal::GetCapturedStdout();
    ipar(P::MAXCPU) = 1;
    ipar(P::NEQBLO) = neqblo;
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
};

}  // namespace

// A tile of one block with a long k (real: not a multiple of the slices) is
// cut along k over the CPU workers, each slice a single multiply inside its
// task, so the driver's tile side is never set; with a short k the driver
// takes the tile as one NEQBLO block. Either way the result is that of
// plain loops.
TEST_F(VectorProduct, LongThinTilesSplitAlongK) {
  struct Case {
    bool complex;
    int64_t k, side;
  };
  const Workers workers(10);  // a slice of at least 1000 multiply-adds
  std::mt19937_64 g(17);
  const Place d = Place::DiskSync;
  int file = 0;
  for (const Case& k : {Case{false, 4093, 0}, Case{true, 2048, 0}, Case{false, 50, 10}}) {
    SCOPED_TRACE(std::string(k.complex ? "complex" : "real") + " K " + std::to_string(k.k));
    const Row r{k.complex, 'T', 0, Dee::None, d, d, d, k.k, 4, k.k, 4, 4, 4, 0, 0, 0, 0, 1};
    const std::string tag = concat("S", std::to_string(++file));
    Vectors a = open(k.complex, r.aeq, r.anv, d, "A" + tag);
    Vectors b = open(k.complex, r.beq, r.bnv, d, "B" + tag);
    Vectors c = open(k.complex, r.ceq, r.cnv, d, "C" + tag);
    const auto aw = random_words(a, g), bw = random_words(b, g), cw = random_words(c, g);
    zykdat_[dat::NEQTIL] = 0;
    ASSERT_EQ(product(k.complex, 'T', a, b, c, c), 0);
    EXPECT_EQ(zykdat_[dat::NEQTIL], k.side);
    ASSERT_NO_FATAL_FAILURE(expect_loops(r, aw, a.lux[lux::LENREC], bw, b.lux[lux::LENREC], cw,
                                         c.lux[lux::LENREC], words(c)));
    for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
  }
}

namespace {

// The transfers of unit LU in direction OP ('R' or 'W') of a call that
// moved a tiled operand in two halves: whole records, each of its NVEC
// records once and in order; under IOSYNC 0 asynchronous, alternating
// between two halves of its buffer, never more than two in flight (the
// number of transfers is returned); under IOSYNC 1 synchronous.
int64_t check_halves(int64_t lu, char op, int64_t lenrec, int64_t nvec, int64_t iosync) {
  std::vector<int64_t> halves, moved;
  std::vector<int64_t> in_flight;  // handles started and not yet waited for
  int64_t count = 0;
  for (const auto& e : iotest::io_events()) {
    if (e.lu != lu || e.op != op) continue;
    if (e.kind == iotest::IoEvent::Wait) {
      std::erase(in_flight, e.handle);
      continue;
    }
    ++count;
    EXPECT_EQ((int64_t(e.daddr) - 1) % lenrec, 0) << e.str();
    EXPECT_EQ(e.nwords % lenrec, 0) << e.str();
    for (int64_t w = 0; w < e.nwords / lenrec; ++w) moved.push_back((int64_t(e.daddr) - 1) / lenrec + 1 + w);
    EXPECT_EQ(e.kind, iosync == 0 ? iotest::IoEvent::Start : iotest::IoEvent::Sync) << e.str();
    if (e.kind != iotest::IoEvent::Start) continue;
    EXPECT_LE(in_flight.size(), 1u) << "a third transfer in flight: " << e.str();
    in_flight.push_back(e.handle);
    halves.push_back(e.mem);
  }
  std::vector<int64_t> every(static_cast<size_t>(nvec));
  std::iota(every.begin(), every.end(), 1);
  EXPECT_EQ(moved, every) << op << ": each record once, in order";
  if (iosync == 0 && halves.size() >= 2) {
    for (size_t t = 2; t < halves.size(); ++t) EXPECT_EQ(halves[t], halves[t - 2]) << "tile " << t + 1;
    EXPECT_NE(halves[0], halves[1]);
  }
  return count;
}

}  // namespace

// B and C tiled in whole records on disk, with A placed (K 3 or 24) or
// tiled and read ahead. Under IOSYNC 0 each C tile
// is written while the next is formed, in two halves of "{C}" taken in
// turn, and handed on to the disk once its write is over; a tiled B's next
// tile is read into the other half of "{B}" while this one is multiplied
// when A is placed, and handed to the page cache to be read (a hint) when
// A is tiled. Under the deferred transfers a read fills its words with
// poison until it is waited for, so a B tile used before its wait, or the
// next tile read into the half in use, puts wrong values in C; a write
// takes its words at its wait, so a C half filled again before its write
// was waited for puts the wrong columns in C. IOSYNC 1 moves every tile
// synchronously and hints nothing.
TEST_F(VectorProduct, ColumnTilesMovedInHalves) {
  enum Plan { AShort, APlaced, ATiled };
  struct Case {
    bool complex;
    char op;
    int64_t iaccum;
    Dee dee;
    int64_t iosync;
    Plan plan;
  };
  const Case cases[] = {{false, 'N', 0, Dee::None, 0, AShort},   {true, 'N', 1, Dee::SameAsC, 0, AShort},
                        {false, 'N', -1, Dee::Other, 0, AShort}, {true, 'N', 0, Dee::None, 1, AShort},
                        {false, 'N', 0, Dee::None, 0, APlaced},    {true, 'N', -1, Dee::Other, 0, APlaced},
                        {false, 'N', 1, Dee::SameAsC, 0, APlaced}, {false, 'N', 0, Dee::None, 0, ATiled},
                        {true, 'N', 1, Dee::SameAsC, 0, ATiled},   {false, 'T', -1, Dee::Other, 0, ATiled},
                        {true, 'C', 0, Dee::None, 0, ATiled},      {false, 'N', 1, Dee::Other, 1, ATiled},
                        {true, 'T', 0, Dee::None, 1, ATiled}};
  const char* plans[] = {"A placed, K 3", "A placed", "A tiled"};
  std::mt19937_64 g(65);
  int file = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.complex ? "complex" : "real") + " OP " + k.op + " IACCUM " +
                 std::to_string(k.iaccum) + " IOSYNC " + std::to_string(k.iosync) + " " + plans[k.plan]);
    const Place q = Place::DiskQueued;
    const bool trans = k.op != 'N';
    // op(A) 40 by K times B K by 20 into C 40 by 20.
    const int64_t kk = k.plan == AShort ? 3 : 24;
    const int64_t aeq = trans ? kk : 40, anv = trans ? 40 : kk;
    const Row r{k.complex, k.op, k.iaccum, k.dee, q, q, q, aeq, anv, kk, 20, 40, 20, 0, 0, 0, 0, k.iosync};
    const int64_t wpe = k.complex ? 2 : 1;
    const std::string tag = concat("H", std::to_string(++file));
    Vectors a = open(k.complex, aeq, anv, q, "A" + tag), b = open(k.complex, kk, 20, q, "B" + tag),
            c = open(k.complex, 40, 20, q, "C" + tag), dfile;
    if (k.dee == Dee::Other) dfile = open(k.complex, 40, 20, q, "D" + tag);
    Vectors& dd = k.dee == Dee::Other ? dfile : c;
    const auto aw = random_words(a, g), bw = random_words(b, g), cw = random_words(c, g);
    const auto dw = k.dee == Dee::Other ? random_words(dfile, g) : cw;
    ipar(P::IACCUM) = k.iaccum;
    ipar(P::IOSYNC) = k.iosync;
    ipar(P::IPRVV) = 2;
    iotest::io_events().clear();
    iotest::io_hints().clear();
    iotest::io_writebacks().clear();
    std::string printed;
    {
      zyk::test::MemoryPrintUnit pr;
      // Room for A whole and a few columns of B and C; for none of the
      // three whole.
      const int64_t room[] = {40 * 3 + 3 * 20 + 2 * 40 * 3 + 300, 2000, 1000};
      Squeeze squeeze(wpe * room[k.plan]);
      ASSERT_EQ(product(k.complex, k.op, a, b, c, dd), 0);
      printed = pr.text();
    }
    ipar(P::IPRVV) = 0;
    const int64_t tiles = column_tiles(printed);
    EXPECT_GE(tiles, k.iosync == 0 ? 3 : 2) << "both halves used again";
    const auto [a_words, a_reads] = reads_of(a.lux[lux::UNIT]);
    if (k.plan == ATiled) {
      EXPECT_EQ(a_words, tiles * a.lux[lux::LENREC] * anv) << "A read once per column tile";
      EXPECT_GT(a_reads, tiles) << "A tiled";
    } else {
      EXPECT_EQ(a_reads, 1) << "A placed";
    }
    const int64_t lb = b.lux[lux::UNIT], lenb = b.lux[lux::LENREC];
    const int64_t lu = c.lux[lux::UNIT], lenrec = c.lux[lux::LENREC];
    EXPECT_EQ(check_halves(lu, 'W', lenrec, 20, k.iosync), tiles);
    const auto& events = iotest::io_events();
    if (k.iosync == 0 && k.plan != ATiled) {
      EXPECT_EQ(check_halves(lb, 'R', lenb, 20, 0), tiles);
      // Each B tile after the first is in flight while the column tile
      // before it is multiplied: that tile's C write starts between its
      // start and its wait.
      int64_t overlapped = 0;
      for (size_t s = 0; s < events.size(); ++s) {
        if (events[s].lu != lb || events[s].kind != iotest::IoEvent::Start) continue;
        bool c_written = false;
        for (size_t w = s + 1; w < events.size(); ++w) {
          if (events[w].lu == lu && events[w].op == 'W' && events[w].kind == iotest::IoEvent::Start)
            c_written = true;
          if (events[w].lu == lb && events[w].handle == events[s].handle &&
              events[w].kind == iotest::IoEvent::Wait)
            break;
        }
        overlapped += c_written ? 1 : 0;
      }
      EXPECT_EQ(overlapped, tiles - 1);
    } else {
      // B read tile by tile; under IOSYNC 0 each tile after the first is
      // hinted once, whole, after the read of the tile before it and before
      // its own read.
      EXPECT_EQ(check_halves(lb, 'R', lenb, 20, 1), tiles);
      std::vector<size_t> b_reads;
      for (size_t e = 0; e < events.size(); ++e)
        if (events[e].lu == lb && events[e].op == 'R') b_reads.push_back(e);
      const auto& hints = iotest::io_hints();
      if (k.iosync == 0) {
        // Each B tile after the first is read before the C tile before it
        // is queued to be written, so that its read does not wait for the
        // write.
        std::vector<size_t> c_starts;
        for (size_t e = 0; e < events.size(); ++e)
          if (events[e].lu == lu && events[e].op == 'W' && events[e].kind == iotest::IoEvent::Start)
            c_starts.push_back(e);
        ASSERT_EQ(int64_t(c_starts.size()), tiles);
        for (size_t t = 1; t < b_reads.size(); ++t) EXPECT_LT(b_reads[t], c_starts[t - 1]) << "B tile " << t + 1;
        // ... and before the release of the column tile's last A tile
        // queues one more read of A: the read-ahead's first two reads and
        // one per release before it, PASS per column tile.
        const int64_t pass = a_reads / tiles;
        const int64_t a_unit = a.lux[lux::UNIT];
        for (size_t t = 1; t < b_reads.size(); ++t) {
          const auto a_starts = std::count_if(events.begin(), events.begin() + b_reads[t], [&](const iotest::IoEvent& e) {
            return e.lu == a_unit && e.op == 'R' && e.kind == iotest::IoEvent::Start;
          });
          EXPECT_EQ(a_starts, int64_t(t) * pass + 1) << "A reads queued before B tile " << t + 1;
        }
        ASSERT_EQ(int64_t(hints.size()), tiles - 1);
        for (size_t h = 0; h < hints.size(); ++h) {
          const iotest::IoEvent& read = events[b_reads[h + 1]];
          EXPECT_EQ(hints[h].lu, lb);
          EXPECT_EQ(hints[h].daddr, read.daddr) << "hint " << h + 1;
          EXPECT_EQ(hints[h].nwords, read.nwords) << "hint " << h + 1;
          EXPECT_GT(hints[h].events_before, b_reads[h]) << "hint " << h + 1 << " before the tile before it";
          EXPECT_LE(hints[h].events_before, b_reads[h + 1]) << "hint " << h + 1 << " after its read";
        }
      }
    }
    if (k.plan != ATiled) {
      EXPECT_TRUE(iotest::io_hints().empty());
    }
    // Each written tile is handed on to the disk once, after its write
    // finished: the range of a waited write, asked for after that wait.
    std::vector<std::pair<double, int64_t>> asked;
    for (const auto& h : iotest::io_writebacks()) {
      ASSERT_EQ(h.lu, lu);
      asked.push_back({h.daddr, h.nwords});
      const auto waited = std::find_if(events.begin(), events.end(), [&](const iotest::IoEvent& e) {
        return e.kind == iotest::IoEvent::Wait && e.lu == lu && e.daddr == h.daddr && e.nwords == h.nwords;
      });
      ASSERT_NE(waited, events.end()) << "write-back of words never written behind @" << h.daddr;
      EXPECT_LT(size_t(waited - events.begin()), h.events_before) << "write-back before the write @" << h.daddr;
    }
    std::vector<std::pair<double, int64_t>> tiles_written;
    for (const auto& e : events)
      if (e.lu == lu && e.op == 'W' && e.kind == iotest::IoEvent::Start) tiles_written.push_back({e.daddr, e.nwords});
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, tiles_written);
    ASSERT_NO_FATAL_FAILURE(expect_loops(r, aw, a.lux[lux::LENREC], bw, lenb, dw, lenrec, words(c)));
    EXPECT_EQ(words(b), bw) << "B changed";
    ipar(P::IACCUM) = 0;
    for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
    if (k.dee == Dee::Other) zykcv_(dfile.l());
  }
}

// A read ahead: the column tiles are cut to whole blocks of the multiply
// (40 rows on 4 workers: blocks of 10, where F alone gives 15 columns, so
// that no worker gets a block and a sliver), and A's k tile takes the words
// the cut leaves, deeper than F's 15. The result is that of plain loops.
TEST_F(VectorProduct, ColumnTilesOfWholeBlocksAndDeeperATiles) {
  const Workers workers(4);
  std::mt19937_64 g(67);
  const Place q = Place::DiskQueued;
  int file = 0;
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex ? "complex" : "real");
    const Row r{complex, 'N', 0, Dee::None, q, q, q, 40, 100, 100, 60, 40, 60, 0, 0, 0, 0, 0};
    const int64_t wpe = complex ? 2 : 1;
    const std::string tag = concat("W", std::to_string(++file));
    Vectors a = open(complex, 40, 100, q, "A" + tag), b = open(complex, 100, 60, q, "B" + tag),
            c = open(complex, 40, 60, q, "C" + tag);
    const auto aw = random_words(a, g), bw = random_words(b, g), cw = random_words(c, g);
    ipar(P::IOSYNC) = 0;
    iotest::io_events().clear();
    {
      // F = 15 for the tile sizes: 15 units of A (twice 40), B (100) and
      // C (twice 40) beside the three alignments.
      Squeeze squeeze(wpe * (15 * (80 + 100 + 80) + 3 * ipar(P::MALIGN)));
      ASSERT_EQ(product(complex, 'N', a, b, c, c), 0);
    }
    const int64_t lenc = c.lux[lux::LENREC], lena = a.lux[lux::LENREC];
    std::vector<int64_t> widths, depths;
    for (const auto& e : iotest::io_events()) {
      if (e.kind == iotest::IoEvent::Wait) continue;
      if (e.lu == c.lux[lux::UNIT] && e.op == 'W') widths.push_back(e.nwords / lenc);
      if (e.lu == a.lux[lux::UNIT] && e.op == 'R') depths.push_back(e.nwords / lena);
    }
    ASSERT_GE(widths.size(), 2u);
    for (size_t t = 0; t + 1 < widths.size(); ++t) EXPECT_EQ(widths[t] % 10, 0) << "column tile " << t + 1;
    ASSERT_FALSE(depths.empty());
    EXPECT_GT(depths[0], 15) << "A's tile as deep as the cut leaves room for";
    ASSERT_NO_FATAL_FAILURE(expect_loops(r, aw, lena, bw, b.lux[lux::LENREC], cw, lenc, words(c)));
    for (Vectors* f : {&a, &b, &c}) zykcv_(f->l());
  }
}
