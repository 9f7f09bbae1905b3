// The checks of an assemble-and-factor call, in their order, before
// anything is taken: the request, the master list's layout for the call,
// what the storage format allows, the lists against each other and their
// files, the element submatrix lists.
#include <cmath>
#include <cstdio>

#include "factor/assemble_body.hpp"
#include "files/element_records.hpp"
#include "files/list_checks.hpp"
#include "files/list_dumps.hpp"
#include "exec/text/units.hpp"
#include "io/store/unit_files.hpp"
#include "zykdat.hpp"
#include "zyklux.hpp"

namespace zyk::asmfac {
namespace {

bool caller_memory(int64_t lu) { return io::unit_open(lu) && fil_at(fil::MEMKIND, int(lu)) == memkind::CALLER; }

// A list that the call reads but the caller did not give: error 17.
int64_t missing_lists(const Call& c) {
  const ListArgs& a = c.args;
  if (c.numai > 0 && c.luai == nullptr) return files::missing_list({a.luai});
  if (c.numai > 0 && c.coef == nullptr) return files::missing_list({a.luai + 1});
  if (c.nsub > 0 && c.lus == nullptr) return files::missing_list({a.lus});
  if (c.luao == nullptr) return files::missing_list({a.luao});
  if (c.luf == nullptr) return files::missing_list({a.luf});
  if (c.nrhs > 0 && c.lux == nullptr) return files::missing_list({a.lux});
  if (c.nrhs > 0 && c.luxout == nullptr) return files::missing_list({a.luxout});
  return 0;
}

// The lists of the call against their files: every matrix list (inputs,
// the assembled output, the factor) and the vector lists of the
// right-hand sides (the submatrix lists after their records' checks). Two
// matrix lists name the same files or files apart (files over the caller's
// own array share their [L]), and the reduced vectors do not go over the
// right-hand sides.
int64_t check_lists(const Call& c, bool isavea, bool ifact, bool irhs) {
  using files::ListAt;
  std::vector<std::pair<const int64_t*, ListAt>> matrices;
  for (int64_t i = 0; i < c.numai; ++i)
    matrices.push_back({c.luai + i * lua::WORDS, {c.args.luai, i + 1}});
  if (isavea) matrices.push_back({c.luao, {c.args.luao}});
  if (ifact) matrices.push_back({c.luf, {c.args.luf}});
  for (const auto& [l, at] : matrices)
    if (files::check_matrix_list(l, at) != 0) return 1;
  for (size_t i = 1; i < matrices.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      const int64_t* a = matrices[j].first;
      const auto& [b, at_b] = matrices[i];
      if (caller_memory(a[lua::LUNIT]) || caller_memory(b[lua::LUNIT])) continue;
      if (files::check_matrix_pair(a, b, at_b) != 0) return 1;
    }
  if (!irhs) return 0;
  if (files::check_vector_list(c.lux, {c.args.lux}) != 0) return 1;
  if (files::check_vector_list(c.luxout, {c.args.luxout}) != 0) return 1;
  return files::check_vector_apart(c.luxout, {c.args.luxout}, c.lux);
}

const char* tf(bool b) { return b ? "  T" : "  F"; }

int64_t no_work(const Call& c) {
  const int64_t lu = error_unit();
  unit_printf(lu, "***FATAL ERROR IN ZYK: NO WORK SPECIFIED***\n");
  unit_printf(lu, "Source of input data:\n");
  unit_printf(lu, "   Input matrix...............%s\n", tf(c.numai > 0));
  unit_printf(lu, "   Submatrices................%s\n", tf(c.nsub > 0));
  unit_printf(lu, "   User supplied subroutine...%s\n", tf(ipar(P::MDATAU) > 0));
  unit_printf(lu, "Destination of output data:\n");
  unit_printf(lu, "   Assembled matrix...........%s\n", tf(c.luao[lua::LUNIT] != 0));
  unit_printf(lu, "   Factored  matrix...........%s\n", tf(c.luf[lua::LUNIT] != 0));
  unit_printf(lu, "Reducing RHS vector and factoring:\n");
  unit_printf(lu, "   Factor matrix..............%s\n", tf(c.luf[lua::LUNIT] != 0));
  unit_printf(lu, "   Reduce RHS vector..........%s\n", tf(c.nrhs > 0));
  unit_flush(lu);
  return raise_error(err::NOWORK);
}

// Error 18: the line, then the attribute lists the call was given.
int64_t mismatch(const Call& c, bool isavea, bool ifact) {
  const int64_t lu = print_unit();
  unit_printf(lu, " INCONSISTENT INPUT AND OUTPUT MATRICES\n");
  unit_flush(lu);
  auto dump = [](const char* label, const int64_t* list) {
    const int64_t len = int64_t(std::strlen(label));
    zyk__prtlua_(label, list, &len);
  };
  for (int64_t i = 0; i < std::max<int64_t>(c.numai, 0); ++i) dump("Initialization Matrix", c.luai + i * lua::WORDS);
  if (isavea) dump("Output Assembled Matrix", c.luao);
  if (ifact) dump("Factored Matrix", c.luf);
  return raise_error(err::MMDIF);
}

// A file of records on disk opened under another IOTYPE, reopened for the
// calling thread under the current one.
void reopen(int64_t lu) {
  if (!io::unit_open(lu) || fil_at(fil::MEMKIND, int(lu)) != memkind::DISK) return;
  if (fil_at(fil::IOTYPE, int(lu)) != ipar(P::IOTYPE)) zyk__copen2_(&lu);
}

// The units of a list held in memory exactly when the master's [L] is.
bool same_residence(const int64_t* l, bool res_mem, bool two) {
  for (int w : {lua::LUNIT, lua::DUNIT, lua::TUNIT})
    if (in_memory(l[w]) != res_mem) return false;
  return !two || in_memory(l[lua::UUNIT]) == res_mem;
}

// What the call asks: inputs, an assembled copy, a factor, right-hand sides.
struct Asks {
  bool iinp, isavea, ifact, irhs;
};

// The master list with its sizes and where its files reside.
struct Master {
  const int64_t* list;
  int64_t neq, nseg;
  bool res_mem;
};

// The longest records of the element submatrix input.
struct ElementSizes {
  int64_t lenr = 0, leni = 0;
};

template <class K>
class Checks {
 public:
  Checks(const Call& c, files::LayoutLoan& layout) : c_(c), layout_(layout) {}
  std::optional<Request> run();

