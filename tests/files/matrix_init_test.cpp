// Matrix-file creation from a profile: a table of profiles worked by hand
// (the attribute list, ATERMS, MAXHBW and the segment table read back from
// disk), the segment table of a file held in memory, the errors with what
// they leave, and the parameters a call borrows.
#include <sstream>
#include <string>
#include <vector>

#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "files/sizing.hpp"
#include "tests/files/matrix_init_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using zyk::files::record_length_of;
using zyk::files::records_of;

struct Words {
  int w;
  int64_t value;
};

struct ProfileCase {
  const char* what;
  int id;
  std::vector<int64_t> profile;
  int64_t n;
  std::initializer_list<Setting> params;
  std::initializer_list<Words> words;  // LUA words
  double aterms;
  int64_t maxhbw;
  std::vector<int64_t> first, cp;  // empty: not checked
  std::vector<int64_t> seglst, segfst, segrec;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.what; }

std::vector<int64_t> ones(int64_t n) { return std::vector<int64_t>(size_t(n), 1); }

// clang-format off
const ProfileCase kProfiles[] = {
    {"N 5, blocks of 4, diagonal in {D}", RS, {1, 1, 2, 3, 4}, 5,
     {{P::NEQBLK, 4}, {P::INSIDE, 1}},
     {{lua::NUMSEG, 1}, {lua::LENRLU, 512}, {lua::NUMRLU, 1}, {lua::LENTAB, 17}, {lua::IAVGBW, 2},
      {lua::NUMEQ, 5}, {lua::LENDIA, 512}, {lua::IDTYPE, 1}, {lua::ISYM, 1}, {lua::MFMAT, 1},
      {lua::SPARSITY, 0}, {lua::NEQBIO, 0}, {lua::NEQBLK, 4}, {lua::IJSTEP, 1}, {lua::INSIDE, 1},
      {lua::IQSV, 0}, {lua::NEWSEG, 0}, {lua::ENTRY, 0}},
     9, 2, {1, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, {5}, {1}, {}},
    {"N 5, blocks of 4, diagonal blocks inside", RS, {1, 1, 2, 3, 4}, 5,
     {{P::NEQBLK, 4}, {P::INSIDE, 0}},
     {{lua::NUMSEG, 1}, {lua::LENRLU, 512}, {lua::INSIDE, -1}, {lua::IJSTEP, 1}, {lua::LENTAB, 17}},
     9, 5, {1, 1, 1, 1, 1}, {0, 4, 8, 12, 16}, {5}, {1}, {}},
    {"N 5, columns with a diagonal slot", RS, {1, 1, 2, 3, 4}, 5,
     {{P::NEQBLK, 1}, {P::INSIDE, 0}},
     {{lua::NUMSEG, 1}, {lua::LENRLU, 512}, {lua::INSIDE, -1}, {lua::NEQBLK, 1}},
     9, 2, {1, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {5}, {1}, {}},
    {"N 100, band 10, two segments", RS, banded(100, 10), 100,
     {{P::NEQBLK, 1}, {P::LENSDF, 512}},
     {{lua::LENRLU, 512}, {lua::NUMSEG, 2}, {lua::NUMRLU, 2}, {lua::LENTAB, 304}, {lua::IAVGBW, 10},
      {lua::SPARSITY, 0}},
     955, 10, {}, {}, {55, 100}, {1, 1}, {}},
    {"N 100 nonsymmetric: [U] pointers equal to [L]'s", RN, banded(100, 10), 100,
     {{P::NEQBLK, 1}, {P::LENSDF, 512}},
     {{lua::LENRLU, 512}, {lua::NUMSEG, 2}, {lua::LENTAB, 404}, {lua::ISYM, 2}},
     2 * 955 - 100, 10, {}, {}, {55, 100}, {1, 1}, {}},
    {"full marker, N 1000: block storage", RS, full_marker(), 1000,
     {{P::NUMAFL, 1}},
     {{lua::MFMAT, 2}, {lua::NEQBLK, 42}, {lua::NEQBIO, 336}, {lua::LENRLU, 113152},
      {lua::NUMSEG, 3}, {lua::NUMRLU, 6}, {lua::LENTAB, 3009}, {lua::IAVGBW, 502},
      {lua::SPARSITY, 1}, {lua::LENDIA, 1024}},
     501000, 1000, ones(1000), {}, {336, 672, 1000}, {1, 1, 1}, {0, 1, 3}},
    {"full marker, N 1000 nonsymmetric", RN, full_marker(), 1000,
     {{P::NUMAFL, 1}},
     {{lua::MFMAT, 2}, {lua::LENRLU, 113152}, {lua::NUMRLU, 6}, {lua::LENTAB, 3009}},
     1001000, 1000, {}, {}, {336, 672, 1000}, {1, 1, 1}, {0, 1, 3}},
    {"diagonal matrix: heights 1, profile storage", RS, {1, 2, 3, 4, 5, 6}, 6,
     {{P::NEQBLK, 1}},
     {{lua::MFMAT, 1}, {lua::IAVGBW, 2}, {lua::SPARSITY, 0}, {lua::LENRLU, 512}},
     6, 1, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {6}, {1}, {}},
    {"first rows all 1: full, block storage", RS, ones(6), 6, {},
     {{lua::MFMAT, 2}, {lua::SPARSITY, 1}, {lua::IAVGBW, 4}},
     21, 6, ones(6), {}, {6}, {1}, {0}},
    {"complex Hermitian: a real diagonal", CH, {1, 1, 2}, 3, {{P::NEQBLK, 1}, {P::INCORE, 2}},
     {{lua::LENDIA, 3}, {lua::IDTYPE, 2}, {lua::ISYM, 3}}, 5, 2, {}, {}, {3}, {1}, {}},
    {"complex symmetric: a complex diagonal", CS, {1, 1, 2}, 3, {{P::NEQBLK, 1}, {P::INCORE, 2}},
     {{lua::LENDIA, 6}, {lua::IDTYPE, 2}, {lua::ISYM, 1}}, 5, 2, {}, {}, {3}, {1}, {}},
};
// clang-format on

class Profiles : public MatrixInit, public testing::WithParamInterface<ProfileCase> {};

TEST_P(Profiles, ListAndSegmentTable) {
  const ProfileCase& c = GetParam();
  use(c.params);
  zykdat_[dat::MAX_HBW] = 0;
  const int64_t neqblk = ipar(P::NEQBLK), inside = ipar(P::INSIDE), ijstep = ipar(P::IJSTEP);
  const int64_t lensdf = ipar(P::LENSDF), neqbio = ipar(P::NEQBIO), incore = ipar(P::INCORE);
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(c.id, c.profile, c.n, a.data()), 0) << printed_;
  for (const Words& w : c.words) {
    EXPECT_EQ(a[size_t(w.w)], w.value) << "LUA word " << w.w;
  }
  EXPECT_NE(a[lua::INSIDE], 0);
  if (c.aterms > 0) {
    EXPECT_EQ(rpar(R::ATERMS), c.aterms);
  }
  if (c.maxhbw > 0) {
    EXPECT_EQ(zykdat_[dat::MAX_HBW], c.maxhbw);
  }
  // The blocking parameters read as before; MFMAT keeps the choice.
  EXPECT_EQ(ipar(P::NEQBLK), neqblk);
  EXPECT_EQ(ipar(P::INSIDE), inside);
  EXPECT_EQ(ipar(P::IJSTEP), ijstep);
  EXPECT_EQ(ipar(P::LENSDF), lensdf);
  EXPECT_EQ(ipar(P::NEQBIO), neqbio);
  EXPECT_EQ(ipar(P::INCORE), incore);
  EXPECT_EQ(ipar(P::MFMAT), a[lua::MFMAT]);

  const int64_t n = c.n, nseg = a[lua::NUMSEG];
  const SegTable t = segtab_layout(n, nseg, a[lua::MFMAT], a[lua::ISYM], in_memory(a[lua::TUNIT]));
  EXPECT_EQ(t.lentab, a[lua::LENTAB]);
  if (!c.first.empty()) {
    EXPECT_EQ(table(a.data(), t.first, n), c.first);
  }
  if (!c.cp.empty()) {
    EXPECT_EQ(table(a.data(), t.cp, n), c.cp);
  }
  if (t.ucp != 0) {
    EXPECT_EQ(table(a.data(), t.ucp, n), table(a.data(), t.cp, n));
  }
  EXPECT_EQ(table(a.data(), t.seglst, nseg), c.seglst);
  EXPECT_EQ(table(a.data(), t.segfst, nseg), c.segfst);
  if (!c.segrec.empty()) {
    EXPECT_EQ(table(a.data(), t.segrec, nseg), c.segrec);
    std::vector<int64_t> identity(static_cast<size_t>(n));
    for (int64_t j = 1; j <= n; ++j) identity[size_t(j - 1)] = j;
    EXPECT_EQ(table(a.data(), t.perm, n), identity);
    EXPECT_EQ(table(a.data(), t.arrival, n), identity);
  }
  EXPECT_EQ(records_of(a[lua::LUNIT]), a[lua::NUMRLU]);
  if (a[lua::ISYM] == sym::NONSYMMETRIC) {
    EXPECT_EQ(records_of(a[lua::UUNIT]), a[lua::NUMRLU]);
    EXPECT_EQ(record_length_of(a[lua::UUNIT]), a[lua::LENRLU]);
  } else {
    EXPECT_EQ(a[lua::UUNIT], 0);
  }
  close(a.data());
}

INSTANTIATE_TEST_SUITE_P(MatrixInit, Profiles, testing::ValuesIn(kProfiles));

// The column pointers of the N 100 case relative to their segments.
TEST_F(MatrixInit, SegmentRelativePointers) {
  use({{P::NEQBLK, 1}, {P::LENSDF, 512}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, banded(100, 10), 100, a.data()), 0);
  const std::vector<int64_t> cp = table(a.data(), 101, 100);
  EXPECT_EQ(cp[54], 450);
  EXPECT_EQ(cp[55], -46);
  EXPECT_EQ(cp[99], 350);
  close(a.data());
}

// A narrow profile on disk with no LENSDF: segments of 65536 words rather
// than the bandwidth squared (each segment costs its factor rounds of the
// tasks whatever its length); a wide one keeps A^2/4 in whole stripes (A
// the mean column height plus 1: 834.5 for band 1000 of 3000, so 341
// stripes of 512), its 2500500 words in 15 segments.
TEST_F(MatrixInit, AutomaticSegmentLength) {
  struct Case {
    int64_t n, band, lenrlu, numseg;
  } const cases[] = {{20000, 10, 65536, 4}, {3000, 1000, 174592, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.band);
    use({{P::NEQBLK, 1}, {P::MFMAT, 1}});
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_EQ(init(RS, banded(c.n, c.band), c.n, a.data()), 0) << printed_;
    EXPECT_EQ(a[lua::LENRLU], c.lenrlu);
    EXPECT_EQ(a[lua::NUMSEG], c.numseg);
    close(a.data());
  }
}

// Slab storage is for nonsymmetric types only; the others get block storage.
TEST_F(MatrixInit, SlabRefusedForSymmetricTypes) {
  for (int id : {RS, CH, CS}) {
    use({{P::MFMAT, 3}});
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_EQ(init(id, ones(8), 8, a.data()), 0);
    const std::string kind = id == CH ? "Hermitian" : "symmetric";
    EXPECT_EQ(errors_, " Error opening " + kind +
                            " matrix.\n"
                            " ZYK Parameter MFMAT=3 set for a SLAB matrix which only\n"
                            " applies to full nonsymmetric matrices.\n"
                            " Block format MFMAT=2 used instead\n");
    EXPECT_EQ(a[lua::MFMAT], 2);
    EXPECT_EQ(ipar(P::MFMAT), 2);
    close(a.data());
  }
  use({{P::MFMAT, 3}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RN, ones(8), 8, a.data()), 0);
  EXPECT_EQ(a[lua::MFMAT], 3);
  EXPECT_EQ(errors_, "");
  close(a.data());
}

// Block storage rounds FIRST to the smallest first row of each block
// column; INSIDE above 0 keeps it where it is, below 0 takes it down to a
// block boundary.
TEST_F(MatrixInit, BlockColumnMinima) {
  const int64_t n = 1000;
  const std::vector<int64_t> prof = banded(n, 300);
  for (int64_t inside : {5, 0}) {
    SCOPED_TRACE(inside);
    use({{P::MFMAT, 2}, {P::INSIDE, inside}});
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_EQ(init(RS, prof, n, a.data()), 0);
    const int64_t b = a[lua::NEQBIO];
    ASSERT_GT(b, 1);
    ASSERT_LT(b, n);
    std::vector<int64_t> want(static_cast<size_t>(n));
    for (int64_t j = 1; j <= n; ++j) {
      const int64_t c0 = (j - 1) / b * b;
      int64_t w = prof[size_t(c0)];
      if (inside <= 0) w = (w - 1) / b * b + 1;
      want[size_t(j - 1)] = w;
    }
    EXPECT_EQ(table(a.data(), 1, n), want);
    close(a.data());
  }
}

// A short last panel is stored as a whole one: rows 1..8 of four columns,
// 32 values, more than the 7 rows of its tallest column times 4. The segment
// limit holds it, so the profile needs no more memory than one record.
TEST_F(MatrixInit, ShortLastPanelFitsItsRecord) {
  use({{P::MFMAT, 1}, {P::NEQBLK, 4}, {P::IJSTEP, 4}, {P::INSIDE, 0}, {P::LENSDF, 1},
       {P::LSECTR, 1}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, ones(7), 7, a.data()), 0);
  ASSERT_EQ(a[lua::NEQBLK], 4);
  ASSERT_EQ(a[lua::IJSTEP], 4);
  EXPECT_EQ(a[lua::LENRLU], 32);
  EXPECT_EQ(a[lua::NUMSEG], 2);
  EXPECT_EQ(table(a.data(), 2 * 7 + 1, 2), (std::vector<int64_t>{4, 7}));
  close(a.data());
}

// A stride asked for block storage: IJSTEP 7 > NEQBLK 32 is false, so the
// candidate is NEQBLK; NEQBLK < NEQBIO, but N < NEQSUB keeps it.
TEST_F(MatrixInit, StrideOfBlockStorage) {
  use({{P::MFMAT, 2}, {P::NEQBLK, 32}, {P::NEQBIO, 256}, {P::IJSTEP, 7}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, ones(300), 300, a.data()), 0);
  ASSERT_EQ(a[lua::NEQBLK], 32);
  ASSERT_EQ(a[lua::NEQBIO], 256);
  EXPECT_EQ(a[lua::IJSTEP], 32);
  EXPECT_EQ(ipar(P::IJSTEP), 7);
  close(a.data());
}

// The NUMA blocking shares a given NEQBIO of 704 among three tasks in
// panels of 235, which do not divide it: the last panel, laid out as a whole
// one, would run past the record, so the block is stored by columns.
TEST_F(MatrixInit, PanelsThatDoNotDivideTheBlockGiveColumns) {
  use({{P::MFMAT, 2}, {P::NUMAFL, 1}, {P::MAXCPU, 3}, {P::NEQBLK, 0}, {P::NEQBIO, 704}, {P::IJSTEP, 7}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, ones(1300), 1300, a.data()), 0);
  EXPECT_EQ(a[lua::NEQBLK], 235);
  EXPECT_EQ(a[lua::NEQBIO], 704);
  EXPECT_EQ(a[lua::IJSTEP], 1);
  EXPECT_EQ(ipar(P::IJSTEP), 7);
  close(a.data());
}

// Held in memory: one profile segment, a table of 2N + 2 (3N + 2) words
// whose pointers index the real (complex) pool, [U]'s shifted to [U]. The
// share of each NUMA node counts NUMNOD 0 as one node.
TEST_F(MatrixInit, InMemoryTable) {
  for (int id : {RS, RN, CS, CN}) {
    SCOPED_TRACE(id);
    use({{P::INCORE, 2}, {P::NEQBLK, 1}, {P::INSIDE, 1}, {P::NUMNOD, id == CN ? 0 : 1}});
    std::array<int64_t, lua::WORDS> a{};
    const int64_t n = 30;
    const std::vector<int64_t> prof = banded(n, 5);
    ASSERT_EQ(init(id, prof, n, a.data()), 0);
    EXPECT_EQ(ipar(P::INCORE), 2);
    const bool nonsym = id == RN || id == CN;
    const int64_t pv = (id == CS || id == CN) ? 2 : 1;
    ASSERT_TRUE(in_memory(a[lua::LUNIT]));
    ASSERT_TRUE(in_memory(a[lua::TUNIT]));
    EXPECT_EQ(a[lua::LENTAB], (nonsym ? 3 : 2) * n + 2);
    EXPECT_EQ(a[lua::NUMSEG], 1);
    std::vector<int64_t> rel(static_cast<size_t>(n));
    const int64_t values = profile_pointers(prof.data(), n, 1, 1, 1, rel.data());
    EXPECT_EQ(a[lua::LENRLU], values * pv);
    const auto* t = reinterpret_cast<const int64_t*>(pool_word(base(a[lua::TUNIT])));
    const int64_t lbase = base(a[lua::LUNIT]) / pv - 1;
    for (int64_t j = 0; j < n; ++j) {
      EXPECT_EQ(t[n + j], rel[size_t(j)] + lbase) << "CP " << j + 1;
      if (nonsym) {
        EXPECT_EQ(t[2 * n + j], rel[size_t(j)] + base(a[lua::UUNIT]) / pv - 1);
      }
    }
    const int64_t lists = (nonsym ? 3 : 2) * n;
    EXPECT_EQ(t[lists], n);
    EXPECT_EQ(t[lists + 1], 1);
    // [L] is cleared.
    const auto* l = reinterpret_cast<const double*>(pool_word(base(a[lua::LUNIT])));
    for (int64_t i = 0; i < a[lua::LENRLU]; ++i) ASSERT_EQ(l[i], 0.0);
    close(a.data());
  }
}

// The list checks take a block or slab file as every placement made it,
// whatever the parameters in force at the check: on disk, striped over 2
// queues and 2 stripes, in library memory under INCORE 1 and by choice
// under INCORE 2, and rounded to NUMA pages. Its NEQBIO lowered by one is
// refused with error 17: of one block column of the least-waste blocking
// (more than N) the record length tells it, the segment table cannot. The
// rows of a full nonsymmetric file interchanged are a slab factor's: a
// block list of them is refused, a slab list of interchanges past N too.
TEST_F(MatrixInit, ListChecksTakeEveryPlacementAndItsBlockOrderOnly) {
  struct Placement {
    const char* name;
    int64_t incore, stripes, numa;
  };
  const Placement kPlacements[] = {{"disk", 0, 1, 0},       {"striped", 0, 2, 0},
                                   {"memory", 1, 1, 0},     {"memory by choice", 2, 1, 0},
                                   {"NUMA pages", 0, 1, 1}};
  const int64_t n = 40;
  const auto list_error = [](int64_t* lua) {
    ipar(P::NERROR) = 0;
    files::check_matrix_list(lua, {1});
    return std::pair{ipar(P::NERROR), ipar(P::NERROR) != 0 ? detail(3) : 0};
  };
  for (const Placement& p : kPlacements)
    for (int id : {RS, CN})
      for (int64_t mfmat : {fmt::BLOCK, fmt::SLAB}) {
        if (mfmat == fmt::SLAB && !is_nonsym(id)) continue;
        SCOPED_TRACE(std::string(p.name) + " " + type_name(id) + (mfmat == fmt::SLAB ? " slab" : " block"));
        // Two nodes: NUMA pages of 1024 words, sectors of 512. Three tasks
        // of NEQBLO 40: blocks of order 120, of records of 14400 values
        // (14848 words on disk), whose order 119 plans 14336.
        use({{P::MFMAT, mfmat}, {P::NEQBIO, 0}, {P::NEQBLK, 0}, {P::IJSTEP, 0}, {P::MINDSK, 1},
             {P::MAXCPU, 3}, {P::NEQBLO, 40},
             {P::INCORE, p.incore}, {P::NUMIOQ, p.stripes}, {P::NUMSTP, p.stripes},
             {P::NUMAFL, p.numa}, {P::NUMNOD, 2}});
        std::array<int64_t, lua::WORDS> a{};
        ASSERT_EQ(init(id, full_marker(), n, a.data()), 0) << errors_;
        EXPECT_EQ(in_memory(a[lua::LUNIT]), p.incore != 0);
        use({{P::MINDSK, 0}, {P::INCORE, 0}, {P::NUMIOQ, 1}, {P::NUMSTP, 1}, {P::NUMAFL, 1 - p.numa}});
        EXPECT_EQ(list_error(a.data()), std::pair(int64_t(0), int64_t(0)));
        std::array<int64_t, lua::WORDS> lower = a;
        --lower[lua::NEQBIO];
        const auto [nerror, word] = list_error(lower.data());
        EXPECT_EQ(nerror, err::MVDIF);
        if (p.numa == 0) {
          EXPECT_EQ(a[lua::NEQBIO], 120);
          EXPECT_EQ(a[lua::NUMSEG], 1);
          EXPECT_EQ(word, lua::LENRLU + 1);
        }
        if (is_nonsym(id)) {
          // Row 1 interchanged with row 2, then with a row past N.
          const SegTable t = segtab_layout(n, a[lua::NUMSEG], mfmat, sym::NONSYMMETRIC, false);
          for (const int64_t row : {int64_t(2), n + 1}) {
            scratch_[0] = row;
            ASSERT_EQ(iotest::write_at(a[lua::TUNIT], t.perm, offset(scratch_), 1), 0);
            const bool valid = mfmat == fmt::SLAB && row <= n;
            EXPECT_EQ(list_error(a.data()), valid ? std::pair(int64_t(0), int64_t(0))
                                                  : std::pair(int64_t(err::MVDIF), int64_t(lua::MFMAT + 1)))
                << "row 1 with row " << row;
          }
        }
        close(a.data());
      }
}

// INCORE 2 with a matrix that does not fit: files on disk, no error.
TEST_F(MatrixInit, TooLargeForMemoryGoesToDisk) {
  use({{P::INCORE, 2}, {P::MFMAT, 1}, {P::NEQBLK, 1}, {P::INSIDE, 1}});
  std::array<int64_t, lua::WORDS> a{};
  ASSERT_EQ(init(RS, ones(3000), 3000, a.data()), 0);
  EXPECT_FALSE(in_memory(a[lua::LUNIT]));
  EXPECT_EQ(ipar(P::INCORE), 2);
  close(a.data());
}

struct ErrorCase {
  const char* what;
  std::vector<int64_t> profile;
  int64_t n;
  std::initializer_list<Setting> params;
  int64_t nerror;
  std::vector<int64_t> details;  // the first error values; -1: not checked
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

const ErrorCase kErrors[] = {
    {"first row below the diagonal", {1, 1, 4, 3}, 4, {}, err::PROFILE, {3, 4}},
    {"first row below 1 (only -1 marks a full matrix)", {-2, 1}, 2, {}, err::PROFILE, {1, -2}},
    {"no equations", {1}, 0, {}, err::PROFILE, {0, 0}},
    {"more equations than the tables of a file can count", {-1}, int64_t(1) << 62, {}, err::PROFILE,
     {0, int64_t(1) << 62}},
    {"too large for INCORE 1", std::vector<int64_t>(3000, 1), 3000,
     {{P::INCORE, 1}, {P::MFMAT, 1}, {P::NEQBLK, 1}, {P::INSIDE, 1}},
     err::MEMORY, {1, -1, -1, 1}},
    {"no blocking fits the pool", {-1}, 1000000, {{P::MFMAT, 2}, {P::INCORE, 0}}, err::MEMORY, {1, -1, -1, 1}},
};

class Errors : public MatrixInit, public testing::WithParamInterface<ErrorCase> {};

// An error return leaves no unit open, no region taken and every borrowed
// parameter as it was.
TEST_P(Errors, ReturnLeavesTheLibraryAsItWas) {
  const ErrorCase& c = GetParam();
  use(c.params);
  const Borrowed before = Borrowed::now();
  const int64_t neqblk = ipar(P::NEQBLK), inside = ipar(P::INSIDE), ijstep = ipar(P::IJSTEP);
  const int64_t noopen = ipar(P::NOOPEN), used = ipar(P::MDUSED);
  const int64_t depth = zykdat_[dat::NENTRY];
  std::array<int64_t, lua::WORDS> a{};
  EXPECT_EQ(init(RS, c.profile, c.n, a.data()), c.nerror);
  for (size_t i = 0; i < c.details.size(); ++i)
    if (c.details[i] != -1) {
      EXPECT_EQ(detail(int(i) + 1), c.details[i]) << "error value " << i + 1;
    }
  Borrowed after = Borrowed::now();
  after.mfmat = before.mfmat;  // MFMAT keeps a choice
  EXPECT_EQ(after, before);
  EXPECT_EQ(ipar(P::NEQBLK), neqblk);
  EXPECT_EQ(ipar(P::INSIDE), inside);
  EXPECT_EQ(ipar(P::IJSTEP), ijstep);
  EXPECT_EQ(ipar(P::NOOPEN), noopen);
  EXPECT_EQ(ipar(P::MDUSED), used);
  EXPECT_EQ(zykdat_[dat::NENTRY], depth);
  for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) {
    EXPECT_EQ(a[size_t(w)], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(MatrixInit, Errors, testing::ValuesIn(kErrors));

// The need and availability of the INCORE 1 refusal.
TEST_F(MatrixInit, MemoryRefusalValues) {
  use({{P::INCORE, 1}, {P::MFMAT, 1}, {P::NEQBLK, 1}, {P::INSIDE, 1}});
  std::array<int64_t, lua::WORDS> a{};
  const int64_t n = 3000;
  const std::vector<int64_t> prof(size_t(n), 1);
  const int64_t avail = zyk__maxreg_() - 2 * n;
  ASSERT_EQ(init(CS, prof, n, a.data()), err::MEMORY);
  EXPECT_EQ(detail(1), 1);
  EXPECT_LE(detail(2), avail);
  EXPECT_EQ(detail(3), 2 * (n * (n - 1) / 2) + 2 * n);  // words of [L] and {D}
  EXPECT_EQ(detail(4), 2);
}

// No blocking of a full matrix of order 10^6 fits the pool: error 15 says
// what the least blocking the selection weighed needed (its trace shows each
// one's ratio of the words A to its need) and what the pool could give, in
// the values of the data type, as the error report prints them; not 0.
TEST_F(MatrixInit, BlockingRefusalValues) {
  for (const int t : {RS, CN}) {
    SCOPED_TRACE(type_name(t));
    use({{P::MFMAT, 2}, {P::IPRI, 256}, {P::INCORE, 0}});
    std::array<int64_t, lua::WORDS> a{};
    const int64_t n = 1000000, per = is_complex(t) ? 2 : 1, avail = zyk__maxreg_();
    ASSERT_EQ(init(t, full_marker(), n, a.data()), err::MEMORY);
    EXPECT_NE(printed_.find(" ZYK could not select the block size\n"), std::string::npos);
    // The best ratio of the search table, the row's seventh column.
    double best = 0;
    std::istringstream rows(printed_);
    for (std::string row; std::getline(rows, row);) {
      std::istringstream cols(row);
      int64_t loop = 0, v = 0;
      double ratio = 0, equations = 0;
      if (cols >> loop >> v >> v >> v >> v >> v >> ratio >> equations) best = std::max(best, ratio);
    }
    ASSERT_GT(best, 0.0) << printed_;
    ASSERT_LT(best, 1.0);
    EXPECT_EQ(detail(1), 1);
    EXPECT_EQ(detail(2), avail / per);
    const double need = double(per * detail(3));
    EXPECT_GT(need, double(avail));
    EXPECT_NEAR(double(avail) / need, best, 0.0005 + 1e-9);
    EXPECT_EQ(detail(4), is_complex(t) ? 2 : 1);
  }
}

// Under NUMA placement a profile in memory reserves one record more only
// when its placement spreads over more than one memory node; block storage
// keeps the reserve on one node too (its factor in memory takes a copy of
// a block beside the file).
TEST_F(MatrixInit, NumaReserveOfAFileInMemory) {
  const int64_t n = 3000;
  const std::vector<int64_t> prof(size_t(n), 1);
  // Under NUMA placement the profile takes whole pages.
  const int64_t page = ipar(P::LPAGE) / 8;
  const int64_t profile = (2 * (n * (n - 1) / 2) + page - 1) / page * page;
  const int64_t d = region_words(2 * n);
  struct Reserve {
    int64_t mfmat, nodes;
    bool reserved;
  };
  for (const Reserve r : {Reserve{1, 1, false}, Reserve{1, 2, true}, Reserve{2, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "MFMAT " << r.mfmat << ", " << r.nodes << " nodes");
    use({{P::INCORE, 1}, {P::MFMAT, r.mfmat}, {P::NEQBLK, 1}, {P::INSIDE, 1}, {P::NUMAFL, 1},
         {P::NUMNOD, r.nodes}});
    std::array<int64_t, lua::WORDS> a{};
    ASSERT_EQ(init(CS, r.mfmat == 1 ? prof : full_marker(), n, a.data()), err::MEMORY);
    const int64_t rec = r.mfmat == 1 ? profile : a[lua::LENRLU];
    const int64_t file = region_words(rec * (r.mfmat == 1 ? 1 : a[lua::NUMRLU]));
    EXPECT_EQ(detail(3), file + d + (r.reserved ? rec : 0));
  }
}

}  // namespace
