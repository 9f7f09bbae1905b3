// The check of the element records before an assembly: every record's
// storage type, its equations against the profile and their order, and for
// every group of equations the first and last record of each file that
// reaches it, with the file addresses of the first.
#include "files/element_check.hpp"

#include <algorithm>
#include <vector>

#include "files/element_records.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/text/cautions.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

// Storage types of element records: 1 and 2 full, 3 a packed triangle of an
// increasing list, 4 a packed triangle of any list, 5 the last equation's
// column.
constexpr int64_t kFull = 1, kFullByRows = 2, kPackedIncreasing = 3, kPackedAny = 4,
                  kColumn = 5;
// Bit of IPRA that reports files whose records are out of order.
constexpr int64_t kOrderWarning = 1024;

// The entries of the real record of an element of N equations and type T.
int64_t real_entries(int64_t t, int64_t n) {
  if (t == kPackedIncreasing || t == kPackedAny) return n * (n + 1) / 2;
  if (t == kColumn) return n;
  return n * n;
}

// What the check of one call holds.
struct Check {
  const int64_t* p;          // the profile, P(e) = p[e - 1]
  std::vector<int64_t> bound;  // bound[g]: the last equation of group g, bound[0] below group 1
  bool nonsymmetric;
  int64_t words_per_entry;
  int64_t nsub;
  int64_t* first;
  int64_t* last;
  double* adrr;
  double* adri;

  int64_t top() const { return bound.back(); }
  // The group g (1..NG) with bound[g - 1] < E <= bound[g], or 0 for none.
  int64_t group_of(int64_t e) const {
    const auto it = std::lower_bound(bound.begin() + 1, bound.end(), e);
    if (it == bound.end()) return 0;
    const int64_t g = it - bound.begin();
    return e > bound[size_t(g - 1)] ? g : 0;
  }
  size_t at(int64_t j, int64_t g) const { return size_t((g - 1) * nsub + (j - 1)); }
};

// The first of the equations EQ[0..SPAN) that is positive and below LOW, or
// at least HIGH; 0 when there is none.
int64_t first_outside(const int64_t* eq, int64_t span, int64_t low, int64_t high) {
  for (int64_t q = 0; q < span; ++q)
    if (eq[q] > 0 && (eq[q] < low || eq[q] >= high)) return eq[q];
  return 0;
}

// The equations of record K (1-based) of file J: type T, N equations EQ.
// Equation e looked at (types 1 to 4 each one, type 5 the last) bounds the
// equations w that couple with it: w >= P(e) (29) and, before e, w < e for
// type 3 and w <= e for type 5 (31). 0 or 1.
int64_t check_equations(const Check& c, int64_t j, int64_t k, int64_t t, int64_t n,
                        const int64_t* eq) {
  constexpr int64_t kNone = INT64_MAX;
  // Types 1, 2 and 4 couple every equation with every other one.
  const bool prefix = t == kPackedIncreasing || t == kColumn;
  int64_t all_min = kNone;
  for (int64_t q = 0; q < n; ++q)
    if (eq[q] > 0) all_min = std::min(all_min, eq[q]);
  int64_t before_min = kNone, before_max = 0;  // over the positive equations before e
  for (int64_t i = 0; i < n; ++i) {
    const int64_t e = eq[i];
    if (e > 0 && (t != kColumn || i == n - 1)) {
      if (e > c.top()) return raise_error(err::SUBEQN, {j, k, e, c.top()});
      const int64_t pe = c.p[e - 1];
      const int64_t span = prefix ? i + 1 : n;
      const int64_t low = prefix ? std::min(before_min, e) : all_min;
      if (low < pe) return raise_error(err::OUTSIDE, {j, k, t, e, pe, first_outside(eq, span, pe, kNone)});
      const bool disorder = (t == kPackedIncreasing && before_max >= e) ||
                            (t == kColumn && before_max > e);
      if (disorder) {
        const int64_t w = first_outside(eq, i, 1, t == kColumn ? e + 1 : e);
        return raise_error(err::ORDER, {j, k, t, e, w});
      }
    }
    if (eq[i] > 0) {
      before_min = std::min(before_min, eq[i]);
      before_max = std::max(before_max, eq[i]);
    }
  }
  return 0;
}

