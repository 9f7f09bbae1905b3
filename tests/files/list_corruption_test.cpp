// Calls from outside with one word of a list overwritten, as a Fortran
// program that runs past an array leaves it: for each call (solve, factor
// with right-hand sides reduced on the way, product, extraction) of real
// symmetric and complex nonsymmetric files in profile, block and slab
// storage, on disk and in library memory, every word of every list the
// call takes is set in turn to -1, 0, 2^40, INT64_MIN, 4097, a unit of
// another open file, the word ± 1 and 3. Each case must end with a
// numbered error or with the right result (the solution of the dense
// system, the dense product, the dense matrix), and never with a signal, a
// hang or a wrong result under NERROR 0.
//
// The cases of one call run in a child process under a time limit per case
// (the parent kills a child that reports no case for kCaseSeconds); a case
// that ends the child is reported with what it was, and a new child goes on
// from the next case.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mvm/matrix_product.hpp"
#include "tests/files/child_cases.hpp"
#include "tests/oracle.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::corruption {
namespace {

using cplx = std::complex<double>;
using namespace childcases;

constexpr int64_t kN = 40, kBand = 9, kNeqbio = 16, kNeqblk = 4, kNv = 2;

enum class Call { Solve, Factor, Product, Extract };
enum Type { RS = 1, CN = 5 };

struct Scene {
  Type type;
  int64_t mfmat;
  bool memory;
  Call call;
  // Block and slab storage in one block column of the library's own
  // blocking, whose order exceeds N: the segment table then holds nothing
  // of NEQBIO, the record length does.
  bool one_column = false;
};

std::string scene_name(const Scene& s) {
  static const char* kCalls[] = {"solve", "factor", "product", "extract"};
  static const char* kFormats[] = {"", "profile", "block", "slab"};
  return std::string(s.type == RS ? "rs" : "cn") + "_" + kFormats[s.mfmat] +
         (s.one_column ? "_one_column" : "") + (s.memory ? "_memory_" : "_disk_") + kCalls[int(s.call)];
}

bool nonsym(const Scene& s) { return s.type == CN; }
int64_t wpv(const Scene& s) { return s.type == CN ? 2 : 1; }

// ------------------------------------------------------------ the files

// The dense matrix (column-major, 0-based), diagonally dominant, zero
// outside the profile of profile storage: symmetric for rs, general
// complex for cn; for slab storage with its rows in reverse order, so that
// the factor interchanges rows.
struct Dense {
  int64_t n;
  std::vector<cplx> a;
  cplx operator()(int64_t i, int64_t j) const { return a[size_t(i + j * n)]; }
};

int64_t lowest(const Scene& s, int64_t j) {  // 1-based LOWEQ(j)
  return s.mfmat == fmt::PROFILE ? std::max<int64_t>(1, j - kBand) : 1;
}

Dense make_dense(const Scene& s) {
  Dense d{kN, std::vector<cplx>(size_t(kN * kN))};
  std::mt19937_64 g(88);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int64_t j = 0; j < kN; ++j)
    for (int64_t i = 0; i < kN; ++i) {
      if (std::min(i, j) + 1 < lowest(s, std::max(i, j) + 1)) continue;
      if (s.type == RS && i > j) continue;
      const cplx v = i == j ? cplx(4.0 * kBand + 8.0 + u(g), nonsym(s) ? u(g) : 0.0)
                            : cplx(u(g), nonsym(s) ? u(g) : 0.0);
      d.a[size_t(i + j * kN)] = v;
      if (s.type == RS) d.a[size_t(j + i * kN)] = v;
    }
  if (s.mfmat == fmt::SLAB)
    for (int64_t j = 0; j < kN; ++j)
      for (int64_t i = 0; i < kN / 2; ++i) std::swap(d.a[size_t(i + j * kN)], d.a[size_t(kN - 1 - i + j * kN)]);
  return d;
}

