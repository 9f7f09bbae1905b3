// The reopen of the matrix file of an earlier run that the caller's LUA
// describes: the segment table, the diagonal and [L] (and [U]) by name,
// each checked against the record length and striping the list records,
// and each allowed the size the list plans.
#include <algorithm>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/list_checks.hpp"
#include "files/matrix_init_state.hpp"
#include "io/store/file_store.hpp"
#include "files/matrix_reports.hpp"
#include "exec/text/units.hpp"
#include "zyklua.hpp"

namespace zyk::files {
namespace {

constexpr int64_t kBanners = 1, kTables = 2;  // IPRI

// Opens [L] or [U] (TYPE) of the existing file with its record length and
// count from LUA and the striping code CODE, into *WORD. A file that comes
// back with another striping or record length is refused with error 6.
int open_triangle(InitCall& c, int itype, int64_t code, int64_t* word) {
  const int64_t want = c.lua[lua::LENRLU], records = c.lua[lua::NUMRLU];
  int64_t len = want;
  zykdat_[dat::IQSV_LAST] = code;
  if (c.units.open(c.name, itype, &len, records, word, 0, c.saved.iexist()) != 0) return 1;
  const char* part = itype == ftype::LOWER ? "[L]" : "[U]";
  const int64_t lu = error_unit();
  const int64_t got = zykdat_[dat::IQSV_LAST];
  if (got != code) {
    unit_printf(lu, " Fatal Error in subroutine XXDI:\n");
    unit_printf(lu, " Stripe configuration of existing %s file does not match.\n", part);
    unit_printf(lu, " IQSV in LUA.................=%6lld\n", (long long)c.lua[lua::IQSV]);
    unit_printf(lu, " IQSV for %s in LUA.........=%6lld\n", part, (long long)code);
    unit_printf(lu, " IQSV of existing %s file...=%6lld\n", part, (long long)got);
    unit_flush(lu);
    return raise_error(err::OPEN, {len, records_of(*word)});
  }
  if (len != want) {
    unit_printf(lu, " Fatal Error in Subroutine XXDI:\n");
    unit_printf(lu, " Record size of existing  file does not match.\n");
    unit_printf(lu, " Record size of existing  file =%10lld\n", (long long)len);
    unit_printf(lu, " Record size of requested file =%10lld\n", (long long)want);
    unit_flush(lu);
    return raise_error(err::OPEN, {len, records_of(*word)});
  }
  return 0;
}

// The largest column height of the reopened file: N for a full matrix,
// else from FIRST, the first N words of the segment table.
int64_t half_bandwidth(const InitCall& c, int64_t& h) {
  const int64_t n = c.lua[lua::NUMEQ];
  h = n;
  if (c.lua[lua::SPARSITY] == 1 || n < 1) return 0;
  const PoolRegion r(true, n, "Profile_Vector");
  if (r.words() < n) return raise_error(err::MEMORY, {1, r.words(), n, 0});
  int64_t mem = r.first(), handle = 0, words = n;
  const int64_t move = 1, wait = 1;
  const double first_word = 1;
  if (zyk__read_(&c.lua[lua::TUNIT], &first_word, &mem, &words, &move, &handle, &wait) != 0)
    return 1;
  const auto* first = reinterpret_cast<const int64_t*>(pool_word(mem));
  h = 0;
  for (int64_t j = 1; j <= n; ++j) h = std::max(h, j - first[j - 1] + 1);
  return 0;
}

}  // namespace

int64_t print_box(const InitCall& c, int64_t h, int64_t existing) {
  return zyk__prt61_(c.name.data(), c.lua, &h, &existing, c.name.size());
}

int reopen_matrix_file(InitCall& c) {
  if (ipar(P::NOOPEN) != 0) return 0;
  int64_t* lua = c.lua;
  // The earlier run's list names what is opened: its words must hold.
  if (check_matrix_words(lua, {4}) != 0) return 1;
  const int64_t code = lua[lua::IQSV];
  const bool nonsym = lua[lua::ISYM] == sym::NONSYMMETRIC;
  const int64_t iexist = c.saved.iexist();
  int64_t lentab = lua[lua::LENTAB];
  zykdat_[dat::IQSV_LAST] = nonsym ? code % 1000 : code;
  if (c.units.open(c.name, ftype::SEGTAB, &lentab, 1, &lua[lua::TUNIT], 0, iexist) != 0) return 1;
  if (!c.units.last_existed()) {
    if (iexist == 2) {
      // No file: IEXIST 2 asks for a new one.
      c.units.close_last();
      return 2;
    }
    stop_run("XXDI: BAD VALUE OF IEXIST");
  }
  int64_t lendia = lua[lua::LENDIA];
  zykdat_[dat::IQSV_LAST] = 0;
  if (c.units.open(c.name, ftype::DIAG, &lendia, 1, &lua[lua::DUNIT], 0, iexist) != 0) return 1;
  if (lendia != lua[lua::LENDIA]) return raise_error(err::OPEN, {lua[lua::LENRLU], lua[lua::NUMRLU]});
  if (open_triangle(c, ftype::LOWER, nonsym ? code % 1000 : code, &lua[lua::LUNIT]) != 0) return 1;
  if (nonsym && open_triangle(c, ftype::UPPER, code / 1000, &lua[lua::UUNIT]) != 0) return 1;
  if ((ipar(P::IPRI) & (kBanners | kTables)) == 0) return 0;
  int64_t h = 0;
  if (half_bandwidth(c, h) != 0) return 1;
  return print_box(c, h, 1) != 0 ? 1 : 0;
}

}  // namespace zyk::files
