// The block formation against a test model: op(A)·B placed by the layout of
// each stored block (the library's own block addressing), added to D's
// stored words or to zeros, the diagonal into DIAG. The five members, the
// three block layouts with a short last block, slab files, every operand in
// memory or on disk, windows that start and end inside blocks, pools from
// ample down to many passes; then the checks in their order, the operation
// total, and what every return leaves.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/text/text.hpp"
#include "products/block_formation.hpp"
#include "exec/calls/opcount.hpp"
#include "tests/files/matrix_init_fixture.hpp"
#include "tests/io/io_fixture.hpp"
#include "tests/io/queues/queue_fixture.hpp"
#include "tests/oracle.hpp"
#include "tests/pool_squeeze.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"
#include "zyknamc.hpp"
#include "zykpool.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using cplx = std::complex<double>;

using Form = int64_t (*)(const int64_t*, const int64_t*, int64_t*, int64_t*, const char*,
                         const int64_t*, const int64_t*, const int64_t*, double*, const int64_t*,
                         const int64_t*, const int64_t*, const int64_t*, int64_t*, int64_t*,
                         int64_t);
constexpr Form kForm[] = {zyk__rsbvvm_, zyk__rnbvvm_, zyk__chbvvm_, zyk__csbvvm_, zyk__cnbvvm_};
const char* kName[] = {"", "rs", "rn", "ch", "cs", "cn"};

bool cx(int t) { return t == CH || t == CS || t == CN; }
bool nonsym(int t) { return t == RN || t == CN; }

using zyk_test::Squeeze;
int64_t count_of(const std::string& s, const std::string& text) {
  int64_t n = 0;
  for (size_t p = s.find(text); p != std::string::npos; p = s.find(text, p + 1)) ++n;
  return n;
}

// IPRVV bit of the planner's slot-table trace.
constexpr int64_t kSlotTrace = 0x4000;

// The slots of the first slot table printed (the one after the plan): the
// rows under its header's rule.
int64_t plan_slots(const std::string& text) {
  const size_t rule = text.find(" ======   =======");
  if (rule == std::string::npos) return 0;
  std::istringstream in(text.substr(text.find('\n', rule) + 1));
  int64_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    int64_t slot = 0;
    if (!(row >> slot) || slot != rows + 1) break;
    ++rows;
  }
  return rows;
}

// The parameters a return must leave as they were.
struct Kept {
  int64_t mfmat, neqblk, neqbio, ijstep;
  static Kept now() {
    return {ipar(P::MFMAT), ipar(P::NEQBLK), ipar(P::NEQBIO), ipar(P::IJSTEP)};
  }
  bool operator==(const Kept&) const = default;
};

// The segment-table views the caller passes.
struct Tables {
  std::vector<int64_t> firstrow, lasteq, firstb, recoff, pending, work;
};

// The tables of N equations in blocks of NB, block row and column b storing
// from block FB(b).
inline Tables tables_of(int64_t n, int64_t nb, const std::vector<int64_t>& fb) {
  Tables tb;
  const int64_t nseg = int64_t(fb.size());
  tb.firstrow.assign(size_t(n), 1);
  for (int64_t b = 1; b <= nseg; ++b) tb.lasteq.push_back(std::min(n, b * nb));
  tb.firstb = fb;
  for (int64_t b = 1, r = 0; b <= nseg; ++b) {
    tb.recoff.push_back(r - fb[size_t(b - 1)] + 1);
    r += b - fb[size_t(b - 1)] + 1;
  }
  tb.pending.assign(size_t(n), 0);
  tb.work.assign(size_t(nb), 0);
  return tb;
}

struct Case {
  const char* what;
  int type;
  int64_t n, neqbio, neqblk;
  int layout;  // 0 IJSTEP 1, 1 IJSTEP NEQBIO, 2 tiled
  bool slab = false;
  bool c_mem = false, a_mem = false, b_mem = false;
  char op = 'T';
  int64_t iaccum = 0;
  int64_t mmrow = 0, mmcol = 0, rows = 0, cols = 0;  // rows, cols 0: to the end
  int64_t squeeze = 0;                               // words left free, 0 all
  int64_t k = 13;
  int64_t npass = 0;  // > 0: the passes the progress lines show, < 0: at least -npass
  int64_t iosync = 1;
  int64_t iprvv = 0;  // prints asked for
  bool sectors = false;  // A's and B's owner words 2: chunk reads in whole sectors
  int64_t nslot = 0;    // > 0: the slots the planner's trace shows after the plan
};