// Words of a vector of N values of the scene's type.
std::vector<double> words_of(const Scene& s, const std::vector<cplx>& v) {
  std::vector<double> w;
  for (const cplx& x : v) {
    w.push_back(x.real());
    if (wpv(s) == 2) w.push_back(x.imag());
  }
  return w;
}

std::vector<cplx> values_of(const Scene& s, const std::vector<double>& w) {
  std::vector<cplx> v;
  for (size_t k = 0; k < w.size(); k += size_t(wpv(s)))
    v.push_back(wpv(s) == 2 ? cplx(w[k], w[k + 1]) : cplx(w[k], 0.0));
  return v;
}

// Vector V of LUX: the whole record, the words after the entries zero
// (the reduction while factoring reads whole records).
void put_vector(const int64_t* lux, int64_t v, std::vector<double> w) {
  w.resize(size_t(lux[lux::LENREC]), 0.0);
  const int64_t at = (v - 1) * lux[lux::LENREC] + 1, n = int64_t(w.size());
  zykwrt_(&lux[lux::UNIT], &at, w.data(), &n);
}

std::vector<double> get_vector(const int64_t* lux, int64_t v, int64_t words) {
  std::vector<double> w(static_cast<size_t>(words));
  const int64_t at = (v - 1) * lux[lux::LENREC] + 1;
  zykred_(&lux[lux::UNIT], &at, w.data(), &words);
  return w;
}

double relative_difference(const std::vector<cplx>& got, const std::vector<cplx>& want) {
  double d = 0, m = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    d = std::max(d, std::abs(got[k] - want[k]));
    m = std::max(m, std::abs(want[k]));
  }
  return m > 0 ? d / m : d;
}

using Init = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using Daf = void (*)(const int64_t*, const double*, const int64_t*, const int64_t*,
                     const int64_t*, int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
using Ds = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);
using Mvm = void (*)(int64_t*, const int64_t*, const int64_t*, const int64_t*, const int64_t*);
using Dex = void (*)(const int64_t*, double*, const int64_t*, const int64_t*);

struct Entries {
  Init init;
  Daf daf;
  Ds ds;
  Mvm mvm;
  Dex dex;
};
Entries entries_of(const Scene& s) {
  if (s.type == RS) return {rsdi_, rsdaf_, rsds_, rsdmvm_, rsdex_};
  return {cndi_, cndaf_, cnds_, cndmvm_, cndex_};
}

int64_t nerror() { return ipar(P::NERROR); }

// The files of one child: the library started, the input matrix entered by
// rows, its factor, the right-hand sides of a known solution and the
// vector files of the calls.
class Files {
 public:
  explicit Files(const Scene& s) : s_(s), e_(entries_of(s)), d_(make_dense(s)) {}

  // "", or a text saying what failed.
  std::string start(const std::string& dir);
  // The lists of a case copied from the clean ones, the result files
  // cleared; then the lists the call takes, in argument order, with their
  // lengths and the values of other open files' units for each.
  void prepare();
  std::vector<std::pair<int64_t*, int>> lists();
  std::vector<int64_t> other_units(int list, int word) const;
  // The call with the lists as prepare() left them (and a case changed
  // them): "refused N", "right", or what was wrong.
  std::string call_and_judge();

 private:
  std::string make_matrix(const char* name, int64_t* lua);
  std::string open_vectors(const char* name, int64_t nv, int64_t* lux);
  std::string check_vectors(const int64_t* lux, const std::vector<std::vector<cplx>>& want,
                            double tolerance, const char* what) const;
  std::string check_solution(const int64_t* lux) const;
  std::string check_factor() const;
  std::string check_product(const int64_t* luy) const;
  std::string check_extraction(const std::vector<double>& a) const;

