// The check of element records before an assembly: the first and last
// record of every file in every group, with the addresses of the first,
// against a direct scan over random files of every format and placement
// and several groupings; each error with its detail words; the warning on
// records out of order.
#include <random>

#include "files/element_records.hpp"
#include "exec/memory/memory_calls.hpp"
#include "files/element_check.hpp"
#include "exec/text/cautions.hpp"
#include "tests/exec/memory/pool_fixture.hpp"
#include "tests/files/element_files_fixture.hpp"
#include "tests/reports/memory_print_unit.hpp"

namespace {

using namespace zyk;
using namespace zyk::filetest;
using List = std::array<int64_t, lus::WORDS>;

// Where the groups end: group g takes the equations in
// (BND(e_{g-1}), BND(e_g)], e_g = min(IFIRST + NGRP g - 1, ILAST).
struct Grouping {
  // Last equation of each unit that groups are built from, stored 0-based for 1-based units. A
  // unit may be a single equation or a whole segment.
  std::vector<int64_t> bnd;
  int64_t ifirst, ilast, ngrp, lowasm;
  // Rounds up, so a remainder makes a shorter last group: IFIRST 1, ILAST 30, NGRP 7 gives 36 / 7
  // = 5 groups, ending at units 7, 14, 21, 28 and 30.
  int64_t ng() const { return (ilast - ifirst + ngrp) / ngrp; }
  int64_t bound(int64_t g) const {
    // The lower limit of the first group comes from LOWASM, not from the unit before IFIRST. With
    // segments 2 to 5 and LOWASM 1 the first group therefore starts above 0, not above 5.
    if (g == 0) return std::max<int64_t>(lowasm - 1, 0);
    return bnd[size_t(std::min(ifirst + ngrp * g - 1, ilast) - 1)];
  }
};

// The result tables of the check, (NSUB, NG), file index first.
struct Tables {
  // First and last record per cell, 1-based. A cell that no record reaches holds the record count
  // plus 1 and 0, so first > last marks it empty.
  std::vector<int64_t> first, last;
  std::vector<double> adrr, adri;
  bool operator==(const Tables&) const = default;
};

// Stored values of an element with N equations: a packed triangle for types 3 and 4, one column
// for type 5, a full square otherwise. N = 3 gives 6, 3 and 9.
int64_t entries(int64_t t, int64_t n) {
  return t == 3 || t == 4 ? n * (n + 1) / 2 : t == 5 ? n : n * n;
}

class ElementCheck : public ElementFiles {
 protected:
  void SetUp() override {
    ElementFiles::SetUp();
    ipar(P::IPRA) = 0;
  }
  // Each check leaves its LOWASM in the shared parameters, so it is set back to 1 here for
  // whatever runs next.
  void TearDown() override {
    ipar(P::IPRA) = 0;
    ipar(P::LOWASM) = 1;
    ElementFiles::TearDown();
  }