class BlockFormation : public MatrixInit {
 protected:
  void SetUp() override {
    MatrixInit::SetUp();
    for (int k : {P::IPRVV, P::IACCUM, P::MMROW, P::MMCOL, P::MFMAT, P::NEQBLK, P::NEQBIO,
                  P::IJSTEP, P::INCORE, P::MAXCPU, P::LSECTR})
      saved_.push_back({k, ipar(k)});
    ipar(P::IPRVV) = 0;
    ipar(P::MAXCPU) = 1;
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) ipar(k) = v;
    MatrixInit::TearDown();
  }

  // A block (slab) file of order N in blocks of NEQBIO whose block rows
  // and columns store from FIRSTB, its units placed by MEMORY.
  void make(const Case& c, bool memory, const std::vector<int64_t>& firstb, int64_t* lua,
            const std::string& name) {
    const bool ns = nonsym(c.type);
    const int64_t wpe = cx(c.type) ? 2 : 1, nseg = int64_t(firstb.size());
    int64_t records = 0;
    for (int64_t b = 1; b <= nseg; ++b) records += b - firstb[size_t(b - 1)] + 1;
    ipar(P::INCORE) = memory ? 1 : 0;
    auto open = [&](int64_t type, int64_t lenrec, int64_t numrec) {
      int64_t lu = 0;
      const std::string nm = name + char('0' + type);
      EXPECT_EQ(zyk__open_(nm.c_str(), &type, &lenrec, &numrec, &lu, int64_t(nm.size())), 0);
      return std::pair{lu, lenrec};
    };
    const auto [lu, lenrlu] = open(1, c.neqbio * c.neqbio * wpe, records);
    lua[lua::LUNIT] = lu;
    lua[lua::LENRLU] = lenrlu;
    lua[lua::UUNIT] = ns ? open(3, lenrlu, records).first : 0;
    const int64_t dw = (c.type == CS || c.type == CN) ? 2 : 1;
    const auto [du, dlen] = open(2, c.n * dw, 1);
    const auto [tu, tlen] = open(4, 2 * c.n + 3 * nseg, 1);
    lua[lua::DUNIT] = du;
    lua[lua::TUNIT] = tu;
    // Written to their ends, as a made file's are.
    write(du, 1, std::vector<double>(size_t(dlen), 0.0));
    write(tu, 1, std::vector<double>(size_t(tlen), 0.0));
    lua[lua::NUMSEG] = nseg;
    lua[lua::NUMEQ] = c.n;
    lua[lua::LENDIA] = c.n * dw;
    lua[lua::NUMRLU] = records;
    lua[lua::IDTYPE] = wpe;
    lua[lua::ISYM] = ns ? sym::NONSYMMETRIC : c.type == CH ? sym::HERMITIAN : sym::SYMMETRIC;
    lua[lua::MFMAT] = c.slab ? fmt::SLAB : fmt::BLOCK;
    lua[lua::ENTRY] = 0;
    lua[lua::NEQBIO] = c.neqbio;
    lua[lua::NEQBLK] = c.neqblk;
    lua[lua::IJSTEP] = c.layout == 0 ? 1 : c.layout == 1 ? c.neqbio : c.neqblk;
    ASSERT_EQ(in_memory(lu), memory);
  }
  void close_vectors_and(int64_t* a, int64_t* b, int64_t* c, int64_t* d, bool with_d) {
    EXPECT_EQ(zyk__close_(&a[lux::UNIT]), 0);
    EXPECT_EQ(zyk__close_(&b[lux::UNIT]), 0);
    close_file(c);
    if (with_d) close_file(d);
  }
  void close_file(int64_t* lua) {
    for (const int w : {lua::LUNIT, lua::UUNIT, lua::DUNIT, lua::TUNIT}) {
      if (lua[w] != 0) {
        EXPECT_EQ(zyk__close_(&lua[w]), 0);
      }
    }
  }
  std::vector<double> read(int64_t lu, int64_t first, int64_t n) {
    EXPECT_LE(n, kScratch);
    auto* s = reinterpret_cast<double*>(scratch_);
    EXPECT_EQ(iotest::read_at(lu, first, offset(s), n), 0);
    return std::vector<double>(s, s + n);
  }
  void write(int64_t lu, int64_t first, const std::vector<double>& w) {
    ASSERT_LE(int64_t(w.size()), kScratch);
    auto* s = reinterpret_cast<double*>(scratch_);
    std::copy(w.begin(), w.end(), s);
    ASSERT_EQ(iotest::write_at(lu, first, offset(s), int64_t(w.size())), 0);
  }
  std::vector<double> random(size_t n) {
    std::vector<double> w(n);
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto& x : w) x = u(gen_);
    return w;
  }

  std::mt19937_64 gen_{7};
  std::vector<std::pair<int, int64_t>> saved_;
};


// Entry offset of (row ro, column co) of a stored block, both from 0, as the
// library addresses its blocks: column co of panel co div s.
int64_t lib_at(int64_t ro, int64_t co, int64_t s, int64_t nb) {
  return (co / s) * s * nb + ro * s + co % s;
}

class FormationCases : public BlockFormation, public testing::WithParamInterface<Case> {};

