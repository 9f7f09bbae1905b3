// The copy of a file object into new files or into the matching files of
// another list: matrix, vector and submatrix files, by their kind.
#include <algorithm>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "files/file_calls.hpp"
#include "files/file_objects.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_util.hpp"
#include "files/ftype.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

// Unit LU holds NUMREC records of LENREC words (at least LENREC with
// AT_LEAST).
bool holds(int64_t lu, int64_t numrec, int64_t lenrec, bool at_least = false) {
  // Both lookups give -1 for a unit that is not open, so a closed or zero unit word cannot match a
  // list with a record count of 0 or more.
  const int64_t len = record_length_of(lu);
  return records_of(lu) == numrec && (at_least ? len >= lenrec : len == lenrec);
}

// True when the two lists agree in each of the given word positions; the other words may differ,
// since the callers overwrite attributes of the output list afterwards.
bool same_words(const int64_t* a, const int64_t* b, std::initializer_list<int> words) {
  return std::all_of(words.begin(), words.end(), [&](int w) { return a[w] == b[w]; });
}

// Copies unit word FROM into unit word *TO under NAME; a unit that the copy
// opens joins UNITS.
int64_t copy_unit(int64_t from, std::string_view name, int64_t* to, NewUnits& units) {
  // Noted before the call, because zyk__iocopy_ stores the new unit in *to and the difference
  // between an opened and a supplied unit would be lost.
  const bool fresh = *to == 0;
  const int64_t st = zyk__iocopy_(&from, name.data(), to, int64_t(name.size()));
  // Done whatever the result is: a copy that fails after its open still leaves a unit for the set
  // to close. A unit that the output list already had is not adopted and stays open after a
  // failure.
  if (fresh && *to != 0) units.adopt(to);
  return st;
}

// Error 18: the lists or their files do not match.
void mismatch() { raise_error(err::MMDIF); }

// The diagonal and the segment table on disk have records of whole
// sectors: at least LENDIA and LENTAB words.
void copy_matrix(const int64_t* in, int64_t out_kind, std::string_view name, int64_t* out) {
  // Decides whether the U file takes part; for other matrices its unit word is neither checked nor
  // copied from.
  const bool nonsym = in[lua::ISYM] == sym::NONSYMMETRIC;
  const bool files_match = holds(in[lua::LUNIT], in[lua::NUMRLU], in[lua::LENRLU]) &&
                           (!nonsym || holds(in[lua::UUNIT], in[lua::NUMRLU], in[lua::LENRLU])) &&
                           holds(in[lua::DUNIT], 1, in[lua::LENDIA], true) &&
                           holds(in[lua::TUNIT], 1, in[lua::LENTAB], true);
  // An open entry's state lies where word ENTRY points: no copy may share it.
  if (!files_match || in[lua::ENTRY] > entry::OPEN_ABOVE) return mismatch();
  const bool fresh = out_kind == fkind::NONE;
  if (fresh) {
    // A zero word is what makes zyk__iocopy_ open a new file, so leftover values in a new list
    // must go first.
    for (int w : {lua::LUNIT, lua::DUNIT, lua::UUNIT, lua::TUNIT}) out[w] = 0;
  } else if (out_kind != fkind::MATRIX || out[lua::ENTRY] > entry::OPEN_ABOVE ||
             !same_words(in, out,
                         {lua::LENRLU, lua::NUMRLU, lua::LENTAB, lua::LENDIA, lua::ISYM,
                          lua::IDTYPE, lua::IQSV})) {
    return mismatch();
  }
  // The lists against their files, after the copy's own comparisons.
  if (check_matrix_list(in, {1}) != 0 || (!fresh && check_matrix_list(out, {3}) != 0)) return;
  // The output list describes its own files: new ones are the library's.
  const int64_t location = fresh ? location::LIBRARY : out[lua::LOCATION];
  const int64_t in_l = in[lua::LUNIT], in_u = in[lua::UUNIT], code = in[lua::IQSV];
  std::copy(in + lua::LENRLU, in + lua::WORDS, out + lua::LENRLU);
  out[lua::LOCATION] = location;

  NewUnits units;
  // The striping code has to be in place before the copy that may open the file. A nonsymmetric
  // matrix packs two codes into one word, the last three digits for L and the thousands for U:
  // 2001 gives 1 here and 2 for U.
  zykdat_[dat::IQSV_LAST] = nonsym ? code % 1000 : code;
  if (copy_unit(in_l, name, &out[lua::LUNIT], units) != 0) return;
  if (nonsym) {
    zykdat_[dat::IQSV_LAST] = code / 1000;
    if (copy_unit(in_u, name, &out[lua::UUNIT], units) != 0) return;
  }
  if (copy_unit(in[lua::DUNIT], name, &out[lua::DUNIT], units) != 0 ||
      copy_unit(in[lua::TUNIT], name, &out[lua::TUNIT], units) != 0)
    return;
  const int64_t out_t = out[lua::TUNIT];
  // The pointers in the copied table still refer to the place of the input's L. They need moving
  // only when the table and both L files are in memory and the format is profile.
  if (held_in_memory(out_t) && out[lua::MFMAT] == fmt::PROFILE && held_in_memory(in_l) &&
      held_in_memory(out[lua::LUNIT])) {
    const int64_t out_u = out[lua::UUNIT];
    // With L moved from base 1000 to base 5000, the pointers of a real matrix grow by 4000 and
    // those of a complex one by 2000. For a symmetric matrix both U bases are 0 and UCP is left
    // alone.
    relocate_pointers(memory_base(out_t), out[lua::NUMEQ], out[lua::IDTYPE], nonsym,
                      memory_base(in_l), memory_base(out[lua::LUNIT]),
                      nonsym && held_in_memory(in_u) ? memory_base(in_u) : 0,
                      nonsym && held_in_memory(out_u) ? memory_base(out_u) : 0);
  }
  // Until this point each early return closes the newly opened units, last one first, and sets
  // their words in the output list to 0.
  units.commit();
}

