// The matrix-file product against the test's dense matrix: five types ×
// profile and block storage (in-block layouts by columns, by rows and in
// panels; a short last block, block columns whose first blocks are not
// stored) × the matrix in library memory or on disk × X, Y and Z on disk or
// in memory, for A·X, Z + A·X, Z − A·X and Z = Y; a file in library memory
// left as it was, word for word; the pool squeezed from room for every
// vector down to the planner's minimum, the results equal in every pass
// count.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/mvm/matrix_product_fixture.hpp"

namespace zyk::mvmtest {
namespace {

enum class Storage { ProfileColumns, ProfileBlocked, BlockColumns, BlockRows, BlockPanels };

struct Case {
  const char* name;
  Type type;
  Storage storage;
  bool matrix_in_memory = false;
  int64_t n = 37;
  int64_t band = 0;  // block storage: a band, block columns with FIRSTBLK > 1
};
std::ostream& operator<<(std::ostream& o, const Case& c) { return o << c.name; }

// Where the three files of one product lie.
enum class Place { Disk, Memory, AsY, AsX };
struct Product {
  const char* what;
  int64_t iaccum;
  Place x, y, z;  // z: Disk or Memory (a file of its own), AsY (Z = Y); x AsX: X = Y
  bool twin = false;
};

class MatrixProduct : public SolveRun, public testing::WithParamInterface<Case> {
 protected:
  template <class K>
  void run();
  // The file of A for the case; false when the initialiser did not give the
  // layout asked for.
  template <class K>
  Dense<typename K::T> make(const Case& c);
  template <class K>
  void one_product(const Dense<typename K::T>& a, const Product& p, int64_t nv);
  template <class K>
  void squeezed(const Dense<typename K::T>& a);

