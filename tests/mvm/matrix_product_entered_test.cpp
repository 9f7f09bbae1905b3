// Products of matrix files on disk whose records still hold the entries as
// the entry by rows left them (each record the runs of the entered rows in
// arrival order, zero-filled; the arrival list after the segment table):
// the first product equals the dense product and leaves the file in stored
// form (word 18 back to 0, a second product equal, nonsymmetric block [L]
// diagonal records holding both triangles around a zero diagonal); several
// passes served from the record pool equal one. Five types, profile and
// block storage; files entered by the library's own row, column and
// window entry calls; a block file in library memory given entered
// records and word 18 by the test.
#include <gtest/gtest.h>

#include <optional>

#include "exec/text/concat.hpp"
#include "tests/files/window_entry.hpp"
#include "tests/mvm/matrix_product_fixture.hpp"

namespace zyk::mvmtest {
namespace {

struct Case {
  Type type;
  bool profile;
  int64_t n = 0;  // 0: 100 (profile) or 37 (block); a small file fits the fewest slots
  bool memory = false;  // the file in library memory
};
std::ostream& operator<<(std::ostream& o, const Case& c) {
  return o << int(c.type) << (c.profile ? " profile" : " block") << " n " << c.n
           << (c.memory ? " in memory" : "");
}
std::string name_of(const testing::TestParamInfo<Case>& i) {
  static const char* kNames[] = {"rs", "rn", "ch", "cs", "cn"};
  return std::string(kNames[int(i.param.type)]) + (i.param.profile ? "_profile" : "_block") +
         (i.param.n > 0 ? concat("_", std::to_string(i.param.n)) : "") + (i.param.memory ? "_memory" : "");
}

class EnteredProduct : public SolveRun, public testing::WithParamInterface<Case> {
 protected:
  template <class K>
  void run();
};

template <class T>
void append(std::vector<T>& r, T v) {
  r.push_back(v);
}

// The entered form of A in the file LUA, rows arriving in ORDER: row i
// gives its lower part A(i, f..i−1) to the [L] record(s) of column i and
// (nonsymmetric types) its part right of the diagonal, A(i, c) for the
// columns c > i reaching row i, to the [U] records of those columns.
template <class K>
void enter_rows(int64_t* lua, const Dense<typename K::T>& a, const std::vector<int64_t>& order,
                bool profile) {
  using T = typename K::T;
  const int64_t n = a.n, lenrlu = lua[lua::LENRLU], nrec = lua[lua::NUMRLU];
  const Tables tab = read_tables(lua);
  std::vector<std::vector<T>> lower(size_t(nrec + 1)), upper(size_t(nrec + 1));
  const int64_t numseg = lua[lua::NUMSEG];
  const auto first_eq = [&](int64_t s) { return s == 1 ? 1 : tab.lasteq(s - 1) + 1; };
  const auto column_of = [&](int64_t e) {
    int64_t s = 1;
    while (tab.lasteq(s) < e) ++s;
    return s;
  };
  for (const int64_t i : order) {
    const int64_t bi = column_of(i);
    if (profile) {
      for (int64_t r = tab.firstrow(i); r < i; ++r) append(lower[size_t(bi)], a(i - 1, r - 1));
    } else {
      for (int64_t p = tab.firstblk(bi); p <= bi; ++p)
        for (int64_t r = first_eq(p); r <= std::min(tab.lasteq(p), i - 1); ++r)
          append(lower[size_t(tab.recoff(bi) + p)], a(i - 1, r - 1));
    }
    if (!K::nonsym) continue;
    for (int64_t e = bi; e <= numseg; ++e) {
      if (!profile && tab.firstblk(e) > bi) continue;
      const int64_t rec = profile ? e : tab.recoff(e) + bi;
      for (int64_t c = std::max(first_eq(e), i + 1); c <= tab.lasteq(e); ++c)
        if (!profile || tab.firstrow(c) <= i) append(upper[size_t(rec)], a(i - 1, c - 1));
    }
  }
  const auto write = [&](int64_t lu, std::vector<std::vector<T>>& recs) {
    for (int64_t k = 1; k <= nrec; ++k) {
      std::vector<T>& r = recs[size_t(k)];
      ASSERT_LE(int64_t(r.size()) * kWords<T>, lenrlu);
      r.resize(size_t(lenrlu / kWords<T>), T(0));
      put_words(lu, (k - 1) * lenrlu + 1, r.data(), lenrlu);
    }
  };
  write(lua[lua::LUNIT], lower);
  if (K::nonsym) write(lua[lua::UUNIT], upper);
  put_words(lua[lua::TUNIT], tab.lay.arrival, order.data(), n);
  write_diagonal<K>(lua, a);
  lua[lua::ENTRY] = entry::ROWS;
}

template <class K>
void EnteredProduct::run() {
  using T = typename K::T;
  const bool profile = GetParam().profile;
  const int64_t n = GetParam().n > 0 ? GetParam().n : profile ? 100 : 37;
  ipar(P::IPRMV) = 0;
  int64_t lua[lua::WORDS] = {};
  const int64_t incore = GetParam().memory ? 1 : 0;
  if (profile)
    make_profile_matrix<K>(n, uneven_profile(n), ProfileLayout{1, 1, 1, 512}, incore, lua);
  else
    make_matrix<K>(n, fmt::BLOCK, 8, 4, 1, incore, lua, 12);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_EQ(files::held_in_memory(lua[lua::LUNIT]), GetParam().memory);
  const Tables tab = read_tables(lua);
  std::vector<int64_t> first, order;
  for (int64_t j = 1; j <= n; ++j) first.push_back(tab.firstrow(j));
  for (int64_t k = 0; k < n; ++k) order.push_back((7 * k + 5) % n + 1);
  const Dense<T> a = make_dense<K>(first, 41);
  const int64_t nt = kDtype<T>;
  int64_t nv = 6;
  int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
  open_vectors(n, nt, nv, "ENTX", 0, lx);
  open_vectors(n, nt, nv, "ENTY", 0, ly);
  const auto x = random_vectors<T>(n, nv, 8);
  put_vectors(lx, x);
  const auto want = reference<T>(a, x, nullptr, 0);
  // One pass, then (entered again) passes of one vector in the least pool
  // that runs the product: the planner's fewest slots, which hold every
  // record of a small file from pass to pass.
  for (const bool squeezed : {false, true}) {
    SCOPED_TRACE(squeezed ? "passes of one vector" : "one pass");
    enter_rows<K>(lua, a, order, profile);
    for (int64_t leave = 256;; leave += 16) {
      std::optional<Squeeze> s;
      if (squeezed) s.emplace(leave);
      ipar(P::NERROR) = 0;
      K::mvm(lua, lx, ly, &nv, ly);
      // Too little memory fails before any record is touched.
      if (ipar(P::NERROR) != err::MEMORY) break;
      ASSERT_EQ(lua[lua::ENTRY], entry::ROWS);
    }
    ASSERT_EQ(ipar(P::NERROR), 0);
    EXPECT_EQ(lua[lua::ENTRY], entry::PLAIN);
    EXPECT_LE(product_error(a, x, get_vectors<T>(ly, nv), want), oracle::kBound);
    // The file now holds the stored form: a second product is the same.
    ipar(P::NERROR) = 0;
    K::mvm(lua, lx, ly, &nv, ly);
    ASSERT_EQ(ipar(P::NERROR), 0);
    EXPECT_LE(product_error(a, x, get_vectors<T>(ly, nv), want), oracle::kBound);
  }
  if (!profile && K::nonsym) {
    // [L] diagonal blocks: both triangles of A (transposed), diagonal 0.
    const int64_t lenrlu = lua[lua::LENRLU];
    for (int64_t s = 1; s <= lua[lua::NUMSEG]; ++s) {
      const int64_t f = s == 1 ? 1 : tab.lasteq(s - 1) + 1, l = tab.lasteq(s);
      std::vector<T> rec(size_t(lenrlu / kWords<T>));
      get_words(lua[lua::LUNIT], (tab.recoff(s) + s - 1) * lenrlu + 1, rec.data(), lenrlu);
      for (int64_t c = f; c <= l; ++c)
        for (int64_t r = f; r <= l; ++r)
          EXPECT_EQ(rec[size_t(record_index(r - f, c - f, lua))], r == c ? T(0) : a(c - 1, r - 1))
              << "block " << s << " (" << r << ", " << c << ")";
    }
  }
  zykcv_(lx);
  zykcv_(ly);
  zykcm_(lua);
}

TEST_P(EnteredProduct, FirstProductStoresTheEntriesAndEqualsTheDenseProduct) {
  with_member(GetParam().type, [this]<class M>() { run<M>(); });
}

INSTANTIATE_TEST_SUITE_P(Types, EnteredProduct,
                         testing::Values(Case{Type::rs, true}, Case{Type::rn, true},
                                         Case{Type::ch, true}, Case{Type::cs, true},
                                         Case{Type::cn, true}, Case{Type::rs, false},
                                         Case{Type::rn, false}, Case{Type::ch, false},
                                         Case{Type::cs, false}, Case{Type::cn, false},
                                         Case{Type::rs, true, 20}, Case{Type::cn, true, 20},
                                         Case{Type::ch, false, 8}, Case{Type::rn, false, 8},
                                         Case{Type::cs, false, 8},
                                         // In library memory, converted in place.
                                         Case{Type::rs, false, 0, true},
                                         Case{Type::rn, false, 0, true},
                                         Case{Type::ch, false, 0, true},
                                         Case{Type::cs, false, 0, true},
                                         Case{Type::cn, false, 0, true}),
                         name_of);

// Files entered by the library's own calls in shuffled order, every entry
// path in both storages and both placements: the row entry (zykrow_, word
// 18 = 1), the column entry (zykcol_: 2 for rn and cn, 1 for the symmetric
// types) and the window entry (zykput_ in upper or lower mode: 3 or 4 on
// disk, the nonsymmetric types always 4); a file in library memory is
// stored at once (0), the diagonal blocks of a block file whole. The first
// product equals the dense product and leaves the file stored (word 18 =
// 0), a second product is the same.
enum class By { rows, columns, upper_windows, lower_windows };
struct Called {
  Type type;
  bool profile;
  By by;
  bool memory = false;
};
std::string called_name(const testing::TestParamInfo<Called>& i) {
  static const char* kNames[] = {"rs", "rn", "ch", "cs", "cn"};
  static const char* kBy[] = {"_rows", "_columns", "_upper_windows", "_lower_windows"};
  return std::string(kNames[int(i.param.type)]) + (i.param.profile ? "_profile" : "_block") +
         kBy[int(i.param.by)] + (i.param.memory ? "_memory" : "");
}

class EnteredByCalls : public SolveRun, public testing::WithParamInterface<Called> {
 protected:
  template <class K>
  void run();
};

template <class K>
void EnteredByCalls::run() {
  using T = typename K::T;
  const Called c = GetParam();
  const int64_t n = c.profile ? 60 : 37;
  ipar(P::IPRMV) = 0;
  ipar(P::MDATAU) = 0;
  ipar(P::LOWASM) = 1;
  ipar(P::IREST) = 0;
  ipar(P::IPRA) = 0;
  int64_t lua[lua::WORDS] = {};
  const int64_t incore = c.memory ? 1 : 0;
  if (c.profile)
    make_profile_matrix<K>(n, uneven_profile(n), ProfileLayout{1, 1, 1, 512}, incore, lua);
  else
    make_matrix<K>(n, fmt::BLOCK, 8, 4, 1, incore, lua, 12);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_EQ(files::held_in_memory(lua[lua::LUNIT]), c.memory);
  const Tables tab = read_tables(lua);
  std::vector<int64_t> first;
  for (int64_t j = 1; j <= n; ++j) first.push_back(tab.firstrow(j));
  const Dense<T> a = make_dense<K>(first, 43);
  int64_t state = 0;
  if (c.by == By::rows || c.by == By::columns) {
    const bool columns = c.by == By::columns;
    ASSERT_EQ(enter_by_calls(lua, a, first, columns, shuffled_order(n, 17)), 0);
    state = c.memory ? entry::PLAIN : columns && K::nonsym ? entry::COLUMNS : entry::ROWS;
  } else {
    const bool upper = c.by == By::upper_windows;
    // Outside the profile a huge value, which no stored position takes.
    const auto value = [&](int64_t r, int64_t col) -> std::complex<double> {
      if (first[size_t(std::max(r, col) - 1)] > std::min(r, col)) return 1.0e30;
      return a(r - 1, col - 1);
    };
    ASSERT_EQ(windowtest::enter_by_windows(lua, kWords<T>, upper, value, 23), 0);
    state = c.memory                     ? entry::PLAIN
            : upper && !K::nonsym ? entry::WINDOW_UPPER
                                         : entry::WINDOW_LOWER;
  }
  ASSERT_EQ(lua[lua::ENTRY], state);
  const int64_t nt = kDtype<T>;
  int64_t nv = 4;
  int64_t lx[lux::WORDS] = {}, ly[lux::WORDS] = {};
  open_vectors(n, nt, nv, "CALX", 0, lx);
  open_vectors(n, nt, nv, "CALY", 0, ly);
  const auto x = random_vectors<T>(n, nv, 9);
  put_vectors(lx, x);
  const auto want = reference<T>(a, x, nullptr, 0);
  ipar(P::NERROR) = 0;
  K::mvm(lua, lx, ly, &nv, ly);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_EQ(lua[lua::ENTRY], entry::PLAIN);
  EXPECT_LE(product_error(a, x, get_vectors<T>(ly, nv), want), oracle::kBound) << "first product";
  ipar(P::NERROR) = 0;
  K::mvm(lua, lx, ly, &nv, ly);
  ASSERT_EQ(ipar(P::NERROR), 0);
  EXPECT_LE(product_error(a, x, get_vectors<T>(ly, nv), want), oracle::kBound) << "second product";
  zykcv_(lx);
  zykcv_(ly);
  zykcm_(lua);
}

TEST_P(EnteredByCalls, FirstProductStoresTheEntriesAndEqualsTheDenseProduct) {
  with_member(GetParam().type, [this]<class M>() { run<M>(); });
}

std::vector<Called> called_cases() {
  std::vector<Called> v;
  for (const Type t : {Type::rs, Type::rn, Type::ch, Type::cs, Type::cn})
    for (const bool profile : {true, false})
      for (const bool memory : {false, true})
        for (const By by : {By::rows, By::columns, By::upper_windows, By::lower_windows})
          v.push_back({t, profile, by, memory});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Calls, EnteredByCalls, testing::ValuesIn(called_cases()), called_name);

}  // namespace
}  // namespace zyk::mvmtest