  Scene s_;
  Entries e_;
  Dense d_;
  std::vector<std::vector<cplx>> x_, b_;  // solutions and right-hand sides
  int64_t luai_[lua::WORDS] = {}, luf_[lua::WORDS] = {}, luao_[lua::WORDS] = {};
  int64_t lub_[lux::WORDS] = {}, lux_[lux::WORDS] = {}, luy_[lux::WORDS] = {};
  // The lists of the call of the case: copies of the clean ones above.
  int64_t ca_[lua::WORDS] = {}, cb_[lua::WORDS] = {}, cx_[lux::WORDS] = {}, cy_[lux::WORDS] = {};
};

std::string Files::make_matrix(const char* name, int64_t* lua) {
  ipar(P::MFMAT) = s_.mfmat;
  ipar(P::NEQBIO) = s_.mfmat == fmt::PROFILE || s_.one_column ? 0 : kNeqbio;
  ipar(P::NEQBLK) = s_.mfmat == fmt::PROFILE ? 1 : s_.one_column ? 0 : kNeqblk;
  ipar(P::IJSTEP) = 1;
  ipar(P::INCORE) = s_.memory ? 1 : 0;
  // On disk a small segment limit cuts the profile into several segments.
  ipar(P::LENSDF) = s_.mfmat == fmt::PROFILE && !s_.memory ? 256 : 0;
  // The search of the least waste gives every task a whole share of at
  // least NEQBLO equations: one block column of more than N.
  const int64_t mindsk = ipar(P::MINDSK), numafl = ipar(P::NUMAFL);
  if (s_.one_column) {
    ipar(P::MINDSK) = 1;
    ipar(P::NUMAFL) = 0;
  }
  std::vector<int64_t> loweq;
  for (int64_t j = 1; j <= kN; ++j) loweq.push_back(lowest(s_, j));
  if (s_.mfmat != fmt::PROFILE) loweq = {-1};
  const int64_t n = kN;
  e_.init(loweq.data(), &n, name, lua, std::strlen(name));
  ipar(P::INCORE) = 0;
  ipar(P::LENSDF) = 0;
  ipar(P::MINDSK) = mindsk;
  ipar(P::NUMAFL) = numafl;
  if (nerror() != 0) return std::string("init ") + name + ": NERROR " + std::to_string(nerror());
  if (lua[lua::MFMAT] != s_.mfmat) return std::string("init ") + name + ": other format";
  if (s_.one_column && (lua[lua::NUMSEG] != 1 || lua[lua::NEQBIO] <= kN))
    return std::string("init ") + name + ": not one block column of more than N but NEQBIO " +
           std::to_string(lua[lua::NEQBIO]);
  return "";
}

std::string Files::open_vectors(const char* name, int64_t nv, int64_t* lux) {
  const int64_t n = kN, nt = wpv(s_);
  ipar(P::INCORE) = s_.memory ? 1 : 0;
  zykov_(&n, &nt, &nv, name, lux, std::strlen(name));
  ipar(P::INCORE) = 0;
  return nerror() == 0 ? "" : std::string("zykov_ ") + name + ": NERROR " + std::to_string(nerror());
}

