// The bandwidth figures of a profile, and the renumbering of element files:
// the worked example, the same records and profile from every placement
// and format against a per-equation oracle, the storage words of packed
// records, the errors and the trace.
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "files/profile_utilities.hpp"
#include "files/list_dumps.hpp"
#include "files/window_prints.hpp"
#include "tests/files/element_files_fixture.hpp"
#include "tests/reports/memory_print_unit.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using List = std::array<int64_t, lus::WORDS>;

struct Bandwidth {
  double maxbw, avgbw, effbw;
};

Bandwidth bw(const std::vector<int64_t>& loweq, int64_t neq) {
  Bandwidth b{-7, -7, -7};
  zykbw_(loweq.data(), &neq, &b.maxbw, &b.avgbw, &b.effbw);
  return b;
}

class ProfileBandwidth : public ElementFiles {};

TEST_F(ProfileBandwidth, FiguresOfKnownProfiles) {
  for (int64_t n : {1, 2, 5, 50}) {
    SCOPED_TRACE("tridiagonal N " + std::to_string(n));
    std::vector<int64_t> tri(static_cast<size_t>(n));
    for (int64_t i = 1; i <= n; ++i) tri[size_t(i - 1)] = std::max<int64_t>(1, i - 1);
    const Bandwidth b = bw(tri, n);
    EXPECT_EQ(b.maxbw, n == 1 ? 1 : 2);
    EXPECT_DOUBLE_EQ(b.avgbw, double(2 * n - 1) / double(n));
    EXPECT_DOUBLE_EQ(b.effbw, std::sqrt(4.0 * double(n - 1) / double(n)));
  }
  // Full order 4, given row by row or by the full-matrix mark.
  for (const std::vector<int64_t>& full : {std::vector<int64_t>{1, 1, 1, 1}, {-1, 0, 0, 0}}) {
    const Bandwidth b = bw(full, 4);
    EXPECT_EQ(b.maxbw, 4);
    EXPECT_DOUBLE_EQ(b.avgbw, 2.5);
    EXPECT_DOUBLE_EQ(b.effbw, std::sqrt(8.0));
  }
  for (int64_t n : {0, -3}) {
    const Bandwidth b = bw({1}, n);
    EXPECT_EQ(b.maxbw, 0);
    EXPECT_EQ(b.avgbw, 0);
    EXPECT_EQ(b.effbw, 0);
  }
}

class Renumbering : public ElementFiles {
 protected:
  static int64_t pf(std::vector<List>& files, std::vector<int64_t>& newnum, int64_t maxeq,
                    std::vector<int64_t>& loweq, int64_t& numeq) {
    std::vector<int64_t> table;
    for (const List& l : files) table.insert(table.end(), l.begin(), l.end());
    const int64_t numsf = int64_t(files.size());
    return call([&] { zykpf_(table.data(), &numsf, newnum.data(), &maxeq, loweq.data(), &numeq); });
  }
};

