// The checks of the attribute lists a caller hands in: what the words of a
// matrix, vector or submatrix list fix among themselves, and the files the
// file store keeps under the list's units (open, of the type the word
// names, of the record length and count the list gives).
#include "files/list_checks.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/sizing.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/stripes/stripe.hpp"
#include "zykfil.hpp"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::files {
namespace {

// The largest striping code of one file: a digit each for queues, stripes
// and volumes.
constexpr int64_t kMaxStripeCode = 999;

// The first word that breaks a list, in the order the checks are made.
class Verdict {
 public:
  Verdict(const int64_t* l, ListAt at) : l_(l), at_(at) {}
  // Marks word W unless OK holds; the first word marked decides.
  bool need(bool ok, int w) {
    if (!ok && bad_ < 0) bad_ = w;
    return ok && bad_ < 0;
  }
  bool good() const { return bad_ < 0; }
  int64_t result() const { return bad_ < 0 ? 0 : bad_list(at_, bad_, l_[bad_]); }

 private:
  const int64_t* l_;
  ListAt at_;
  int bad_ = -1;
};

bool open_as(int64_t lu, int type) { return io::unit_open(lu) && io::abs_type(int(lu)) == type; }
int64_t file_lenrec(int64_t lu) { return fil_at(fil::LENREC, int(lu)); }
int64_t file_numrec(int64_t lu) { return fil_at(fil::NUMREC, int(lu)); }
bool memory_unit(int64_t lu) { return fil_at(fil::MEMKIND, int(lu)) < 0; }
// A file in memory grown past its region pages through two buffers, whose
// length the table holds as its record length.
bool paged(int64_t lu) { return fil_at(fil::MEMKIND, int(lu)) > 0; }

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Words of {D} per equation: two for cs and cn, one otherwise.
int64_t diagonal_words(const int64_t* l) {
  return l[lua::IDTYPE] == dtype::COMPLEX && l[lua::ISYM] != sym::HERMITIAN ? 2 : 1;
}

// Queues times stripes of a file's [L] records: as the store opened it
// (RESIDENCE 0, on disk), as the parameters now stripe a new file (1, held
// in memory: a file the placement kept in memory was planned for the
// disk), or as the list's striping code says (-1, its files not open yet).
int64_t queues_stripes(const int64_t* l, int residence) {
  if (residence == 1) return ipar(P::NUMSTP) * ipar(P::NUMIOQ);
  if (residence == 0) {
    const int u = int(l[lua::LUNIT]);
    return io::striped(u) ? io::slot_of(u).nq() * io::slot_of(u).ns() : 1;
  }
  const int64_t code = l[lua::ISYM] == sym::NONSYMMETRIC ? l[lua::IQSV] % 1000 : l[lua::IQSV];
  return code > 0 ? (code / 100 + 1) * (code % 100 / 10 + 1) : 1;
}

// The block record that the list's NEQBIO plans, by the rule that made it:
// NEQBIO² values rounded to the unit of the file's making, in library
// memory or for the disk, with or without NUMA placement (a setting of the
// run that made the file, not of this one).
bool planned_record(const int64_t* l, int residence) {
  const int64_t neqbio = l[lua::NEQBIO], idtype = l[lua::IDTYPE], qs = queues_stripes(l, residence);
  for (const bool in_core : {true, false})
    for (const bool numa : {false, true})
      if (sizing::block_record_words(neqbio, idtype, sizing::block_record_unit(idtype, in_core, qs, numa)) ==
          l[lua::LENRLU])
        return true;
  return false;
}

// The words of a matrix list among themselves; TABLE_IN_MEMORY tells the
// layout of the segment table and the residence of the files (-1: either,
// when they are not open yet).
void matrix_words(const int64_t* l, Verdict& v, int table_in_memory) {
  const int64_t n = l[lua::NUMEQ];
  if (!v.need(n >= 1 && n <= kMaxEquations, lua::NUMEQ)) return;
  const int64_t idtype = l[lua::IDTYPE], isym = l[lua::ISYM], mfmat = l[lua::MFMAT];
  if (!v.need(idtype == dtype::REAL || idtype == dtype::COMPLEX, lua::IDTYPE)) return;
  const bool herm = isym == sym::HERMITIAN;
  if (!v.need(isym == sym::SYMMETRIC || isym == sym::NONSYMMETRIC || (herm && idtype == dtype::COMPLEX),
              lua::ISYM))
    return;
  // Slab storage is the storage of full nonsymmetric matrices only.
  const bool slab_ok = isym == sym::NONSYMMETRIC && l[lua::SPARSITY] == 1;
  if (!v.need(mfmat == fmt::PROFILE || mfmat == fmt::BLOCK || (mfmat == fmt::SLAB && slab_ok),
              lua::MFMAT))
    return;
  const bool profile = mfmat == fmt::PROFILE;
  const int64_t neqbio = l[lua::NEQBIO], numseg = l[lua::NUMSEG], neqblk = l[lua::NEQBLK];
  // A profile file keeps no block order; a block or slab file cuts its N
  // equations into NUMSEG block columns of NEQBIO.
  if (!v.need(profile ? neqbio == 0 : neqbio >= 1, lua::NEQBIO)) return;
  if (!v.need(profile ? numseg >= 1 && numseg <= n : numseg == ceil_div(n, neqbio), lua::NUMSEG))
    return;
  if (!v.need(neqblk >= 1 && neqblk <= n, lua::NEQBLK)) return;
  // The stride is one the initialisers give: 1, whole compute blocks or
  // (block and slab) whole I/O blocks row by row.
  const int64_t ij = l[lua::IJSTEP];
  if (!v.need(ij == 1 || ij == neqblk || (!profile && ij == neqbio), lua::IJSTEP)) return;
  if (!v.need(l[lua::INSIDE] != 0, lua::INSIDE)) return;
  // A record holds a segment, or one dense block of NEQBIO² values.
  const int64_t lenrlu = l[lua::LENRLU], numrlu = l[lua::NUMRLU];
  const __int128 block_words = __int128(neqbio) * neqbio * idtype;
  if (!v.need(lenrlu >= 1 && (profile || block_words <= lenrlu), lua::LENRLU)) return;
  // The record is the one the block order plans: of a file of one block
  // column nothing else tells the order (its table ends at N whatever the
  // order), and a block read with another leading dimension is garbage.
  if (!v.need(profile || planned_record(l, table_in_memory), lua::LENRLU)) return;
  // Records: one per segment, or the stored blocks of the block columns,
  // at least the diagonal ones and at most the whole lower triangle.
  const __int128 triangle = __int128(numseg) * (numseg + 1) / 2;
  if (!v.need(profile ? numrlu >= 1 && numrlu <= numseg : numrlu >= numseg && numrlu <= triangle,
              lua::NUMRLU))
    return;
  if (!v.need(l[lua::LENDIA] >= n * diagonal_words(l), lua::LENDIA)) return;
  const int64_t lentab = l[lua::LENTAB];
  const auto layout = [&](bool mem) { return segtab_layout(n, numseg, mfmat, isym, mem).lentab; };
  const int64_t in_memory = layout(true), on_disk = layout(false);
  bool table_ok = table_in_memory == 1   ? lentab == in_memory
                  : table_in_memory == 0 ? lentab == on_disk
                                         : lentab == in_memory || lentab == on_disk;
  // A file over the caller's own array keeps one word more than a profile
  // table on disk.
  if (l[lua::LOCATION] == location::USER_MEMORY && lentab == on_disk + 1) table_ok = true;
  if (!v.need(table_ok, lua::LENTAB)) return;
  if (!v.need(l[lua::NEWSEG] >= 0 && l[lua::NEWSEG] <= numseg + 1, lua::NEWSEG)) return;
  const int64_t iqsv = l[lua::IQSV];
  const int64_t most = isym == sym::NONSYMMETRIC ? kMaxStripeCode * 1001 : kMaxStripeCode;
  if (!v.need(iqsv >= 0 && iqsv <= most, lua::IQSV)) return;
  if (!v.need(l[lua::LOCATION] == location::LIBRARY || l[lua::LOCATION] == location::USER_MEMORY,
              lua::LOCATION))
    return;
  // The record layouts an ended entry leaves: columns of a nonsymmetric
  // type, upper windows of a symmetric one.
  const int64_t state = l[lua::ENTRY];
  const bool ended_ok = (state != entry::COLUMNS || isym == sym::NONSYMMETRIC) &&
                        (state != entry::WINDOW_UPPER || isym != sym::NONSYMMETRIC);
  if (!v.need(state == entry::PLAIN || state > entry::OPEN_ABOVE || (state > 0 && ended_ok),
              lua::ENTRY))
    return;
  v.need(l[lua::SPARSITY] == 0 || l[lua::SPARSITY] == 1, lua::SPARSITY);
}

// The name of unit LU's file without its type letter.
std::string base_name(int64_t lu) {
  std::string name = io::stored_name(int(lu));
  if (!name.empty()) name.pop_back();
  return name;
}

// N words AT.. (1-based) of the segment table of LUA: in place for a table
// held in memory, read into BUF (N words) for one on disk. Null after a
// failed read (its error set).
const int64_t* table_piece(const int64_t* lua, int64_t at, int64_t n, int64_t* buf) {
  const int64_t tunit = lua[lua::TUNIT], wait = 1;
  const double daddr = double(at);
  int64_t handle = 0;
  if (memory_unit(tunit)) {
    int64_t mem = 0;
    const int64_t in_place = 0;
    if (zyk__read_(&tunit, &daddr, &mem, &n, &in_place, &handle, &wait) != 0) return nullptr;
    return reinterpret_cast<const int64_t*>(pool_word(mem));
  }
  const int64_t move = 1;
  if (zyk__read2_(&tunit, &daddr, buf, &n, &move, &handle, &wait) != 0) return nullptr;
  return buf;
}
const int64_t* table_words(const int64_t* lua, int64_t at, int64_t n, std::vector<int64_t>& buf) {
  buf.resize(size_t(n));
  return table_piece(lua, at, n, buf.data());
}

// The row permutation of a full nonsymmetric file against the list's
// storage format. Block and slab storage lay such a file out alike; a slab
// factor leaves its interchanges in the table (row k with row IPIV(k), k
// <= IPIV(k) <= N), while a block file keeps the identity: rows
// interchanged are a slab factor, whatever the list says, and a slab list
// reads only interchanges within the file. Until a slab factor has
// interchanged rows the two are one layout, which no word tells apart.
// The list is read in pieces of a buffer on the stack: no allocation and
// no clearing of a copy the size of the file.
int64_t rows_agree(const int64_t* lua, const SegTable& lay, Verdict& v) {
  const int64_t n = lua[lua::NUMEQ], mfmat = lua[lua::MFMAT];
  if (lua[lua::ISYM] != sym::NONSYMMETRIC || mfmat == fmt::PROFILE) return 0;
  constexpr int64_t kPiece = 512;
  int64_t piece[kPiece];
  const bool slab = mfmat == fmt::SLAB;
  int64_t off = 0;  // not 0: a row out of its place
  for (int64_t k0 = 1; k0 <= n && off == 0; k0 += kPiece) {
    const int64_t m = std::min(kPiece, n - k0 + 1);
    const int64_t* ipiv = table_piece(lua, lay.perm + k0 - 1, m, piece);
    if (ipiv == nullptr) return 1;
    if (slab) {
      for (int64_t i = 0; i < m; ++i) off |= int64_t(ipiv[i] < k0 + i) | int64_t(ipiv[i] > n);
    } else {
      for (int64_t i = 0; i < m; ++i) off |= ipiv[i] ^ (k0 + i);
    }
  }
  v.need(off == 0, lua::MFMAT);
  return v.result();
}

// The segment table against the list: column 1 starts at row 1, the
// last columns of the NUMSEG segments rise to N, by NEQBIO for block and
// slab storage, and the rows of a full nonsymmetric file are in the order
// its storage format keeps.
int64_t table_agrees(const int64_t* lua, Verdict& v) {
  const int64_t n = lua[lua::NUMEQ], numseg = lua[lua::NUMSEG], neqbio = lua[lua::NEQBIO];
  const bool profile = lua[lua::MFMAT] == fmt::PROFILE;
  const SegTable lay = segtab_layout(n, numseg, lua[lua::MFMAT], lua[lua::ISYM], false);
  std::vector<int64_t> buf;
  const int64_t* first = table_words(lua, lay.first, 1, buf);
  if (first == nullptr) return 1;
  if (!v.need(first[0] == 1, lua::NUMEQ)) return v.result();
  const int64_t* seglst = table_words(lua, lay.seglst, numseg, buf);
  if (seglst == nullptr) return 1;
  for (int64_t s = 1; s <= numseg; ++s) {
    const int64_t last = seglst[s - 1], before = s == 1 ? 0 : seglst[s - 2];
    const bool ok = profile ? last > before && (s < numseg || last == n)
                            : last == std::min(s * neqbio, n);
    if (!v.need(ok, profile ? lua::NUMSEG : lua::NEQBIO)) return v.result();
  }
  return rows_agree(lua, lay, v);
}

// The units a matrix list uses: [L], {D}, T and, nonsymmetric, [U].
struct MatrixUnits {
  int words[4];
  int count;
};
MatrixUnits units_of(const int64_t* l) {
  if (l[lua::ISYM] == sym::NONSYMMETRIC) return {{lua::LUNIT, lua::DUNIT, lua::TUNIT, lua::UUNIT}, 4};
  return {{lua::LUNIT, lua::DUNIT, lua::TUNIT, 0}, 3};
}

}  // namespace