std::string Files::start(const std::string& dir) {
  start_library(dir);
  std::string r = make_matrix("CORA", luai_);
  if (r.empty()) r = make_matrix("CORF", luf_);
  if (!r.empty()) return r;
  // The input matrix by rows: row i of A from its first stored column.
  {
    const int64_t zero = 0;
    std::vector<double> row(static_cast<size_t>(kN * wpv(s_)));
    zykrow_(&zero, row.data(), luai_);
    for (int64_t i = 1; i <= kN; ++i) {
      std::vector<cplx> v(static_cast<size_t>(kN));
      for (int64_t k = 0; k < kN; ++k) v[size_t(k)] = d_(i - 1, k);
      row = words_of(s_, v);
      zykrow_(&i, row.data(), luai_);
    }
    const int64_t end = kN + 1;
    zykrow_(&end, row.data(), luai_);
    if (nerror() != 0) return "row entry: NERROR " + std::to_string(nerror());
  }
  // Known solutions and their right-hand sides.
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int64_t v = 0; v < kNv; ++v) {
    std::vector<cplx> x(static_cast<size_t>(kN)), b(static_cast<size_t>(kN));
    for (auto& e : x) e = cplx(u(g), nonsym(s_) ? u(g) : 0.0);
    for (int64_t i = 0; i < kN; ++i)
      for (int64_t k = 0; k < kN; ++k) b[size_t(i)] += d_(i, k) * x[size_t(k)];
    x_.push_back(x);
    b_.push_back(b);
  }
  // Files of other shapes: a list names its file by its unit alone, so a
  // unit word turned to another file of the same shape could not be told.
  if (!(r = open_vectors("CORB", kNv, lub_)).empty() || !(r = open_vectors("CORX", kNv + 1, lux_)).empty() ||
      !(r = open_vectors("CORY", kNv + 2, luy_)).empty())
    return r;
  for (int64_t v = 1; v <= kNv; ++v) put_vector(lub_, v, words_of(s_, b_[size_t(v - 1)]));
  // The factor, and for the extraction the assembled matrix saved by the
  // same call (a slab factor saves none).
  const int64_t one = 1, zero = 0;
  const double coef[2] = {1.0, 0.0};
  int64_t nolus[lua::WORDS] = {}, noluao[lua::WORDS] = {};
  if (s_.call == Call::Extract && (r = make_matrix("CORO", luao_)).empty()) {
    e_.daf(luai_, coef, &one, nolus, &zero, luao_, luf_, lub_, lux_, &zero);
  } else if (r.empty()) {
    e_.daf(luai_, coef, &one, nolus, &zero, noluao, luf_, lub_, lux_, &zero);
  }
  if (!r.empty()) return r;
  if (nerror() != 0) return "factor: NERROR " + std::to_string(nerror());
  // The product's first call brings the entered records into stored form.
  if (s_.call == Call::Product) {
    for (int64_t v = 1; v <= kNv; ++v) put_vector(lux_, v, words_of(s_, x_[size_t(v - 1)]));
    const int64_t nv = kNv;
    ipar(P::IACCUM) = 0;
    e_.mvm(luai_, lux_, luy_, &nv, luy_);
    if (nerror() != 0) return "product: NERROR " + std::to_string(nerror());
    if (!(r = check_product(luy_)).empty()) return "first product: " + r;
  }
  // The call itself right with the lists as they are.
  prepare();
  const std::string verdict = call_and_judge();
  return verdict == "right" ? "" : "the call with its lists as they are: " + verdict;
}

std::vector<int64_t> Files::other_units(int list, int word) const {
  // A matrix list gets a vector file's unit and, for a unit word in the
  // factor's call, the same word of the other matrix list; a vector list
  // the factor's [L] and the other vector file's unit.
  const bool matrix = s_.call == Call::Factor ? list <= 1 : list == 0;
  if (matrix) {
    std::vector<int64_t> u{lub_[lux::UNIT]};
    if (s_.call == Call::Factor && word <= lua::TUNIT) u.push_back((list == 0 ? luf_ : luai_)[word]);
    return u;
  }
  // The other vector file: X for Y and Y for X of the product; of the
  // solve and the factor the right-hand sides for the result and the
  // result for the right-hand sides.
  const int last = s_.call == Call::Factor ? 3 : 2;
  const int64_t* other = s_.call == Call::Product ? (list == 1 ? luy_ : lux_)
                         : list == last                 ? lub_
                         : s_.call == Call::Factor      ? luy_
                                                        : lux_;
  return {luf_[lua::LUNIT], other[lux::UNIT]};
}

// The first kNv vectors of LUX against WANT within TOLERANCE: "" or what
// was wrong.
std::string Files::check_vectors(const int64_t* lux, const std::vector<std::vector<cplx>>& want,
                                 double tolerance, const char* what) const {
  for (int64_t v = 1; v <= kNv; ++v) {
    const auto got = values_of(s_, get_vector(lux, v, kN * wpv(s_)));
    const double e = relative_difference(got, want[size_t(v - 1)]);
    if (!(e <= tolerance)) return std::string("wrong ") + what + " (relative error " + std::to_string(e) + ")";
  }
  return "";
}