// The records of file J (1-based), list L; 0 or 1.
int64_t check_file(const Check& c, const int64_t* l, int64_t j, int64_t buffer) {
  const int64_t numrec = l[lus::NUMREC];
  const bool fixed = l[lus::FORMAT] == recfmt::FIXED;
  const int64_t ng = int64_t(c.bound.size()) - 1;
  for (int64_t g = 1; g <= ng; ++g) {
    c.first[c.at(j, g)] = numrec + 1;
    c.last[c.at(j, g)] = 0;
  }
  if (numrec <= 0) return 0;
  assembly::EquationLists lists(l, buffer);
  if (lists.start() != 0) return 1;
  // The addresses of the next record: its real part, and its integer part
  // (variable format: the word after its count).
  double raddr = 1, iaddr = fixed ? 1 : 2;
  int64_t previous_low = 0;
  bool unordered = false;
  for (int64_t r = 0; r < numrec; ++r) {
    const int64_t k = r + 1;
    int64_t n = 0;
    const int64_t* eq = nullptr;
    if (lists.next(r, &n, &eq) != 0) return 1;
    const int64_t t = lists.type_code();
    const double rec_raddr = raddr, rec_iaddr = fixed ? iaddr : iaddr - 1;
    iaddr += double(fixed ? l[lus::LENI] : n + 2);
    if (n <= 0) {
      if (fixed) raddr += double(l[lus::LENR]);
      continue;
    }
    if (t < kFull || t > kColumn || (c.nonsymmetric && t > kFullByRows))
      return raise_error(err::SUBTYPE, {j, k, t});
    const int64_t words = real_entries(t, n) * c.words_per_entry;
    if (fixed && l[lus::LENR] < words) return assembly::record_too_long(words, l[lus::LENR]);
    raddr += double(fixed ? l[lus::LENR] : words);
    if (check_equations(c, j, k, t, n, eq) != 0) return 1;

    for (int64_t i = t == kColumn ? n - 1 : 0; i < n; ++i) {
      const int64_t g = c.group_of(eq[i]);
      if (g == 0) continue;
      const size_t a = c.at(j, g);
      if (k < c.first[a]) {
        c.first[a] = k;
        c.adrr[a] = rec_raddr;
        c.adri[a] = rec_iaddr;
      }
      c.last[a] = std::max(c.last[a], k);
    }
    int64_t low = INT64_MAX;
    for (int64_t i = 0; i < n; ++i)
      if (eq[i] > 0) low = std::min(low, eq[i]);
    if (low == INT64_MAX) continue;
    if (low < previous_low) unordered = true;
    previous_low = low;
  }
  if (lists.finish() != 0) return 1;
  if (unordered && (ipar(P::IPRA) & kOrderWarning) && zyk__prt36_(&j) != 0) return 1;
  return 0;
}

int64_t check_elements(const int64_t* p, const int64_t* bnd, int64_t ifirst, int64_t ilast,
                       int64_t ngrp, int64_t istype, int64_t idtype, const int64_t* lus,
                       int64_t nsub, int64_t buffer, int64_t* first, int64_t* last,
                       double* adrr, double* adri, int64_t ng) {
  Check c{p, {}, istype == sym::NONSYMMETRIC, idtype == dtype::COMPLEX ? 2 : 1, nsub,
          first, last, adrr, adri};
  c.bound.reserve(size_t(std::max<int64_t>(ng, 0) + 1));
  c.bound.push_back(std::max<int64_t>(ipar(P::LOWASM) - 1, 0));
  for (int64_t g = 1; g <= ng; ++g) c.bound.push_back(bnd[std::min(ifirst + ngrp * g - 1, ilast) - 1]);
  for (int64_t j = 1; j <= nsub; ++j)
    if (check_file(c, lus + (j - 1) * lus::WORDS, j, buffer) != 0) return 1;
  return 0;
}

}  // namespace
}  // namespace zyk::files

extern "C" int64_t zyk__subchk_(const int64_t* p, const int64_t* bnd, const int64_t* ifirst,
                                const int64_t* ilast, const int64_t* ngrp, const int64_t* istype,
                                const int64_t* idtype, const int64_t* lus, const int64_t* nsub,
                                const int64_t* buffer, int64_t* first, int64_t* last,
                                double* adrr, double* adri, const int64_t* ng) {
  const zyk::InternalCall call(zyk::rid::subchk);
  return zyk::files::check_elements(p, bnd, *ifirst, *ilast, *ngrp, *istype, *idtype, lus, *nsub,
                                    *buffer, first, last, adrr, adri, *ng);
}