int64_t bad_list(ListAt at, int word, int64_t value) {
  return raise_error(err::MVDIF, {at.arg, at.place, int64_t(word) + 1, value});
}

int64_t missing_list(ListAt at) { return raise_error(err::MVDIF, {at.arg, at.place, 0, 0}); }

int64_t check_matrix_words(const int64_t* lua, ListAt at) {
  if (lua == nullptr) return missing_list(at);
  Verdict v(lua, at);
  matrix_words(lua, v, -1);
  return v.result();
}

int64_t check_matrix_list(const int64_t* lua, ListAt at) {
  if (lua == nullptr) return missing_list(at);
  Verdict v(lua, at);
  // The units first: the layout of the table follows its placement.
  const MatrixUnits u = units_of(lua);
  const int types[] = {ftype::LOWER, ftype::DIAG, ftype::SEGTAB, ftype::UPPER};
  for (int k = 0; k < u.count; ++k) {
    const int w = u.words[k];
    if (!v.need(open_as(lua[w], types[k]), w)) return v.result();
    for (int j = 0; j < k; ++j)
      if (!v.need(lua[w] != lua[u.words[j]], w)) return v.result();
  }
  // Every part held in memory, or none; all of them parts of one file,
  // whose name they carry with their own type letter (a file over the
  // caller's own array names its parts apart).
  const bool mem = memory_unit(lua[lua::LUNIT]);
  const bool callers = fil_at(fil::MEMKIND, int(lua[lua::LUNIT])) == memkind::CALLER;
  const std::string base = base_name(lua[lua::LUNIT]);
  for (int k = 1; k < u.count; ++k) {
    if (!v.need(memory_unit(lua[u.words[k]]) == mem, u.words[k])) return v.result();
    if (!v.need(callers || base_name(lua[u.words[k]]) == base, u.words[k])) return v.result();
  }
  matrix_words(lua, v, memory_unit(lua[lua::TUNIT]) ? 1 : 0);
  if (!v.good()) return v.result();
  // The files as the store keeps them.
  const int64_t lenrlu = lua[lua::LENRLU], numrlu = lua[lua::NUMRLU];
  for (int w : {int(lua::LUNIT), int(lua::UUNIT)}) {
    if (w == lua::UUNIT && u.count < 4) break;
    if (paged(lua[w])) continue;
    if (!v.need(file_lenrec(lua[w]) == lenrlu, lua::LENRLU)) return v.result();
    if (!v.need(file_numrec(lua[w]) == numrlu, lua::NUMRLU)) return v.result();
  }
  // {D} and T hold one record of whole sectors on disk: the list's length
  // is what it holds, or what the open settled.
  const int64_t lendia = lua[lua::LENDIA], dlen = file_lenrec(lua[lua::DUNIT]);
  if (!v.need(dlen >= lendia && (lendia == dlen || lendia == lua[lua::NUMEQ] * diagonal_words(lua)),
              lua::LENDIA))
    return v.result();
  if (!v.need(file_lenrec(lua[lua::TUNIT]) >= lua[lua::LENTAB], lua::LENTAB)) return v.result();
  return table_agrees(lua, v);
}