TEST_P(FormationCases, EveryStoredBlockHoldsTheModel) {
  const Case& c = GetParam();
  const bool z = cx(c.type);
  const int64_t wpe = z ? 2 : 1, dw = (c.type == CS || c.type == CN) ? 2 : 1;
  const int64_t n = c.n, nb = c.neqbio, nseg = (n + nb - 1) / nb;
  // The last block column stores from block row 2: a block the formation
  // never visits.
  std::vector<int64_t> fb(size_t(nseg), 1);
  if (nseg > 2) fb.back() = 2;
  int64_t C[lua::WORDS] = {}, D[lua::WORDS] = {};
  make(c, c.c_mem, fb, C, "FORMC");
  if (HasFatalFailure()) return;
  if (c.iaccum != 0) {
    make(c, c.c_mem, fb, D, "FORMD");
    if (HasFatalFailure()) return;
  }
  const int64_t len = C[lua::LENRLU];
  Tables tb = tables_of(n, nb, fb);
  auto f = [&](int64_t b) { return b == 1 ? 1 : tb.lasteq[size_t(b - 2)] + 1; };

  // Every stored record of C and D starts random.
  struct Rec {
    bool lower;
    int64_t i, j, rec;
  };
  std::vector<Rec> recs;
  for (int64_t i = 1; i <= nseg; ++i)
    for (int64_t j = tb.firstb[size_t(i - 1)]; j <= i; ++j) recs.push_back({true, i, j, tb.recoff[size_t(i - 1)] + j});
  if (nonsym(c.type))
    for (int64_t j = 1; j <= nseg; ++j)
      for (int64_t i = tb.firstb[size_t(j - 1)]; i <= j; ++i)
        recs.push_back({false, i, j, tb.recoff[size_t(j - 1)] + i});
  auto unit = [&](const int64_t* l, bool lower) { return l[lower ? lua::LUNIT : lua::UUNIT]; };
  std::map<std::pair<bool, int64_t>, std::vector<double>> c0, d0;
  for (const Rec& r : recs) {
    c0[{r.lower, r.rec}] = random(size_t(len));
    write(unit(C, r.lower), (r.rec - 1) * len + 1, c0[{r.lower, r.rec}]);
    if (c.iaccum != 0) {
      std::vector<double> w = random(size_t(len));
      // D's lower diagonal blocks hold 0 on the diagonal.
      if (r.lower && r.i == r.j)
        for (int64_t e = 0; e < nb; ++e)
          for (int64_t q = 0; q < wpe; ++q) w[size_t(wpe * lib_at(e, e, C[lua::IJSTEP], nb) + q)] = 0.0;
      d0[{r.lower, r.rec}] = w;
      write(unit(D, r.lower), (r.rec - 1) * len + 1, d0[{r.lower, r.rec}]);
    }
  }
  // A (rows) and B (columns): K equations.
  // A negative offset counts as 0.
  const int64_t ir1 = std::max<int64_t>(0, c.mmrow) + 1, ic1 = std::max<int64_t>(0, c.mmcol) + 1;
  const int64_t nr = c.rows ? c.rows : n - ir1 + 1, ncl = c.cols ? c.cols : n - ic1 + 1;
  int64_t A[lux::WORDS] = {}, B[lux::WORDS] = {};
  ipar(P::INCORE) = c.a_mem ? 1 : 0;
  {
    const int64_t nt = wpe, k = c.k;
    int64_t v = nr;
    zykov_(&k, &nt, &v, "FORMA", A, 5);
    ipar(P::INCORE) = c.b_mem ? 1 : 0;
    v = ncl;
    zykov_(&k, &nt, &v, "FORMB", B, 5);
  }
  ASSERT_EQ(in_memory(A[lux::UNIT]), c.a_mem);
  const std::vector<double> aw = random(size_t(A[lux::LENREC] * nr));
  const std::vector<double> bw = random(size_t(B[lux::LENREC] * ncl));
  for (int64_t v = 0; v < nr; ++v) {
    const int64_t l = A[lux::LENREC];
    write(A[lux::UNIT], v * l + 1, std::vector<double>(aw.begin() + v * l, aw.begin() + (v + 1) * l));
  }
  for (int64_t v = 0; v < ncl; ++v) {
    const int64_t l = B[lux::LENREC];
    write(B[lux::UNIT], v * l + 1, std::vector<double>(bw.begin() + v * l, bw.begin() + (v + 1) * l));
  }
  auto entry = [&](const std::vector<double>& w, int64_t lenrec, int64_t v, int64_t e) {
    const size_t p = size_t((v - 1) * lenrec + wpe * (e - 1));
    return z ? cplx(w[p], w[p + 1]) : cplx(w[p], 0.0);
  };
  const bool conj = z && c.op == 'C';
  auto product = [&](int64_t r, int64_t col) {
    cplx s = 0.0;
    for (int64_t e = 1; e <= c.k; ++e) {
      const cplx a = entry(aw, A[lux::LENREC], r - ir1 + 1, e);
      s += (conj ? std::conj(a) : a) * entry(bw, B[lux::LENREC], col - ic1 + 1, e);
    }
    return s;
  };
  std::vector<double> diag = random(size_t(dw * n)), diag0 = diag;
  // The owner word of a file opened for direct transfers, which asks the
  // formation to read its chunks in whole sectors.
  const int64_t owner_a = fil_at(fil::IOTYPE, int(A[lux::UNIT])),
                owner_b = fil_at(fil::IOTYPE, int(B[lux::UNIT]));
  if (c.sectors) fil_at(fil::IOTYPE, int(A[lux::UNIT])) = fil_at(fil::IOTYPE, int(B[lux::UNIT])) = 2;

  ipar(P::IACCUM) = c.iaccum;
  ipar(P::MMROW) = c.mmrow;
  ipar(P::MMCOL) = c.mmcol;
  const Kept before = Kept::now();
  const double ops0 = report::operations_total(rid::rsbvvm + c.type - 1);
  int64_t status = 0;
  std::string printed;
  {
    PrintUnit pr(P::LUPR, 17);
    ipar(P::IPRVV) = (c.npass != 0 ? 2 : c.iprvv) | (c.nslot > 0 ? kSlotTrace : 0);
    ipar(P::IOSYNC) = c.iosync;
    std::optional<Squeeze> sq;  // squeeze 0: the whole pool
    if (c.squeeze > 0) sq.emplace(c.squeeze);
    ipar(P::NERROR) = 0;
    const char op[1] = {c.op};
    status = kForm[c.type - 1](A, B, C, c.iaccum ? D : C, op, &nseg, &n, &C[lua::NEQBIO], diag.data(),
                               tb.firstrow.data(), tb.lasteq.data(), tb.firstb.data(),
                               tb.recoff.data(), tb.pending.data(), tb.work.data(), 1);
    ipar(P::IPRVV) = 0;
    printed = pr.text();
  }
  fil_at(fil::IOTYPE, int(A[lux::UNIT])) = owner_a;
  fil_at(fil::IOTYPE, int(B[lux::UNIT])) = owner_b;
  const int64_t passes = count_of(printed, " V*V   MULTIPLY ");
  if (c.npass > 0) {
    EXPECT_EQ(passes, c.npass) << printed;
  } else if (c.npass < 0) {
    EXPECT_GE(passes, -c.npass) << printed;
  }
  if (c.nslot > 0) {
    EXPECT_EQ(plan_slots(printed), c.nslot);
  }
  if (c.iprvv != 0) {
    for (const char* text : {" Array [A]T", " Array [B]", "DIAGONALS BEFORE MULTIPLICATION",
                             "DIAGONALS AFTER  MULTIPLICATION", " DIAGONAL MATRIX BLOCK BEFORE MULTIPLY",
                             "LOWER TRIANGLUAR MATRIX BEFORE MULTIPLY", "UPPER TRIANGLUAR MATRIX AFTER  MULTIPLY",
                             " DIAGONAL MATRIX BLOCK  AFTER MULTIPLY", "C[1:21,1:21] = D[1:21,1:21] + A{13,21}T * B{13,21}"})
      EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
  }
  ASSERT_EQ(status, 0) << "NERROR " << ipar(P::NERROR);
  EXPECT_EQ(Kept::now(), before);
  EXPECT_EQ(iopool::control().owner, 0);
  const double per = (nonsym(c.type) ? double(n * n) : double(n * (n + 1) / 2)) * (z ? 8 : 2);
  const double ops = report::operations_total(rid::rsbvvm + c.type - 1) - ops0;
  EXPECT_DOUBLE_EQ(ops, per * double(c.k));
  if (c.type == RS && n == 100 && c.k == 50) {
    EXPECT_DOUBLE_EQ(ops, 505000.0);
  }

  // The model.
  const int64_t ir2 = std::min(n, ir1 + nr - 1), ic2 = std::min(n, ic1 + ncl - 1);
  const int64_t bi1 = (ir1 + nb - 1) / nb, bi2 = (ir2 + nb - 1) / nb;
  const int64_t bj1 = (ic1 + nb - 1) / nb, bj2 = (ic2 + nb - 1) / nb;
  const double sign = c.iaccum < 0 ? -1.0 : 1.0;
  const bool whole = ir1 == 1 && ir2 == n && ic1 == 1 && ic2 == n;
  const int64_t s = C[lua::IJSTEP];
  double worst = 0.0, scale = 1.0;
  for (const Rec& r : recs) {
    const std::vector<double> got = read(unit(C, r.lower), (r.rec - 1) * len + 1, len);
    const bool visited = r.i >= bi1 && r.i <= bi2 && r.j >= bj1 && r.j <= bj2;
    const std::vector<double>& before_c = c0[{r.lower, r.rec}];
    const std::vector<double>* base = c.iaccum != 0 ? &d0[{r.lower, r.rec}] : nullptr;
    if (!visited) {
      // Unchanged: C's own (IACCUM 0) or D's copied in.
      const std::vector<double>& want = c.iaccum != 0 && !whole ? *base : before_c;
      EXPECT_EQ(got, want) << (r.lower ? "lower " : "upper ") << r.i << "," << r.j;
      continue;
    }
    const int64_t ri = f(r.i), cj = f(r.j);
    const int64_t rl = tb.lasteq[size_t(r.i - 1)], cl = tb.lasteq[size_t(r.j - 1)];
    for (int64_t row = ri; row <= rl; ++row)
      for (int64_t col = cj; col <= cl; ++col) {
        const int64_t p = r.lower ? lib_at(col - cj, row - ri, s, nb) : lib_at(row - ri, col - cj, s, nb);
        auto val = [&](const std::vector<double>& w) {
          return z ? cplx(w[size_t(2 * p)], w[size_t(2 * p + 1)]) : cplx(w[size_t(p)], 0.0);
        };
        cplx want = base ? val(*base) : 0.0;
        // A symmetric lower diagonal block takes columns up to its last row.
        bool in = row >= ir1 && row <= ir2 && col >= ic1 && col <= ic2 &&
                  (r.lower ? nonsym(c.type) || col <= ir2 : row <= ic2);
        if (!r.lower && r.i == r.j && c.slab) {
          // A slab's [U] diagonal record: the upper half of the lower
          // diagonal block (same record number), 0 on and below the diagonal.
          const int64_t q = lib_at(col - cj, row - ri, s, nb);
          const std::vector<double>* lb = c.iaccum != 0 ? &d0[{true, r.rec}] : nullptr;
          want = lb && row < col ? (z ? cplx((*lb)[size_t(2 * q)], (*lb)[size_t(2 * q + 1)])
                                      : cplx((*lb)[size_t(q)], 0.0))
                                 : 0.0;
          in = in && row < col;
        }
        if (in) want += sign * product(row, col);
        if (r.lower && r.i == r.j && row == col) want = 0.0;
        worst = std::max(worst, std::abs(val(got) - want));
        scale = std::max(scale, std::abs(want));
        // K products of entries below 1 (complex: below 2 in size) and C's or D's entry.
        if (oracle::difference_error(val(got), want, c.k + 1, 2 * scale) > oracle::kBound) {
          ADD_FAILURE() << (r.lower ? "lower" : "upper") << " block " << r.i << "," << r.j << " C(" << row
                        << ", " << col << ") = " << val(got) << " want " << want;
          return;
        }
      }
  }
  for (int64_t k = 1; k <= n; ++k) {
    cplx want = dw == 2 ? cplx(diag0[size_t(2 * k - 2)], diag0[size_t(2 * k - 1)]) : diag0[size_t(k - 1)];
    if (k >= ir1 && k <= ir2 && k >= ic1 && k <= ic2) {
      if (c.iaccum == 0) want = 0.0;
      want += sign * product(k, k);
      if (dw == 1) want = want.real();
    }
    const cplx got = dw == 2 ? cplx(diag[size_t(2 * k - 2)], diag[size_t(2 * k - 1)]) : diag[size_t(k - 1)];
    EXPECT_LE(oracle::difference_error(got, want, c.k + 1, 2.0), oracle::kBound) << "DIAG " << k;
  }
  EXPECT_EQ(C[lua::ENTRY], 0);
  close_vectors_and(A, B, C, D, c.iaccum != 0);
}

