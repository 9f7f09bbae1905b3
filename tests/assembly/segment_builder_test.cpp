// The segment builders with stored inputs and registered block routines:
// the piece against a naive sum and a dense reference, the reads it costs,
// the addressing it leaves, its statistics and prints, and its failures.
// zyk__read_, zyk__prtseg_ and zyk__prtvec_ are wrapped (see CMakeLists).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "io/store/file_store.hpp"
#include "tests/assembly/assembly_fixture.hpp"
#include "tests/exec/test_util.hpp"
#include "tests/oracle.hpp"

// The reads the builders issue, and the prints they ask for.
struct ReadCall {
  int64_t lu, mem, move;
};
struct PrintCall {
  bool vector;
  int64_t j1, j2, i1, i2, idtype, caption, neqpr1;
};
static std::vector<ReadCall> g_reads;
static std::vector<PrintCall> g_prints;

extern "C" {
int64_t __real_zyk__read_(const int64_t* lu, const double* daddr, int64_t* mem,
                          const int64_t* nwords, const int64_t* move, int64_t* iohandle,
                          const int64_t* iwait);
int64_t __wrap_zyk__read_(const int64_t* lu, const double* daddr, int64_t* mem,
                          const int64_t* nwords, const int64_t* move, int64_t* iohandle,
                          const int64_t* iwait) {
  g_reads.push_back({*lu, *mem, *move});
  return __real_zyk__read_(lu, daddr, mem, nwords, move, iohandle, iwait);
}
int64_t __wrap_zyk__prtseg_(const double*, const int64_t*, const int64_t*, const int64_t*,
                            const int64_t* j1, const int64_t* j2, const int64_t* i1,
                            const int64_t* i2, const int64_t* idtype, const int64_t* icapt) {
  g_prints.push_back({false, *j1, *j2, *i1, *i2, *idtype, *icapt, zyk::ipar(zyk::P::NEQPR1)});
  return 0;
}
int64_t __wrap_zyk__prtvec_(const double*, const int64_t* idtype, const int64_t* firsteq,
                            const int64_t* ldx, const int64_t* v1, const int64_t* v2,
                            const int64_t* neq, const int64_t* caption) {
  g_prints.push_back(
      {true, *firsteq, *neq, *v1, *v2, *idtype, *caption, zyk::ipar(zyk::P::NEQPR1)});
  (void)ldx;
  return 0;
}
}

namespace zyk::asmtest {
namespace {

// The matrix of the registered routines: G(r, c) general; the symmetric
// types take G(min, max), the Hermitian one G above and conj(G) below.
cplx G(int64_t r, int64_t c) { return {100.0 * double(r) + double(c), double(c) - 2.0 * double(r)}; }
Dense registered_matrix(Ty ty) {
  const bool cx = is_complex(ty);
  return [=](int64_t r, int64_t c) -> cplx {
    cplx g;
    if (is_nonsym(ty)) {
      g = G(r, c);
    } else if (ty == Ty::CH) {
      g = r < c ? G(r, c) : std::conj(G(c, r));
    } else {
      g = G(std::min(r, c), std::max(r, c));
    }
    return cx ? g : cplx(g.real());
  };
}
cplx diag_value(int64_t j) { return {double(j) + 0.5, 1.0}; }

// What the registered routines deliver: the value of line s, other index o,
// and whether they add to what is there instead of writing.
Ty g_type = Ty::RS;
bool g_add = false;

void put(double* a, bool cx, int64_t pos, cplx v) {
  if (cx) {
    cplx* z = reinterpret_cast<cplx*>(a) + pos;
    *z = g_add ? *z + v : v;
  } else {
    a[pos] = g_add ? a[pos] + v.real() : v.real();
  }
}

// [L] routines (133, 135, 136): line s holds a(o, s) (rs, ch, cs) or
// a(s, o) (the rows of rn, cn); the diagonal when the request reaches it.
void lower_routine(double* a, double* d, const int64_t* first, const int64_t* cp,
                   const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                   const int64_t* step) {
  const Dense m = registered_matrix(g_type);
  const bool cx = is_complex(g_type), cd = g_type == Ty::CS || g_type == Ty::CN;
  for (int64_t s = *j1; s <= *j2; ++s) {
    for (int64_t o = std::max(first[s - 1], *i1); o <= std::min(s - 1, *i2); ++o) {
      // The Hermitian routine delivers the upper value a(o, s), as documented.
      const cplx val = is_nonsym(g_type) ? m(s, o) : m(o, s);
      put(a, cx, cp[s - 1] + *step * o, val);
    }
    if (*i2 == *j2) {
      if (cd) {
        reinterpret_cast<cplx*>(d)[s - 1] = diag_value(s);
      } else {
        d[s - 1] = diag_value(s).real();
      }
    }
  }
}
// [U] routines (134, 137): line s = I1..I2 holds a(o, s), o in J1..J2.
void upper_routine(double* a, double*, const int64_t* first, const int64_t* cp,
                   const int64_t* j1, const int64_t* j2, const int64_t* i1, const int64_t* i2,
                   const int64_t* step) {
  const Dense m = registered_matrix(g_type);
  for (int64_t s = *i1; s <= *i2; ++s)
    for (int64_t o = std::max(first[s - 1], *j1); o <= std::min(s - 1, *j2); ++o)
      put(a, is_complex(g_type), cp[s - 1] + *step * o, m(o, s));
}

class Builder : public Assembly {
 protected:
  void SetUp() override {
    Assembly::SetUp();
    for (int k = 0; k < 15; ++k) saved_entries_[k] = zykdat_[dat::USER_ENTRY + k];
    for (int id : {133, 135, 136})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&lower_routine);
    for (int id : {134, 137})
      zykdat_[dat::USER_ENTRY + id - 133] = reinterpret_cast<int64_t>(&upper_routine);
    zyktst_[tst::SOURCE] = 0;
    g_add = false;
    g_reads.clear();
    g_prints.clear();
  }
  void TearDown() override {
    for (int k = 0; k < 15; ++k) zykdat_[dat::USER_ENTRY + k] = saved_entries_[k];
    Assembly::TearDown();
  }