int64_t check_vector_list(const int64_t* lux, ListAt at, bool diagonal_part) {
  if (lux == nullptr) return missing_list(at);
  Verdict v(lux, at);
  const int64_t lu = lux[lux::UNIT];
  if (!v.need(open_as(lu, ftype::VECTOR) || (diagonal_part && open_as(lu, ftype::DIAG)), lux::UNIT))
    return v.result();
  const int64_t n = lux[lux::NUMEQ], nt = lux[lux::DTYPE];
  if (!v.need(n >= 1 && n <= kMaxEquations, lux::NUMEQ)) return v.result();
  if (!v.need(nt == dtype::REAL || nt == dtype::COMPLEX, lux::DTYPE)) return v.result();
  // A vector file's records are the list's vectors; a diagonal part is
  // read as one vector of the list's length.
  const int64_t lenrec = lux[lux::LENREC], numvec = lux[lux::NUMVEC];
  const bool diagonal = diagonal_part && open_as(lu, ftype::DIAG);
  const bool length_ok = paged(lu) || (diagonal ? lenrec <= file_lenrec(lu) : lenrec == file_lenrec(lu));
  if (!v.need(lenrec >= n * nt && length_ok, lux::LENREC)) return v.result();
  const bool count_ok = paged(lu) || (diagonal ? numvec >= 1 && numvec <= file_numrec(lu)
                                               : numvec == file_numrec(lu));
  if (!v.need(count_ok, lux::NUMVEC)) return v.result();
  if (!v.need(lux[lux::STATUS] >= vstatus::UNDEFINED && lux[lux::STATUS] <= vstatus::SOLUTION,
              lux::STATUS))
    return v.result();
  v.need(lux[lux::IQSV] >= 0 && lux[lux::IQSV] <= kMaxStripeCode, lux::IQSV);
  return v.result();
}