// The checks in their order, one fault a row together with every later
// one; then a pool too small for one equation a chunk. After each return
// the parameters are as before, no planner is left and the memory is back.
TEST_F(BlockFormation, ChecksInOrderAndEveryReturnLeavesTheLibraryAsItWas) {
  Case c{"checks", RS, 21, 8, 4, 0};
  const std::vector<int64_t> fb{1, 1, 2};
  int64_t C[lua::WORDS] = {}, D[lua::WORDS] = {}, Dm[lua::WORDS] = {};
  make(c, false, fb, C, "CHKC");
  make(c, false, fb, D, "CHKD");
  make(c, true, fb, Dm, "CHKM");
  if (HasFatalFailure()) return;
  Tables tb = tables_of(21, 8, fb);
  int64_t A[lux::WORDS] = {}, B[lux::WORDS] = {};
  ipar(P::INCORE) = 0;
  const int64_t k = 13, nt = 1, nv = 21;
  zykov_(&k, &nt, &nv, "CHKA", A, 4);
  zykov_(&k, &nt, &nv, "CHKB", B, 4);
  for (int64_t lu : {A[lux::UNIT], B[lux::UNIT]}) {
    for (int64_t v = 0; v < nv; ++v)
      write(lu, v * A[lux::LENREC] + 1, std::vector<double>(size_t(A[lux::LENREC]), 0.5));
  }
  ipar(P::IACCUM) = 1;
  struct Fault {
    const char* what;
    int want;
    void (*apply)(int64_t* a, int64_t* c, int64_t* d);
    bool d_in_memory = false;
  };
  const Fault faults[] = {
      {"C in profile storage", err::MDDIF,
       [](int64_t* a, int64_t* c, int64_t* d) { c[lua::MFMAT] = fmt::PROFILE; ++a[lux::NUMEQ]; a[lux::DTYPE] = 2; ++d[lua::NUMEQ]; }},
      {"A and B of other lengths", err::VVDIF,
       [](int64_t* a, int64_t*, int64_t* d) { ++a[lux::NUMEQ]; a[lux::DTYPE] = 2; ++d[lua::NUMEQ]; }},
      {"A complex", err::VDDIF, [](int64_t* a, int64_t*, int64_t* d) { a[lux::DTYPE] = 2; ++d[lua::NUMEQ]; }},
      {"D's block count", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { ++d[lua::NUMSEG]; }},
      {"D's order", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { ++d[lua::NUMEQ]; }},
      {"D's NEQBIO", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { ++d[lua::NEQBIO]; }},
      {"D in memory, C on disk", err::VVDIF, [](int64_t*, int64_t*, int64_t*) {}, true},
      {"D complex", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { d[lua::IDTYPE] = 2; }},
      {"D nonsymmetric", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { d[lua::ISYM] = sym::NONSYMMETRIC; }},
      {"D in slabs", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { d[lua::MFMAT] = fmt::SLAB; }},
      {"D's record length", err::VVDIF, [](int64_t*, int64_t*, int64_t* d) { d[lua::LENRLU] += 8; }},
  };
  const int64_t nseg = 3, n = 21;
  auto call = [&](int64_t* a, int64_t* cc, int64_t* d) {
    std::vector<double> diag(size_t(n), 0.0);
    ipar(P::NERROR) = 0;
    return zyk__rsbvvm_(a, B, cc, d, "T", &nseg, &n, &cc[lua::NEQBIO], diag.data(),
                        tb.firstrow.data(), tb.lasteq.data(), tb.firstb.data(), tb.recoff.data(),
                        tb.pending.data(), tb.work.data(), 1);
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    int64_t a[lux::WORDS], cc[lua::WORDS], d[lua::WORDS];
    std::copy_n(A, lux::WORDS, a);
    std::copy_n(C, lua::WORDS, cc);
    std::copy_n(f.d_in_memory ? Dm : D, lua::WORDS, d);
    f.apply(a, cc, d);
    const Kept before = Kept::now();
    const int64_t free = zyk__maxreg_();
    EXPECT_EQ(call(a, cc, d), 1);
    EXPECT_EQ(ipar(P::NERROR), f.want);
    EXPECT_EQ(Kept::now(), before);
    EXPECT_EQ(iopool::control().owner, 0);
    EXPECT_EQ(zyk__maxreg_(), free);
  }
  {
    // Room for the three planner records and not one equation a chunk.
    SCOPED_TRACE("KC below 1");
    const Kept before = Kept::now();
    const int64_t reserved = 3 * (C[lua::LENRLU] + ipar(P::MALIGN)) + 18;
    int64_t status = 0, free = 0;
    {
      Squeeze sq(reserved + 20);
      free = zyk__maxreg_();
      status = call(A, C, D);
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ipar(P::NERROR), err::MEMORY);
    EXPECT_EQ(zykdat_[dat::DETAIL + 1], 1);
    EXPECT_EQ(zykdat_[dat::DETAIL + 2], free);
    EXPECT_EQ(zykdat_[dat::DETAIL + 3], reserved + 42);
    EXPECT_EQ(zykdat_[dat::DETAIL + 4], dtype::REAL);
    EXPECT_EQ(Kept::now(), before);
    EXPECT_EQ(iopool::control().owner, 0);
  }
  {
    // Valid again: the call goes through, D's word 18 and C's end 0.
    for (const int64_t* l : {C, D})
      write(l[lua::LUNIT], 1, std::vector<double>(size_t(l[lua::NUMRLU] * l[lua::LENRLU]), 0.0));
    EXPECT_EQ(call(A, C, D), 0) << ipar(P::NERROR);
    EXPECT_EQ(C[lua::ENTRY], 0);
    EXPECT_EQ(D[lua::ENTRY], 0);
  }
  ipar(P::IACCUM) = 0;
  EXPECT_EQ(zyk__close_(&A[lux::UNIT]), 0);
  EXPECT_EQ(zyk__close_(&B[lux::UNIT]), 0);
  close_file(C);
  close_file(D);
  close_file(Dm);
}

