// The arithmetic of the profile analysis report: the factoring work of each
// column and, for one block size, the work that square blocks inside the
// profile can do and the work and storage of the profile widened to whole
// blocks.
//
// Work counts multiply-add pairs of the left-looking factorization: column i
// with first row L takes w(i) = sum over r = L..i of (r - max(P(r), L) + 1),
// the lengths of the dot products of its rows. The total W grows as N^3/6, so
// the sums are 128-bit integers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zyk::profile_figures {

using Wide = __int128;

// P(i), 1-based; every P(i) is 1 for a full matrix. A first row outside
// 1..i is taken as the nearest of them, so that no row outside the matrix is
// read.
struct Profile {
  const int64_t* first;
  int64_t n;
  bool full;
  int64_t operator()(int64_t i) const { return full ? 1 : std::clamp<int64_t>(first[i - 1], 1, i); }
};

// w(i) of every column i = 1..N, at index i - 1.
std::vector<int64_t> column_works(const Profile& p);

struct BlockFigures {
  Wide inside = 0, outside_work = 0, outside_store = 0;
};

// The three sums for blocks of B equations (before any scaling), given the
// column works.
BlockFigures analyse_blocks(const Profile& p, int64_t b, const std::vector<int64_t>& works);

}  // namespace zyk::profile_figures
