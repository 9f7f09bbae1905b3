// The selection of equations: the worked example from every placement and
// format, the three ways through a part on disk (in memory, the whole file
// in the pool, record by record when the pool is nearly full) ending alike,
// entries of no equation, and the errors.
#include <random>

#include "files/element_records.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/files/element_files_fixture.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using List = std::array<int64_t, lus::WORDS>;

class Selection : public ElementFiles {
 protected:
  static int64_t wf(const List& l, std::vector<int64_t>& iflag, std::vector<int64_t>& loweq,
                    int64_t& numeq) {
    const int64_t neq = int64_t(iflag.size());
    return call([&] { zykwf_(l.data(), iflag.data(), &neq, loweq.data(), &numeq); });
  }
  static double seqpos(const List& l) { return fr8_at(fr8::SEQPOS, int(l[lus::IUNIT])); }
};

struct Layout {
  bool fixed;
  Store store;
};
const Layout kLayouts[] = {{true, Store::Memory},  {true, Store::Disk}, {true, Store::Sequential},
                           {false, Store::Memory}, {false, Store::Sequential}};

// Five equations, all selected: the last record numbers 3 and 2 as 5 and
// 4, the first then 1 as 3; equations 4 and 5 appear nowhere.
TEST_F(Selection, WorkedExampleFromEveryPlacement) {
  int files = 0;
  for (const Layout& lay : kLayouts) {
    SCOPED_TRACE(std::string(lay.fixed ? "fixed " : "variable ") + store_name(lay.store));
    // Padding records of no equations make the part page out.
    std::vector<Element> els = {{1, {1, 2}}, {1, {2, 3}}};
    for (int i = 0; i < 8; ++i) els.push_back({1, {}});
    List l = make_file("WA" + std::to_string(++files), els, lay.fixed, lay.store);
    std::vector<int64_t> iflag = {1, 1, 1, 1, 1}, loweq(5, -9);
    int64_t numeq = -9;
    ASSERT_EQ(wf(l, iflag, loweq, numeq), 0);
    EXPECT_EQ(numeq, 5);
    EXPECT_EQ(iflag, (std::vector<int64_t>{3, 4, 5, 6, 6}));
    EXPECT_EQ(loweq, (std::vector<int64_t>{1, 2, 3, 3, 4}));
    if (lay.store != Store::Memory) {
      EXPECT_EQ(seqpos(l), 1.0);
    }
    const std::vector<Element> got = read_back(l);
    EXPECT_EQ(got[0], (Element{1, {3, 4}}));
    EXPECT_EQ(got[1], (Element{1, {4, 5}}));
    close_file(l);
  }
}

// A file of random elements: selected and unselected equations, entries of
// no equation, packed records.
std::vector<Element> random_elements(uint64_t seed, int64_t neq) {
  std::mt19937_64 g(seed);
  std::vector<Element> els;
  for (int k = 0; k < 60; ++k) {
    Element e{int64_t(g() % 5) + 1, {}};
    const int64_t n = int64_t(g() % 8);
    for (int64_t q = 0; q < n; ++q) {
      const int64_t c = int64_t(g() % 15);
      e.ieq.push_back(c == 0 ? 0 : c == 1 ? -2 : int64_t(g() % neq) + 1);
    }
    els.push_back(e);
  }
  return els;
}

struct Outcome {
  std::vector<Element> records;
  std::vector<int64_t> iflag, loweq;
  int64_t numeq;
};

