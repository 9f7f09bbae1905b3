// Submatrix files: the open of the integer, real and vector parts of an
// element file, each placed by its record length and buffer parameter, and
// the close.
#include <algorithm>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "zykdef.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {
namespace {

// One part of a submatrix file: its record length as given, the buffer
// parameter of its type, and the list words of its unit and length.
struct Part {
  int64_t length;
  int buffer_param;
  int64_t itype;
  int unit_word, length_word;
};

// How a part is opened: record length, placement and growth step.
struct PartOpen {
  int64_t lenrec, incore, ixtend;
};

// The open of a part of length L (> 0 fixed records, < 0 variable records
// of at most -L words, 0 variable records of unknown length) with buffer
// parameter B, NUMREC records, the caller's INCORE.
PartOpen choose_open(int64_t l, int64_t b, int64_t numrec, int64_t caller_incore) {
  PartOpen o{};
  if (l > 0) {
    o.lenrec = l;
    o.ixtend = 0;
  } else if (l < 0) {
    o.lenrec = -l;
    o.ixtend = numrec * -l;
  } else {
    o.lenrec = 0;
    o.ixtend = std::max(2 * b, 2 * numrec);
  }
  if (caller_incore == 1 || o.lenrec * numrec <= 2 * b) {
    o.incore = 1;
  } else if (caller_incore == 2) {
    o.incore = 5;  // the pool, or no file
  } else if (b <= 0) {
    o.incore = 0;
  } else {
    // Held in memory as a part that grows as it is written.
    o.incore = 1;
    o.lenrec = 0;
    if (l > 0) o.ixtend = l * numrec;
  }
  return o;
}

// Opens one part; 0, or 1 when it could not be opened.
int64_t open_part(const Part& p, std::string_view name, int64_t numrec, int64_t* lus,
                  const StoreParams& saved, NewUnits& units) {
  const int64_t b = ipar(p.buffer_param);
  if (p.length <= 0 && b <= 0) return raise_error(err::OPEN, {0, numrec});
  PartOpen o = choose_open(p.length, b, numrec, saved.incore());
  lus[p.length_word] = std::max<int64_t>(p.length, 0);
  if (p.length <= 0) lus[lus::FORMAT] = recfmt::VARIABLE;
  int64_t* word = &lus[p.unit_word];
  *word = 0;
  ipar(P::IXTEND) = o.ixtend;
  {
    // The first open is a trial: its failure returns, whatever IERROR says,
    // and leaves no trace when the part fits in memory after all.
    const ErrorState before;
    BorrowedParam trial(P::IERROR, 1);
    int64_t lenrec = o.lenrec;
    if (units.open(name, p.itype, &lenrec, numrec, word, o.incore, saved.iexist()) == 0) {
      if (fil_at(fil::MEMKIND, int(*word)) == memkind::DISK) lus[p.length_word] = lenrec;
      return 0;
    }
    // The failed open has given back the unit it claimed.
    if (io::unit_open(*word) && zyk__close_(word) != 0) return 1;
    before.restore();
  }
  // Once more as a part in memory that grows as it is written.
  if (p.length > 0) ipar(P::IXTEND) = p.length * numrec;
  int64_t lenrec = 0;
  return units.open(name, p.itype, &lenrec, numrec, word, 1, saved.iexist()) != 0 ? 1 : 0;
}

void open_submatrix_file(int64_t lenr, int64_t leni, int64_t lenv, int64_t numv, int64_t numrec,
                         std::string_view name, int64_t* lus) {
  for (int w : {lus::LENR, lus::LENI, lus::RESERVED5, lus::FORMAT, lus::VUNIT, lus::LENV})
    lus[w] = 0;
  for (int w = lus::FIRST_RESERVED; w < lus::WORDS; ++w) lus[w] = 0;
  lus[lus::NUMREC] = numrec;
  lus[lus::NUMV] = numv;
  if (numrec <= 0) {
    raise_error(err::OPEN, {0, numrec});
    return;
  }
  const StoreParams saved;
  NewUnits units;
  const Part parts[] = {
      {leni, P::LBUFSI, ftype::SUBINT, lus::IUNIT, lus::LENI},
      {lenr, P::LBUFSR, ftype::SUBREAL, lus::RUNIT, lus::LENR},
      {lenv, P::LBUFSV, ftype::SUBVEC, lus::VUNIT, lus::LENV},
  };
  const int nparts = numv > 0 ? 3 : 2;
  for (int k = 0; k < nparts; ++k)
    if (open_part(parts[k], name, numrec, lus, saved, units) != 0) return;
  units.commit();
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zykos_(const int64_t* lenr, const int64_t* leni, const int64_t* lenv, const int64_t* numv,
            const int64_t* numrec, const char* name, int64_t* lus, size_t namelen) {
  const UserCall call(rid::ZYKOS);
  const std::string_view nm = name_view(name, int64_t(namelen));
  echo({*lenr, *leni, *lenv, *numv, *numrec, int64_t(namelen), index_of(lus)});
  io::set_file_name_field(nm);
  open_submatrix_file(*lenr, *leni, *lenv, *numv, *numrec, nm, lus);
}

void zykcs_(int64_t* lus) {
  const UserCall call(rid::ZYKCS);
  echo({index_of(lus)});
  if (check_units_to_close(lus, ListKind::SUBMATRIX, {1}) != 0) return;
  if (zyk__close_(&lus[lus::RUNIT]) != 0 || zyk__close_(&lus[lus::IUNIT]) != 0) return;
  if (lus[lus::NUMV] > 0) zyk__close_(&lus[lus::VUNIT]);
}

}  // extern "C"