void copy_vector(const int64_t* in, int64_t out_kind, std::string_view name, int64_t* out) {
  // One record holds one vector, and the record length must agree exactly, unlike that of a
  // matrix's diagonal and table.
  if (!holds(in[lux::UNIT], in[lux::NUMVEC], in[lux::LENREC])) return mismatch();
  const bool fresh = out_kind == fkind::NONE;
  if (fresh)
    out[lux::UNIT] = 0;
  else if (out_kind != fkind::VECTOR || !same_words(in, out, {lux::LENREC, lux::NUMVEC, lux::IQSV}))
    return mismatch();
  if (check_vector_list(in, {1}) != 0 || (!fresh && check_vector_list(out, {3}) != 0)) return;
  // Read before the block copy and put back after it, so that an existing output list keeps its
  // own space word.
  const int64_t space = fresh ? space::LIBRARY : out[lux::SPACE];
  std::copy(in + lux::RESERVED, in + lux::WORDS, out + lux::RESERVED);
  out[lux::SPACE] = space;
  NewUnits units;
  zykdat_[dat::IQSV_LAST] = in[lux::IQSV];
  if (copy_unit(in[lux::UNIT], name, &out[lux::UNIT], units) != 0) return;
  units.commit();
}

void copy_submatrix(const int64_t* in, int64_t out_kind, std::string_view name, int64_t* out) {
  // Refused before the output list is touched; the reason goes to the debug unit and the caller
  // gets the error NOCODE.
  if (in[lus::FORMAT] != recfmt::FIXED) {
    const int64_t lu = debug_unit();
    unit_printf(lu,
                " ZYKCPY: FATAL ERROR:\n Variable length record submatrix files not implemented\n");
    unit_flush(lu);
    raise_error(err::NOCODE);
    return;
  }
  const int64_t numrec = in[lus::NUMREC], numv = in[lus::NUMV];
  // The vector part counts only when NUMV is positive; otherwise its unit word may hold anything.
  const bool files_match = holds(in[lus::RUNIT], numrec, in[lus::LENR]) &&
                           holds(in[lus::IUNIT], numrec, in[lus::LENI]) &&
                           (numv <= 0 || holds(in[lus::VUNIT], numrec, in[lus::LENV]));
  if (!files_match) return mismatch();
  const bool fresh = out_kind == fkind::NONE;
  if (fresh) {
    for (int w : {lus::RUNIT, lus::IUNIT, lus::VUNIT}) out[w] = 0;
  } else if (out_kind != fkind::SUBMATRIX || out[lus::FORMAT] != recfmt::FIXED ||
             !same_words(in, out, {lus::LENR, lus::LENI, lus::NUMREC, lus::NUMV, lus::LENV})) {
    return mismatch();
  }
  if (check_submatrix_list(in, {1}) != 0 || (!fresh && check_submatrix_list(out, {3}) != 0)) return;
  out[lus::LENR] = in[lus::LENR];
  out[lus::LENI] = in[lus::LENI];
  out[lus::NUMREC] = numrec;
  out[lus::RESERVED5] = in[lus::RESERVED5];
  out[lus::FORMAT] = recfmt::FIXED;
  std::copy(in + lus::NUMV, in + lus::WORDS, out + lus::NUMV);
  NewUnits units;
  if (copy_unit(in[lus::RUNIT], name, &out[lus::RUNIT], units) != 0 ||
      copy_unit(in[lus::IUNIT], name, &out[lus::IUNIT], units) != 0)
    return;
  if (numv > 0) {
    if (copy_unit(in[lus::VUNIT], name, &out[lus::VUNIT], units) != 0) return;
  } else {
    // Without vectors the list must not name a V file; longest_vector_record likewise takes a zero
    // word as no vector part.
    out[lus::VUNIT] = 0;
  }
  units.commit();
}

// Word 0 of each list selects the path. An output list with 0 there is of kind NONE and gets new
// files; one of the input's kind must match it and is written into.
void copy_file_object(const int64_t* in, std::string_view name, int64_t* out) {
  // The copies change the striping code, and this guard puts it back on each return path.
  const StoreParams saved;
  int64_t in_kind = 0, out_kind = 0, dtype = 0, rows = 0, cols = 0;
  // Only the two kinds are used; the type and the dimensions are scratch that the second call
  // overwrites.
  zyk__ftype_(in, &in_kind, &dtype, &rows, &cols);
  zyk__ftype_(out, &out_kind, &dtype, &rows, &cols);
  switch (in_kind) {
    case fkind::MATRIX:
      return copy_matrix(in, out_kind, name, out);
    case fkind::VECTOR:
      return copy_vector(in, out_kind, name, out);
    case fkind::SUBMATRIX:
      return copy_submatrix(in, out_kind, name, out);
    default:
      // An input whose word 0 names no matrix, vector or submatrix file ends with error 18.
      return mismatch();
  }
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" void zykcpy_(const int64_t* luin, const char* name, int64_t* luout, size_t namelen) {
  const UserCall call(rid::ZYKCPY);
  echo({index_of(luin), int64_t(namelen), index_of(luout)});
  if (luin == nullptr || luout == nullptr) {
    // The number is the argument's position in the call; when both lists are missing, the first is
    // the one reported.
    missing_list({luin == nullptr ? 1 : 3});
    return;
  }
  copy_file_object(luin, name_view(name, int64_t(namelen)), luout);
}
