// A factor damaged after it was written, as a kept file may be between the
// factorization and a later solve: a reciprocal pivot of {D} zeroed or not
// a number, a pivot of U zeroed, a word of the factor not a number, a run
// of [U] zeroed. The solve ends with a numbered error naming the equation
// (and the vector) instead of a wrong solution under NERROR 0 (33 for a
// pivot of 0, 8 for a solution that is not a finite number): every type
// in profile (its three back-substitution forms), block and slab storage,
// on disk and in memory, one and several vectors. A pivot of 0 that the
// bad-pivot policy in force may have stored is taken as stored.
#include <gtest/gtest.h>

#include <limits>

#include "exec/memory/pool.hpp"
#include "tests/solve/profile_factor_fixture.hpp"
#include "zykdefc.h"

namespace zyk::solvetest {
namespace {

enum class Type { rs, rn, ch, cs, cn };
enum class Format { Profile, Block, Slab };
enum class Damage {
  PivotZero,      // the reciprocal pivot of equation kEq in {D} set to 0
  PivotNaN,       // ... set to a NaN: the solution is not finite
  PivotZeroKept,  // ... set to 0 under MZERO 1, RPIVOT 0
  UPivotZero,     // the pivot of equation kEq on the diagonal of a block of U set to 0
  FactorNaN,      // an entry of [L] off the diagonal set to a NaN
  UZeroed,        // 512 words of the [U] diagonal block holding equation kEq set to 0
};
// The back substitution forms of profile storage.
enum class Form { Columns, Blocked, InPlace };

constexpr int64_t kN = 50, kEq = 24, kNeqbio = 16;

struct Case {
  Type type;
  Format format;
  Damage damage;
  bool in_memory;
  int64_t nv;
  Form form = Form::Columns;
  int64_t lutran = 0;
  int64_t neqblk = 4;  // block storage: 4 (rn), 2 (cn) keep the reciprocals of U's pivots
};

bool nonsym(Type t) { return t == Type::rn || t == Type::cn; }

std::string name_of(const Case& c) {
  static const char* kTypes[] = {"rs", "rn", "ch", "cs", "cn"};
  static const char* kFormats[] = {"profile", "block", "slab"};
  static const char* kDamages[] = {"PivotZero", "PivotNaN",  "PivotZeroKept",
                                   "UPivotZero", "FactorNaN", "UZeroed"};
  static const char* kForms[] = {"", "_blocked", "_inplace"};
  std::string s = std::string(kTypes[int(c.type)]) + "_" + kFormats[int(c.format)] +
                  (c.format == Format::Profile ? kForms[int(c.form)] : "") + "_" +
                  kDamages[int(c.damage)] + (c.in_memory ? "_memory" : "_disk") + "_nv" +
                  std::to_string(c.nv);
  if (c.lutran != 0) s += "_lutran";
  if (c.format != Format::Profile && c.neqblk != 4) s += "_neqblk" + std::to_string(c.neqblk);
  return s;
}

// What the solve must end with.
struct Expected {
  int64_t nerror;
  int64_t d1;  // the equation (33) or the unit (8)
  bool right;  // NERROR 0 with the solution of the undamaged factor
  // 8: the equation D2 where the solution is first not finite; 0 any,
  // -E at least E.
  int64_t d2 = 0;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class K>
class Damaged {
 public:
  using T = typename K::T;
  explicit Damaged(const Case& c) : c_(c) { make(); }
  ~Damaged() {
    zykcv_(lub_);
    zykcv_(lux_);
    zykcm_(lua_);
  }

  void damage() {
    const Tables tab = read_tables(lua_);
    const int64_t pv = kWords<T>;
    switch (c_.damage) {
      case Damage::PivotZero:
      case Damage::PivotZeroKept:
        return pivot_word(0.0);
      case Damage::PivotNaN:
        return pivot_word(kNaN);
      case Damage::UPivotZero: {
        const int64_t t = (kEq - 1) / kNeqbio + 1, i = kEq - 1 - (t - 1) * kNeqbio;
        const double zero[2] = {0.0, 0.0};
        put_words(lua_[lua::UUNIT], record_word(tab, t, t) + record_index(i, i, lua_) * pv, zero, pv);
        return;
      }
      case Damage::FactorNaN: {
        const double nan[2] = {kNaN, 0.0};
        put_words(lua_[lua::LUNIT], factor_word(tab), nan, pv);
        return;
      }
      case Damage::UZeroed: {
        const int64_t t = (kEq - 1) / kNeqbio + 1, at = record_word(tab, t, t);
        const int64_t words = std::min<int64_t>(512, lua_[lua::LENRLU] - (at - 1) % lua_[lua::LENRLU]);
        const std::vector<double> zeros(size_t(words), 0.0);
        put_words(lua_[lua::UUNIT], at, zeros.data(), words);
        return;
      }
    }
  }