  int64_t lua_[lua::WORDS] = {};
};

template <class K>
Dense<typename K::T> MatrixProduct::make(const Case& c) {
  const bool profile = c.storage == Storage::ProfileColumns || c.storage == Storage::ProfileBlocked;
  const int64_t incore = c.matrix_in_memory ? 1 : 0;
  std::vector<int64_t> first;
  if (profile) {
    const ProfileLayout l = c.storage == Storage::ProfileColumns ? ProfileLayout{1, 1, 1, 512}
                                                                  : ProfileLayout{-1, 4, 4, 512};
    make_profile_matrix<K>(c.n, uneven_profile(c.n), l, incore, lua_);
    const ProfileTables pt = profile_tables(lua_);
    first = pt.first;
    EXPECT_GT(lua_[lua::NUMSEG], c.matrix_in_memory ? 0 : 2) << "several segments";
    EXPECT_EQ(lua_[lua::IJSTEP], l.ijstep);
  } else {
    const int64_t neqbio = 8, neqblk = 4;
    const int64_t ij = c.storage == Storage::BlockColumns ? 1
                       : c.storage == Storage::BlockRows  ? neqbio
                                                          : neqblk;
    make_matrix<K>(c.n, fmt::BLOCK, neqbio, neqblk, ij, incore, lua_, c.band);
    const Tables tab = read_tables(lua_);
    for (int64_t j = 1; j <= c.n; ++j) first.push_back(tab.firstrow(j));
    if (c.band > 0) {
      EXPECT_GT(tab.firstblk(lua_[lua::NUMSEG]), 1);
    }
  }
  EXPECT_EQ(files::held_in_memory(lua_[lua::LUNIT]), c.matrix_in_memory);
  Dense<typename K::T> a = make_dense<K>(first, 7 + uint64_t(c.n));
  if (profile)
    write_profile_matrix<K>(lua_, a);
  else
    write_block_matrix<K>(lua_, a);
  return a;
}

// The bits of every word of the matrix file's units held in library memory.
std::vector<int64_t> held_words(const int64_t* lua) {
  std::vector<int64_t> words;
  for (const int64_t lu : {lua[lua::LUNIT], lua[lua::UUNIT], lua[lua::DUNIT], lua[lua::TUNIT]}) {
    if (lu <= 0 || !files::held_in_memory(lu)) continue;
    const size_t n = size_t(fr8_at(fr8::HIGHWORD, int(lu)));
    const size_t at = words.size();
    words.resize(at + n);
    std::memcpy(&words[at], pool_word(files::memory_base(lu)), 8 * n);
  }
  return words;
}

template <class K>
void MatrixProduct::one_product(const Dense<typename K::T>& a, const Product& p, int64_t nv) {
  using T = typename K::T;
  SCOPED_TRACE(p.what);
  const int64_t n = a.n, nt = kDtype<T>;
  int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {}, lz[lux::WORDS] = {};
  open_vectors(n, nt, nv, "MVMY", p.y == Place::Memory ? 1 : 0, ly);
  const auto x = random_vectors<T>(n, nv, 11);
  const auto z = random_vectors<T>(n, nv, 12);
  const int64_t* xf = ly;
  if (p.x != Place::AsX) {
    open_vectors(n, nt, nv, "MVMX", p.x == Place::Memory ? 1 : 0, lx);
    xf = lx;
  }
  put_vectors(xf, x);
  const int64_t* zf = ly;
  if (p.iaccum != 0) {
    if (p.z != Place::AsY) {
      open_vectors(n, nt, nv, "MVMZ", p.z == Place::Memory ? 1 : 0, lz);
      zf = lz;
    }
    put_vectors(zf, z);
  }
  ipar(P::IACCUM) = p.iaccum;
  ipar(P::NERROR) = 0;
  const std::vector<int64_t> held = held_words(lua_);
  (p.twin ? K::twin : K::mvm)(lua_, xf, ly, &nv, zf);
  ipar(P::IACCUM) = 0;
  EXPECT_EQ(ipar(P::NERROR), 0);
  EXPECT_TRUE(held_words(lua_) == held) << "the file in memory is as it was";
  const int sign = p.iaccum == 0 ? 0 : p.iaccum > 0 ? 1 : -1;
  const auto want = reference(a, x, &z, sign);
  const auto got = get_vectors<T>(ly, nv);
  EXPECT_LE(product_error(a, x, got, want), oracle::kBound);
  if (xf != ly) {
    EXPECT_EQ(get_vectors<T>(xf, nv), x) << "X unchanged";
  }
  if (lx[lux::UNIT] != 0) zykcv_(lx);
  if (lz[lux::UNIT] != 0) zykcv_(lz);
  zykcv_(ly);
}

// X in memory and Y on disk, with the pool squeezed from room for all the
// vectors down to one vector and the planner's two records: the results
// equal at every size until the pool is too small (error 15).
template <class K>
void MatrixProduct::squeezed(const Dense<typename K::T>& a) {
  using T = typename K::T;
  const int64_t n = a.n, nt = kDtype<T>;
  int64_t nv = 40;
  int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
  open_vectors(n, nt, nv, "MVMX", 1, lx);
  open_vectors(n, nt, nv, "MVMY", 0, ly);
  const auto x = random_vectors<T>(n, nv, 21);
  put_vectors(lx, x);
  const auto want = reference<T>(a, x, nullptr, 0);
  const int64_t regions = nreg();
  int ok = 0;
  int64_t leave = 2 * nv * ly[lux::LENREC] + 40 * lua_[lua::LENRLU] + 20000;
  for (; leave > 0; leave = leave * 3 / 4) {
    SCOPED_TRACE("pool left " + std::to_string(leave));
    {
      const Squeeze s(leave);
      ipar(P::NERROR) = 0;
      K::mvm(lua_, lx, ly, &nv, ly);
    }
    EXPECT_EQ(nreg(), regions);
    if (ipar(P::NERROR) == err::MEMORY) break;
    ASSERT_EQ(ipar(P::NERROR), 0);
    ++ok;
    EXPECT_LE(product_error(a, x, get_vectors<T>(ly, nv), want), oracle::kBound);
    EXPECT_EQ(get_vectors<T>(lx, nv), x) << "X unchanged";
  }
  EXPECT_GE(ok, 4) << "products over a range of pool sizes";
  EXPECT_GT(leave, 0) << "a pool too small ends with error 15";
  ipar(P::NERROR) = 0;
  zykcv_(lx);
  zykcv_(ly);
}

template <class K>
void MatrixProduct::run() {
  const Case& c = GetParam();
  ipar(P::IPRMV) = 0;
  const Dense<typename K::T> a = make<K>(c);
  if (testing::Test::HasFailure()) {
    zykcm_(lua_);
    return;
  }
  const Product products[] = {
      {"A·X, X and Y on disk", 0, Place::Disk, Place::Disk, Place::Disk},
      {"Z + A·X, X in memory, Y and Z on disk", 1, Place::Memory, Place::Disk, Place::Disk},
      {"Z − A·X, Y and Z in memory", -1, Place::Disk, Place::Memory, Place::Memory},
      {"Z = Y on disk, Y + A·X", 1, Place::Disk, Place::Disk, Place::AsY},
      {"Z = Y in memory, Y − A·X", -1, Place::Memory, Place::Memory, Place::AsY},
      {"X = Y, one file in memory", 0, Place::AsX, Place::Memory, Place::Disk},
      {"the twin, every file in memory", 0, Place::Memory, Place::Memory, Place::Disk, true},
  };
  for (const Product& p : products) one_product<K>(a, p, 5);
  one_product<K>(a, products[0], 1);
  squeezed<K>(a);
  zykcm_(lua_);
}

TEST_P(MatrixProduct, EqualsTheDenseProduct) {
  with_member(GetParam().type, [this]<class M>() { run<M>(); });
}

constexpr Case kCases[] = {
    {"rs_profile", Type::rs, Storage::ProfileColumns, false, 100},
    {"rs_profile_blocked_in_memory", Type::rs, Storage::ProfileBlocked, true, 100},
    {"rs_block_columns_band", Type::rs, Storage::BlockColumns, false, 37, 10},
    {"rs_block_rows_in_memory", Type::rs, Storage::BlockRows, true},
    {"rs_block_panels", Type::rs, Storage::BlockPanels},
    {"rn_profile_in_memory", Type::rn, Storage::ProfileColumns, true, 100},
    {"rn_profile_blocked", Type::rn, Storage::ProfileBlocked, false, 100},
    {"rn_block_columns", Type::rn, Storage::BlockColumns},
    {"rn_block_rows_band", Type::rn, Storage::BlockRows, false, 37, 10},
    {"rn_block_panels_in_memory", Type::rn, Storage::BlockPanels, true},
    {"ch_profile", Type::ch, Storage::ProfileColumns, false, 100},
    {"ch_profile_blocked", Type::ch, Storage::ProfileBlocked, false, 100},
    {"ch_block_columns_in_memory", Type::ch, Storage::BlockColumns, true},
    {"ch_block_rows", Type::ch, Storage::BlockRows},
    {"ch_block_panels_band", Type::ch, Storage::BlockPanels, false, 37, 10},
    {"cs_profile_in_memory", Type::cs, Storage::ProfileColumns, true, 100},
    {"cs_profile_blocked", Type::cs, Storage::ProfileBlocked, false, 100},
    {"cs_block_columns", Type::cs, Storage::BlockColumns},
    {"cs_block_rows_band", Type::cs, Storage::BlockRows, false, 37, 10},
    {"cs_block_panels", Type::cs, Storage::BlockPanels},
    {"cn_profile", Type::cn, Storage::ProfileColumns, false, 100},
    {"cn_profile_blocked_in_memory", Type::cn, Storage::ProfileBlocked, true, 100},
    {"cn_block_columns_band", Type::cn, Storage::BlockColumns, false, 37, 10},
    {"cn_block_rows", Type::cn, Storage::BlockRows},
    {"cn_block_panels_in_memory", Type::cn, Storage::BlockPanels, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, MatrixProduct, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zyk::mvmtest

namespace zyk::mvmtest {
namespace {

// Hand-made tables: a block column whose FIRSTROW is set past its own
// index holds nothing the product may read (its records are NaN); a
// profile of diagonal columns only gives D·X. Block files on disk and in
// memory, rs and rn.
class SparseTables : public SolveRun {
 protected:
  template <class K>
  void skipped_block_column(bool memory) {
    using T = typename K::T;
    SCOPED_TRACE(memory ? "in memory" : "on disk");
    ipar(P::IPRMV) = 0;
    int64_t lua[lua::WORDS] = {};
    make_matrix<K>(37, fmt::BLOCK, 8, 4, 1, memory ? 1 : 0, lua);
    const Tables tab = read_tables(lua);
    const int64_t skip = 3, f = tab.lasteq(skip - 1) + 1, l = tab.lasteq(skip);
    Dense<T> a = make_dense<K>(std::vector<int64_t>(37, 1), 5);
    write_block_matrix<K>(lua, a);
    // Every record of the block column NaN, FIRSTROW past it; A without
    // the entries of the column (the diagonal stays in {D}).
    const int64_t lenrlu = lua[lua::LENRLU];
    const std::vector<double> nan(size_t(lenrlu), std::numeric_limits<double>::quiet_NaN());
    for (const int word : {lua::LUNIT, lua::UUNIT}) {
      if (word == lua::UUNIT && !K::nonsym) continue;
      for (int64_t b = tab.firstblk(skip); b <= skip; ++b)
        put_words(lua[word], (tab.recoff(skip) + b - 1) * lenrlu + 1, nan.data(), lenrlu);
    }
    const int64_t past = skip + 1;
    put_words(lua[lua::TUNIT], tab.lay.segfst + skip - 1, &past, 1);
    for (int64_t c = f; c <= l; ++c)
      for (int64_t r = 1; r <= c; ++r)
        if (r != c) a(r - 1, c - 1) = a(c - 1, r - 1) = T(0);
    int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
    int64_t nv = 2;
    open_vectors(37, kDtype<T>, nv, "SKPX", 0, lx);
    open_vectors(37, kDtype<T>, nv, "SKPY", 0, ly);
    const auto x = random_vectors<T>(37, nv, 3);
    put_vectors(lx, x);
    ipar(P::NERROR) = 0;
    K::mvm(lua, lx, ly, &nv, ly);
    EXPECT_EQ(ipar(P::NERROR), 0);
    EXPECT_LE(product_error(a, x, get_vectors<T>(ly, nv), reference<T>(a, x, nullptr, 0)), oracle::kBound);
    zykcv_(lx);
    zykcv_(ly);
    zykcm_(lua);
  }
};

TEST_F(SparseTables, ABlockColumnWithFirstRowPastItselfIsSkipped) {
  for (const bool memory : {false, true}) {
    skipped_block_column<MRS>(memory);
    skipped_block_column<MCN>(memory);
  }
}

TEST_F(SparseTables, ADiagonalProfileGivesDTimesX) {
  ipar(P::IPRMV) = 0;
  const int64_t n = 30;
  std::vector<int64_t> diagonal(static_cast<size_t>(n));
  for (int64_t j = 1; j <= n; ++j) diagonal[size_t(j - 1)] = j;
  int64_t lua[lua::WORDS] = {};
  make_profile_matrix<MCS>(n, diagonal, ProfileLayout{1, 1, 1, 0}, 0, lua);
  const Dense<cplx> a = make_dense<MCS>(diagonal, 4);
  write_profile_matrix<MCS>(lua, a);
  int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
  int64_t nv = 3;
  open_vectors(n, 2, nv, "DIAX", 0, lx);
  open_vectors(n, 2, nv, "DIAY", 1, ly);
  const auto x = random_vectors<cplx>(n, nv, 6);
  put_vectors(lx, x);
  ipar(P::NERROR) = 0;
  MCS::mvm(lua, lx, ly, &nv, ly);
  EXPECT_EQ(ipar(P::NERROR), 0);
  const auto y = get_vectors<cplx>(ly, nv);
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t j = 0; j < n; ++j)
      EXPECT_EQ(y[size_t(v)][size_t(j)], a(j, j) * x[size_t(v)][size_t(j)]) << v << " " << j;
  zykcv_(lx);
  zykcv_(ly);
  zykcm_(lua);
}

// Vector files of other shapes: complex vectors over the caller's arrays
// with records longer than 2·N (rows N+1..LDA never touched), and vector
// files paged out behind a page slot, which go through the file store and
// give the disk files' result.
class VectorShapes : public SolveRun {
 protected:
  void SetUp() override {
    SolveRun::SetUp();
    ipar(P::IPRMV) = 0;
    make_matrix<CN>(n_, fmt::BLOCK, 8, 4, 1, 0, lua_, 12);
    const Tables tab = read_tables(lua_);
    for (int64_t j = 1; j <= n_; ++j) first_.push_back(tab.firstrow(j));
    a_ = make_dense<MCN>(first_, 31);
    write_block_matrix<MCN>(lua_, a_);
    x_ = random_vectors<cplx>(n_, nv_, 32);
    z_ = random_vectors<cplx>(n_, nv_, 33);
  }
  void TearDown() override {
    zykcm_(lua_);
    SolveRun::TearDown();
  }
  // A vector file in library memory paged out behind a page slot.
  void open_paged(const char* name, int64_t* lux) {
    ipar(P::IXTEND) = 1 << 20;
    open_vectors(n_, 2, nv_, name, 2, lux);
    ASSERT_TRUE(files::held_in_memory(lux[lux::UNIT]));
    // Growing it without room in memory pages it out.
    ipar(P::INCORE) = 0;
    const double newend = double(nv_ * lux[lux::LENREC] + 1 + (1 << 20));
    ASSERT_EQ(zyk__extend_(&lux[lux::UNIT], &newend), 0);
    ipar(P::IXTEND) = 0;
    ASSERT_GT(zykfil_[fil::word(fil::MEMKIND, int(lux[lux::UNIT]))], 0) << "paged";
    ASSERT_FALSE(files::held_in_memory(lux[lux::UNIT]));
  }

  static constexpr int64_t n_ = 37, nv_ = 3;
  int64_t lua_[lua::WORDS] = {};
  std::vector<int64_t> first_;
  Dense<cplx> a_;
  std::vector<std::vector<cplx>> x_, z_;
};

TEST_F(VectorShapes, ComplexRecordsLongerThanTwiceTheOrder) {
  const int64_t ld = n_ + 5, nt = 2, nv = nv_;
  const cplx guard(-7.25, 3.5);
  std::vector<cplx> xa(size_t(ld * nv), guard), ya(size_t(ld * nv), guard), za(size_t(ld * nv), guard);
  for (int64_t v = 0; v < nv; ++v)
    for (int64_t i = 0; i < n_; ++i) {
      xa[size_t(v * ld + i)] = x_[size_t(v)][size_t(i)];
      za[size_t(v * ld + i)] = z_[size_t(v)][size_t(i)];
    }
  const std::vector<cplx> x0 = xa;
  for (const int64_t iaccum : {0, -1}) {
    SCOPED_TRACE(iaccum == 0 ? "A·X" : "Z − A·X");
    int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {}, lz[lux::WORDS] = {};
    ipar(P::NERROR) = 0;
    zykov2_(&n_, &nt, &nv, reinterpret_cast<double*>(xa.data()), &ld, lx);
    zykov2_(&n_, &nt, &nv, reinterpret_cast<double*>(ya.data()), &ld, ly);
    zykov2_(&n_, &nt, &nv, reinterpret_cast<double*>(za.data()), &ld, lz);
    ASSERT_EQ(ipar(P::NERROR), 0);
    ASSERT_EQ(lx[lux::LENREC], 2 * ld);
    ipar(P::IACCUM) = iaccum;
    int64_t k = nv;
    MCN::mvm(lua_, lx, ly, &k, lz);
    ipar(P::IACCUM) = 0;
    ASSERT_EQ(ipar(P::NERROR), 0);
    const auto want = reference(a_, x_, &z_, int(iaccum));
    std::vector<std::vector<cplx>> got(static_cast<size_t>(nv));
    for (int64_t v = 0; v < nv; ++v) {
      got[size_t(v)].assign(ya.begin() + v * ld, ya.begin() + v * ld + n_);
      for (int64_t i = n_; i < ld; ++i) EXPECT_EQ(ya[size_t(v * ld + i)], guard) << "vector " << v << " row " << i;
    }
    EXPECT_LE(product_error(a_, x_, got, want), oracle::kBound);
    EXPECT_EQ(xa, x0) << "X unchanged, its padding too";
    for (int64_t* f : {lx, ly, lz}) zykcv_(f);
  }
}

TEST_F(VectorShapes, APagedVectorFileGivesTheDiskResult) {
  int64_t nv = nv_;
  // The disk result.
  int64_t dx[lux::WORDS] = {}, dy[lux::WORDS] = {}, dz[lux::WORDS] = {};
  open_vectors(n_, 2, nv, "DSKX", 0, dx);
  open_vectors(n_, 2, nv, "DSKY", 0, dy);
  open_vectors(n_, 2, nv, "DSKZ", 0, dz);
  put_vectors(dx, x_);
  put_vectors(dz, z_);
  ipar(P::IACCUM) = 1;
  ipar(P::NERROR) = 0;
  MCN::mvm(lua_, dx, dy, &nv, dz);
  ASSERT_EQ(ipar(P::NERROR), 0);
  const auto disk = get_vectors<cplx>(dy, nv);
  EXPECT_LE(product_error(a_, x_, disk, reference(a_, x_, &z_, 1)), oracle::kBound);
  // X, Y and Z paged.
  int64_t px[lux::WORDS] = {}, py[lux::WORDS] = {}, pz[lux::WORDS] = {};
  open_paged("PAGX", px);
  open_paged("PAGY", py);
  open_paged("PAGZ", pz);
  ASSERT_FALSE(HasFatalFailure());
  put_vectors(px, x_);
  put_vectors(pz, z_);
  ipar(P::NERROR) = 0;
  MCN::mvm(lua_, px, py, &nv, pz);
  ipar(P::IACCUM) = 0;
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(get_vectors<cplx>(py, nv), disk);
  EXPECT_EQ(get_vectors<cplx>(px, nv), x_) << "X unchanged";
  for (int64_t* f : {dx, dy, dz, px, py, pz}) zykcv_(f);
}

}  // namespace
}  // namespace zyk::mvmtest