 private:
  // The steps of run in their order.
  std::optional<Asks> requested();
  Master load_master(const Asks& a);
  int64_t layout_allowed(const Asks& a, const Master& m) const;
  int64_t matrices_agree(const Asks& a, const Master& m) const;
  int64_t vectors_agree(const Asks& a, const Master& m) const;
  void reopen_direct(const Asks& a, const Master& m) const;
  std::optional<ElementSizes> element_lists() const;
  // rs, cs: symmetric or (under LUOK) nonsymmetric storage.
  static constexpr bool kSymAny = !K::nonsym && !K::herm;
  static bool sym_ok(int64_t w);

  const Call& c_;
  files::LayoutLoan& layout_;
};

// The checks of the call in their order, before anything is taken.
template <class K>
std::optional<Request> Checks<K>::run() {
  const std::optional<Asks> a = requested();
  if (!a) return std::nullopt;
  const Master m = load_master(*a);
  if (layout_allowed(*a, m) != 0 || matrices_agree(*a, m) != 0 || vectors_agree(*a, m) != 0)
    return std::nullopt;
  if (check_lists(c_, a->isavea, a->ifact, a->irhs) != 0) return std::nullopt;
  if (ipar(P::IOTYPE) == 2) reopen_direct(*a, m);
  ElementSizes sub;
  if (c_.nsub > 0) {
    const std::optional<ElementSizes> s = element_lists();
    if (!s) return std::nullopt;
    sub = *s;
  }
  Request r{};
  r.master = m.list;
  r.neq = m.neq;
  r.nseg = m.nseg;
  r.iinp = a->iinp;
  r.isavea = a->isavea;
  r.ifact = a->ifact;
  r.irhs = a->irhs;
  r.res_mem = m.res_mem;
  r.converted = !K::nonsym && m.list[lua::ISYM] == sym::NONSYMMETRIC;
  r.slab = ipar(P::MFMAT) == fmt::SLAB;
  r.profile = ipar(P::MFMAT) == fmt::PROFILE;
  r.sub_lenr = sub.lenr;
  r.sub_leni = sub.leni;
  return r;
}

// The library started, the lists the call reads given, some work asked
// for (error 21 with what the call was given).
template <class K>
std::optional<Asks> Checks<K>::requested() {
  if (startup_state() == kRestricted) {
    raise_error(err::ZYKINI);
    return std::nullopt;
  }
  if (missing_lists(c_) != 0) return std::nullopt;
  if constexpr (K::nonsym) {
    layout_.keep(P::LUOK);
    ipar(P::LUOK) = 0;
  }
  const Asks a{c_.numai > 0, c_.luao[lua::LUNIT] != 0, c_.luf[lua::LUNIT] != 0, c_.nrhs > 0};
  if ((c_.numai <= 0 && c_.nsub <= 0 && ipar(P::MDATAU) <= 0) || (!a.isavea && !a.ifact && c_.numai <= 0) ||
      (a.irhs && !a.ifact)) {
    no_work(c_);
    return std::nullopt;
  }
  return a;
}

// The master list (the factor, else the assembled output, else the first
// input) gives the call its layout parameters and sizes; the pivot
// bounds start afresh for a factorization.
template <class K>
Master Checks<K>::load_master(const Asks& a) {
  for (int k : {P::NEQBD, P::MFMAT, P::NEQBLK, P::NEQBIO, P::IJSTEP, P::INSIDE, P::INVDIA})
    layout_.keep(k);
  if (ipar(P::IALGOR) != 0) ipar(P::NEQBD) = 0;
  rpar(R::DIAMIN) = 1.0e300;
  rpar(R::DIAMAX) = 0.0;
  const int64_t* master = a.ifact ? c_.luf : a.isavea ? c_.luao : c_.luai;
  layout_.load(master);
  if (a.ifact) {
    rpar(R::PIVMIN) = 1.0e300;
    ipar(P::NUMSCG) = 0;
    rpar(R::PIVMAX) = 0.0;
    zykdr8_[dr8::PIVOT_CAUTION] = std::ldexp(1.0, int(ipar(P::NBITSP)));
    zykdr8_[dr8::PIVOT_ZERO] = std::ldexp(1.0, int(ipar(P::NBITSZ)));
  }
  return {master, master[lua::NUMEQ], master[lua::NUMSEG], in_memory(master[lua::LUNIT])};
}

// The storage format allows what the call asks: a partial factorization's
// stride, a slab file's sparsity, symmetry and outputs.
template <class K>
int64_t Checks<K>::layout_allowed(const Asks& a, const Master& m) const {
  const int64_t mfmat = ipar(P::MFMAT), ijstep = ipar(P::IJSTEP), neqbio = ipar(P::NEQBIO);
  // A partial factorization needs the rows of a block contiguous or its
  // columns: the advice, then an error (the run goes on). A slab in panels
  // can be cut only at its first equation: cut inside, the [U] rows of its
  // trailing equations miss the update by its eliminated ones.
  const int64_t neqsub = ipar(P::NEQSUB);
  const bool panels = ijstep != 1 && ijstep != neqbio;
  const bool cut_slab = mfmat == fmt::SLAB && neqbio > 0 && (neqsub - 1) % neqbio != 0;
  if (a.ifact && panels && neqsub <= m.neq && (mfmat == fmt::BLOCK || cut_slab)) {
    std::printf("Stride of NEQBLK not permitted with substructuring.\n");
    std::printf("Set IJSTEP to 1 or NEQBIO\n");
    std::printf("See documentation for IJSTEP\n");
    std::fflush(stdout);
    return raise_error(err::NOCODE);
  }
  const int64_t msym = m.list[lua::ISYM];
  if (mfmat == fmt::SLAB) {
    if (m.list[lua::SPARSITY] == 0) return raise_error(err::NOTFULL);
    if (msym != sym::NONSYMMETRIC) return raise_error(err::SYMDIF);
    if (a.ifact && a.isavea) {
      unit_printf(error_unit(), "ZYK:XXDAF - CANNOT SAVE [A] WHILE PIVOTING\n");
      unit_flush(error_unit());
      return mismatch(c_, a.isavea, a.ifact);
    }
    if (!a.ifact) ipar(P::MFMAT) = fmt::BLOCK;
  }
  return 0;
}

// A symmetry word the type takes: its own, or (rs, cs) a nonsymmetric
// storage under LUOK.
template <class K>
bool Checks<K>::sym_ok(int64_t w) {
  return kSymAny ? (w == sym::SYMMETRIC || ipar(P::LUOK) != 0) : w == K::isym;
}

// The matrix lists agree with the master: sizes, type, symmetry, where
// their files reside (error 18 with the lists, 25 the data type, 24 the
// symmetry).
template <class K>
int64_t Checks<K>::matrices_agree(const Asks& a, const Master& m) const {
  const int64_t neqbio = ipar(P::NEQBIO), msym = m.list[lua::ISYM];
  const int64_t* master = m.list;
  constexpr bool two = K::nonsym;
  const bool res_mem = m.res_mem;
  if (a.ifact && a.isavea && ipar(P::MFMAT) != fmt::SLAB) {
    const int64_t* o = c_.luao;
    bool ok = same_residence(o, res_mem, two);
    for (int w : {lua::LENRLU, lua::NUMSEG, lua::NUMEQ, lua::LENDIA, lua::NUMRLU, lua::IDTYPE})
      ok = ok && o[w] == master[w];
    ok = ok && o[lua::NEQBIO] == neqbio;
    ok = ok && (kSymAny ? sym_ok(o[lua::ISYM]) : o[lua::ISYM] == msym);
    if (!ok) return mismatch(c_, a.isavea, a.ifact);
  }
  if (caller_memory(master[lua::LUNIT]) && ipar(P::LOWASM) != 1) return mismatch(c_, a.isavea, a.ifact);
  {
    bool ok = same_residence(master, res_mem, two);
    const bool cm = caller_memory(master[lua::LUNIT]);
    if (a.isavea) ok = ok && same_residence(c_.luao, res_mem, two) &&
                       (!cm || c_.luao[lua::LUNIT] == master[lua::LUNIT]);
    for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i) {
      const int64_t* l = c_.luai + i * lua::WORDS;
      ok = ok && same_residence(l, res_mem, two) && (!cm || l[lua::LUNIT] == master[lua::LUNIT]);
    }
    if (!ok) return mismatch(c_, a.isavea, a.ifact);
  }
  if (master[lua::IDTYPE] != (K::complex ? dtype::COMPLEX : dtype::REAL)) return raise_error(err::MDDIF);
  if (!sym_ok(msym)) return raise_error(err::SYMDIF);
  if (!K::nonsym && ipar(P::MFMAT) == fmt::SLAB) return raise_error(err::SYMDIF);
  for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i) {
    const int64_t* l = c_.luai + i * lua::WORDS;
    bool ok = same_residence(l, res_mem, two);
    for (int w : {lua::LENRLU, lua::NUMSEG, lua::NUMEQ, lua::LENDIA, lua::NUMRLU})
      ok = ok && l[w] == master[w];
    ok = ok && l[lua::IDTYPE] == (K::complex ? dtype::COMPLEX : dtype::REAL) && sym_ok(l[lua::ISYM]);
    ok = ok && l[lua::LOCATION] == master[lua::LOCATION] && l[lua::NEQBIO] == neqbio;
    if (i >= 1 && res_mem && a.isavea && l[lua::TUNIT] == c_.luao[lua::TUNIT]) ok = false;
    if (!ok) return mismatch(c_, a.isavea, a.ifact);
  }
  return 0;
}