  // An input file of RECORDS records of LENRLU words, in the pool or on
  // disk, word w of record k holding VALUE(k, w); its attribute list.
  std::vector<int64_t> input(const std::string& name, bool memory, int64_t lenrlu,
                             int64_t records, const std::function<double(int64_t, int64_t)>& value) {
    std::vector<int64_t> lua(lua::WORDS, 0);
    int64_t lu = 0;
    EXPECT_EQ(open_unit(name, ftype::LOWER, lenrlu, records, &lu, memory ? iotest::Where::Pool
                                                                          : iotest::Where::Disk),
              0);
    const int64_t buf = region(lenrlu);
    for (int64_t k = 1; k <= records; ++k) {
      for (int64_t w = 0; w < lenrlu; ++w) T()[buf + w] = value(k, w);
      const double addr = double((k - 1) * lenrlu + 1);
      int64_t h = 0, wait = 1, mem = buf, n = lenrlu;
      EXPECT_EQ(zyk__write_(&lu, &addr, &mem, &n, &h, &wait), 0);
    }
    lua[lua::LUNIT] = lua[lua::UUNIT] = lu;
    lua[lua::ISYM] = sym::SYMMETRIC;
    return lua;
  }
  static double word_of(int64_t input, int64_t k, int64_t w) {
    return double(input) * 1000.0 + double(k) * 10.0 + double(w) * 0.25;
  }
  // The records of the piece's segments as they are in the pool.
  static std::vector<double> records(const Piece& p) {
    std::vector<double> r;
    for (int64_t s = p.isega; s <= p.nseg2; ++s)
      r.insert(r.end(), T() + p.segoff[size_t(s - 1)], T() + p.segoff[size_t(s - 1)] + p.lenrlu);
    return r;
  }