std::string Files::check_solution(const int64_t* lux) const { return check_vectors(lux, x_, 1e-9, "solution"); }

// The factor solves: a full solve with the clean lists into LUY.
std::string Files::check_factor() const {
  int64_t b[lux::WORDS], y[lux::WORDS];
  std::copy(lub_, lub_ + lux::WORDS, b);
  std::copy(luy_, luy_ + lux::WORDS, y);
  const int64_t nv = kNv, iopt = 0;
  e_.ds(luf_, b, y, &nv, &iopt);
  if (nerror() != 0) return "solve after the call: NERROR " + std::to_string(nerror());
  return check_solution(y);
}

// Each entry of A·x a sum of N products of an entry of A and one of x.
std::string Files::check_product(const int64_t* luy) const {
  double largest = 0;
  for (int64_t i = 0; i < kN; ++i)
    for (int64_t k = 0; k < kN; ++k) largest = std::max(largest, std::abs(d_(i, k)));
  for (int64_t v = 1; v <= kNv; ++v) {
    const auto got = values_of(s_, get_vector(luy, v, kN * wpv(s_)));
    const double e = oracle::difference_error(got, b_[size_t(v - 1)], kN, largest * oracle::max_abs(x_[size_t(v - 1)]));
    if (!(e <= oracle::kBound)) return "wrong product (" + std::to_string(e) + " times the rounding of its sums)";
  }
  return "";
}

std::string Files::check_extraction(const std::vector<double>& a) const {
  const auto got = values_of(s_, a);
  const double e = relative_difference(got, d_.a);
  return e == 0.0 ? "" : "wrong extraction (relative error " + std::to_string(e) + ")";
}

void Files::prepare() {
  std::copy(luf_, luf_ + lua::WORDS, ca_);
  std::copy(lub_, lub_ + lux::WORDS, cx_);
  std::copy(lux_, lux_ + lux::WORDS, cy_);
  if (s_.call == Call::Factor) {
    std::copy(luai_, luai_ + lua::WORDS, ca_);
    std::copy(luf_, luf_ + lua::WORDS, cb_);
    std::copy(luy_, luy_ + lux::WORDS, cy_);
  }
  if (s_.call == Call::Product) {
    std::copy(luai_, luai_ + lua::WORDS, ca_);
    std::copy(lux_, lux_ + lux::WORDS, cx_);
    std::copy(luy_, luy_ + lux::WORDS, cy_);
  }
  if (s_.call == Call::Extract) std::copy(luao_, luao_ + lua::WORDS, ca_);
  // The result files start from zeros: a call that writes nothing leaves
  // no earlier result to be taken for its own.
  const std::vector<double> zeros(size_t(kN * wpv(s_)), 0.0);
  for (int64_t v = 1; v <= kNv; ++v) {
    put_vector(lux_, v, s_.call == Call::Product ? words_of(s_, x_[size_t(v - 1)]) : zeros);
    put_vector(luy_, v, zeros);
  }
}

std::vector<std::pair<int64_t*, int>> Files::lists() {
  switch (s_.call) {
    case Call::Solve: return {{ca_, lua::WORDS}, {cx_, lux::WORDS}, {cy_, lux::WORDS}};
    case Call::Factor:
      return {{ca_, lua::WORDS}, {cb_, lua::WORDS}, {cx_, lux::WORDS}, {cy_, lux::WORDS}};
    case Call::Product: return {{ca_, lua::WORDS}, {cx_, lux::WORDS}, {cy_, lux::WORDS}};
    case Call::Extract: return {{ca_, lua::WORDS}};
  }
  return {};
}