// The worked example: NEWNUM (0, 5, -1, 2) numbers the old equations 2, 3
// and 4 as 1, -2 and 3.
TEST_F(Renumbering, WorkedExample) {
  std::vector<List> files = {make_file("PA", {{1, {2, 3, 4}}}, true, Store::Memory)};
  std::vector<int64_t> newnum = {0, 5, -1, 2}, loweq(4, -9);
  int64_t numeq = -9;
  ASSERT_EQ(pf(files, newnum, 4, loweq, numeq), 0);
  EXPECT_EQ(newnum, (std::vector<int64_t>{0, 1, -2, 3}));
  EXPECT_EQ(numeq, 3);
  EXPECT_EQ(read_back(files[0]), (std::vector<Element>{{1, {1, 2, 3}}}));
  EXPECT_EQ(std::vector<int64_t>(loweq.begin(), loweq.begin() + 3), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(loweq[3], -9) << "nothing past NUMEQ";
}

// Random elements over 40 old equations, some dropped, some negative.
struct Problem {
  std::vector<std::vector<Element>> files;
  std::vector<int64_t> newnum;
};

Problem random_problem(uint64_t seed) {
  std::mt19937_64 g(seed);
  Problem p;
  constexpr int64_t maxeq = 40;
  for (int64_t i = 0; i < maxeq; ++i) {
    const int64_t r = int64_t(g() % 10);
    p.newnum.push_back(r == 0 ? 0 : r == 1 ? -(i + 1) : 100 - i);
  }
  for (int f = 0; f < 2; ++f) {
    std::vector<Element> els;
    for (int k = 0; k < 25; ++k) {
      Element e{int64_t(g() % 5) + 1, {}};
      const int64_t n = int64_t(g() % 7);
      for (int64_t q = 0; q < n; ++q) {
        const int64_t c = int64_t(g() % 12);
        e.ieq.push_back(c == 0 ? 0 : c == 1 ? -3 : int64_t(g() % maxeq) + 1);
      }
      els.push_back(e);
    }
    p.files.push_back(els);
  }
  return p;
}

// The renumbered problem from its definition: each positive equation e
// becomes |NEWNUM'(e)|, LOWEQ(k) the lowest new equation of any record
// holding k, and a packed record's storage word says whether its positive
// equations increase.
struct Expected {
  std::vector<std::vector<Element>> files;
  std::vector<int64_t> loweq;
  int64_t numeq = 0;
};

Expected oracle(const Problem& p) {
  Expected x;
  std::vector<int64_t> num(p.newnum.size(), 0);
  for (size_t i = 0; i < p.newnum.size(); ++i)
    if (p.newnum[i] != 0) num[i] = ++x.numeq;
  x.loweq.resize(size_t(x.numeq));
  for (int64_t k = 1; k <= x.numeq; ++k) x.loweq[size_t(k - 1)] = k;
  for (const auto& els : p.files) {
    std::vector<Element> out;
    for (Element e : els) {
      for (int64_t& q : e.ieq)
        if (q > 0) q = num[size_t(q - 1)];
      std::vector<int64_t> pos;
      for (int64_t q : e.ieq)
        if (q > 0) pos.push_back(q);
      for (int64_t q : pos)
        x.loweq[size_t(q - 1)] = std::min(x.loweq[size_t(q - 1)], *std::min_element(pos.begin(), pos.end()));
      if (e.type == 3 || e.type == 4)
        e.type = std::adjacent_find(pos.begin(), pos.end(), std::greater_equal<>()) == pos.end() ? 3 : 4;
      out.push_back(e);
    }
    x.files.push_back(out);
  }
  return x;
}

struct Layout {
  bool fixed;
  Store store;
};
const Layout kLayouts[] = {{true, Store::Memory},  {true, Store::Disk}, {true, Store::Sequential},
                           {false, Store::Memory}, {false, Store::Sequential}};

TEST_F(Renumbering, EveryPlacementAndFormatGivesTheRecordsAndProfileOfTheDefinition) {
  const Problem p = random_problem(2049);
  const Expected x = oracle(p);
  ASSERT_GT(x.numeq, 20);
  int files = 0;
  for (int64_t iosync : {1, 0}) {
    for (const Layout& lay : kLayouts) {
      SCOPED_TRACE(std::string(lay.fixed ? "fixed " : "variable ") + store_name(lay.store) +
                   (iosync ? "" : " queued"));
      // Queued transfers: the sequential buffers' reads and writes overlap
      // the walk.
      ipar(P::IOSYNC) = iosync;
      std::vector<List> lists;
      for (const auto& els : p.files)
        lists.push_back(make_file("PR" + std::to_string(++files), els, lay.fixed, lay.store));
      std::vector<int64_t> newnum = p.newnum, loweq(size_t(x.numeq) + 1, -9);
      int64_t numeq = 0;
      ASSERT_EQ(pf(lists, newnum, int64_t(newnum.size()), loweq, numeq), 0);
      EXPECT_EQ(numeq, x.numeq);
      loweq.pop_back();
      EXPECT_EQ(loweq, x.loweq);
      for (size_t f = 0; f < lists.size(); ++f) EXPECT_EQ(read_back(lists[f]), x.files[f]) << "file " << f + 1;
      for (List& l : lists) close_file(l);
    }
  }
}

// Without renumbering the equations stay, and a packed record whose storage
// word no longer fits its order is corrected on disk as in memory.
TEST_F(Renumbering, KeptNumbersStillSetTheStorageWordsAndProfile) {
  const std::vector<Element> els = {{4, {1, 3, 5}}, {3, {4, 2}}, {3, {2, 5}}, {1, {5, 4}},
                                    {4, {6, -1, 3}}};
  const std::vector<Element> want = {{3, {1, 3, 5}}, {4, {4, 2}}, {3, {2, 5}}, {1, {5, 4}},
                                     {4, {6, -1, 3}}};
  int files = 0;
  for (const Layout& lay : kLayouts) {
    SCOPED_TRACE(std::string(lay.fixed ? "fixed " : "variable ") + store_name(lay.store));
    std::vector<List> lists = {make_file("PK" + std::to_string(++files), els, lay.fixed, lay.store)};
    std::vector<int64_t> newnum = {0}, loweq(6, -9);
    int64_t numeq = 6;
    ASSERT_EQ(pf(lists, newnum, 0, loweq, numeq), 0);
    EXPECT_EQ(numeq, 6);
    EXPECT_EQ(loweq, (std::vector<int64_t>{1, 2, 1, 2, 1, 3}));
    EXPECT_EQ(read_back(lists[0]), want);
    close_file(lists[0]);
  }
}

TEST_F(Renumbering, Errors) {
  std::vector<List> files = {make_file("PE1", {{1, {1, 2}}}, true, Store::Memory),
                             make_file("PE2", {{1, {1}}, {1, {2}}, {1, {3, 5}}}, true, Store::Disk)};
  std::vector<int64_t> newnum = {1, 1, 1, 1}, loweq(6, 0);
  int64_t numeq = 0;
  // No equations.
  EXPECT_EQ(pf(files, newnum, 0, loweq, numeq), err::NOWORK);
  newnum = {0, 0, 0, 0};
  EXPECT_EQ(pf(files, newnum, 4, loweq, numeq), err::NOWORK);
  // Equation 5 of record 3 of file 2 lies above MAXEQ, or above NUMEQ when
  // the numbers are kept.
  struct Case {
    int64_t maxeq, numeq;
  };
  for (const Case c : {Case{4, 0}, Case{0, 4}}) {
    newnum = {1, 1, 1, 1};
    numeq = c.numeq;
    ASSERT_EQ(pf(files, newnum, c.maxeq, loweq, numeq), err::SUBEQN);
    EXPECT_EQ(detail(1), 2);
    EXPECT_EQ(detail(2), 3);
    EXPECT_EQ(detail(3), 5);
    EXPECT_EQ(detail(4), 4);
  }
  // A disk part whose longest record is unknown.
  List var = make_file("PE3", {{1, std::vector<int64_t>(40, 1)}}, false, Store::Sequential);
  std::vector<List> one = {var};
  fil_at(fil::MAXREC, int(var[lus::IUNIT])) = 0;
  numeq = 1;
  EXPECT_EQ(pf(one, newnum, 0, loweq, numeq), err::SUBZERO);
  EXPECT_EQ(detail(1), 1);
  // A fixed record whose count passes its record.
  List bad = make_file("PE4", {{1, {1, 2}}, {1, {2}}}, true, Store::Memory, 4);
  std::vector<List> both = {bad};
  int64_t* words = reinterpret_cast<int64_t*>(pool_word(fil_at(fil::BASE, int(bad[lus::IUNIT]))));
  words[4] = 3;  // record 2 claims 3 equations in 4 words
  numeq = 2;
  EXPECT_EQ(pf(both, newnum, 0, loweq, numeq), err::VALUE);
  EXPECT_EQ(detail(1), 5);
  EXPECT_EQ(detail(2), 4);
}

// The trace of IPRI bit value 16, files in memory, against its text; the
// attribute lists and the profile are those of their own prints.
TEST_F(Renumbering, TraceOfIpri16) {
  std::vector<List> files = {
      make_file("PT1", {{3, {3, 1}}, {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
                true, Store::Memory),
      make_file("PT2", {{4, {2}}}, false, Store::Memory)};
  std::vector<int64_t> table;
  for (const List& l : files) table.insert(table.end(), l.begin(), l.end());
  std::vector<int64_t> newnum = {3, 0, 1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, loweq(15, 0);
  const std::vector<int64_t> want_loweq = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  int64_t numeq = 0;
  const int64_t numsf = 2, maxeq = 16, mode = 1, n15 = 15;
  std::string lists, profile, text;
  {
    test::MemoryPrintUnit unit;
    zyk__prtlus_(table.data(), &numsf);
    lists = unit.text();
  }
  {
    test::MemoryPrintUnit unit;
    zyk__prtpro_(want_loweq.data(), want_loweq.data(), &n15, &mode);
    profile = unit.text();
  }
  {
    test::MemoryPrintUnit unit;
    ipar(P::IPRI) = 16;
    EXPECT_EQ(pf(files, newnum, maxeq, loweq, numeq), 0);
    ipar(P::IPRI) = 0;
    text = unit.text();
  }
  EXPECT_EQ(loweq, want_loweq);
  std::ifstream in(std::string(ZYK_GOLDEN_DIR) + "/zykpf_trace.txt");
  ASSERT_TRUE(in) << "golden text";
  std::stringstream golden;
  golden << in.rdbuf();
  std::string want = golden.str();
  want.replace(want.find("<attribute lists>\n"), 18, lists);
  want.replace(want.find("<profile>\n"), 10, profile);
  EXPECT_EQ(text, want);
}

// With a part on disk the trace says so and shows the regions, the record
// buffer among them.
TEST_F(Renumbering, TraceOfAPartOnDiskShowsTheRecordBuffer) {
  std::vector<List> files = {make_file("PD", {{1, {2, 1}}}, true, Store::Disk)};
  std::vector<int64_t> newnum = {0}, loweq(2, 0);
  int64_t numeq = 2;
  test::MemoryPrintUnit unit;
  ipar(P::IPRI) = 16;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pf(files, newnum, 0, loweq, numeq), 0);
  const std::string shown = testing::internal::GetCapturedStdout();
  ipar(P::IPRI) = 0;
  const std::string text = unit.text();
  EXPECT_NE(text.find(" Submatrix integer file (    1) is on disk.\n"), std::string::npos) << text;
  EXPECT_NE((text + shown).find("ZYKPF_I_RECORD"), std::string::npos) << text << shown;
  EXPECT_EQ(loweq, (std::vector<int64_t>{1, 1}));
}

}  // namespace