int64_t check_submatrix_list(const int64_t* lus, ListAt at) {
  if (lus == nullptr) return missing_list(at);
  // A list of no records takes part in nothing: no other word of it is
  // looked at (a caller may leave the units of a list it emptied).
  const int64_t numrec = lus[lus::NUMREC];
  if (numrec == 0) return 0;
  Verdict v(lus, at);
  const int64_t numv = lus[lus::NUMV];
  if (!v.need(numv >= 0, lus::NUMV)) return v.result();
  // The parts in use: real, integer and (with element vectors) vector.
  struct Part {
    int unit, len, type;
  };
  const Part parts[] = {{lus::RUNIT, lus::LENR, ftype::SUBREAL},
                        {lus::IUNIT, lus::LENI, ftype::SUBINT},
                        {lus::VUNIT, lus::LENV, ftype::SUBVEC}};
  const int used = numv > 0 ? 3 : 2;
  if (!v.need(numrec >= 1, lus::NUMREC)) return v.result();
  bool variable = false;
  for (int k = 0; k < used; ++k) {
    const Part& p = parts[k];
    const int64_t lu = lus[p.unit];
    if (!v.need(open_as(lu, p.type), p.unit)) return v.result();
    for (int j = 0; j < k; ++j)
      if (!v.need(lu != lus[parts[j].unit], p.unit)) return v.result();
    // 0 marks a part of variable records; the records of a fixed part lie
    // LEN words apart inside what the file holds (a part growing in
    // memory holds what is written to it).
    const int64_t len = lus[p.len];
    variable = variable || len == 0;
    if (!v.need(len >= 0, p.len)) return v.result();
    const __int128 holds = __int128(file_lenrec(lu)) * file_numrec(lu);
    const bool inside = len == 0 || file_lenrec(lu) == 0 || paged(lu) || __int128(len) * numrec <= holds;
    if (!v.need(inside, p.len)) return v.result();
  }
  const int64_t format = lus[lus::FORMAT];
  v.need(format == (variable ? recfmt::VARIABLE : recfmt::FIXED), lus::FORMAT);
  return v.result();
}