  int64_t saved_entries_[15] = {};
};

const std::vector<int64_t> kFirst = {1, 1, 2, 1, 3, 6, 7, 4, 9, 5, 8};
const std::vector<int64_t> kSegments = {4, 8, 11};

class RegisteredRoutines : public Builder, public testing::WithParamInterface<Ty> {};

TEST_P(RegisteredRoutines, PieceEqualsTheRoutinesMatrix) {
  const Ty ty = GetParam();
  g_type = ty;
  const Dense a = registered_matrix(ty);
  auto run = [&](Piece p, Piece q, int64_t lut, const char* what) {
    EXPECT_EQ(build(p, false, lut, 1), 0);
    expect_piece(p, false, a, what);
    if (is_nonsym(ty)) {
      EXPECT_EQ(build(q, true, lut, 1), 0);
      expect_piece(q, true, a, what);
    }
    return p;
  };
  for (bool memory : {true, false}) {
    Piece p = run(profile_piece(ty, kFirst, kSegments, 2, 3, memory),
                  profile_piece(ty, kFirst, kSegments, 2, 3, memory),
                  memory ? kMemoryUnit : kDiskUnit, memory ? "profile in memory" : "profile on disk");
    // The [L] routine gave the diagonal of the piece's lines.
    for (int64_t j = 5; j <= 11; ++j) {
      const cplx d = ty == Ty::CS || ty == Ty::CN ? cplx(p.d[size_t(2 * j - 2)], p.d[size_t(2 * j - 1)])
                                                  : cplx(p.d[size_t(j - 1)]);
      const cplx want = ty == Ty::CS || ty == Ty::CN ? diag_value(j) : cplx(diag_value(j).real());
      EXPECT_EQ(d, want) << j;
    }
  }
  ipar(P::NEQBIO) = 4;
  run(block_piece(ty, 12, 4, 2, 2), block_piece(ty, 12, 4, 2, 2), kMemoryUnit, "diagonal block");
  run(block_piece(ty, 12, 4, 1, 3), block_piece(ty, 12, 4, 1, 3), kMemoryUnit,
      "off-diagonal block");
}

INSTANTIATE_TEST_SUITE_P(Types, RegisteredRoutines,
                         testing::Values(Ty::RS, Ty::RN, Ty::CH, Ty::CS, Ty::CN),
                         [](const auto& info) { return std::string(ty_name(info.param)); });

TEST_F(Builder, PointersRelocatedForADiskTargetOnly) {
  for (Ty ty : {Ty::RS, Ty::CS}) {
    for (bool disk : {false, true}) {
      Piece p = profile_piece(ty, kFirst, kSegments, 2, 3, false);
      const std::vector<int64_t> before = p.cp;
      ASSERT_EQ(build(p, false, disk ? kDiskUnit : kMemoryUnit, 0), 0);
      for (int64_t j = 1; j <= 11; ++j) {
        const int64_t s = j <= 4 ? 1 : j <= 8 ? 2 : 3;
        const int64_t shift = s == 1 || !disk ? 0 : p.segoff[size_t(s - 1)] / words(ty) - 1;
        EXPECT_EQ(p.cp[size_t(j - 1)], before[size_t(j - 1)] + shift) << ty_name(ty) << " " << j;
      }
    }
  }
}

// Kind-0 inputs against the naive sum of coefficient x record, word by word.
TEST_F(Builder, RealInputsAreTheNaiveSum) {
  struct Case {
    std::vector<double> coef;
  };
  const Case cases[] = {{{0.0, 1.0}}, {{0.0, 2.5}}, {{1.0, 2.5}}, {{2.0, -1.0, 0.5}}, {{0.0, 0.0}}};
  int file = 0;
  for (const Case& c : cases) {
    for (bool memory : {false, true}) {
      Piece p = profile_piece(Ty::RS, kFirst, kSegments, 1, 3, false);
      Inputs in;
      for (size_t j = 0; j < c.coef.size(); ++j) {
        const std::vector<int64_t> l =
            input("in" + std::to_string(file++), memory, p.lenrlu, 3,
                  [j](int64_t k, int64_t w) { return word_of(int64_t(j) + 1, k, w); });
        in.luai.insert(in.luai.end(), l.begin(), l.end());
      }
      in.coef = c.coef;
      in.kbuf = region(p.lenrlu, 12345.0);
      ASSERT_EQ(build(p, false, kDiskUnit, 0, in), 0);
      std::vector<double> want;
      for (int64_t k = 1; k <= 3; ++k)
        for (int64_t w = 0; w < p.lenrlu; ++w) {
          double sum = 0.0;
          bool any = false;
          for (size_t j = 0; j < c.coef.size(); ++j) {
            if (c.coef[j] == 0.0) continue;
            sum = any ? sum + c.coef[j] * word_of(int64_t(j) + 1, k, w)
                      : c.coef[j] * word_of(int64_t(j) + 1, k, w);
            any = true;
          }
          want.push_back(sum);
        }
      EXPECT_EQ(records(p), want) << "coefficients " << c.coef[0] << ", " << c.coef[1]
                                  << (memory ? " in memory" : " on disk");
    }
  }
}

TEST_F(Builder, OneReadPerRecordStraightIntoPlace) {
  for (bool memory : {false, true}) {
    Piece p = profile_piece(Ty::RS, kFirst, kSegments, 1, 3, false);
    Inputs in;
    in.luai = input(memory ? "m" : "d", memory, p.lenrlu, 3,
                    [](int64_t k, int64_t w) { return word_of(1, k, w); });
    in.coef = {1.0};
    in.kbuf = region(p.lenrlu, 12345.0);
    g_reads.clear();
    ASSERT_EQ(build(p, false, kDiskUnit, 0, in), 0);
    ASSERT_EQ(g_reads.size(), 3u);
    for (int64_t s = 1; s <= 3; ++s) {
      EXPECT_EQ(g_reads[size_t(s - 1)].mem, p.segoff[size_t(s - 1)]);
      EXPECT_EQ(g_reads[size_t(s - 1)].move, 1);
    }
    EXPECT_EQ(std::count(T() + in.kbuf, T() + in.kbuf + p.lenrlu, 12345.0), p.lenrlu)
        << "the buffer is not touched";
  }
  // A later input held in memory is used where it lies: the buffer stays.
  Piece p = profile_piece(Ty::RS, kFirst, kSegments, 1, 3, false);
  Inputs in;
  for (int j = 1; j <= 2; ++j) {
    const auto l = input("two" + std::to_string(j), true, p.lenrlu, 3,
                         [j](int64_t k, int64_t w) { return word_of(j, k, w); });
    in.luai.insert(in.luai.end(), l.begin(), l.end());
  }
  in.coef = {1.0, 3.0};
  in.kbuf = region(p.lenrlu, 12345.0);
  g_reads.clear();
  ASSERT_EQ(build(p, false, kDiskUnit, 0, in), 0);
  EXPECT_EQ(g_reads.size(), 6u);
  EXPECT_EQ(std::count(T() + in.kbuf, T() + in.kbuf + p.lenrlu, 12345.0), p.lenrlu);
  EXPECT_EQ(T()[p.segoff[1] + 2], word_of(1, 2, 2) + 3.0 * word_of(2, 2, 2));
}

TEST_F(Builder, ComplexCoefficientOneIsExact) {
  // Entry (1e300, 0) of the second input: (1, 0) adds it as it is, (1, 1e-300)
  // multiplies and gains an imaginary part of 1.
  for (double im : {0.0, 1e-300}) {
    Piece p = profile_piece(Ty::CS, kFirst, kSegments, 1, 1, false);
    Inputs in;
    const auto a = input(im == 0 ? "z0" : "z1", false, p.lenrlu, 3, [](int64_t, int64_t) { return 0.0; });
    const auto b = input(im == 0 ? "w0" : "w1", false, p.lenrlu, 3,
                         [](int64_t, int64_t w) { return w % 2 == 0 ? 1e300 : 0.0; });
    in.luai = a;
    in.luai.insert(in.luai.end(), b.begin(), b.end());
    in.coef = {1.0, 0.0, 1.0, im};
    in.kbuf = region(p.lenrlu);
    ASSERT_EQ(build(p, false, kDiskUnit, 0, in), 0);
    EXPECT_EQ(T()[p.segoff[0]], 1e300);
    if (im == 0.0) {
      EXPECT_EQ(T()[p.segoff[0] + 1], 0.0);
    } else {
      EXPECT_LE(oracle::difference_error(T()[p.segoff[0] + 1], 1.0, 1, 1.0), oracle::kBound);
    }
  }
  Piece p = profile_piece(Ty::CS, kFirst, kSegments, 1, 1, false);
  Inputs in;
  in.luai = input("nan", false, p.lenrlu, 3, [](int64_t, int64_t) { return 1.0; });
  in.coef = {std::numeric_limits<double>::quiet_NaN(), 0.0};
  ASSERT_EQ(build(p, false, kDiskUnit, 0, in), 0);
  EXPECT_TRUE(std::isnan(T()[p.segoff[0]])) << "a NaN coefficient is neither 0 nor 1";
}

// The user data add to a stored input: the piece built from both holds,
// word for word, the sum of the piece built from the input alone and the
// piece built from the user data alone, and D the sum of the diagonal the
// driver summed from the inputs and the user data's. For every type and
// part, profile pieces on disk and in memory, a diagonal and an off-diagonal
// block; registered routines that store their values (as into a cleared
// piece) and that add them, and the four test matrices.
class UserDataOverInputs : public Builder, public testing::WithParamInterface<Ty> {
 protected:
  // The records of a piece as the pool holds them.
  static std::vector<double> words_of(const Piece& p) {
    if (p.mfmat != fmt::BLOCK) return records(p);
    return std::vector<double>(T() + p.segoff[0], T() + p.segoff[0] + p.lenrlu);
  }
  void source(int64_t src, const Piece& p) {
    zyktst_[tst::SOURCE] = src;
    zyktst_[tst::DIAG_DONE] = 0;
    zyktst_[tst::NEQ] = zyktst_[tst::ORDER] = p.n;
    if (src == 0) return;
    const int64_t off = region(p.n);
    std::copy(p.first.begin(), p.first.end(), reinterpret_cast<int64_t*>(T()) + off);
    zyktst_[tst::TFIRST_OFF] = off;
  }
};

TEST_P(UserDataOverInputs, PieceIsTheSumOfInputAndUserData) {
  const Ty ty = GetParam();
  g_type = ty;
  ipar(P::NEQBIO) = 4;
  struct Layout {
    const char* what;
    std::function<Piece()> make;
    int64_t lut;
  };
  const Layout layouts[] = {
      {"profile on disk", [&] { return profile_piece(ty, kFirst, kSegments, 2, 3, false); }, kDiskUnit},
      {"profile in memory", [&] { return profile_piece(ty, kFirst, kSegments, 1, 3, true); },
       kMemoryUnit},
      {"diagonal block", [&] { return block_piece(ty, 12, 4, 2, 2); }, kMemoryUnit},
      {"off-diagonal block", [&] { return block_piece(ty, 12, 4, 1, 3); }, kMemoryUnit},
  };
  const std::vector<double> coef =
      ty == Ty::CS || ty == Ty::CN ? std::vector<double>{2.0, 0.5} : std::vector<double>{2.0};
  int name = 0;
  for (const Layout& l : layouts) {
    for (bool upper : {false, true}) {
      if (upper && !is_nonsym(ty)) continue;
      // Each run: 0 registered storing, -1 registered adding, 1..4 test matrices.
      for (int64_t run : {0, -1, 1, 2, 3, 4}) {
        const int64_t src = std::max<int64_t>(run, 0);
        g_add = run < 0;
        const std::string what = std::string(l.what) + (upper ? " [U]" : " [L]") + " source " +
                                 std::to_string(run);
        Piece pi = l.make(), pu = l.make(), pb = l.make();
        Inputs in;
        in.luai = input("sum" + std::to_string(name++), false, pi.lenrlu, 3,
                        [](int64_t k, int64_t w) { return word_of(1, k, w); });
        in.coef = coef;
        std::vector<double> prior(pi.d.size());
        for (size_t i = 0; i < prior.size(); ++i) prior[i] = 0.25 * double(i + 1);
        pi.d = pb.d = prior;
        source(src, pi);
        ASSERT_EQ(build(pi, upper, l.lut, 0, in), 0) << what;
        source(src, pu);
        ASSERT_EQ(build(pu, upper, l.lut, 1), 0) << what;
        source(src, pb);
        ASSERT_EQ(build(pb, upper, l.lut, 1, in), 0) << what;
        const std::vector<double> wi = words_of(pi), wu = words_of(pu), wb = words_of(pb);
        int bad = 0;
        for (size_t w = 0; w < wb.size(); ++w)
          if (wb[w] != wi[w] + wu[w] && bad++ < 3)
            ADD_FAILURE() << what << " " << ty_name(ty) << " word " << w << ": " << wb[w]
                          << " want " << wi[w] << " + " << wu[w];
        // Test matrix 1 has no value inside the diagonal block (its -1
        // lie in row 1).
        if (run != 1 || l.make().irow1 == 1) {
          EXPECT_GT(std::count_if(wu.begin(), wu.end(), [](double x) { return x != 0.0; }), 0)
              << what << ": the user data put values";
        }
        for (size_t i = 0; i < prior.size(); ++i)
          EXPECT_EQ(pb.d[i], prior[i] + pu.d[i]) << what << " " << ty_name(ty) << " D word " << i;
      }
    }
  }
}

// A target in the calling program's own memory: the [L] builders (rs, ch,
// cs, and those of the [L] parts of rn and cn) treat it as any target held
// in memory, inputs included; the [U] builders add no input term and clear
// nothing, so the caller's values stay under the user data added to them.
TEST_P(UserDataOverInputs, CallerMemoryTargetTakesNoInputInTheUpperPart) {
  const Ty ty = GetParam();
  g_type = ty;
  g_add = true;
  ipar(P::NEQBIO) = 4;
  const std::pair<const char*, std::function<Piece()>> layouts[] = {
      {"profile", [&] { return profile_piece(ty, kFirst, kSegments, 1, 3, true); }},
      {"diagonal block", [&] { return block_piece(ty, 12, 4, 2, 2); }},
      {"off-diagonal block", [&] { return block_piece(ty, 12, 4, 1, 3); }},
  };
  const std::vector<double> coef =
      ty == Ty::CS || ty == Ty::CN ? std::vector<double>{2.0, 0.5} : std::vector<double>{2.0};
  int name = 0;
  for (const auto& [what_layout, make] : layouts) {
    for (bool upper : {false, true}) {
      if (upper && !is_nonsym(ty)) continue;
      const std::string what = std::string(what_layout) + (upper ? " [U]" : " [L]");
      Inputs in;
      Piece probe = make();
      in.luai = input("caller" + std::to_string(name++), false, probe.lenrlu, 3,
                      [](int64_t k, int64_t w) { return word_of(1, k, w); });
      in.coef = coef;
      // The same build into a pool target and into a caller's one, and the
      // user data alone into a cleared pool target.
      Piece pm = make(), pc = make(), pu = make();
      const std::vector<int64_t> cp_before = pc.cp;
      source(0, pm);
      ASSERT_EQ(build(pm, upper, kMemoryUnit, 1, in), 0) << what;
      source(0, pc);
      ASSERT_EQ(build(pc, upper, kCallerUnit, 1, in), 0) << what;
      source(0, pu);
      ASSERT_EQ(build(pu, upper, kMemoryUnit, 1), 0) << what;
      EXPECT_EQ(pc.cp, cp_before) << what << ": the pointers are the caller's";
      const std::vector<double> wm = words_of(pm), wc = words_of(pc), wu = words_of(pu);
      int bad = 0;
      for (size_t w = 0; w < wc.size(); ++w) {
        // The pieces were made holding -7.0 in every word.
        const double want = upper ? wu[w] - 7.0 : wm[w];
        if (wc[w] != want && bad++ < 3)
          ADD_FAILURE() << what << " " << ty_name(ty) << " word " << w << ": " << wc[w]
                        << " want " << want;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, UserDataOverInputs,
                         testing::Values(Ty::RS, Ty::RN, Ty::CH, Ty::CS, Ty::CN),
                         [](const auto& info) { return std::string(ty_name(info.param)); });

TEST_F(Builder, OneEquationDiagonalBlockReadsAndClearsNothing) {
  ipar(P::NEQBIO) = 1;
  Piece p = block_piece(Ty::RS, 5, 1, 3, 3);
  p.d = {1, 2, -9, 4, 5};
  Inputs in;
  std::vector<int64_t> lua(lua::WORDS, 0);
  lua[lua::LUNIT] = 3999;  // never read
  in.luai = lua;
  in.coef = {1.0};
  ipar(P::IPRA) = 8192;
  ASSERT_EQ(build(p, false, kMemoryUnit, 0, in), 0);
  EXPECT_TRUE(g_reads.empty());
  EXPECT_EQ(T()[p.segoff[0]], -7.0) << "not cleared";
  EXPECT_EQ(rpar(R::DIAMAX), 9.0) << "statistics still run";
}

TEST_F(Builder, ReadFailureReturnsOneWithTheStatisticsUntouched) {
  Piece p = profile_piece(Ty::RS, kFirst, kSegments, 1, 3, false);
  Inputs in;
  std::vector<int64_t> lua(lua::WORDS, 0);
  lua[lua::LUNIT] = 3999;  // not open
  in.luai = lua;
  in.coef = {1.0};
  ipar(P::IPRA) = 8192;
  rpar(R::AZEROS) = 4.0;
  rpar(R::DIAMIN) = 3.0;
  rpar(R::DIAMAX) = 5.0;
  const int64_t depth = zykdat_[dat::NENTRY];
  EXPECT_EQ(build(p, false, kDiskUnit, 0, in), 1);
  EXPECT_NE(ipar(P::NERROR), 0);
  EXPECT_EQ(rpar(R::AZEROS), 4.0);
  EXPECT_EQ(rpar(R::DIAMIN), 3.0);
  EXPECT_EQ(rpar(R::DIAMAX), 5.0);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth) << "the builder's entry is popped";
}

// AZEROS counts the exact zeros of the stored part, [L] and [U] alike.
TEST_F(Builder, ZeroCountOfThePiece) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (Ty ty : {Ty::RN, Ty::CS}) {
    for (bool upper : {false, true}) {
      if (upper && ty == Ty::CS) continue;
      Piece p = profile_piece(ty, kFirst, kSegments, 2, 3, false);
      Inputs in;
      in.luai = input(std::string("zc") + ty_name(ty) + (upper ? "u" : "l"), false, p.lenrlu, 3,
                      [nan, ty](int64_t, int64_t w) {
                        // Entry e: 0, -0.0, NaN, (0, 1) in complex, else 1.
                        const int64_t e = w / words(ty), part = w % words(ty);
                        if (e % 3 == 0) return 0.0;
                        if (e % 5 == 0) return -0.0;
                        if (e % 7 == 0) return nan;
                        return e % 2 == 0 && part == 0 ? 0.0 : 1.0;
                      });
      in.coef = is_complex(ty) ? std::vector<double>{1.0, 0.0} : std::vector<double>{1.0};
      ipar(P::IPRA) = 8192;
      rpar(R::AZEROS) = 0.0;
      ASSERT_EQ(build(p, upper, kDiskUnit, 0, in), 0);
      double want = 0;
      each_stored(p, [&](int64_t s, int64_t o) { want += held(p, s, o) == cplx(0.0); });
      EXPECT_GT(want, 0);
      EXPECT_EQ(rpar(R::AZEROS), want) << ty_name(ty) << (upper ? " [U]" : " [L]");
    }
  }
}

TEST_F(Builder, PrintsWithTheirRangesAndCaptions) {
  struct Case {
    Ty ty;
    bool upper;
    int64_t seg_type, caption, diag_type;  // diag_type 0: no diagonal print
  };
  const Case cases[] = {{Ty::RS, false, 1, 1, 1}, {Ty::CH, false, 2, 1, 1},
                        {Ty::CS, false, 2, 1, 2}, {Ty::RN, true, 1, 2, 0},
                        {Ty::CN, true, 2, 2, 0}};
  for (const Case& c : cases) {
    g_type = c.ty;
    Piece p = profile_piece(c.ty, kFirst, kSegments, 2, 3, true);
    ipar(P::IPRA) = 256;
    ipar(P::IPRF) = 64;
    ipar(P::NEQPR1) = 2;
    g_prints.clear();
    ASSERT_EQ(build(p, c.upper, kMemoryUnit, 1), 0);
    EXPECT_EQ(ipar(P::NEQPR1), 2) << "restored";
    ASSERT_EQ(g_prints.size(), c.diag_type ? 2u : 1u) << ty_name(c.ty);
    const PrintCall& s = g_prints[0];
    EXPECT_FALSE(s.vector);
    EXPECT_EQ(std::vector<int64_t>({s.j1, s.j2, s.i1, s.i2, s.idtype, s.caption}),
              std::vector<int64_t>({5, 11, 1, 11, c.seg_type, c.caption}));
    if (c.diag_type) {
      const PrintCall& v = g_prints[1];
      EXPECT_TRUE(v.vector);
      EXPECT_EQ(std::vector<int64_t>({v.j2, v.idtype, v.caption, v.neqpr1}),
                std::vector<int64_t>({11, c.diag_type, 8, 5}))
          << "up to JPL, NEQPR1 raised to JA";
    }
  }
}

// The diagonal range covers the equations the piece assembled.
TEST_F(Builder, DiagonalRangeOverTheAssembledDiagonal) {
  g_type = Ty::RS;
  Piece p = profile_piece(Ty::RS, kFirst, kSegments, 2, 3, true);
  p.d.assign(11, 1e6);  // rows 1..4 hold what an earlier piece left
  ASSERT_EQ(build(p, false, kMemoryUnit, 1), 0);
  EXPECT_EQ(rpar(R::DIAMIN), 5.5);
  EXPECT_EQ(rpar(R::DIAMAX), 11.5);
  // An off-diagonal block leaves the range alone.
  ipar(P::NEQBIO) = 4;
  rpar(R::DIAMIN) = 1e300;
  rpar(R::DIAMAX) = 0.0;
  Piece q = block_piece(Ty::RS, 12, 4, 1, 3);
  ASSERT_EQ(build(q, false, kMemoryUnit, 1), 0);
  EXPECT_EQ(rpar(R::DIAMIN), 1e300);
  EXPECT_EQ(rpar(R::DIAMAX), 0.0);
}


// The registered slab routines (138, 139): a(r, c) = G(r, c), diagonal
// included, through the slab tables.
void slab_routine(double* a, const int64_t* cp, const int64_t* rowtab, const int64_t* tabidx,
                  const int64_t* j1, const int64_t* j2, const int64_t* n) {
  const int64_t rows = *j2 - *j1 + 1;
  for (int64_t c = 1; c <= *n; ++c)
    for (int64_t r = *j1; r <= *j2; ++r) {
      const int64_t pos = cp[c - 1] + rowtab[(tabidx[c - 1] - 1) * rows + (r - *j1)];
      put(a, is_complex(g_type), pos, is_complex(g_type) ? G(r, c) : cplx(G(r, c).real()));
    }
}

// Slab storage of N equations in blocks of NB, the slab routines registered.
void slab_storage(int64_t n, int64_t nb) {
  zykdat_[dat::USER_ENTRY + 5] = reinterpret_cast<int64_t>(&slab_routine);
  zykdat_[dat::USER_ENTRY + 6] = reinterpret_cast<int64_t>(&slab_routine);
  ipar(P::NEQBIO) = nb;
  ipar(P::MFMAT) = fmt::SLAB;
  zyktst_[tst::ORDER] = n;
}

// Slab storage: every slab (block row) of 6 equations in blocks of 2, from
// the arrow test matrix and from the registered slab routine, read back
// after the call through the rewritten column table; D from the slab.
TEST_F(Builder, SlabsReadBackThroughTheRewrittenColumnTable) {
  const int64_t n = 6, nb = 2;
  slab_storage(n, nb);
  for (Ty ty : {Ty::RN, Ty::CN}) {
    g_type = ty;
    const bool cx = is_complex(ty);
    for (int64_t source : {0, 1}) {
      zyktst_[tst::SOURCE] = source;
      for (int64_t slab = 1; slab <= 3; ++slab) {
        const int64_t irow1 = (slab - 1) * nb + 1, irow2 = slab * nb, lenrlu = nb * nb * words(ty);
        std::vector<int64_t> seglst = {2, 4, 6}, segoff, iperm = {1, 2, 3, 4, 5, 6};
        for (int s = 0; s < 3; ++s) segoff.push_back(region(lenrlu, -7.0));
        std::vector<int64_t> cp(static_cast<size_t>(n)), tabidx(static_cast<size_t>(n));
        std::vector<int64_t> rowtab(static_cast<size_t>(2 * nb)), lidx(1), first(static_cast<size_t>(n), 1);
        std::vector<double> d(static_cast<size_t>(n * (cx ? 2 : 1)), 0.0);
        int64_t lut = kDiskUnit, numat = 0, zero = 0, one = 1, nseg2 = 3, kbuf = 0, ldlist = n;
        std::vector<int64_t> luai(lua::WORDS, 0);
        double coef[2] = {0, 0}, none = 0;
        ipar(P::IPRA) = 8192;
        rpar(R::AZEROS) = 0.0;
        auto b = cx ? zyk__cncdat_ : zyk__rncdat_;
        ASSERT_EQ(b(&lut, luai.data(), coef, &numat, &zero, iperm.data(), rowtab.data(),
                    tabidx.data(), lidx.data(), &one, &nseg2, &one, &one, &one, &lenrlu,
                    segoff.data(), &zero, &zero, &zero, &zero, &kbuf, &zero, &zero, &none, &none,
                    &one, first.data(), cp.data(), seglst.data(), &irow1, &irow2, &ldlist,
                    d.data()),
                  0);
        const int64_t kdiag = slab;
        double zeros = 0;
        for (int64_t c = 1; c <= n; ++c) {
          const int64_t s = (c + nb - 1) / nb, js1 = (s - 1) * nb + 1;
          for (int64_t r = irow1; r <= irow2; ++r) {
            // Before the diagonal piece the rows of the slab are the lines.
            const int64_t pos = s < kdiag ? cp[size_t(js1 + r - irow1 - 1)] + c : cp[size_t(c - 1)] + r;
            const cplx got = cx ? reinterpret_cast<cplx*>(T())[pos] : cplx(T()[pos]);
            cplx want;
            if (source == 0) {
              want = cx ? G(r, c) : cplx(G(r, c).real());
            } else {
              const double w = r == 1 && c == 1 ? double(n) : r == c ? 1.0 : r == 1 || c == 1 ? -1.0 : 0.0;
              want = cx ? cplx(w, w) : cplx(w);
            }
            EXPECT_EQ(got, want) << ty_name(ty) << " source " << source << " a(" << r << "," << c << ")";
            zeros += want == cplx(0.0);
            if (r == c) {
              const cplx dv = cx ? cplx(d[size_t(2 * c - 2)], d[size_t(2 * c - 1)]) : cplx(d[size_t(c - 1)]);
              EXPECT_EQ(dv, want) << "D(" << c << ") from the slab";
            }
          }
        }
        EXPECT_EQ(rpar(R::AZEROS), zeros);
      }
    }
  }
}


// The slab routines add to a slab's stored input and its diagonal from D:
// the slab built from both is, word for word, the sum of the slab built from
// the input alone and the slab built from the user data alone (a registered
// routine storing or adding its values, the four test matrices), and so is
// D taken back from it; the first slab (input read in place) and a later one.
TEST_F(Builder, SlabUserDataAddToTheInput) {
  const int64_t n = 6, nb = 2;
  slab_storage(n, nb);
  for (Ty ty : {Ty::RN, Ty::CN}) {
    g_type = ty;
    const bool cx = is_complex(ty);
    const int64_t lenrlu = nb * nb * words(ty);
    std::vector<int64_t> luai = input(std::string("slabsum") + ty_name(ty), false, lenrlu, 5,
                                      [](int64_t k, int64_t w) { return word_of(1, k, w); });
    luai[lua::ISYM] = sym::NONSYMMETRIC;
    // One build of the slab of rows IROW1..IROW2: its words and D.
    auto slab = [&](int64_t irow1, bool with_input, int64_t iuser, std::vector<double>& d) {
      std::vector<int64_t> seglst = {2, 4, 6}, segoff, iperm = {1, 2, 3, 4, 5, 6};
      for (int s = 0; s < 3; ++s) segoff.push_back(region(lenrlu, -7.0));
      std::vector<int64_t> cp(static_cast<size_t>(n)), tabidx(static_cast<size_t>(n));
      std::vector<int64_t> rowtab(static_cast<size_t>(2 * nb)), lidx(nb),
          first(static_cast<size_t>(n), 1);
      int64_t lut = kDiskUnit, numat = with_input ? 1 : 0, zero = 0, one = 1, nseg2 = 3,
              ldlist = n, irow2 = irow1 + nb - 1;
      const int64_t irecu = 1, irecl = irow1 == 1 ? 1 : 2, kbuf = region(lenrlu);
      double coef[2] = {2.0, cx ? 0.5 : 0.0}, none = 0;
      zyktst_[tst::DIAG_DONE] = 0;
      auto b = cx ? zyk__cncdat_ : zyk__rncdat_;
      EXPECT_EQ(b(&lut, luai.data(), coef, &numat, &zero, iperm.data(), rowtab.data(),
                  tabidx.data(), lidx.data(), &one, &nseg2, &one, &irecu, &irecl, &lenrlu,
                  segoff.data(), &zero, &zero, &zero, &zero, &kbuf, &zero, &zero, &none, &none,
                  &iuser, first.data(), cp.data(), seglst.data(), &irow1, &irow2, &ldlist,
                  d.data()),
                0);
      std::vector<double> w;
      for (int64_t off : segoff) w.insert(w.end(), T() + off, T() + off + lenrlu);
      return w;
    };
    for (int64_t irow1 : {1, 3}) {
      for (int64_t run : {0, -1, 1, 2, 3, 4}) {
        zyktst_[tst::SOURCE] = std::max<int64_t>(run, 0);
        g_add = run < 0;
        std::vector<double> prior(static_cast<size_t>(n * words(ty)));
        for (size_t i = 0; i < prior.size(); ++i) prior[i] = 0.25 * double(i + 1);
        std::vector<double> di = prior, du(prior.size(), 0.0), db = prior;
        const std::vector<double> wi = slab(irow1, true, 0, di), wu = slab(irow1, false, 1, du),
                                  wb = slab(irow1, true, 1, db);
        const std::string what = std::string(ty_name(ty)) + " rows from " +
                                 std::to_string(irow1) + " source " + std::to_string(run);
        int bad = 0;
        for (size_t w = 0; w < wb.size(); ++w)
          if (wb[w] != wi[w] + wu[w] && bad++ < 3)
            ADD_FAILURE() << what << " word " << w << ": " << wb[w] << " want " << wi[w]
                          << " + " << wu[w];
        for (size_t i = 0; i < db.size(); ++i)
          EXPECT_EQ(db[i], di[i] + du[i]) << what << " D word " << i;
      }
    }
  }
}

// The first slab's stored input is read straight into place, record by
// record: the diagonal piece from the [L] record IRECL, each later piece
// one more record further on; then D goes onto the slab's diagonal.
TEST_F(Builder, FirstSlabReadsItsInputInPlace) {
  const int64_t n = 6, nb = 2, lenrlu = nb * nb;
  ipar(P::NEQBIO) = nb;
  ipar(P::MFMAT) = fmt::SLAB;
  std::vector<int64_t> luai = input("slab", false, lenrlu, 5,
                                    [](int64_t k, int64_t w) { return word_of(1, k, w); });
  luai[lua::ISYM] = sym::NONSYMMETRIC;
  std::vector<int64_t> seglst = {2, 4, 6}, segoff, iperm = {1, 2, 3, 4, 5, 6};
  for (int s = 0; s < 3; ++s) segoff.push_back(region(lenrlu, -7.0));
  std::vector<int64_t> cp(static_cast<size_t>(n)), tabidx(static_cast<size_t>(n));
  std::vector<int64_t> rowtab(static_cast<size_t>(2 * nb)), lidx(1), first(static_cast<size_t>(n), 1);
  std::vector<double> d = {0.5, 0.75, 9, 9, 9, 9};
  int64_t lut = kDiskUnit, numat = 1, zero = 0, one = 1, nseg2 = 3, ldlist = n, irow1 = 1, irow2 = 2;
  const int64_t kbuf = region(lenrlu, 12345.0);
  double coef = 2.0, none = 0;
  g_reads.clear();
  ASSERT_EQ(zyk__rncdat_(&lut, luai.data(), &coef, &numat, &zero, iperm.data(), rowtab.data(),
                         tabidx.data(), lidx.data(), &one, &nseg2, &one, &one, &one, &lenrlu,
                         segoff.data(), &zero, &zero, &zero, &zero, &kbuf, &zero, &zero, &none,
                         &none, &zero, first.data(), cp.data(), seglst.data(), &irow1, &irow2,
                         &ldlist, d.data()),
            0);
  ASSERT_EQ(g_reads.size(), 3u);
  const int64_t record_of[] = {1, 2, 4};
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(g_reads[size_t(s)].mem, segoff[size_t(s)]);
    EXPECT_EQ(g_reads[size_t(s)].move, 1);
    for (int64_t w = 0; w < lenrlu; ++w) {
      double want = 2.0 * word_of(1, record_of[s], w);
      if (s == 0 && w == 0) want = 0.5;  // a(1, 1) from D
      if (s == 0 && w == 3) want = 0.75;  // a(2, 2)
      EXPECT_EQ(T()[segoff[size_t(s)] + w], want) << "piece " << s + 1 << " word " << w;
    }
  }
  EXPECT_EQ(std::count(T() + kbuf, T() + kbuf + lenrlu, 12345.0), lenrlu);
}


}  // namespace
}  // namespace zyk::asmtest