// The vector lists of the right-hand sides: the master's equations and
// type, not yet reduced, as many vectors as the call reduces.
template <class K>
int64_t Checks<K>::vectors_agree(const Asks& a, const Master& m) const {
  if (a.irhs) {
    const int64_t vtype = K::complex ? dtype::COMPLEX : dtype::REAL;
    if (c_.lux[lux::NUMEQ] != m.neq)
      return files::bad_list({c_.args.lux}, lux::NUMEQ, c_.lux[lux::NUMEQ]);
    if (c_.lux[lux::DTYPE] != vtype)
      return files::bad_list({c_.args.lux}, lux::DTYPE, c_.lux[lux::DTYPE]);
    if (c_.luxout[lux::NUMEQ] != c_.lux[lux::NUMEQ] || c_.luxout[lux::DTYPE] != vtype)
      return raise_error(err::VVDIF);
    if (c_.lux[lux::STATUS] != vstatus::RHS) return raise_error(err::REDUCED);
    // More vectors than either file holds would run past its end.
    for (const int64_t* l : {c_.lux, static_cast<const int64_t*>(c_.luxout)})
      if (c_.nrhs > l[lux::NUMVEC]) return raise_error(err::MAXVEC, {l[lux::UNIT], l[lux::NUMVEC], c_.nrhs});
  }
  return 0;
}