TEST_F(Selection, InMemoryWholeFileAndRecordByRecordEndAlike) {
  constexpr int64_t kNeq = 50;
  const std::vector<Element> els = random_elements(4915, kNeq);
  std::vector<int64_t> iflag0(kNeq);
  std::mt19937_64 g(77);
  for (int64_t& f : iflag0) f = int64_t(g() % 4) == 0 ? 0 : int64_t(g() % 3) == 0 ? -5 : 9;
  int files = 0;
  for (int64_t iosync : {1, 0}) {
    for (bool fixed : {true, false}) {
      // Queued transfers: the sequential buffers' reads and writes overlap
      // the walk.
      ipar(P::IOSYNC) = iosync;
      std::optional<Outcome> reference;
      struct Way {
        Store store;
        bool squeezed;
      };
      const std::vector<Way> ways = fixed ? std::vector<Way>{{Store::Memory, false}, {Store::Disk, false},
                                                               {Store::Disk, true}, {Store::Sequential, false},
                                                               {Store::Sequential, true}}
                                          : std::vector<Way>{{Store::Memory, false},
                                                             {Store::Sequential, false},
                                                             {Store::Sequential, true}};
      for (const Way& w : ways) {
        SCOPED_TRACE(std::string(fixed ? "fixed " : "variable ") + store_name(w.store) +
                     (w.squeezed ? " record by record" : "") + (iosync ? "" : " queued"));
        List l = make_file("WB" + std::to_string(++files), els, fixed, w.store);
        const int u = int(l[lus::IUNIT]);
        // Positioned at word 1, as after a rewind: the sequential buffers
        // hold the first words, which the call rewrites.
        const double one = 1.0;
        const int64_t mode = 1;
        ASSERT_EQ(zyk__zykeek_(&l[lus::IUNIT], &one, &mode), 0);
        const int64_t writes = fil_at(fil::NWRITTEN, u);
        Outcome o{{}, iflag0, std::vector<int64_t>(kNeq, -9), 0};
        std::optional<test::Region> filler;
        if (w.squeezed) {
          // Room for the record buffer and the address table, not the file.
          const int64_t room = assembly::longest_integer_record(l.data()) + int64_t(els.size()) + 128;
          filler = test::get_region(zyk__maxreg_() - room, "filler");
          ASSERT_LT(zyk__maxreg_(), int64_t(fr8_at(fr8::HIGHWORD, u)));
        }
        ASSERT_EQ(wf(l, o.iflag, o.loweq, o.numeq), 0);
        if (filler) zyk__retimd_(&filler->md1, &filler->md2);
        const int64_t rewritten = fil_at(fil::NWRITTEN, u) - writes;
        if (w.store != Store::Memory) {
          EXPECT_EQ(seqpos(l), 1.0);
          EXPECT_EQ(rewritten, w.squeezed ? int64_t(els.size()) : 0) << "records written one by one";
        }
        o.records = read_back(l);
        o.loweq.resize(size_t(o.numeq));
        if (!reference) {
          reference = o;
          // Every positive entry is the number its equation received, the
          // numbers given count down from NUMEQ, and the entries of no
          // equation are unchanged.
          std::vector<int64_t> given;
          for (size_t k = 0; k < els.size(); ++k)
            for (size_t q = 0; q < els[k].ieq.size(); ++q) {
              const int64_t e = els[k].ieq[q], now = o.records[k].ieq[q];
              if (e <= 0) {
                EXPECT_EQ(now, e);
              } else {
                EXPECT_EQ(now, iflag0[size_t(e - 1)] == 0 ? 0 : o.iflag[size_t(e - 1)]);
                if (now > 0) given.push_back(now);
              }
            }
          std::sort(given.begin(), given.end());
          given.erase(std::unique(given.begin(), given.end()), given.end());
          ASSERT_FALSE(given.empty());
          EXPECT_EQ(given.back(), o.numeq);
          EXPECT_EQ(given.front(), o.numeq - int64_t(given.size()) + 1);
        } else {
          EXPECT_EQ(o.records, reference->records);
          EXPECT_EQ(o.iflag, reference->iflag);
          EXPECT_EQ(o.loweq, reference->loweq);
          EXPECT_EQ(o.numeq, reference->numeq);
        }
        close_file(l);
      }
    }
  }
}

TEST_F(Selection, Errors) {
  List l = make_file("WE", {{1, {1, 2}}, {1, {2, 7}}}, true, Store::Memory);
  std::vector<int64_t> iflag = {0, 0, 0, 0, 0}, loweq(5, 0);
  int64_t numeq = -9;
  EXPECT_EQ(wf(l, iflag, loweq, numeq), err::NOWORK);
  EXPECT_EQ(numeq, 0);
  std::vector<int64_t> none;
  numeq = -9;
  EXPECT_EQ(wf(l, none, loweq, numeq), err::NOWORK);
  EXPECT_EQ(numeq, 0);
  // Equation 7 of record 2 lies above NEQ.
  iflag = {1, 1, 1, 1, 1};
  ASSERT_EQ(wf(l, iflag, loweq, numeq), err::SUBEQN);
  EXPECT_EQ(detail(1), 1);
  EXPECT_EQ(detail(2), 2);
  EXPECT_EQ(detail(3), 7);
  EXPECT_EQ(detail(4), 5);
  // A variable-format record whose count passes the longest record.
  List v = make_file("WV", {{1, {1, 2}}, {1, {2}}}, false, Store::Memory);
  int64_t* words = reinterpret_cast<int64_t*>(pool_word(fil_at(fil::BASE, int(v[lus::IUNIT]))));
  words[4] = 9;
  iflag = {1, 1, 1, 1, 1};
  ASSERT_EQ(wf(v, iflag, loweq, numeq), err::VALUE);
  EXPECT_EQ(detail(1), 11);
  EXPECT_EQ(detail(2), 4);
}

}  // namespace