std::string Files::call_and_judge() {
  ipar(P::NERROR) = 0;
  ipar(P::IACCUM) = 0;
  const int64_t nv = kNv, zero = 0, one = 1, iopt = 0;
  const double coef[2] = {1.0, 0.0};
  int64_t nolus[lua::WORDS] = {}, noluao[lua::WORDS] = {};
  std::vector<double> a(size_t(kN * kN * wpv(s_)), -7.0);
  switch (s_.call) {
    case Call::Solve: e_.ds(ca_, cx_, cy_, &nv, &iopt); break;
    case Call::Factor:
      // Right-hand sides reduced on the way into LUY: its back
      // substitution gives the solution.
      e_.daf(ca_, coef, &one, nolus, &zero, noluao, cb_, cx_, cy_, &nv);
      break;
    case Call::Product: e_.mvm(ca_, cx_, cy_, &nv, cy_); break;
    case Call::Extract: {
      const int64_t n = kN;
      e_.dex(ca_, a.data(), &n, &n);
      break;
    }
  }
  if (nerror() != 0) {
    const std::string r = "refused " + std::to_string(nerror());
    ipar(P::NERROR) = 0;
    return r;
  }
  std::string wrong;
  switch (s_.call) {
    case Call::Solve: wrong = check_solution(lux_); break;
    case Call::Factor: {
      int64_t y[lux::WORDS];
      std::copy(luy_, luy_ + lux::WORDS, y);
      y[lux::STATUS] = vstatus::REDUCED;
      const int64_t back = 1;
      e_.ds(luf_, y, y, &nv, &back);
      wrong = nerror() != 0 ? "back substitution after the call: NERROR " + std::to_string(nerror())
                            : check_solution(luy_);
      if (wrong.empty()) wrong = check_factor();
      break;
    }
    case Call::Product: wrong = check_product(luy_); break;
    case Call::Extract: wrong = check_extraction(a); break;
  }
  ipar(P::NERROR) = 0;
  return wrong.empty() ? "right" : wrong;
}

// ------------------------------------------------------------ the table

struct Case {
  int list, word;
  int64_t value;
};