  Expected expected() const {
    const bool d_read = !nonsym(c_.type) || c_.format == Format::Profile;
    const int64_t back_unit = nonsym(c_.type) && c_.lutran == 0 ? lua_[lua::UUNIT] : lua_[lua::LUNIT];
    switch (c_.damage) {
      case Damage::PivotZero:
        return d_read ? Expected{err::PIVOT, kEq, false} : Expected{0, 0, true};
      case Damage::PivotNaN:
        // The solution is not finite from the pivot's equation up; under
        // LUTRAN the forward pass carries it down first.
        return d_read ? Expected{err::READ, back_unit, false, c_.lutran != 0 ? -kEq : kEq}
                      : Expected{0, 0, true};
      case Damage::PivotZeroKept:
        return {0, 0, !d_read};
      case Damage::UPivotZero:
        return {err::PIVOT, kEq, false};
      case Damage::FactorNaN:
        return {err::READ, back_unit, false};
      case Damage::UZeroed:  // the block's first pivot
        return {err::PIVOT, (kEq - 1) / kNeqbio * kNeqbio + 1, false};
    }
    return {};
  }

  int64_t solve() {
    ipar(P::NERROR) = 0;
    const int64_t iopt = 0;
    int64_t nv = c_.nv;
    K::solve(lua_, lub_, lux_, &nv, &iopt);
    return ipar(P::NERROR);
  }
  const int64_t* lux() const { return lux_; }
  double worst() const {
    double r = 0;
    for (int64_t v = 1; v <= c_.nv; ++v)
      r = std::max(r, oracle::backward_error(f_.a, vector_of<T>(lux_, v), b_[size_t(v - 1)], c_.lutran != 0));
    return r;
  }

 private:
  void make();
  // Words of {D} of equation kEq: its real part V, an imaginary part 0.
  void pivot_word(double v) {
    const double w[2] = {v, 0.0};
    put_words(lua_[lua::DUNIT], (kEq - 1) * (K::complex_diagonal ? 2 : 1) + 1, w, K::complex_diagonal ? 2 : 1);
  }
  // The first word of block (T, S)'s record.
  int64_t record_word(const Tables& tab, int64_t t, int64_t s) const {
    return (tab.recoff(s) + t - 1) * lua_[lua::LENRLU] + 1;
  }
  // The first word of the record of the profile segment holding column J.
  int64_t segment_word(const Tables& tab, int64_t j) const {
    int64_t s = 1;
    while (tab.lasteq(s) < j) ++s;
    return (s - 1) * lua_[lua::LENRLU] + 1;
  }
  // The word of the first stored entry above the diagonal of column kEq in
  // [L]: S(FIRST(kEq), kEq) = L(kEq, FIRST(kEq)).
  int64_t factor_word(const Tables& tab) const {
    const int64_t pv = kWords<T>, r = tab.firstrow(kEq);
    if (c_.format != Format::Profile) {
      const int64_t t = (r - 1) / kNeqbio + 1, s = (kEq - 1) / kNeqbio + 1;
      return record_word(tab, t, s) + record_index(r - 1 - (t - 1) * kNeqbio, kEq - 1 - (s - 1) * kNeqbio, lua_) * pv;
    }
    const int64_t lu = lua_[lua::LUNIT];
    const int64_t shift = files::held_in_memory(lu) ? files::memory_base(lu) / pv - 1 : 0;
    const int64_t cp = tab.at(tab.lay.cp, kEq) - shift;
    return segment_word(tab, kEq) + (cp + r * lua_[lua::IJSTEP] - 1) * pv;
  }