// D with pending entries (rows in arrival order, or windows by columns or
// by rows), on disk or in memory (converted the same way, never taken raw),
// whole window, IACCUM +1: the stored triangle of C is D's entered matrix
// plus the product, D's records are rewritten dense, and both words 18 end
// 0.
class PendingD : public BlockFormation,
                 public testing::WithParamInterface<std::tuple<int64_t, bool>> {};

TEST_P(PendingD, StoredTriangleEqualsTheAssembledOnePlusTheProduct) {
  const auto [state, memory] = GetParam();
  Case c{"pending", RS, 21, 8, 4, 1};
  const int64_t n = c.n, nb = c.neqbio, nseg = 3;
  const std::vector<int64_t> fb{1, 1, 1};
  int64_t C[lua::WORDS] = {}, D[lua::WORDS] = {};
  make(c, memory, fb, C, "PENC");
  make(c, memory, fb, D, "PEND");
  if (HasFatalFailure()) return;
  Tables tb = tables_of(n, nb, fb);
  const int64_t len = C[lua::LENRLU], s = C[lua::IJSTEP];
  auto value = [](int64_t r, int64_t q) {
    const int64_t a = std::min(r, q), b = std::max(r, q);
    return double((a * 7 + b * 3) % 11) / 11.0 - 0.45;
  };
  auto last = [&](int64_t b) { return std::min(n, b * nb); };
  // The entered records: library block (P, bn) holds rows of block P of
  // the stored columns of block bn.
  std::vector<int64_t> order;
  for (int64_t i = n; i >= 1; --i) order.push_back(i);
  for (int64_t bn = 1; bn <= nseg; ++bn)
    for (int64_t p = 1; p <= bn; ++p) {
      std::vector<double> r;
      const int64_t i0 = (p - 1) * nb + 1, i1 = last(p), j0 = (bn - 1) * nb + 1, j1 = last(bn);
      if (state == entry::ROWS) {
        for (int64_t j : order) {
          if (j < j0 || j > j1) continue;
          for (int64_t row = i0; row <= std::min(i1, j - 1); ++row) r.push_back(value(row, j));
        }
      } else if (state == entry::WINDOW_UPPER) {
        // Stored columns of NEQBIO words.
        for (int64_t j = j0; j <= j1; ++j)
          for (int64_t row = i0; row < i0 + nb; ++row) r.push_back(row <= i1 ? value(row, j) : 0.0);
      } else {
        // Stored rows of NEQBIO words.
        for (int64_t row = i0; row <= i1; ++row)
          for (int64_t j = j0; j < j0 + nb; ++j) r.push_back(j <= j1 ? value(row, j) : 0.0);
      }
      r.resize(size_t(len), 0.0);
      write(D[lua::LUNIT], (tb.recoff[size_t(bn - 1)] + p - 1) * len + 1, r);
    }
  D[lua::ENTRY] = state;
  if (state == entry::ROWS) tb.pending = order;
  write(C[lua::LUNIT], 1, std::vector<double>(size_t(len * C[lua::NUMRLU]), 9.0));
  int64_t A[lux::WORDS] = {}, B[lux::WORDS] = {};
  ipar(P::INCORE) = 0;
  const int64_t k = 5, nt = 1, nv = n;
  zykov_(&k, &nt, &nv, "PENA", A, 4);
  zykov_(&k, &nt, &nv, "PENB", B, 4);
  const int64_t lr = A[lux::LENREC];
  std::vector<double> aw = random(size_t(lr * n)), bw = random(size_t(lr * n));
  write(A[lux::UNIT], 1, aw);
  write(B[lux::UNIT], 1, bw);
  auto product = [&](int64_t r, int64_t q) {
    double sum = 0.0;
    for (int64_t e = 0; e < k; ++e) sum += aw[size_t((r - 1) * lr + e)] * bw[size_t((q - 1) * lr + e)];
    return sum;
  };
  std::vector<double> diag(size_t(n), 0.0);
  ipar(P::IACCUM) = 1;
  ipar(P::NERROR) = 0;
  ASSERT_EQ(zyk__rsbvvm_(A, B, C, D, "T", &nseg, &n, &C[lua::NEQBIO], diag.data(),
                         tb.firstrow.data(), tb.lasteq.data(), tb.firstb.data(), tb.recoff.data(),
                         tb.pending.data(), tb.work.data(), 1),
            0)
      << ipar(P::NERROR);
  EXPECT_EQ(C[lua::ENTRY], 0);
  EXPECT_EQ(D[lua::ENTRY], 0);
  for (int64_t bn = 1; bn <= nseg; ++bn)
    for (int64_t p = 1; p <= bn; ++p) {
      const int64_t rec = tb.recoff[size_t(bn - 1)] + p;
      const std::vector<double> got = read(C[lua::LUNIT], (rec - 1) * len + 1, len);
      const std::vector<double> dense = read(D[lua::LUNIT], (rec - 1) * len + 1, len);
      for (int64_t j = (bn - 1) * nb + 1; j <= last(bn); ++j)
        for (int64_t row = (p - 1) * nb + 1; row <= std::min(last(p), j - 1); ++row) {
          const int64_t at = lib_at(row - (p - 1) * nb - 1, j - (bn - 1) * nb - 1, s, nb);
          EXPECT_NEAR(dense[size_t(at)], value(row, j), 1e-15) << "D (" << row << ", " << j << ")";
          // Stored at library (row, j): C(j, row) of the lower part.
          EXPECT_LE(oracle::difference_error(got[size_t(at)], value(row, j) + product(j, row), k + 1,
                                             std::max(1.0, std::abs(value(row, j)))),
                    oracle::kBound)
              << "C (" << j << ", " << row << ")";
        }
    }
  ipar(P::IACCUM) = 0;
  EXPECT_EQ(zyk__close_(&A[lux::UNIT]), 0);
  EXPECT_EQ(zyk__close_(&B[lux::UNIT]), 0);
  close_file(C);
  close_file(D);
}

