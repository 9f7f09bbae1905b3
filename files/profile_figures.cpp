// Column works and block figures of the profile analysis in O(N log N) per
// block size: every sum over rows or block rows of r - max(x(r), floor) is
// split into the sum of r and the sum of max(x(r), floor), and the latter is
// answered for all columns at once.
#include "files/profile_figures.hpp"

#include <numeric>

namespace zyk::profile_figures {
namespace {

// Positions LO..HI (1-based; empty when LO > HI); values below FLOOR count as
// FLOOR.
struct RangeQuery {
  int64_t lo, hi, floor;
};

// Counts or sums of values by position, with sums over position ranges.
class Fenwick {
 public:
  explicit Fenwick(size_t n) : t_(n + 1, 0) {}
  void add(size_t k, int64_t v) {
    for (; k < t_.size(); k += k & (~k + 1)) t_[k] += v;
  }
  Wide range(int64_t lo, int64_t hi) const { return prefix(hi) - prefix(lo - 1); }

 private:
  Wide prefix(int64_t k) const {
    Wide s = 0;
    for (; k > 0; k -= k & -k) s += t_[size_t(k)];
    return s;
  }
  std::vector<int64_t> t_;
};

// For every query the sum of max(V(k), floor) over the positions k of its
// range with PRESENT(k) set. The queries are answered in order of falling
// floor; the values above the current floor have entered the trees of their
// count and of their sum, the others count as the floor.
std::vector<Wide> floored_sums(const std::vector<int64_t>& v, const std::vector<char>& present,
                               const std::vector<RangeQuery>& queries) {
  const size_t n = v.size();
  std::vector<int64_t> present_upto(n + 1, 0);
  std::vector<size_t> by_value;
  for (size_t k = 0; k < n; ++k) {
    present_upto[k + 1] = present_upto[k] + (present[k] ? 1 : 0);
    if (present[k]) by_value.push_back(k);
  }
  std::sort(by_value.begin(), by_value.end(), [&](size_t a, size_t b) { return v[a] > v[b]; });
  std::vector<size_t> order(queries.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return queries[a].floor > queries[b].floor; });

  Fenwick count(n), sum(n);
  std::vector<Wide> out(queries.size(), 0);
  size_t entered = 0;
  for (const size_t qi : order) {
    const RangeQuery& q = queries[qi];
    for (; entered < by_value.size() && v[by_value[entered]] > q.floor; ++entered) {
      count.add(by_value[entered] + 1, 1);
      sum.add(by_value[entered] + 1, v[by_value[entered]]);
    }
    if (q.lo > q.hi) continue;
    const Wide all = present_upto[size_t(q.hi)] - present_upto[size_t(q.lo - 1)];
    const Wide above = count.range(q.lo, q.hi);
    out[qi] = sum.range(q.lo, q.hi) + Wide(q.floor) * (all - above);
  }
  return out;
}

// The sum of the integers LO..HI (0 when LO > HI).
Wide series(int64_t lo, int64_t hi) {
  return lo > hi ? Wide(0) : (Wide(lo) + hi) * (hi - lo + 1) / 2;
}

}  // namespace

std::vector<int64_t> column_works(const Profile& p) {
  const int64_t n = p.n;
  const size_t count = size_t(n);
  std::vector<int64_t> w(count, 0);
  if (p.full) {  // w(i) = 1 + 2 + ... + i
    for (int64_t i = 1; i <= n; ++i) w[size_t(i - 1)] = i * (i + 1) / 2;
    return w;
  }
  // w(i) = sum over r = L..i of (r + 1) - sum of max(P(r), L), L = P(i); each
  // term is at least 1 as P(r) <= r.
  std::vector<int64_t> first(count);
  std::vector<RangeQuery> queries(count);
  for (int64_t i = 1; i <= n; ++i) {
    first[size_t(i - 1)] = p(i);
    queries[size_t(i - 1)] = {p(i), i, p(i)};
  }
  const std::vector<Wide> floors = floored_sums(first, std::vector<char>(count, 1), queries);
  for (int64_t i = 1; i <= n; ++i) {
    const int64_t l = p(i);
    w[size_t(i - 1)] = int64_t(series(l + 1, i + 1) - floors[size_t(i - 1)]);
  }
  return w;
}