  Case c_;
  int64_t lua_[lua::WORDS] = {}, lub_[lux::WORDS] = {}, lux_[lux::WORDS] = {};
  Factor<T> f_;
  std::vector<std::vector<T>> b_;
};

template <class K>
void Damaged<K>::make() {
  const int64_t incore = c_.in_memory ? 1 : 0;
  if (c_.format == Format::Profile) {
    ProfileLayout l;
    if (c_.form == Form::Blocked) l = {-1, 4, 1};
    // Segments of a few hundred words: several of them on disk.
    l.lensdf = 512;
    make_profile_matrix<K>(kN, uneven_profile(kN), l, incore, lua_);
    if (testing::Test::HasFatalFailure()) return;
    const ProfileTables pt = profile_tables(lua_);
    f_ = make_factor<K>(K::nonsym ? Kind::Lu : Kind::Ldlt, kN, pt.lasteq, pt.first, false, 5);
    write_profile_factor<K>(lua_, f_);
  } else {
    const int64_t mfmat = c_.format == Format::Slab ? fmt::SLAB : fmt::BLOCK;
    make_matrix<K>(kN, mfmat, kNeqbio, c_.neqblk, 1, incore, lua_);
    if (testing::Test::HasFatalFailure()) return;
    const Tables tab = read_tables(lua_);
    std::vector<int64_t> last, first;
    for (int64_t s = 1; s <= lua_[lua::NUMSEG]; ++s) last.push_back(tab.lasteq(s));
    for (int64_t j = 1; j <= kN; ++j) first.push_back(tab.firstrow(j));
    f_ = make_factor<K>(c_.format == Format::Slab ? Kind::Slab : K::nonsym ? Kind::Lu : Kind::Ldlt, kN,
                        last, first, false, 5);
    write_factor<K>(lua_, f_, K::nonsym && c_.neqblk == (K::complex ? 2 : 4));
  }
  const int64_t nt = kDtype<T>;
  open_vectors(kN, nt, c_.nv, "DAMB", 0, lub_);
  open_vectors(kN, nt, c_.nv, "DAMX", incore, lux_);
  std::mt19937_64 g(41);
  for (int64_t v = 1; v <= c_.nv; ++v) {
    std::vector<T> x(static_cast<size_t>(kN));
    for (T& e : x) e = draw<T>(g, 1.0);
    set_vector(lub_, v, x);
    b_.push_back(x);
  }
}

template <class K>
void run(const Case& c) {
  Damaged<K> p(c);
  if (testing::Test::HasFatalFailure()) return;
  ipar(P::IPBACK) = c.form == Form::InPlace ? 1 : 0;
  ipar(P::LUTRAN) = c.lutran;
  ipar(P::MZERO) = c.damage == Damage::PivotZeroKept ? 1 : 0;
  rpar(R::RPIVOT) = 0.0;
  p.damage();
  const Expected want = p.expected();
  const int64_t free_before = zyk__maxreg_();
  const int64_t nerror = p.solve();
  const int64_t d1 = zykdat_[dat::DETAIL + 1], d2 = zykdat_[dat::DETAIL + 2];
  const int64_t d3 = zykdat_[dat::DETAIL + 3], d5 = zykdat_[dat::DETAIL + 5];
  ipar(P::IPBACK) = ipar(P::LUTRAN) = ipar(P::MZERO) = 0;
  ipar(P::NERROR) = 0;
  EXPECT_EQ(zyk__maxreg_(), free_before) << "memory the failed call kept";
  ASSERT_EQ(nerror, want.nerror);
  if (nerror == 0) {
    EXPECT_EQ(p.lux()[lux::STATUS], vstatus::SOLUTION);
    if (want.right) {
      EXPECT_LE(p.worst(), oracle::kBound);
    }
    return;
  }
  EXPECT_NE(p.lux()[lux::STATUS], vstatus::SOLUTION);
  if (nerror == err::PIVOT) {
    EXPECT_EQ(d1, want.d1) << "the equation";
    EXPECT_EQ(d2, K::complex_diagonal ? 2 : 1) << "the kind of the pivot";
  } else {
    EXPECT_EQ(d1, want.d1) << "the unit of the back substitution";
    EXPECT_GE(d2, want.d2 < 0 ? -want.d2 : 1);
    EXPECT_LE(d2, kN);
    if (want.d2 > 0) {
      EXPECT_EQ(d2, want.d2) << "the equation";
    }
    EXPECT_GE(d3, 1);
    EXPECT_LE(d3, c.nv);
    EXPECT_EQ(d5, readerr::NOT_FINITE);
  }
}

std::vector<Case> cases() {
  std::vector<Case> v;
  int k = 0;
  for (Type t : {Type::rs, Type::rn, Type::ch, Type::cs, Type::cn})
    for (Format f : {Format::Profile, Format::Block, Format::Slab}) {
      if (f == Format::Slab && !nonsym(t)) continue;
      for (Damage d : {Damage::PivotZero, Damage::PivotNaN, Damage::PivotZeroKept, Damage::UPivotZero,
                       Damage::FactorNaN, Damage::UZeroed}) {
        // U keeps pivots on its diagonal blocks only in block and slab
        // storage; a profile's zeroed U words leave a wrong solution no
        // check without a checksum can see.
        if ((d == Damage::UPivotZero || d == Damage::UZeroed) && (!nonsym(t) || f == Format::Profile))
          continue;
        for (bool memory : {false, true}) {
          ++k;
          Case c{t, f, d, memory, k % 2 == 0 ? 4 : 1};
          c.form = Form(k % 3);
          v.push_back(c);
        }
      }
    }
  // The transposed solve of a nonsymmetric profile file divides by the
  // pivots in its forward pass; block files that keep U's pivots as they
  // are (NEQBLK other than 4, complex 2).
  for (Type t : {Type::rn, Type::cn}) {
    for (Damage d : {Damage::PivotZero, Damage::PivotNaN, Damage::FactorNaN}) {
      Case c{t, Format::Profile, d, false, 2};
      c.lutran = 1;
      v.push_back(c);
    }
    for (Format f : {Format::Block, Format::Slab}) {
      Case c{t, f, Damage::UPivotZero, false, 3};
      c.neqblk = 8;
      v.push_back(c);
    }
  }
  return v;
}

class DamagedFactor : public SolveRun, public testing::WithParamInterface<Case> {};

TEST_P(DamagedFactor, EndsWithANumberedErrorNamingTheEquation) {
  const Case& c = GetParam();
  switch (c.type) {
    case Type::rs:
      return run<RS>(c);
    case Type::rn:
      return run<RN>(c);
    case Type::ch:
      return run<CH>(c);
    case Type::cs:
      return run<CS>(c);
    case Type::cn:
      return run<CN>(c);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFactor, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return name_of(i.param); });

}  // namespace
}  // namespace zyk::solvetest