  // Runs the check; NERROR after it. Entries of groups no record reaches
  // keep the addresses -1.
  int64_t check(const std::vector<List>& files, const std::vector<int64_t>& p, const Grouping& gr,
                int64_t istype, int64_t idtype, Tables* out) {
    std::vector<int64_t> table;
    // One buffer serves all files, so it is sized by the longest integer record among them.
    int64_t longest = 0;
    for (const List& l : files) {
      table.insert(table.end(), l.begin(), l.end());
      longest = std::max(longest, assembly::longest_integer_record(l.data()));
    }
    const int64_t nsub = int64_t(files.size()), ng = gr.ng(), cells = nsub * ng;
    ipar(P::LOWASM) = gr.lowasm;
    test::Region region = test::get_region(longest + 1, "check");
    const int64_t buf = region.md1;
    // The fill values cannot be results, since records count from 1 and an empty cell has last 0.
    // An entry of first or last that the check skipped shows up as -5.
    Tables t{std::vector<int64_t>(size_t(cells), -5), std::vector<int64_t>(size_t(cells), -5),
             std::vector<double>(size_t(cells), -1), std::vector<double>(size_t(cells), -1)};
    // Stays -1 if the call does not come back with a value, which then fails the comparison with 0
    // or 1 below.
    int64_t result = -1;
    const int64_t err = call([&] {
      result = zyk__subchk_(p.data(), gr.bnd.data(), &gr.ifirst, &gr.ilast, &gr.ngrp, &istype,
                            &idtype, table.data(), &nsub, &buf, t.first.data(), t.last.data(),
                            t.adrr.data(), t.adri.data(), &ng);
    });
    EXPECT_EQ(result, err == 0 ? 0 : 1);
    zyk__retimd_(&region.md1, &region.md2);
    if (out) *out = t;
    return err;
  }
};

// The same tables by a direct scan of the elements: for each group, the
// records that have an equation in it (type 5 by its last equation), and
// the addresses of a record from the lengths of the records before it.
Tables scan(const std::vector<std::vector<Element>>& files, const std::vector<List>& lists,
            const Grouping& gr, int64_t idtype) {
  const int64_t nsub = int64_t(files.size()), ng = gr.ng();
  Tables t{std::vector<int64_t>(size_t(nsub * ng)), std::vector<int64_t>(size_t(nsub * ng)),
           std::vector<double>(size_t(nsub * ng), -1), std::vector<double>(size_t(nsub * ng), -1)};
  for (int64_t j = 0; j < nsub; ++j) {
    const auto& els = files[size_t(j)];
    const bool fixed = lists[size_t(j)][lus::FORMAT] == recfmt::FIXED;
    for (int64_t g = 1; g <= ng; ++g) {
      // The file index runs fastest: with 2 files, file j = 1 in group 3 is cell 2 * 2 + 1 = 5.
      const size_t c = size_t((g - 1) * nsub + j);
      t.first[c] = int64_t(els.size()) + 1;
      t.last[c] = 0;
      // Addresses count from 1 and start again for each group, because every group walks the file
      // from its first record.
      int64_t iaddr = 1, raddr = 1;
      for (size_t k = 0; k < els.size(); ++k) {
        const auto& e = els[k];
        const int64_t n = int64_t(e.ieq.size());
        bool reaches = false;
        // For type 5 the loop starts at the last equation, the column the element adds to. An
        // empty list gives no pass, so such a record reaches no group.
        for (int64_t q = e.type == 5 ? std::max<int64_t>(n - 1, 0) : 0; q < n; ++q)
          reaches |= e.ieq[size_t(q)] > gr.bound(g - 1) && e.ieq[size_t(q)] <= gr.bound(g);
        // First still above the record count means nothing has been found yet, so only the
        // earliest reaching record sets the addresses.
        if (reaches && t.first[c] > int64_t(els.size())) {
          t.first[c] = int64_t(k) + 1;
          // Fixed records lie a constant LENI apart, whatever they hold. Otherwise the lengths add
          // up: after records of 3 and 2 equations the next starts at 1 + 5 + 4 = 10.
          t.adri[c] = double(fixed ? int64_t(k) * lists[size_t(j)][lus::LENI] + 1 : iaddr);
          t.adrr[c] = double(fixed ? int64_t(k) * lists[size_t(j)][lus::LENR] + 1 : raddr);
        }
        // Overwritten by each later hit. Records between first and last need not reach the group
        // themselves.
        if (reaches) t.last[c] = int64_t(k) + 1;
        iaddr += n + 2;
        // IDTYPE is the number of real words per value: type 3 with 3 equations and IDTYPE 2
        // advances by 12.
        raddr += n > 0 ? entries(e.type, n) * idtype : 0;
      }
    }
  }
  return t;
}

// Random valid elements over NEQ equations: type 3 lists increase, type 5
// lists end with their largest equation; a few entries of no equation.
std::vector<Element> random_elements(std::mt19937_64& g, int64_t neq, bool nonsymmetric) {
  std::vector<Element> els;
  for (int k = 0; k < 40; ++k) {
    // Nonsymmetric matrices get types 1 and 2 only, as the check refuses a packed triangle there.
    Element e{int64_t(g() % (nonsymmetric ? 2 : 5)) + 1, {}};
    // Zero is possible, so empty records occur and must still be counted in record numbers and
    // addresses.
    const int64_t n = int64_t(g() % 6);
    std::vector<int64_t> eqs;
    for (int64_t q = 0; q < n; ++q) eqs.push_back(int64_t(g() % neq) + 1);
    if (e.type == 3) {
      std::sort(eqs.begin(), eqs.end());
      // Dropping duplicates makes the list strictly increasing, and possibly shorter than N.
      eqs.erase(std::unique(eqs.begin(), eqs.end()), eqs.end());
    }
    if (e.type == 5 && !eqs.empty()) std::swap(*std::max_element(eqs.begin(), eqs.end()), eqs.back());
    // Done after the swap and only for two or more entries, so the last equation of a type 5 list
    // is never the one replaced. Type 3 is left out to keep its order.
    if (e.type != 3 && eqs.size() > 1 && g() % 4 == 0) eqs[0] = g() % 2 ? 0 : -4;
    e.ieq = eqs;
    els.push_back(e);
  }
  return els;
}

// The tightest profile the elements allow.
std::vector<int64_t> profile_of(const std::vector<std::vector<Element>>& files, int64_t neq) {
  std::vector<int64_t> p(static_cast<size_t>(neq));
  // Each column starts with its diagonal alone and only grows upwards from there.
  for (int64_t e = 1; e <= neq; ++e) p[size_t(e - 1)] = e;
  for (const auto& els : files)
    for (const Element& el : els) {
      const int64_t n = int64_t(el.ieq.size());
      for (int64_t i = el.type == 5 ? std::max<int64_t>(n - 1, 0) : 0; i < n; ++i) {
        const int64_t e = el.ieq[size_t(i)];
        if (e <= 0) continue;
        // Types 3 and 5 reach only down to the entry itself, other types couple all their
        // equations. A type 1 list {3, 6} lowers P(6) to 3 and leaves P(3) at 3.
        const int64_t span = el.type == 3 || el.type == 5 ? i + 1 : n;
        for (int64_t q = 0; q < span; ++q)
          if (el.ieq[size_t(q)] > 0) p[size_t(e - 1)] = std::min(p[size_t(e - 1)], el.ieq[size_t(q)]);
      }
    }
  return p;
}

TEST_F(ElementCheck, GroupsAgreeWithADirectScan) {
  constexpr int64_t kNeq = 30;
  std::vector<int64_t> identity(kNeq);
  for (int64_t e = 1; e <= kNeq; ++e) identity[size_t(e - 1)] = e;
  const std::vector<int64_t> segments = {5, 9, 17, 22, 30};
  // The last grouping puts LOWASM 8 above the end of its first group, equation 4. That group is
  // (7, 4] and holds nothing, while the second is still (4, 8].
  const std::vector<Grouping> groupings = {
      {identity, 1, kNeq, 1, 1},  {identity, 1, kNeq, 4, 1}, {identity, 1, kNeq, 7, 1},
      {identity, 1, kNeq, 30, 1}, {segments, 1, 5, 1, 1},    {segments, 1, 5, 2, 1},
      {segments, 2, 5, 2, 1},     {segments, 2, 5, 2, 6},    {identity, 1, kNeq, 4, 8}};
  const std::pair<bool, Store> layouts[][2] = {
      {{true, Store::Memory}, {false, Store::Memory}},
      {{true, Store::Disk}, {false, Store::Sequential}},
      {{true, Store::Sequential}, {true, Store::Memory}}};
  // The fixed seed makes a failing combination repeatable.
  std::mt19937_64 g(4107);
  int files = 0;
  for (const auto& lay : layouts) {
    for (int64_t istype : {1, 2}) {
      for (int64_t idtype : {1, 2}) {
        std::vector<std::vector<Element>> els;
        std::vector<List> lists;
        for (const auto& [fixed, store] : lay) {
          els.push_back(random_elements(g, kNeq, istype == 2));
          lists.push_back(make_file("CA" + std::to_string(++files), els.back(), fixed, store));
        }
        // Taken from the same elements, so no valid record can fall outside the profile, yet there
        // is no slack to hide a wrong row.
        const std::vector<int64_t> p = profile_of(els, kNeq);
        for (const Grouping& gr : groupings) {
          SCOPED_TRACE(std::string(store_name(lay[0].second)) + "+" + store_name(lay[1].second) +
                       " ISTYPE " + std::to_string(istype) + " IDTYPE " + std::to_string(idtype) +
                       " IFIRST " + std::to_string(gr.ifirst) + " NGRP " + std::to_string(gr.ngrp) +
                       " LOWASM " + std::to_string(gr.lowasm));
          Tables got;
          ASSERT_EQ(check(lists, p, gr, istype, idtype, &got), 0);
          const Tables want = scan(els, lists, gr, idtype);
          EXPECT_EQ(got.first, want.first);
          EXPECT_EQ(got.last, want.last);
          for (size_t c = 0; c < got.first.size(); ++c) {
            // Each file has 40 records, so 41 stands for an empty cell.
            if (want.first[c] > 40) continue;  // no record: the addresses are not set
            EXPECT_EQ(got.adrr[c], want.adrr[c]) << "cell " << c;
            EXPECT_EQ(got.adri[c], want.adri[c]) << "cell " << c;
          }
        }
        for (List& l : lists) close_file(l);
      }
    }
  }
}

TEST_F(ElementCheck, ErrorsWithTheirDetails) {
  constexpr int64_t kNeq = 30;
  std::vector<int64_t> identity(kNeq);
  for (int64_t e = 1; e <= kNeq; ++e) identity[size_t(e - 1)] = e;
  const Grouping gr{identity, 1, kNeq, 5, 1};
  struct Case {
    const char* what;
    std::vector<Element> els;
    int64_t istype, lenr;
    std::vector<int64_t> p_changes;  // pairs (e, P(e))
    int64_t error;
    std::vector<int64_t> details;
  };
  // Details begin with file and record, except for the short real record. Outside the profile
  // reads: file 1, record 1, type 1, column 6, P(6) = 4, row 3. The short record needs 2 * 2 = 4
  // words and has 3.
  const Case cases[] = {
      {"packed triangle of a nonsymmetric matrix", {{1, {1}}, {3, {2, 3}}}, 2, 128, {}, err::SUBTYPE,
       {1, 2, 3}},
      {"no such type", {{6, {1, 2}}}, 1, 128, {}, err::SUBTYPE, {1, 1, 6}},
      {"decreasing type 3 list", {{3, {4, 2}}}, 1, 128, {}, err::ORDER, {1, 1, 3, 2, 4}},
      {"type 5 column not last", {{5, {5, 2}}}, 1, 128, {}, err::ORDER, {1, 1, 5, 2, 5}},
      {"outside the profile", {{1, {3, 6}}}, 1, 128, {6, 4}, err::OUTSIDE, {1, 1, 1, 6, 4, 3}},
      {"above the last equation", {{1, {2}}, {1, {31, 4}}}, 1, 128, {}, err::SUBEQN, {1, 2, 31, 30}},
      {"real record too short", {{1, {1, 2}}}, 1, 3, {}, err::VALUE, {4, 3}},
  };
  int files = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<List> lists = {make_file("CE" + std::to_string(++files), c.els, true, Store::Memory, 0, c.lenr)};
    // All ones is a full profile, so only a case that changes P can fail on it.
    std::vector<int64_t> p(kNeq, 1);
    for (size_t i = 0; i < c.p_changes.size(); i += 2) p[size_t(c.p_changes[i] - 1)] = c.p_changes[i + 1];
    ASSERT_EQ(check(lists, p, gr, c.istype, 1, nullptr), c.error);
    for (size_t d = 0; d < c.details.size(); ++d) EXPECT_EQ(detail(int(d) + 1), c.details[d]) << "detail " << d + 1;
    close_file(lists[0]);
  }
}

