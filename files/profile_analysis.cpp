// The profile analysis report: general figures of a profile and, for block
// sizes 1 to 16 and NEQBLK, how much of the factoring work square blocks can
// do inside the profile (inside blocking) and what widening the profile to
// whole blocks costs in work and storage (outside blocking). The sums and
// the x100 of the percentages are 128-bit integers.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "exec/calls/stack.hpp"
#include "files/profile_figures.hpp"
#include "files/sizing.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::sizing {
namespace {

using profile_figures::BlockFigures;
using profile_figures::Profile;
using profile_figures::Wide;

constexpr int64_t kTableSizes = 16;  // block sizes 1..16, then NEQBLK

constexpr std::string_view kTypeNames[] = {"REAL   ", "COMPLEX"};
constexpr std::string_view kSymmetryNames[] = {"SYMMETRIC   ", "NONSYMMETRIC", "HERMITIAN   "};

constexpr std::string_view kIntroduction[] = {
    "",
    "                ZYK Profile Analysis Report",
    " ============================================================",
    " INTRODUCTION:",
    " This report provides information about the matrix profile",
    " which may help you tune ZYK for a paticular problem.  You",
    " selected this report by including the 1024 bit in the ZYK",
    " parmaeter IPRI.",
    "",
    " First, some general information about your matrix:",
    "",
};

// The last entries head the table rows, whose fields are 15, 14, 10, 10 and 10 characters wide; a
// change to one side needs the other to follow.
constexpr std::string_view kBlockingText[] = {
    "",
    "",
    " BLOCKING:",
    " ZYK contains options for dividing the matrix into square",
    " blocks.  These blocks are then computed using optimized",
    " kernels.  Ideally you would like all of the work to be done",
    " by these square blocks.  However, the profile shape of your",
    " matrix will generally not fit the block pattern exactly.",
    " Therefore, you have two choices:",
    "",
    " (1) Inside blocking:",
    "     Only blocks which fit within the profile are used.",
    "",
    " (2) Outside blocking:",
    "     The profile is expand to perform all work with blocks.",
    "",
    " Choice (1) will perform only some of the work with optimized",
    " blocks.  Choice (2) will perform all of the work with blocks",
    " but requires storing and processing extra zero(s).",
    "",
    " In the table below, your matrix is analyzed for a range of",
    " block sizes.  For each block size, the table lists the % of",
    " work performed by blocks in factoring the matrix when the",
    " blocks are inside the profile (choice 1).  The second and",
    " third columns list the extra work performed and storage",
    " required when your matrix profile is expanded to perform all",
    " of the work with blocks (choice 2).",
    "",
    "                      Diagonal    Inside   Outside   Outside",
    "    Block  Size        Blocks     % Work    % Work   % Store",
    "    ===========       ========   =======   =======   =======",
};

// The text goes in as an argument, not as the format, so the percent signs in the report print
// literally. The explicit length is needed because a string_view need not end in a NUL.
void put(std::string_view text) {
  unit_printf(print_unit(), "%.*s\n", int(text.size()), text.data());
}

// Multiplies before dividing, so the fraction is cut only once: 2 of 3 gives 200 / 3 = 66. A zero
// total is replaced by 1 to avoid dividing by zero.
int64_t percent(Wide part, Wide whole) { return int64_t(part * 100 / std::max<Wide>(whole, 1)); }

std::string value_line(std::string_view label, int64_t v) {
  return std::string(label) + fmt::I(v, 10);
}
std::string real_line(std::string_view label, double v) {
  return std::string(label) + fmt::E(v, 22, 15);
}

int64_t wide_isqrt(Wide x) {
  // 2W/N stays far below 2^63 for any N the library can hold.
  return isqrt(int64_t(std::min<Wide>(x, INT64_MAX)));
}

}  // namespace
}  // namespace zyk::sizing

