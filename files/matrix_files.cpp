// Matrix files: the open of a matrix file with the structure of another
// (new files, or the files of an earlier run reopened by name), and the
// close.
#include <algorithm>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

void clear_words(int64_t lu, int64_t n) {
  const int64_t one = 1;
  vclr_(reinterpret_cast<double*>(pool_word(memory_base(lu))), &one, &n);
}

// The new segment table receives the old one's contents. In memory the
// whole record is moved and the profile column pointers, absolute pool
// indices, follow the new [L] and [U]; on disk everything but the arrival
// list (the last NUMEQ words) is copied and the rest of the record zeroed.
int64_t copy_segment_table(const int64_t* old_list, const int64_t* new_list) {
  const int64_t old_t = old_list[lua::TUNIT], new_t = new_list[lua::TUNIT];
  const int64_t lentab = new_list[lua::LENTAB], n = new_list[lua::NUMEQ];
  int64_t handle = 0;
  const int64_t move = 1, wait = 1;
  const double first_word = 1;
  if (held_in_memory(new_t)) {
    int64_t mem = memory_base(new_t);
    if (zyk__read_(&old_t, &first_word, &mem, &lentab, &move, &handle, &wait) != 0) return 1;
    if (new_list[lua::MFMAT] == fmt::PROFILE && held_in_memory(old_list[lua::LUNIT]) &&
        held_in_memory(new_list[lua::LUNIT])) {
      const bool nonsym = new_list[lua::ISYM] == sym::NONSYMMETRIC;
      const int64_t ou = old_list[lua::UUNIT], nu = new_list[lua::UUNIT];
      relocate_pointers(memory_base(new_t), n, new_list[lua::IDTYPE], nonsym,
                        memory_base(old_list[lua::LUNIT]), memory_base(new_list[lua::LUNIT]),
                        nonsym && held_in_memory(ou) ? memory_base(ou) : 0,
                        nonsym && held_in_memory(nu) ? memory_base(nu) : 0);
    }
    return 0;
  }
  const int64_t words = lentab - n;
  if (words > 0) {
    const PoolRegion r(true, words, "PROFILE_VECTOR");
    if (r.words() < words) return raise_error(err::MEMORY, {r.first(), r.last(), words, 0});
    int64_t mem = r.first();
    if (zyk__read_(&old_t, &first_word, &mem, &words, &move, &handle, &wait) != 0) return 1;
    if (zyk__write_(&new_t, &first_word, &mem, &words, &handle, &wait) != 0) return 1;
  }
  return zyk__wrtend_(&new_t, "ZYKOM", 5);
}

void open_matrix_like(const int64_t* in, std::string_view name, int64_t* out) {
  const StoreParams saved;
  const int64_t iexist = saved.iexist();
  // An open entry keeps its state at the place word ENTRY addresses, which
  // no second list may share.
  if ((iexist == 0 ? in : out)[lua::ENTRY] > entry::OPEN_ABOVE) {
    raise_error(err::MMDIF);
    return;
  }
  // The structure comes from the input's files, or the output's words
  // name the files to reopen.
  if ((iexist == 0 ? check_matrix_list(in, {1}) : check_matrix_words(out, {3})) != 0) return;
  // The input's words as they were before the output list takes over.
  int64_t old[lua::WORDS];
  std::copy(in, in + lua::WORDS, old);
  if (iexist == 0) {
    std::copy(old, old + lua::WORDS, out);
    out[lua::NEWSEG] = 0;
    out[lua::LOCATION] = location::LIBRARY;
    out[lua::ENTRY] = entry::PLAIN;
  }
  const int64_t numrlu = out[lua::NUMRLU];
  int64_t lenrlu = out[lua::LENRLU], lendia = out[lua::LENDIA], lentab = out[lua::LENTAB];
  const bool nonsym = out[lua::ISYM] == sym::NONSYMMETRIC;
  ipar(P::MFMAT) = out[lua::MFMAT];
  const int64_t incore = held_in_memory(out[lua::LUNIT]) ? 1 : 0;
  ipar(P::MAXLMD) = ipar(P::LPAGE);
  // Until they are opened the unit words name no file of this list.
  for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) out[w] = 0;

  NewUnits units;
  // The segment table and the diagonal are never striped.
  zykdat_[dat::IQSV_LAST] = 0;
  if (units.open(name, ftype::SEGTAB, &lentab, 1, &out[lua::TUNIT], incore, iexist) != 0) return;
  zykdat_[dat::IQSV_LAST] = 0;
  if (units.open(name, ftype::DIAG, &lendia, 1, &out[lua::DUNIT], incore, iexist) != 0) return;

  const int64_t code = iexist != 0 ? old[lua::IQSV] : 0;
  const int64_t lcode = nonsym ? code % 1000 : code, ucode = nonsym ? code / 1000 : 0;
  ipar(P::MAXLMD) = round_up(lenrlu * 8 / numa_nodes(), ipar(P::LPAGE));
  zykdat_[dat::IQSV_LAST] = lcode;
  if (units.open(name, ftype::LOWER, &lenrlu, numrlu, &out[lua::LUNIT], incore, iexist) != 0)
    return;
  out[lua::LENRLU] = lenrlu;
  out[lua::IQSV] = zykdat_[dat::IQSV_LAST];
  if (incore == 1) clear_words(out[lua::LUNIT], lenrlu * numrlu);
  if (nonsym) {
    zykdat_[dat::IQSV_LAST] = ucode;
    if (units.open(name, ftype::UPPER, &lenrlu, numrlu, &out[lua::UUNIT], incore, iexist) != 0)
      return;
    out[lua::IQSV] += 1000 * zykdat_[dat::IQSV_LAST];
    if (incore == 1) clear_words(out[lua::UUNIT], lenrlu * numrlu);
  }
  if (iexist == 0 && copy_segment_table(old, out) != 0) return;
  units.commit();
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zykom_(const int64_t* luain, const char* name, int64_t* luaout, size_t namelen) {
  const UserCall call(rid::ZYKOM);
  const std::string_view nm = name_view(name, int64_t(namelen));
  echo({index_of(luain), int64_t(namelen), index_of(luaout)});
  io::set_file_name_field(nm);
  if (luain == nullptr || luaout == nullptr) {
    missing_list({luain == nullptr ? 1 : 3});
    return;
  }
  open_matrix_like(luain, nm, luaout);
}

void zykcm_(int64_t* lua) {
  const UserCall call(rid::ZYKCM);
  echo({index_of(lua)});
  if (check_units_to_close(lua, ListKind::MATRIX, {1}) != 0) return;
  for (int w : {lua::TUNIT, lua::LUNIT, lua::DUNIT})
    if (zyk__close_(&lua[w]) != 0) return;
  if (lua[lua::ISYM] == sym::NONSYMMETRIC) zyk__close_(&lua[lua::UUNIT]);
}

}  // extern "C"