// Records whose lowest equations fall (5, then 2) are reported once for
// their file's place in the list, with IPRA bit value 1024 only.
TEST_F(ElementCheck, RecordsOutOfOrderAreReportedOnce) {
  std::vector<int64_t> p(10, 1), identity(10);
  for (int64_t e = 1; e <= 10; ++e) identity[size_t(e - 1)] = e;
  const Grouping gr{identity, 1, 10, 3, 1};
  // Lowest equations are 1, 3 in the first file, which rise, and 5, 2, 1, 7 in the second. That
  // falls twice but must give one report, for place 2.
  std::vector<List> lists = {make_file("CO1", {{1, {1}}, {1, {4, 3}}}, true, Store::Memory),
                             make_file("CO2", {{1, {5, 6}}, {1, {2}}, {1, {1}}, {1, {7}}}, false, Store::Memory)};
  std::string warning;
  {
    test::MemoryPrintUnit unit;
    // The expected text comes from the print routine itself, called with the place of the second
    // file, so the wording is not repeated here.
    const int64_t two = 2;
    zyk__prt36_(&two);
    warning = unit.text();
  }
  // Without this, an empty expected text would let a missing warning pass below.
  ASSERT_FALSE(warning.empty());
  for (int64_t ipra : {0, 1024}) {
    test::MemoryPrintUnit unit;
    ipar(P::IPRA) = ipra;
    // Wrong order is only a warning: the check succeeds whether or not it is printed.
    ASSERT_EQ(check(lists, p, gr, 1, 1, nullptr), 0);
    EXPECT_EQ(unit.text(), ipra ? warning : "") << "IPRA " << ipra;
  }
  for (List& l : lists) close_file(l);
}

}  // namespace
