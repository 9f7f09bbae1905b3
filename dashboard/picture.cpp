// Block-state pictures: the set-up hooks that describe the operation and
// fill the first picture, and the table writer of the Performance page.
#include "dashboard/picture.hpp"

#include <algorithm>
#include <cstring>

#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"

namespace zyk::pic {

// Describes an operation, builds a grid of block states for it and renders that grid as an HTML
// table or a text dump. Each zyk__html set-up hook first writes its description into the shared
// picture record, then calls set_up for the array, and fills the parts side by side only if set_up
// returned true. The order matters because the size test, the flags and the matrix fill read the
// storage format or symmetry just recorded. zyk__htmlmatrix_ and zyk__printMatrix later read the
// same record and array.
void request(int64_t urgency) {
  const int64_t p = page::PERFORMANCE;
  zyk__htmlupdate_(&p, &urgency);
}

namespace {

constexpr int64_t kPictureBit = 32;
constexpr int kCellPixels = 50, kMaxPixels = 3000, kMinTextPixels = 30;

// Counts the blocks of size b that cover a: 10 by 4 gives 13 / 4 = 3. A block size of zero or less
// gives 0 instead of a division by zero, and zyk__htmlvvv_ relies on that to refuse the picture.
int64_t ceil_div(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// The description that every set-up replaces.
void clear_description() {
  // Leaves the kind, the dimensions and the array alone; those belong to set_up.
  PictureRecord& p = record();
  p.usesMultiply = p.usesSolve = p.usesDiagonal = p.usesTriangleMultiply = 0;
  p.usesProfileMultiply = p.usesProfileFactor = 0;
  p.problemM = p.problemN = p.problemK = 0;
  p.storageFormat = p.dataType = p.symmetry = 0;
  p.rhsShown = p.transposed = 0;
  for (int64_t& b : p.blockSize) b = 0;
  p.solveOption = 0;
}

void describe_matrix(const int64_t* lua) {
  PictureRecord& p = record();
  clear_description();
  p.problemM = lua[lua::NUMEQ];
  p.dataType = int32_t(lua[lua::IDTYPE]);
  p.symmetry = int32_t(lua[lua::ISYM]);
  p.storageFormat = int32_t(lua[lua::MFMAT]);
  // Both block sizes start out equal; the solve and matrix-vector hooks then overwrite the second
  // with their own block width.
  p.blockSize[0] = p.blockSize[1] = lua[lua::NEQBIO];
}

// Sizes the picture and takes its array; false (no picture) when the size
// rule fails, the dashboard does not draw pictures or the array cannot be
// had. TAG names the kind in messages ("ASM", "FAC", ...).
bool set_up(int32_t kind, int64_t rows, const int64_t (&parts)[3], int64_t stride, bool size_ok,
            const char* tag) {
  PictureRecord& p = record();
  // Stored even when no picture follows: zyk__htmltr_ goes on switching the kind, and compares
  // with the row count, whether or not anything is drawn.
  p.kind.store(kind, std::memory_order_relaxed);
  for (int i = 0; i < 3; ++i) p.partColumns[i] = int32_t(parts[i]);
  p.columns = int32_t(stride);
  p.rows = int32_t(rows);
  p.on = (ipar(P::IWATCH) & kPictureBit) ? 1 : 0;
  // A picture left by a routine that never ended goes now: each set-up
  // would otherwise hold one more array and one more allocation record.
  if (p.array != nullptr) zyk__free_(p.array);
  // Must be cleared before the early returns below. A null array is what makes inside() reject
  // every cell and the writers stop, so a stale pointer would be used after its release.
  p.array = nullptr;
  p.cells = 0;
  if (!size_ok || rows < 1 || rows > picture::MAX_ROWS || stride > picture::MAX_COLUMNS) p.on = 0;
  if (p.on == 0) return false;
  p.cells = rows * stride;
  if (p.cells == 0) unit_printf(kUnitStdout, "zyk__html%s: arraySize=0\n", tag);
  char name[32];
  std::snprintf(name, sizeof name, "html%s data", tag);
  // Two integers for each cell: all states first, then all part starts. With 4 rows and 6 columns
  // there are 24 cells and 384 bytes; cell (2,3) has its state at index 8 and its part start at 24
  // + 8 = 32.
  const size_t bytes = size_t(p.cells) * 2 * sizeof(int64_t);
  p.array = static_cast<int64_t*>(zyk__malloc_(int64_t(bytes), name));
  if (p.array == nullptr) {
    unit_printf(kUnitStdout, "zyk__html%s: %p=malloc(%zu)\n", tag, static_cast<void*>(nullptr), bytes);
    p.on = 0;
    p.cells = 0;
    return false;
  }
  // A cell that no fill reaches keeps state 0, which the table draws as undefined.
  std::memset(p.array, 0, bytes);
  return true;
}

// A separator column COL; with the equal sign in the middle row when EQUAL.
void separator(int64_t col, bool equal) {
  const PictureRecord& p = record();
  for (int64_t r = 1; r <= p.rows; ++r) set_cell(r, col, cell::SKIPPED, col - 1);
  // With 5 rows the sign stands in row 3, with 4 rows in row 2.
  if (equal) set_cell((p.rows + 1) / 2, col, cell::EQUAL, col - 1);
}

// Columns FIRST..LAST in rows 1..USED of STATE, the rows below not used.
void operand(int64_t first, int64_t last, int64_t used, int64_t s) {
  // Parts of different height share one grid. With 5 rows and USED = 3, rows 1 to 3 take the state
  // and rows 4 and 5 become NOTUSED.
  const PictureRecord& p = record();
  zyk__initializeVector(1, std::min<int64_t>(used, p.rows), first, last, s);
  if (used < p.rows) zyk__initializeVector(used + 1, p.rows, first, last, cell::NOTUSED);
}

bool matrix_size_ok(const int64_t* lua, int64_t stride) {
  // Profile storage never gets a picture, though its description is still recorded for the page.
  return lua[lua::MFMAT] != fmt::PROFILE && stride <= picture::MAX_COLUMNS;
}

const char* cell_class(int64_t s) {
  // Indexed by the state, in step with kLetter: entry 5 is factored with letter L, entry 16
  // computing with letter M. A new state needs an entry in both, and the bound in write_cell must
  // cover it.
  static constexpr const char* kClass[19] = {
      "undefined", "undefined", "undefined", "assembled", "assembled", "factored", "factored",
      "reduced",   "solved",    "multiplied", "accessing", "accessing", "accessing", "accessing",
      "accessing", "accessing", "computing", "computing", "computing"};
  return kClass[s];
}
constexpr char kLetter[] = "ABCABLURXCABLURXMTD";
static_assert(sizeof kLetter - 1 == 19);

std::string trimmed_name(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void write_cell(FILE* o, int64_t r, int64_t c, bool text) {
  // Loaded once, because a step hook may store a new state meanwhile; a second load could pair the
  // class of one state with the letter of another.
  const int64_t s = state(r, c);
  if (s >= 0 && s <= cell::COMPUTE_D) {
    if (text)
      std::fprintf(o, "   <td class=%s>%c%lld,%lld</td>\n", cell_class(s), kLetter[s], static_cast<long long>(r),
                   static_cast<long long>(c - part_start(r, c)));
    else
      std::fprintf(o, "   <td class=%s></td>\n", cell_class(s));
    return;
  }
  switch (s) {
    case cell::SYMMETRIC: std::fprintf(o, "   <td class=symmetric></td>\n"); break;
    case cell::SKIPPED: std::fprintf(o, "   <td class=skipped></td>\n"); break;
    case cell::EQUAL:
      // Without room for text the equal sign is dropped and the cell looks like the rest of its
      // separator.
      std::fprintf(o, text ? "   <td class=equal>=</td>\n" : "   <td class=skipped></td>\n");
      break;
    case cell::NOTUSED: std::fprintf(o, "   <td class=notused></td>\n"); break;
    // No cell is written here, so the table row comes out one cell short.
    default: unit_printf(kUnitStdout, "Matrix case unknown\n");
  }
}

}  // namespace
}  // namespace zyk::pic

using namespace zyk;
using namespace zyk::pic;

extern "C" {

// Fills a square part in columns first..last. Entry c of the profile is the first used row of
// block column c; a null profile, or a first entry of zero or less, means a full matrix. Cells on
// and below the diagonal take FACTORED_L up to row factored and stateAbove after it. Cells right
// of the diagonal take FACTORED_U or stateMirror, but only for a nonsymmetric matrix; otherwise
// they are marked SYMMETRIC.
void zyk__initializeMatrix(const int64_t* profile, int64_t first, int64_t last, int64_t factored,
                           int64_t stateAbove, int64_t stateMirror) {
  const PictureRecord& p = record();
  if (p.array == nullptr) return;
  const int64_t width = last - first + 1;
  const bool full = profile == nullptr || profile[0] <= 0;
  auto first_row = [&](int64_t c) { return full ? int64_t(1) : profile[c - 1]; };
  const bool nonsym = p.symmetry == sym::NONSYMMETRIC;
  for (int64_t r = 1; r <= p.rows; ++r) {
    // Rows beyond the part's width have no profile entry; r + 1 turns all their cells into NOTUSED
    // without reading past the array.
    const int64_t fr = r <= width ? first_row(r) : r + 1;
    for (int64_t c = 1; c <= width; ++c) {
      int64_t s;
      if (c <= r)
        s = c < fr ? cell::NOTUSED : r <= factored ? cell::FACTORED_L : stateAbove;
      else if (r < first_row(c))
        s = cell::NOTUSED;
      else if (nonsym)
        s = r <= factored && c <= factored ? cell::FACTORED_U : stateMirror;
      else
        s = cell::SYMMETRIC;
      set_cell(r, first + c - 1, s, first - 1);
    }
  }
}

// The part start is taken from c1, so a call must begin at the first column of its part or the
// labels count wrongly. An empty range writes nothing.
void zyk__initializeVector(int64_t r1, int64_t r2, int64_t c1, int64_t c2, int64_t s) {
  for (int64_t r = r1; r <= r2; ++r)
    for (int64_t c = c1; c <= c2; ++c) set_cell(r, c, s, c1 - 1);
}

void zyk__htmlasm_(const int64_t* lua, const int64_t* profile) {
  describe_matrix(lua);
  const int64_t rows = lua[lua::NUMSEG];
  if (set_up(picture::ASSEMBLY, rows, {rows, 0, 0}, rows, matrix_size_ok(lua, rows), "ASM"))
    zyk__initializeMatrix(profile, 1, rows, lua[lua::NEWSEG], cell::UNDEF_A, cell::UNDEF_A);
  // Requested even if set_up refused the picture, so that the page can still show the new
  // description.
  request(0);
}

void zyk__htmlfac_(const int64_t* lua, const int64_t* profile, const int64_t* nrhs) {
  describe_matrix(lua);
  PictureRecord& p = record();
  const bool rhs = *nrhs >= 1;
  p.problemN = *nrhs;
  p.rhsShown = rhs ? 1 : 0;
  switch (p.storageFormat) {
    case fmt::PROFILE: p.usesProfileMultiply = p.usesProfileFactor = 1; break;
    case fmt::SLAB: p.usesMultiply = p.usesSolve = p.usesDiagonal = p.usesTriangleMultiply = 1; break;
    default:
      p.usesMultiply = p.usesSolve = p.usesDiagonal = 1;
      p.usesTriangleMultiply = p.symmetry == sym::SYMMETRIC ? 1 : 0;
  }
  // However many right-hand sides there are, they share one column: 4 block rows give columns 1 to
  // 4 for the matrix, 5 for the separator and 6 for the right-hand side.
  const int64_t rows = lua[lua::NUMSEG], stride = rhs ? rows + 2 : rows;
  if (set_up(picture::FACTOR, rows, {rows, rhs ? 1 : 0, 0}, stride, matrix_size_ok(lua, stride), "FAC")) {
    zyk__initializeMatrix(profile, 1, rows, lua[lua::NEWSEG], cell::UNDEF_A, cell::UNDEF_A);
    if (rhs) {
      separator(rows + 1, false);
      zyk__initializeVector(1, rows, rows + 2, rows + 2, cell::ASSEMBLED_B);
    }
  }
  request(0);
}

void zyk__htmlsol_(const int64_t* lua, const int64_t* profile, const int64_t* nv, const int64_t* nvb,
                   const int64_t* nb, const int64_t* option) {
  describe_matrix(lua);
  PictureRecord& p = record();
  p.problemN = *nv;
  p.blockSize[1] = *nvb;
  p.rhsShown = int32_t(*nb);
  p.solveOption = int32_t(*option);
  const bool profile_storage = p.storageFormat == fmt::PROFILE;
  p.usesMultiply = p.usesSolve = profile_storage ? 0 : 1;
  p.usesProfileMultiply = profile_storage ? 1 : 0;
  // With 4 block rows and nb = 3 the right-hand sides take columns 6 to 8. A negative nb counts as
  // 0 here, which leaves only matrix and separator.
  const int64_t rows = lua[lua::NUMSEG], stride = rows + 1 + std::max<int64_t>(*nb, 0);
  // Only option 1 starts with back substitution, and its right-hand sides are then shown as
  // already reduced.
  const int32_t kind = *option == 1 ? picture::BACK : picture::FORWARD;
  if (set_up(kind, rows, {rows, *nb, 0}, stride, matrix_size_ok(lua, stride), "SOL")) {
    // Passing rows as the factored count sends every stored cell down the factored branches, so
    // the last two states are not used.
    zyk__initializeMatrix(profile, 1, rows, rows, cell::FACTORED_L, cell::FACTORED_U);
    separator(rows + 1, false);
    zyk__initializeVector(1, rows, rows + 2, stride, kind == picture::BACK ? cell::REDUCED : cell::UNDEF_B);
  }
}

void zyk__htmlmvm_(const int64_t* lua, const int64_t* profile, const int64_t* nv, const int64_t* nvb) {
  describe_matrix(lua);
  PictureRecord& p = record();
  // Result, equal sign, matrix, separator and operand stand side by side. With nv = 5, nvb = 2 and
  // 4 block rows, a is 3 and the stride 12: result 1 to 3, sign 4, matrix 5 to 8, separator 9,
  // operand 10 to 12.
  const int64_t a = ceil_div(*nv, *nvb), rows = lua[lua::NUMSEG], stride = rows + 2 * a + 2;
  p.problemN = *nv;
  p.blockSize[1] = *nvb;
  p.rhsShown = int32_t(a);
  const bool profile_storage = p.storageFormat == fmt::PROFILE;
  p.usesMultiply = profile_storage ? 0 : 1;
  p.usesProfileMultiply = profile_storage ? 1 : 0;
  if (set_up(picture::MATVEC, rows, {a, rows, a}, stride, matrix_size_ok(lua, stride), "MVM")) {
    zyk__initializeVector(1, rows, 1, a, cell::UNDEF_C);
    separator(a + 1, true);
    zyk__initializeMatrix(profile, a + 2, a + 1 + rows, 0, cell::ASSEMBLED_A, cell::ASSEMBLED_A);
    separator(a + rows + 2, false);
    zyk__initializeVector(1, rows, a + rows + 3, stride, cell::ASSEMBLED_B);
  }
}

void zyk__htmlvvv_(const int64_t* m, const int64_t* n, const int64_t* k, const int64_t* mb,
                   const int64_t* nb, const int64_t* kb, const int64_t* trans, const int64_t* dtype) {
  clear_description();
  PictureRecord& p = record();
  p.problemM = *m;
  p.problemN = *n;
  p.problemK = *k;
  p.blockSize[0] = *mb;
  p.blockSize[1] = *nb;
  p.blockSize[2] = *kb;
  p.transposed = int32_t(*trans);
  p.dataType = int32_t(*dtype);
  p.usesMultiply = 1;
  // Converted to double before multiplying, so large dimensions cannot overflow a 64-bit integer.
  // A multiply-add counts as 2 operations, or 8 for complex data.
  zykrpt_.perf.routineWork = double(*m) * double(*n) * double(*k) * (*dtype == dtype::COMPLEX ? 8.0 : 2.0);
  const int64_t mblocks = ceil_div(*m, *mb), nblocks = ceil_div(*n, *nb), kblocks = ceil_div(*k, *kb);
  // The result and A have mblocks rows, B has kblocks, so the grid takes the larger. With 3, 2 and
  // 4 blocks for m, n and k there are 4 rows and 10 columns, and row 4 of the result and of A is
  // not used.
  const int64_t rows = std::max(mblocks, kblocks), stride = kblocks + 2 * nblocks + 2;
  const bool size_ok = mblocks >= 1 && nblocks >= 1 && kblocks >= 1;
  if (set_up(picture::VECVEC, rows, {nblocks, kblocks, nblocks}, stride, size_ok, "VVV")) {
    operand(1, nblocks, mblocks, cell::UNDEF_C);
    separator(nblocks + 1, true);
    operand(nblocks + 2, nblocks + 1 + kblocks, mblocks, cell::ASSEMBLED_A);
    separator(nblocks + kblocks + 2, false);
    operand(nblocks + kblocks + 3, stride, kblocks, cell::ASSEMBLED_B);
  }
  request(0);
}

void zyk__htmlmatrix_() {
  const PictureRecord& p = record();
  FILE* o = zykrpt_.pageFile[page::PERFORMANCE];
  if (o == nullptr || p.array == nullptr || p.on == 0 || p.rows < 1 || p.columns < 1) return;
  // Counts data columns only; separators are not part of any part width.
  int64_t a = 0, parts = 0;
  for (const int32_t w : p.partColumns)
    if (w > 0) a += w, ++parts;
  if (a == 0) {
    unit_printf(kUnitStdout, "zyk__htmlMatrix: Illegal number of columns\n");
    return;
  }
  const int64_t extra = parts == 2 ? 7 : parts == 3 ? 21 : 0;
  int64_t size = kCellPixels, width = extra + kCellPixels * a;
  if (width > kMaxPixels) {
    // The cell shrinks by integer division until the table fits. One part of 100 columns gets 3000
    // / 100 = 30 pixels and keeps its labels; 101 columns get 29, a width of 2929, and lose them.
    size = (kMaxPixels - extra) / a;
    width = a * size + extra;
  }
  const bool text = size >= kMinTextPixels;
  // Keeps the index into typeName within 0 to 2, whatever type the caller recorded.
  const int type = std::clamp(p.dataType, 0, 2);
  // The two declarations of the style need the ';' between them: without it
  // a browser drops both and draws the table at the width of its text.
  std::fprintf(o, "\n<div id=\"matrixtable\">\n<table style=\"width:%dpx; height:%dpx\" class=matrix>\n",
               int(width), int(p.rows * size));
  std::fprintf(o, "<caption class=center>\n&lt-&nbsp;%d Equations&nbsp;-&gt<br>\nDouble %s Data</caption>",
               int(p.problemM), zykrpt_.typeName[type] != nullptr ? zykrpt_.typeName[type] : "Undefined");
  for (int64_t r = 1; r <= p.rows; ++r) {
    std::fprintf(o, "<tr>\n");
    for (int64_t c = 1; c <= p.columns; ++c) write_cell(o, r, c, text);
    std::fprintf(o, "</tr>\n");
  }
  std::fprintf(o, "</table>\n</div>\n\n");
}

void zyk__printMatrix() {
  const PictureRecord& p = record();
  // Printed before the null test, so a dump without a picture still tells who asked for it.
  unit_printf(kUnitStdout, "\nMatrix Table starting at address %p: Called from %s\n", static_cast<void*>(p.array),
              trimmed_name(calledFrom()).c_str());
  if (p.array == nullptr) return;
  for (int64_t r = 1; r <= p.rows; ++r) {
    std::string line;
    char pair[32];
    for (int64_t c = 1; c <= p.columns; ++c) {
      // Each cell prints as its state with the part start in brackets.
      std::snprintf(pair, sizeof pair, "%2d(%2d) ", int(state(r, c)), int(part_start(r, c)));
      line += pair;
    }
    unit_printf(kUnitStdout, "%s\n", line.c_str());
  }
}

}  // extern "C"