namespace zyk::asmtest {
namespace {

// A later slab's stored input is not read in place: each record is read
// into the buffer and stored into the slab through the slab tables by the
// sparse block add (the pieces before the diagonal one from [U], the first
// index the equation; from it on from [L], the first index the slab
// equation), then D goes onto the diagonal.
TEST_F(Builder, LaterSlabStoresItsInputThroughTheSlabTables) {
  const int64_t n = 6, nb = 2, lenrlu = nb * nb;
  ipar(P::NEQBIO) = nb;
  ipar(P::MFMAT) = fmt::SLAB;
  std::vector<int64_t> luai = input("slab2", false, lenrlu, 5,
                                    [](int64_t k, int64_t w) { return word_of(1, k, w); });
  luai[lua::ISYM] = sym::NONSYMMETRIC;
  for (double coef : {1.0, 2.0}) {
    std::vector<int64_t> seglst = {2, 4, 6}, segoff, iperm = {1, 2, 3, 4, 5, 6};
    for (int s = 0; s < 3; ++s) segoff.push_back(region(lenrlu, -7.0));
    std::vector<int64_t> cp(static_cast<size_t>(n)), tabidx(static_cast<size_t>(n));
    std::vector<int64_t> rowtab(static_cast<size_t>(2 * nb)), lidx(nb), first(static_cast<size_t>(n), 1);
    std::vector<double> d = {9, 9, 0.5, 0.75, 9, 9};
    int64_t lut = kDiskUnit, numat = 1, zero = 0, one = 1, nseg2 = 3, ldlist = n, irow1 = 3, irow2 = 4;
    const int64_t irecu = 1, irecl = 2, kbuf = region(lenrlu, 12345.0);
    double none = 0;
    g_reads.clear();
    ASSERT_EQ(zyk__rncdat_(&lut, luai.data(), &coef, &numat, &zero, iperm.data(), rowtab.data(),
                           tabidx.data(), lidx.data(), &one, &nseg2, &one, &irecu, &irecl, &lenrlu,
                           segoff.data(), &zero, &zero, &zero, &zero, &kbuf, &zero, &zero, &none,
                           &none, &zero, first.data(), cp.data(), seglst.data(), &irow1, &irow2,
                           &ldlist, d.data()),
              0);
    ASSERT_EQ(g_reads.size(), 3u);
    for (const ReadCall& r : g_reads) EXPECT_EQ(r.move, 0) << "read into the buffer";
    const int64_t record_of[] = {1, 2, 4}, kdiag = 2;
    for (int64_t c = 1; c <= n; ++c) {
      const int64_t s = (c + nb - 1) / nb, js1 = (s - 1) * nb + 1;
      for (int64_t r = irow1; r <= irow2; ++r) {
        const int64_t pos = s < kdiag ? cp[size_t(js1 + r - irow1 - 1)] + c : cp[size_t(c - 1)] + r;
        const int64_t w = s < kdiag ? (c - js1) + (r - irow1) * nb : (r - irow1) + (c - js1) * nb;
        const double want = r == c ? d[size_t(c - 1)] : coef * word_of(1, record_of[s - 1], w);
        EXPECT_EQ(T()[pos], want) << "coefficient " << coef << " a(" << r << "," << c << ")";
      }
    }
  }
}

}  // namespace
}  // namespace zyk::asmtest