// The element buffers: the longest record of every non-empty file (LENR,
// LENI of a fixed-format file; what the store kept otherwise); then each
// submatrix list against its file.
template <class K>
std::optional<ElementSizes> Checks<K>::element_lists() const {
  ElementSizes sizes;
  for (int64_t i = 0; i < c_.nsub; ++i) {
    const int64_t* s = c_.lus + i * lus::WORDS;
    if (s[lus::NUMREC] == 0) continue;
    const int64_t lenr = assembly::longest_real_record(s), leni = assembly::longest_integer_record(s);
    if (lenr < 1 || leni < 1) {
      raise_error(err::SUBZERO);
      return std::nullopt;
    }
    sizes.lenr = std::max(sizes.lenr, lenr);
    sizes.leni = std::max(sizes.leni, leni);
  }
  if (sizes.lenr == 0 || sizes.leni == 0) {
    raise_error(err::SUBZERO);
    return std::nullopt;
  }
  for (int64_t i = 0; i < c_.nsub; ++i)
    if (files::check_submatrix_list(c_.lus + i * lus::WORDS, {c_.args.lus, i + 1}) != 0) return std::nullopt;
  return sizes;
}

// Direct transfers (IOTYPE 2): the record files of the call that were
// opened under another IOTYPE are reopened for the calling thread, [L] (and
// [U] of nonsymmetric storage) of every matrix list and the two vector
// files. {D} and the segment tables are never opened for direct transfers
// (the store opens them buffered whatever IOTYPE says): reopened under it,
// their transfers at word addresses off the direct-I/O blocks would fail.
template <class K>
void Checks<K>::reopen_direct(const Asks& a, const Master& m) const {
  const bool two = m.list[lua::ISYM] == sym::NONSYMMETRIC;
  auto matrix = [&](const int64_t* l) {
    reopen(l[lua::LUNIT]);
    if (two) reopen(l[lua::UUNIT]);
  };
  for (int64_t i = 0; i < std::max<int64_t>(c_.numai, 0); ++i) matrix(c_.luai + i * lua::WORDS);
  if (a.isavea) matrix(c_.luao);
  if (a.ifact) matrix(c_.luf);
  if (a.irhs) {
    reopen(c_.lux[lux::UNIT]);
    reopen(c_.luxout[lux::UNIT]);
  }
}

}  // namespace

template <class K>
std::optional<Request> check_call(const Call& c, files::LayoutLoan& layout) {
  return Checks<K>(c, layout).run();
}

#define ZYK_CHECKS(t, K) template std::optional<Request> check_call<K>(const Call&, files::LayoutLoan&);
ZYK_FOR_EACH_KIND(ZYK_CHECKS)
#undef ZYK_CHECKS

}  // namespace zyk::asmfac