INSTANTIATE_TEST_SUITE_P(States, PendingD,
                         testing::Combine(testing::Values(entry::ROWS, entry::WINDOW_UPPER,
                                                          entry::WINDOW_LOWER),
                                          testing::Bool()));

// The Hermitian Gram matrix C = I + AᴴA formed with OP "C" into a file of
// IJSTEP 1 (where the product is formed with the operands exchanged) holds
// the same stored values as one of IJSTEP NEQBIO, the lower values
// C(j, r) = conj(C(r, j)); it factors and solves to a small residual.
TEST_F(BlockFormation, HermitianGramMatrixFactorsAndSolves) {
  const int64_t n = 23, k = 17;
  int64_t files[2][lua::WORDS] = {};
  for (int f = 0; f < 2; ++f) {
    use({{P::MFMAT, 2}, {P::NEQBLK, 2}, {P::NEQBIO, 8}, {P::IJSTEP, f == 0 ? 1 : 8}, {P::INCORE, 0}});
    ASSERT_EQ(init(CH, full_marker(), n, files[f], f == 0 ? "GRM1" : "GRM2"), 0) << errors_;
  }
  const int64_t nb = files[0][lua::NEQBIO], nseg = files[0][lua::NUMSEG];
  ASSERT_LT(nb, n);
  ASSERT_EQ(files[1][lua::NEQBIO], nb);
  ASSERT_EQ(files[0][lua::IJSTEP], 1);
  ASSERT_EQ(files[1][lua::IJSTEP], nb);
  ipar(P::INCORE) = 0;
  int64_t A[lux::WORDS] = {};
  const int64_t two = 2, nv = n, kk = k;
  zykov_(&kk, &two, &nv, "GRMA", A, 4);
  const int64_t lr = A[lux::LENREC];
  const std::vector<double> aw = random(size_t(lr * n));
  write(A[lux::UNIT], 1, aw);
  auto a_at = [&](int64_t e, int64_t v) {
    return cplx(aw[size_t((v - 1) * lr + 2 * (e - 1))], aw[size_t((v - 1) * lr + 2 * (e - 1) + 1)]);
  };
  // M = I + AᴴA.
  std::vector<cplx> m(size_t(n * n));
  auto M = [&](int64_t r, int64_t c) -> cplx& { return m[size_t((r - 1) + (c - 1) * n)]; };
  for (int64_t c = 1; c <= n; ++c)
    for (int64_t r = 1; r <= n; ++r) {
      cplx sum = r == c ? 1.0 : 0.0;
      for (int64_t e = 1; e <= k; ++e) sum += std::conj(a_at(e, r)) * a_at(e, c);
      M(r, c) = sum;
    }
  ipar(P::IACCUM) = 0;
  std::vector<std::vector<double>> stored(2);
  for (int f = 0; f < 2; ++f) {
    int64_t* C = files[f];
    const std::vector<int64_t> t = table(C, 1, 2 * n + 3 * nseg);
    Tables tb;
    tb.firstrow.assign(t.begin(), t.begin() + n);
    tb.lasteq.assign(t.begin() + n, t.begin() + n + nseg);
    tb.firstb.assign(t.begin() + n + nseg, t.begin() + n + 2 * nseg);
    tb.recoff.assign(t.begin() + n + 2 * nseg, t.begin() + n + 3 * nseg);
    tb.pending.assign(size_t(n), 0);
    tb.work.assign(size_t(nb), 0);
    std::vector<double> diag(size_t(n), 0.0);
    ipar(P::NERROR) = 0;
    ASSERT_EQ(zyk__chbvvm_(A, A, C, C, "C", &nseg, &n, &C[lua::NEQBIO], diag.data(),
                           tb.firstrow.data(), tb.lasteq.data(), tb.firstb.data(),
                           tb.recoff.data(), tb.pending.data(), tb.work.data(), 1),
              0)
        << ipar(P::NERROR);
    for (int64_t j = 1; j <= n; ++j) {
      EXPECT_LE(oracle::difference_error(diag[size_t(j - 1)] + 1.0, M(j, j).real(), k + 1, 2.0), oracle::kBound);
      diag[size_t(j - 1)] += 1.0;
    }
    write(C[lua::DUNIT], 1, diag);
    // The stored value at library (r, j), r < j: C(j, r).
    const int64_t len = C[lua::LENRLU], s = C[lua::IJSTEP];
    std::vector<double>& v = stored[size_t(f)];
    for (int64_t j = 1; j <= n; ++j)
      for (int64_t r = 1; r < j; ++r) {
        const int64_t bj = (j - 1) / nb + 1, br = (r - 1) / nb + 1;
        const int64_t rec = tb.recoff[size_t(bj - 1)] + br;
        const int64_t at = lib_at((r - 1) % nb, (j - 1) % nb, s, nb);
        const std::vector<double> w = read(C[lua::LUNIT], (rec - 1) * len + 2 * at + 1, 2);
        v.push_back(w[0]);
        v.push_back(w[1]);
        EXPECT_LE(oracle::difference_error(cplx(w[0], w[1]), M(j, r), k, 2.0), oracle::kBound) << "IJSTEP " << s << " (" << j << ", " << r << ")";
      }
  }
  ASSERT_EQ(stored[0].size(), stored[1].size());
  for (size_t e = 0; e < stored[0].size(); ++e) EXPECT_NEAR(stored[0][e], stored[1][e], 1e-13) << e;

  // Factor the IJSTEP 1 file and solve M x = b.
  int64_t* C = files[0];
  int64_t none[10] = {}, none2[10] = {};
  const int64_t zero = 0, one = 1;
  ipar(P::MDATAU) = 0;
  ipar(P::NERROR) = 0;
  chdf_(C, C, none, none2, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  int64_t Bv[lux::WORDS] = {}, Xv[lux::WORDS] = {};
  const int64_t nn = n;
  zykov_(&nn, &two, &one, "GRMB", Bv, 4);
  zykov_(&nn, &two, &one, "GRMX", Xv, 4);
  std::vector<cplx> x(static_cast<size_t>(n));
  for (auto& e : x) e = cplx(random(1)[0], random(1)[0]);
  std::vector<double> bw(size_t(Bv[lux::LENREC]), 0.0);
  for (int64_t r = 1; r <= n; ++r) {
    cplx sum = 0.0;
    for (int64_t c = 1; c <= n; ++c) sum += M(r, c) * x[size_t(c - 1)];
    bw[size_t(2 * r - 2)] = sum.real();
    bw[size_t(2 * r - 1)] = sum.imag();
  }
  write(Bv[lux::UNIT], 1, bw);
  chds_(C, Bv, Xv, &one, &zero);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const std::vector<double> xw = read(Xv[lux::UNIT], 1, 2 * n);
  std::vector<cplx> got(static_cast<size_t>(n)), rhs(static_cast<size_t>(n));
  for (int64_t r = 1; r <= n; ++r) {
    got[size_t(r - 1)] = cplx(xw[size_t(2 * r - 2)], xw[size_t(2 * r - 1)]);
    rhs[size_t(r - 1)] = cplx(bw[size_t(2 * r - 2)], bw[size_t(2 * r - 1)]);
  }
  const auto dense = oracle::matrix<cplx>(n, [&](int64_t r, int64_t c) { return M(r + 1, c + 1); });
  EXPECT_LE(oracle::backward_error(dense, got, rhs), oracle::kBound);
  for (int64_t* l : {A, Bv, Xv}) EXPECT_EQ(zyk__close_(&l[lux::UNIT]), 0);
  close(files[0]);
  close(files[1]);
}

std::vector<Case> cases() {
  std::vector<Case> v;
  // The five members in the three layouts, a short last block (n 21 of 8).
  for (int t = RS; t <= CN; ++t)
    for (int layout = 0; layout < 3; ++layout) {
      Case c{"member", t, 21, 8, 4, layout};
      c.op = 'C';
      c.iaccum = layout == 1 ? 1 : 0;
      v.push_back(c);
    }
  {
    Case c{"in memory, OP T", CN, 21, 8, 4, 0};
    c.c_mem = c.a_mem = c.b_mem = true;
    c.iaccum = -1;
    v.push_back(c);
    Case d{"A in memory, B on disk, C in memory", CH, 21, 8, 4, 2};
    d.c_mem = d.a_mem = true;
    d.op = 'C';
    d.iaccum = 1;
    v.push_back(d);
  }
  {
    Case c{"tiled NEQBLK 16", CS, 70, 32, 16, 2};
    c.op = 'C';
    c.iaccum = 1;
    v.push_back(c);
  }
  for (int t : {RN, CN}) {
    Case c{"slab", t, 21, 8, 4, 0};
    c.slab = true;
    c.op = 'C';
    c.iaccum = 1;
    v.push_back(c);
  }
  // Windows that start and end inside blocks, IACCUM 0, + and -.
  for (int layout = 0; layout < 3; ++layout)
    for (int64_t iaccum : {0, 1, -1}) {
      Case c{"window", layout == 2 ? CN : layout == 1 ? RS : CH, 21, 8, 4, layout};
      c.op = 'C';
      c.iaccum = iaccum;
      c.mmrow = 3;
      c.mmcol = 5;
      c.rows = 9;
      c.cols = 7;
      v.push_back(c);
    }
  for (int layout = 0; layout < 3; ++layout) {
    Case c{"window columns right of the rows", RN, 21, 8, 4, layout};
    c.mmrow = -5;
    c.rows = 6;
    c.mmcol = 9;
    c.iaccum = layout == 1 ? 0 : 1;
    v.push_back(c);
  }
  // Passes: one (three slots), three, many (the fewest slots), and three
  // with a slot per block (the chunk rounded down to LSECTR leaves room);
  // asynchronous writes and synchronous ones.
  // The planner's slots: three for one pass, the fewest (three) when the
  // pool is tight, and with room a slot per record of both parts (5 + 5).
  struct Pool {
    int64_t squeeze, k, npass, iosync, nslot;
  };
  for (const Pool& p : {Pool{0, 200, 1, 0, 3}, Pool{9500, 200, 3, 0, 0}, Pool{3900, 200, -6, 1, 3},
                        Pool{3900, 200, -6, 0, 3}, Pool{87000, 1200, 3, 0, 10}}) {
    Case c{"squeezed pool", CN, 21, 8, 4, 1};
    c.k = p.k;
    c.iaccum = 1;
    c.squeeze = p.squeeze;
    c.npass = p.npass;
    c.iosync = p.iosync;
    c.nslot = p.nslot;
    v.push_back(c);
  }
  // Chunk reads in whole sectors (the owner word 2): chunks of LSECTR
  // words, the last one (K = 1300) rounded up, the panel's
  // leading dimension the rounded length; and one chunk for the records.
  for (const int t : {RN, CN}) {
    Case c{"chunks in whole sectors", t, 21, 8, 4, 1};
    c.k = 1300;
    c.iaccum = -1;
    c.squeeze = t == RN ? 30000 : 60000;
    c.npass = 3;
    c.sectors = true;
    v.push_back(c);
    Case one = c;
    one.what = "one chunk in whole sectors";
    one.squeeze = 0;
    one.npass = 1;
    v.push_back(one);
  }
  {
    // The operation total: NEQ(NEQ+1)/2 · 2 · K = 505000.
    Case c{"operation total", RS, 100, 16, 4, 0};
    c.k = 50;
    v.push_back(c);
    // Every print of the formation.
    Case p{"prints", RN, 21, 8, 4, 0};
    p.iaccum = 1;
    p.iprvv = 0x3c7;
    v.push_back(p);
  }
  return v;
}

std::string name(const testing::TestParamInfo<Case>& i) {
  const Case& c = i.param;
  std::string s = std::to_string(i.index) + "_" + kName[c.type] + "_l" + std::to_string(c.layout);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormationCases, testing::ValuesIn(cases()), name);

// Direct transfers (IOTYPE 2 at the opens, files opened with O_DIRECT): the
// same formation made buffered and direct gives every record of C, the
// diagonal and the vector files word for word alike. The pool's regions lie
// on pages (MALIGN a multiple of the page, as IOTYPE 2 set through the
// parameters makes it), as direct writes of C's records need. Chunks: one
// for the records, several of whole sectors with a short last one, and
// chunks below a sector (a pool too small for a sector of every vector),
// whose reads start inside sectors and land off the pages.
struct DirectCase {
  const char* what;
  int type;
  int64_t k, squeeze, iaccum;
  int64_t npass;  // > 0: the passes, < 0: at least -npass
  int64_t iosync = 1;
};
void PrintTo(const DirectCase& d, std::ostream* os) { *os << d.what << ", " << kName[d.type]; }

class DirectFormation : public BlockFormation, public testing::WithParamInterface<DirectCase> {
 protected:
  DirectFormation() { malign_ = zyk__getpagesize_() / 8; }

  // The words of a run: every record of C's parts, DIAG, and A's and B's
  // records, as bit patterns.
  struct Words {
    std::vector<uint64_t> lower, upper, diag, a, b;
    int64_t passes = 0;
  };
  static std::vector<uint64_t> bits(const std::vector<double>& w) {
    std::vector<uint64_t> out(w.size());
    std::memcpy(out.data(), w.data(), w.size() * sizeof(double));
    return out;
  }
  // Words 1..N of each of RECORDS records of LEN words.
  std::vector<uint64_t> all(int64_t lu, int64_t len, int64_t records, int64_t n) {
    std::vector<uint64_t> out;
    for (int64_t r = 0; r < records; ++r) {
      const std::vector<uint64_t> w = bits(read(lu, r * len + 1, n));
      out.insert(out.end(), w.begin(), w.end());
    }
    return out;
  }

  // The formation of the case with every file opened under IOTYPE.
  Words run(const DirectCase& d, int64_t iotype) {
    Words out;
    const int64_t saved = ipar(P::IOTYPE);
    ipar(P::IOTYPE) = iotype;
    gen_.seed(11);
    Case c{d.what, d.type, 21, 8, 4, 1};
    const int64_t n = c.n, nb = c.neqbio, nseg = 3, wpe = cx(d.type) ? 2 : 1;
    const std::vector<int64_t> fb{1, 1, 2};
    Tables tb = tables_of(n, nb, fb);
    int64_t C[lua::WORDS] = {}, D[lua::WORDS] = {}, A[lux::WORDS] = {}, B[lux::WORDS] = {};
    make(c, false, fb, C, "DIOC");
    if (d.iaccum != 0) make(c, false, fb, D, "DIOD");
    ipar(P::INCORE) = 0;
    const int64_t nt = wpe;
    int64_t nv = n;
    zykov_(&d.k, &nt, &nv, "DIOA", A, 4);
    zykov_(&d.k, &nt, &nv, "DIOB", B, 4);
    for (const int64_t lu : {C[lua::LUNIT], C[lua::UUNIT], A[lux::UNIT], B[lux::UNIT]}) {
      if (lu != 0) {
        EXPECT_EQ(fil_at(fil::IOTYPE, int(lu)), iotype) << "unit " << lu;
      }
    }
    const int64_t len = C[lua::LENRLU], records = C[lua::NUMRLU];
    for (int64_t r = 0; r < records; ++r)
      for (const int64_t* l : {C, D})
        for (const int w : {lua::LUNIT, lua::UUNIT}) {
          if (l[w] != 0) write(l[w], r * len + 1, random(size_t(len)));
        }
    // Each vector's entries; the words past them as the open left them.
    for (const int64_t* l : {A, B})
      for (int64_t v = 0; v < nv; ++v)
        write(l[lux::UNIT], v * l[lux::LENREC] + 1, random(size_t(d.k * wpe)));
    std::vector<double> diag = random(size_t((d.type == CS || d.type == CN ? 2 : 1) * n));
    ipar(P::IACCUM) = d.iaccum;
    ipar(P::MMROW) = ipar(P::MMCOL) = 0;
    int64_t status = 0;
    std::string printed;
    {
      PrintUnit pr(P::LUPR, 17);
      ipar(P::IPRVV) = 2;
      ipar(P::IOSYNC) = d.iosync;
      std::optional<Squeeze> sq;
      if (d.squeeze > 0) sq.emplace(d.squeeze);
      ipar(P::NERROR) = 0;
      status = kForm[d.type - 1](A, B, C, d.iaccum ? D : C, "T", &nseg, &n, &C[lua::NEQBIO],
                                 diag.data(), tb.firstrow.data(), tb.lasteq.data(),
                                 tb.firstb.data(), tb.recoff.data(), tb.pending.data(),
                                 tb.work.data(), 1);
      ipar(P::IPRVV) = 0;
      printed = pr.text();
    }
    EXPECT_EQ(status, 0) << "IOTYPE " << iotype << " NERROR " << ipar(P::NERROR) << "\n" << printed;
    ipar(P::NERROR) = 0;
    out.passes = count_of(printed, " V*V   MULTIPLY ");
    out.lower = all(C[lua::LUNIT], len, records, len);
    if (C[lua::UUNIT] != 0) out.upper = all(C[lua::UUNIT], len, records, len);
    out.diag = bits(diag);
    out.a = all(A[lux::UNIT], A[lux::LENREC], nv, d.k * wpe);
    out.b = all(B[lux::UNIT], B[lux::LENREC], nv, d.k * wpe);
    close_vectors_and(A, B, C, D, d.iaccum != 0);
    ipar(P::IOTYPE) = saved;
    return out;
  }
};

TEST_P(DirectFormation, DirectReadsFormWhatBufferedReadsForm) {
  const DirectCase& d = GetParam();
  if (!iotest::direct_io_supported(dir_)) GTEST_SKIP() << "no direct I/O on " << dir_;
  const Words buffered = run(d, 0);
  if (HasFatalFailure()) return;
  const Words direct = run(d, 2);
  if (HasFatalFailure()) return;
  if (d.npass > 0) {
    EXPECT_EQ(buffered.passes, d.npass);
  } else {
    EXPECT_GE(buffered.passes, -d.npass);
  }
  EXPECT_EQ(direct.passes, buffered.passes);
  EXPECT_TRUE(direct.lower == buffered.lower) << "[L] records";
  EXPECT_TRUE(direct.upper == buffered.upper) << "[U] records";
  EXPECT_TRUE(direct.diag == buffered.diag) << "DIAG";
  EXPECT_TRUE(direct.a == buffered.a) << "A's records";
  EXPECT_TRUE(direct.b == buffered.b) << "B's records";
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, DirectFormation,
    testing::Values(DirectCase{"one chunk", RN, 1300, 0, 1, 1},
                    DirectCase{"one chunk", CH, 700, 0, 0, 1},
                    DirectCase{"chunks of whole sectors", RS, 1300, 30000, -1, 3},
                    DirectCase{"chunks of whole sectors", CN, 1300, 60000, 1, 3, 0},
                    DirectCase{"chunks below a sector", RN, 1300, 15000, 1, -4},
                    DirectCase{"chunks below a sector", CS, 1300, 25000, -1, -4, 0}),
    [](const testing::TestParamInfo<DirectCase>& i) {
      return std::to_string(i.index) + "_" + kName[i.param.type];
    });

}  // namespace