int64_t check_units_to_close(const int64_t* list, ListKind kind, ListAt at) {
  if (list == nullptr) return missing_list(at);
  struct Word {
    int word, type;
  };
  const Word matrix[] = {{lua::TUNIT, ftype::SEGTAB}, {lua::LUNIT, ftype::LOWER},
                         {lua::DUNIT, ftype::DIAG}, {lua::UUNIT, ftype::UPPER}};
  const Word vector[] = {{lux::UNIT, ftype::VECTOR}};
  const Word submatrix[] = {{lus::RUNIT, ftype::SUBREAL}, {lus::IUNIT, ftype::SUBINT},
                            {lus::VUNIT, ftype::SUBVEC}};
  const Word* words = kind == ListKind::MATRIX ? matrix : kind == ListKind::VECTOR ? vector : submatrix;
  int count = kind == ListKind::MATRIX   ? (list[lua::ISYM] == sym::NONSYMMETRIC ? 4 : 3)
              : kind == ListKind::VECTOR ? 1
              : list[lus::NUMV] > 0      ? 3
                                         : 2;
  for (int k = 0; k < count; ++k) {
    const int64_t lu = list[words[k].word];
    if (io::unit_open(lu) && io::abs_type(int(lu)) != words[k].type)
      return bad_list(at, words[k].word, lu);
  }
  return 0;
}

int64_t check_matrix_pair(const int64_t* a, const int64_t* b, ListAt at_b) {
  const MatrixUnits ua = units_of(a), ub = units_of(b);
  int shared = 0;
  for (int i = 0; i < ua.count; ++i)
    for (int j = 0; j < ub.count; ++j) shared += a[ua.words[i]] == b[ub.words[j]] ? 1 : 0;
  if (shared == 0) return 0;
  // The same file twice: every unit of the one at the same word of the other.
  bool same = ua.count == ub.count;
  for (int i = 0; same && i < ua.count; ++i) same = a[ua.words[i]] == b[ua.words[i]];
  if (same) return 0;
  for (int j = 0; j < ub.count; ++j)
    if (b[ub.words[j]] != a[ub.words[j]]) return bad_list(at_b, ub.words[j], b[ub.words[j]]);
  return bad_list(at_b, lua::UUNIT, b[lua::UUNIT]);
}

int64_t check_vector_apart(const int64_t* out, ListAt at_out, const int64_t* in) {
  // The same list given twice asks for the work in place.
  if (out == in || out[lux::UNIT] != in[lux::UNIT]) return 0;
  return bad_list(at_out, lux::UNIT, out[lux::UNIT]);
}

}  // namespace zyk::files