// Makes one pass over the equations for heights, storage and work, a second for runs of equal
// first rows, then prints the general figures and one table row per block size. The column works
// are computed once and shared by the totals and all the block analyses, so both rest on the same
// numbers.
extern "C" void zyk__anlpro_(const int64_t* first, const int64_t* n, const int64_t* idtype,
                             const int64_t* istype) {
  using namespace zyk;
  using namespace zyk::sizing;
  InternalCall call(rid::anlpro);
  const int64_t neq = *n;
  // Must come before FIRST is read and before the averages divide by NEQ.
  if (neq < 1) return;
  const Profile p{first, neq, first[0] < 0};
  const bool symmetric = *istype == 1, complex = *idtype == kComplex;
  // The analysis needs a block size of at least 1; the general figures print the parameter as it
  // is set.
  const int64_t neqblk = std::max<int64_t>(1, ipar(P::NEQBLK));

  const std::vector<int64_t> works = profile_figures::column_works(p);
  int64_t max_height = 0, diagonal_only = 0;
  Wide storage = 0, work = 0;
  for (int64_t i = 1; i <= neq; ++i) {
    // Both ends count: first row 3 in equation 7 gives a height of 5, and an equation with only
    // its diagonal gives 1.
    const int64_t height = i - p(i) + 1;
    max_height = std::max(max_height, height);
    storage += height;
    work += works[size_t(i - 1)];
    if (p(i) >= i) ++diagonal_only;
  }
  // Runs: maximal groups of consecutive equations with the same first row.
  int64_t runs[kTableSizes + 1] = {}, runs_neqblk = 0;
  // First rows 1, 1, 1, 4, 4 give one run of 3 and one of 2. The test j < NEQ stands first so that
  // p is not asked for an equation past the last, and each new run starts right after the previous
  // one.
  for (int64_t i = 1, j; i <= neq; i = j + 1) {
    for (j = i; j < neq && p(j + 1) == p(i); ++j) {
    }
    const int64_t len = j - i + 1;
    if (len <= kTableSizes) ++runs[len];
    // Counted apart from the array because NEQBLK may be larger than 16. A run of that length up
    // to 16 is counted in both places, as the last table row then repeats an earlier size.
    if (len == neqblk) ++runs_neqblk;
  }
  // The totals the percentages refer to, scaled as the factorization counts
  // them: both triangles when not symmetric, four real operations per
  // complex multiply-add and two words per complex value.
  const int64_t work_scale = (symmetric ? 1 : 2) * (complex ? 4 : 1);
  const int64_t store_scale = (symmetric ? 1 : 2) * (complex ? 2 : 1);
  const Wide operations = 2 * work * work_scale, words = storage * store_scale;

  for (std::string_view line : kIntroduction) put(line);
  // The clamp keeps the index inside the name table: a type code below 1 prints the first name and
  // one above 2 the last. The symmetry line does the same with its three names.
  put(" Data type..........................." +
      std::string(kTypeNames[std::clamp<int64_t>(*idtype, 1, 2) - 1]));
  put(" Matrix symmetry....................." +
      std::string(kSymmetryNames[std::clamp<int64_t>(*istype, 1, 3) - 1]));
  put(value_line(" Number of equations.................", neq));
  put(value_line(" Maximum bandwidth...................", max_height));
  // Integer division drops the fraction: 17 stored values over 5 equations print as 3.
  put(value_line(" Average bandwidth...................", int64_t(storage / neq)));
  // The root of twice the mean work per equation, which lets tall columns weigh more than in the
  // plain average. A work of 5000 over 100 equations gives the root of 100, so 10.
  put(value_line(" Effective factoring bandwidth.......", wide_isqrt(2 * work / neq)));
  put(value_line(" Blocking(-1=outside,0=none,1=inside)", ipar(P::INSIDE)));
  put(value_line(" Block size NEQBLK...................", ipar(P::NEQBLK)));
  put(value_line(" Number of diagonal only equations...", diagonal_only));
  put(real_line(" Number of operations to factor......", double(operations)));
  // Eight bytes a word and a million bytes a Mbyte: 1,000,000 words print as 8.
  put(real_line(" Matrix storage size (Mbytes)........", double(words) * 8e-6));
  for (std::string_view line : kBlockingText) put(line);

  for (int64_t row = 1; row <= kTableSizes + 1; ++row) {
    // The row number, not the block size, decides between the two run counts below, since an index
    // of NEQBLK could lie beyond the array.
    const int64_t b = row <= kTableSizes ? row : neqblk;
    BlockFigures f = profile_figures::analyse_blocks(p, b, works);
    // The block figures take the same factors as the totals, so that each percentage compares like
    // with like. Work is measured against the operations and storage against the words.
    f.inside *= work_scale;
    f.outside_work *= work_scale;
    f.outside_store *= store_scale;
    put("    (" + fmt::I(b, 4) + "x" + fmt::I(b, 4) + ")" +
        fmt::I(row <= kTableSizes ? runs[b] : runs_neqblk, 14) +
        fmt::I(percent(f.inside, operations), 10) +
        fmt::I(percent(f.outside_work, operations), 10) +
        fmt::I(percent(f.outside_store, words), 10));
  }
  // One flush after the last row covers the whole report.
  unit_flush(print_unit());
}