// Block B (1-based) holds the equations start(B) .. start(B) + b - 1. For a
// whole block column B with smallest and largest first rows m and M, the
// block rows above its diagonal block are B0 .. B - 1, B0 the block of m:
//  - outside: every block row costs (b+1)b^2 plus 2b^2 (start(B') -
//    max(m(B'), m)); for B' = B0 the difference is never positive, for the
//    others never negative;
//  - inside: likewise with max(up(M(B')), up(M)), up rounding to the next
//    block start, where positive only: for the block rows past up(M) whose
//    own up(M(B')) lies above their start.
BlockFigures analyse_blocks(const Profile& p, int64_t b, const std::vector<int64_t>& works) {
  const int64_t blocks = p.n / b;  // whole block columns
  const size_t nb = size_t(blocks);
  const auto start = [b](int64_t blk) { return (blk - 1) * b + 1; };
  const auto block_of = [b](int64_t row) { return (row - 1) / b + 1; };
  const auto up = [b](int64_t row) { return (row + b - 2) / b * b + 1; };

  std::vector<int64_t> lowest(nb), highest_up(nb);
  std::vector<char> every(nb, 1), inside_rows(nb);
  std::vector<Wide> inside_starts(nb + 1, 0);  // starts of the inside rows up to B
  for (int64_t blk = 1; blk <= blocks; ++blk) {
    int64_t lo = p(start(blk)), hi = lo;
    for (int64_t j = start(blk) + 1; j < start(blk) + b; ++j) {
      lo = std::min(lo, p(j));
      hi = std::max(hi, p(j));
    }
    const size_t k = size_t(blk - 1);
    lowest[k] = lo;
    highest_up[k] = up(hi);
    inside_rows[k] = start(blk) > up(hi);
    inside_starts[k + 1] = inside_starts[k] + (inside_rows[k] ? start(blk) : 0);
  }
  std::vector<RangeQuery> outside_q(nb), inside_q(nb);
  for (int64_t blk = 1; blk <= blocks; ++blk) {
    const size_t k = size_t(blk - 1);
    const int64_t b0 = block_of(lowest[k]), mu = highest_up[k];
    outside_q[k] = {b0 + 1, blk - 1, lowest[k]};
    inside_q[k] = {std::max(b0, block_of(mu) + 1), blk - 1, mu};
  }
  const std::vector<Wide> outside_floors = floored_sums(lowest, every, outside_q);
  const std::vector<Wide> inside_floors = floored_sums(highest_up, inside_rows, inside_q);

  const Wide b2 = Wide(b) * b, block_term = (b + 1) * b2;
  const Wide diagonal = (Wide(2) * b * (b + 3) + 4) * b / 6;  // b(b+1)(b+2)/3
  BlockFigures f;
  for (int64_t blk = 1; blk <= blocks; ++blk) {
    const size_t k = size_t(blk - 1);
    const int64_t s = start(blk), m = lowest[k], b0 = block_of(m), r0 = start(b0);
    const Wide rows_above = blk - b0;
    const RangeQuery& o = outside_q[k];
    const RangeQuery& in = inside_q[k];
    const Wide outside_starts =
        o.lo > o.hi ? Wide(0) : b * series(o.lo - 1, o.hi - 1) + (o.hi - o.lo + 1);
    const Wide inside_sum =
        in.lo > in.hi ? Wide(0) : inside_starts[size_t(in.hi)] - inside_starts[size_t(in.lo - 1)];
    f.outside_work += rows_above * block_term + 2 * b2 * (outside_starts - outside_floors[k]);
    f.inside += rows_above * block_term + 2 * b2 * (inside_sum - inside_floors[k]);
    f.outside_store += Wide(s + b - r0) * b;
    f.outside_work += 2 * b2 * (s - m) + diagonal;
  }
  for (int64_t j = blocks * b + 1; j <= p.n; ++j) {  // the partial last block column
    f.outside_store += j - p(j) + 1;
    f.outside_work += 2 * Wide(works[size_t(j - 1)]);
  }
  return f;
}

}  // namespace zyk::profile_figures