std::vector<int64_t> values_for(int64_t v, int64_t other) {
  std::vector<int64_t> out;
  for (int64_t x : {int64_t(-1), int64_t(0), int64_t(1) << 40, INT64_MIN, int64_t(4097), other,
                    v == INT64_MIN ? v : v - 1, v == INT64_MAX ? v : v + 1, int64_t(3)})
    if (x != v && std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
  return out;
}

std::string describe(const Case& c, const char* const* names) {
  std::ostringstream o;
  o << names[c.list] << " word " << c.word << " (" << c.word + 1 << " as Fortran counts) = " << c.value;
  return o.str();
}

const char* const* list_names(const Scene& s) {
  static const char* kSolve[] = {"LUA", "LUB", "LUX"};
  static const char* kFactor[] = {"LUAI", "LUF", "LUX", "LUXOUT"};
  static const char* kProduct[] = {"LUA", "LUX", "LUY"};
  static const char* kExtract[] = {"LUA"};
  switch (s.call) {
    case Call::Solve: return kSolve;
    case Call::Factor: return kFactor;
    case Call::Product: return kProduct;
    case Call::Extract: return kExtract;
  }
  return kExtract;
}

// What no check can tell from a list and its files, left out of the table:
// - word 18 of an input matrix (the factor's and the product's): its
//   records keep the layout that filled them, stored (0) or as an entry
//   left them (1 to 4), and nothing in the list or the files records which;
// - word 12 of the factor's list of a full nonsymmetric matrix, 2 against
//   3: block and slab storage lay out such a file alike until a slab
//   factor has interchanged its rows, and the word alone chooses the
//   factorization without or with interchanges;
// - word 20 of a file of one block column raised while a block of that
//   order still fits its record: the record, rounded up, is the one that
//   order plans too, and nothing else of the file records the order.
bool undetectable(const Scene& s, int list, int word, int64_t from, int64_t to, const int64_t* l) {
  const bool input = list == 0 && (s.call == Call::Factor || s.call == Call::Product);
  const auto layout = [&](int64_t v) {
    return v == entry::PLAIN || v == entry::ROWS || v == entry::WINDOW_LOWER ||
           v == (nonsym(s) ? entry::COLUMNS : entry::WINDOW_UPPER);
  };
  if (input && word == lua::ENTRY && layout(from) && layout(to)) return true;
  const bool matrix_list = s.call == Call::Factor ? list <= 1 : list == 0;
  if (matrix_list && s.one_column && word == lua::NEQBIO && to > from &&
      __int128(to) * to * l[lua::IDTYPE] <= l[lua::LENRLU])
    return true;
  const bool factor_list = s.call == Call::Factor && list == 1;
  const auto full_format = [](int64_t v) { return v == fmt::BLOCK || v == fmt::SLAB; };
  return factor_list && nonsym(s) && s.mfmat != fmt::PROFILE && word == lua::MFMAT &&
         full_format(from) && full_format(to);
}

// ------------------------------------------------------------ the child

// The cases of the scene from case FROM on, each reported on FD: "S" (or
// "S what failed") once the files are made, "T count", then "B k what"
// before case k and "E k verdict" after it.
[[noreturn]] void child(const Scene& s, const std::string& dir, size_t from, int fd) {
  print_to_log(dir);
  auto say = [&](const std::string& line) { zyk::corruption::say(fd, line); };
  Files files(s);
  const std::string started = files.start(dir);
  say(started.empty() ? "S" : "S " + started);
  if (!started.empty()) _exit(0);
  files.prepare();
  const auto lists = files.lists();
  std::vector<Case> cases;
  for (int l = 0; l < int(lists.size()); ++l)
    for (int w = 0; w < lists[size_t(l)].second; ++w) {
      const int64_t v = lists[size_t(l)].first[w];
      for (int64_t other : files.other_units(l, w))
        for (int64_t x : values_for(v, other))
          if (!undetectable(s, l, w, v, x, lists[size_t(l)].first) && std::none_of(cases.begin(), cases.end(),
                           [&](const Case& c) { return c.list == l && c.word == w && c.value == x; }))
            cases.push_back({l, w, x});
    }
  say("T " + std::to_string(cases.size()));
  const char* const* names = list_names(s);
  for (size_t k = from; k < cases.size(); ++k) {
    say("B " + std::to_string(k) + " " + describe(cases[k], names));
    files.prepare();
    files.lists()[size_t(cases[k].list)].first[cases[k].word] = cases[k].value;
    say("E " + std::to_string(k) + " " + files.call_and_judge());
  }
  std::fflush(nullptr);
  _exit(0);
}

class Corruption : public testing::TestWithParam<Scene> {};

TEST_P(Corruption, EveryCaseEndsWithAnErrorOrTheRightResult) {
  const Scene s = GetParam();
  const Tally t = run_children(root_for(scene_name(s)), [&](const std::string& dir, size_t from, int fd) {
    child(s, dir, from, fd);
  });
  for (const std::string& f : t.failures) ADD_FAILURE() << scene_name(s) << ": " << f;
  EXPECT_GT(t.refused, 0u);
}

std::vector<Scene> scenes() {
  std::vector<Scene> v;
  for (Call c : {Call::Solve, Call::Factor, Call::Product, Call::Extract})
    for (Type t : {RS, CN})
      for (int64_t f : {fmt::PROFILE, fmt::BLOCK, fmt::SLAB})
        for (bool memory : {false, true}) {
          if (f == fmt::SLAB && (t == RS || c == Call::Product || c == Call::Extract)) continue;
          v.push_back({t, f, memory, c});
          if (f != fmt::PROFILE) v.push_back({t, f, memory, c, true});
        }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Calls, Corruption, testing::ValuesIn(scenes()),
                         [](const testing::TestParamInfo<Scene>& i) { return scene_name(i.param); });

}  // namespace
}  // namespace zyk::corruption
