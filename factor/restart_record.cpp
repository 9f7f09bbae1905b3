/*
 * Keeps a small tagged record, directly behind the segment table on the table's unit, that names
 * the last safe block column. Data is written and waited for before the record is updated, and a
 * reader accepts the record only if the file reaches far enough and the tag matches. Units that
 * are closed or not on disk are skipped without error.
 */
#include "factor/restart_record.hpp"

#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/growth.hpp"
#include "zykdef.hpp"
#include "zykfil.hpp"
#include "zyklua.hpp"

namespace zyk::factor {
namespace {

// The word address of the record: right after the table.
double record_address(const int64_t* lua) { return double(lua[lua::LENTAB] + 1); }

bool on_disk(int64_t lu) { return io::unit_open(lu) && fil_at(fil::MEMKIND, int(lu)) == memkind::DISK; }

}  // namespace

bool keeps_record(const int64_t* lua) { return on_disk(lua[lua::TUNIT]); }

int64_t read_safe_column(const int64_t* lua, int64_t* safe) {
  *safe = -1;
  const int64_t lu = lua[lua::TUNIT];
  if (!on_disk(lu)) return 0;
  const double at = record_address(lua);
  // A file whose highest word lies before the record's end cannot hold one, so the answer stays −1
  // and no read is tried.
  if (fr8_at(fr8::HIGHWORD, int(lu)) < at + double(restart_record::WORDS - 1)) return 0;
  int64_t words[restart_record::WORDS] = {};
  const int64_t n = restart_record::WORDS, move = 1, wait = 1;
  int64_t handle = 0;
  if (zyk__read2_(&lu, &at, words, &n, &move, &handle, &wait) != 0) return 1;
  if (words[0] == restart_record::TAG) *safe = words[1];
  return 0;
}

int64_t record_safe_column(const int64_t* lua, int64_t safe) {
  const int64_t lu = lua[lua::TUNIT];
  if (!on_disk(lu)) return 0;
  const double at = record_address(lua);
  io::reserve_words(lu, at + double(restart_record::WORDS - 1));
  const int64_t words[restart_record::WORDS] = {restart_record::TAG, safe};
  return write_waited(lu, at, words, restart_record::WORDS);
}

int64_t write_waited(int64_t lu, double daddr, const void* a, int64_t n) {
  const int64_t start_only = 0;
  int64_t handle = 0;
  if (zyk__write2_(&lu, &daddr, a, &n, &handle, &start_only) != 0) return 1;
  return zyk__wait_(&handle);
}

int64_t write_restart_point(const int64_t* lua, const double* d, int64_t f, int64_t n,
                            int64_t dwords, int64_t column) {
  // Word addresses start at 1: F = 11 with DWORDS = 2 gives word 21, taken from offset 20 of D.
  const double at = double(dwords * (f - 1) + 1);
  // The diagonal goes first: if its write fails, the record keeps naming the earlier column.
  if (write_waited(lua[lua::DUNIT], at, d + dwords * (f - 1), dwords * n) != 0) return 1;
  return record_safe_column(lua, column);
}

}  // namespace zyk::factor
