// zyksub_ and zyksub2_: the self-test interpreter. Each test the dialogue
// makes ready runs through the library's user calls of one data type: the
// vector and element files, the matrix files over the generated profile,
// the right-hand sides, assembly, factorization and solution; the product
// checks (selftest/product_checks) then multiply the solutions by the test
// matrix through the library's products and compare them with the
// right-hand sides, and the largest difference is the test's error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "exec/calls/stack.hpp"
#include "exec/memory/memory_calls.hpp"
#include "factor/assemble_factor.hpp"
#include "exec/text/format.hpp"
#include "products/matrix_print.hpp"
#include "exec/text/units.hpp"
#include "files/window_prints.hpp"
#include "selftest/dialogue.hpp"
#include "selftest/input_matrices.hpp"
#include "selftest/interpreter.hpp"
#include "selftest/partial_path.hpp"
#include "selftest/pass_scopes.hpp"
#include "selftest/product_checks.hpp"
#include "selftest/subgen.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::selftest {
namespace {

using fmt::E;
using fmt::I;

// Test words of zyktst_ the interpreter reads (by their input commands).
namespace w {
inline constexpr int MODULE = 0, EQUATIONS = 1, VECTORS = 2, SPARSITY = 3, BANDWIDTH = 4,
                     SUBMATRIX = 5, MTEST = 6, ISEED = 7, NUMAI = 8, REDUCE = 9, IOA = 11,
                     IOX = 12, IOB = 13, IPROF = 14, ZYKROW = 15, ITCOPY = 18, PRINT = 20,
                     IERTOL = 22, LOOP = 23;
}  // namespace w

constexpr int kFull = 1, kBanded = 2, kRandom = 3, kProfile = 4, kDiag = 5;
constexpr int64_t kSymmetricElements = 4 | 8 | 16;  // SUBMATRIX bits of element storage types 3, 4, 5
constexpr int64_t kCardUnit = 49, kProfileUnit = 2;
constexpr int kSubmatrixFiles = 5;
constexpr int64_t kVariableIntegers = 64;  // SUBMATRIX bit 6
// PRINT bits of the matrix prints.
constexpr int64_t kPrintAssembled = 256, kPrintFactored = 512;

int64_t& word(int k) { return zyktst_[k]; }
void line(int64_t lu, std::string_view text) { unit_write(lu, std::string(text) + "\n"); }

// The user entries of one data type, by MODULE.
struct Entries {
  const char* name;
  int64_t dtype, sym;
  decltype(&rsdi_) di;
  decltype(&rsda_) da;
  decltype(&rsdf_) df;
  decltype(&rsdaf_) daf;
  decltype(&rsds_) ds;
  decltype(&rsdav_) dav;
};
const Entries kEntries[] = {
    {"RS", 1, sym::SYMMETRIC, rsdi_, rsda_, rsdf_, rsdaf_, rsds_, rsdav_},
    {"RN", 1, sym::NONSYMMETRIC, rndi_, rnda_, rndf_, rndaf_, rnds_, rsdav_},
    {"CH", 2, sym::HERMITIAN, chdi_, chda_, chdf_, chdaf_, chds_, csdav_},
    {"CS", 2, sym::SYMMETRIC, csdi_, csda_, csdf_, csdaf_, csds_, csdav_},
    {"CN", 2, sym::NONSYMMETRIC, cndi_, cnda_, cndf_, cndaf_, cnds_, csdav_},
};

struct Interpreter {
  explicit Interpreter(bool second) : second_entry(second) {}

  bool second_entry;  // zyksub2_
  double overall = 0;

  // Per test.
  const Entries* e = nullptr;
  int64_t n = 0, nv = 0, lupr = 6, luerr = 6, saved_lowasm = 1, mdatau = 1;
  int64_t* loweq = nullptr;
  int64_t seed_saved = 0;
  int64_t start_seed = 0;  // ISEED as the test was set up, before any draw
  // B and X have room for the window entry's words.
  int64_t a[lua::WORDS] = {}, f[lua::WORDS] = {}, b[lua::WORDS] = {}, x[lua::WORDS] = {},
          y[lux::WORDS] = {};
  int64_t lus[kSubmatrixFiles * lus::WORDS] = {};
  int64_t nsub = 0, lenb = 0, lenx = 0;
  int pass_flag = 0;
  int64_t nvred = 0, solve_option = 0, back_subst = 0;
  int64_t luok = 0;
  InputMatrices inputs;  // created with LUF, kept for the second pass

  [[noreturn]] void run() {
    const char* routine = second_entry ? "DEMO" : "Demo";
    zykpsh_(routine, 4);
    read_cards();
    ipar(P::MDATAU) = 1;
    overall = 0;
    for (int64_t mode = 1;; mode = 0) {
      tinput_(&mode);
      one_test();
    }
  }

  void read_cards() {
    if (!unit_open(kCardUnit, "fort.49", true)) return;
    const int64_t saved = ipar(P::LUINPT);
    ipar(P::LUINPT) = kCardUnit;
    zykset_();
    ipar(P::LUINPT) = saved;
    unit_close(kCardUnit);
  }

  void one_test() {
    const int64_t mtest = word(w::MTEST);
    start_seed = word(w::ISEED);
    lupr = ipar(P::LUPR);
    luerr = ipar(P::LUERR);
    luok = ipar(P::LUOK);
    saved_lowasm = ipar(P::LOWASM);
    if (saved_lowasm >= 2 && word(w::MTEST) == 2) word(w::MTEST) = 1;
    const int64_t module = std::clamp<int64_t>(word(w::MODULE), 1, 5);
    e = &kEntries[module - 1];
    mdatau = ipar(P::MDATAU);
    if (ipar(P::MFMAT) == fmt::SLAB) {
      // Slab files hold the nonsymmetric types only: CH is refused as well.
      if (e->sym != sym::NONSYMMETRIC || word(w::SPARSITY) != kFull || ipar(P::LUOK) != 0 ||
          ipar(P::LOWASM) != 1) {
        line(lupr, " TEST SKIPPED: INPUT INAPPROPRIATE FOR SLAB MATRIX.");
        word(w::MTEST) = mtest;
        return;
      }
      if (mdatau == 2) word(w::MTEST) = 1;
    }
    // Element storage types 3 to 5 hold one triangle or the diagonal: the
    // assembly of a nonsymmetric matrix refuses them (a fatal error that
    // would end every test after this one).
    if (e->sym == sym::NONSYMMETRIC && (word(w::SUBMATRIX) & kSymmetricElements) != 0) {
      line(lupr, " TEST SKIPPED: SUBMATRIX INAPPROPRIATE FOR NONSYMMETRIC MATRIX.");
      word(w::MTEST) = mtest;
      return;
    }
    n = word(w::EQUATIONS);
    {
      UserWords<int64_t> profile(n);
      word(tst::TFIRST_OFF) = profile.offset();
      loweq = profile.data();
      if (make_profile()) cycles();
      loweq = nullptr;
    }
    end_of_test();
    word(w::MTEST) = mtest;
  }

  // LOWEQ for the test's SPARSITY; false (after the message) when the
  // profile file ends early.
  bool make_profile() {
    const int64_t bw = word(w::BANDWIDTH), sp = word(w::SPARSITY);
    auto store = [&](int64_t i, int64_t v) { loweq[i - 1] = std::min(i, v < 2 ? int64_t(1) : v); };
    if (sp == kRandom || sp == kDiag) {
      UserWords<double> r(n);
      const int64_t inc = 1;
      vecran_(&word(w::ISEED), r.data(), &inc, &n);
      for (int64_t i = 1; i <= n; ++i) {
        const double ri = r.data()[i - 1];
        const double v = sp == kRandom
                             ? double(i) - ri * 2.0 * double(bw)
                             : double(i) + std::trunc(double(bw) * 39.0 / 61.0) -
                                   ri * double(bw) * 200.0 / 61.0;
        store(i, int64_t(std::trunc(v)));
      }
      return true;
    }
    if (sp == kProfile) return read_profile(store);
    for (int64_t i = 1; i <= n; ++i) store(i, sp == kBanded ? i - bw + 1 : 1);
    return true;
  }

  template <class Store>
  bool read_profile(Store store) {
    std::ifstream in("fort.2");
    int64_t count = 0;
    for (std::string l; count < n && in && std::getline(in, l);) {
      // One integer a line; a line that is not one ends the read.
      size_t used = 0;
      int64_t v = 0;
      try {
        v = std::stoll(l, &used);
      } catch (...) {
        break;
      }
      ++count;
      store(count, v);
    }
    if (count == n) return true;
    line(lupr, "");
    line(lupr, " UNEXPECTED END-OF-FILE ON UNIT 2");
    line(lupr, " WHILE READING MATRIX PROFILE VECTOR.");
    line(lupr, " NUMBER OF EQUATIONS............" + I(n, 5));
    line(lupr, " NUMBER OF RECORDS READ........." + I(count, 5));
    return false;
  }

  void cycles() {
    int64_t count = word(w::LOOP);
    for (;;) {
      nvred = word(w::REDUCE) == 1 ? word(w::VECTORS) : 0;
      back_subst = word(w::REDUCE);
      solve_option = 0;
      if (ipar(P::NEQSUB) <= n) {
        // A partial factorization: the solve reduces only, the trailing
        // system is solved apart and the back substitution completes it.
        solve_option = 2;
        back_subst = 1;
      }
      ipar(P::LOWASM) = 1;
      pass_flag = saved_lowasm >= 2 ? 1 : 0;
      word(tst::ORDER) = word(w::EQUATIONS);
      one_pass();
      if (pass_flag == 1) {
        std::copy(f, f + lua::WORDS, a);
        ipar(P::LOWASM) = saved_lowasm;
        pass_flag = 2;
        one_pass();
      }
      inputs.close();
      if (mdatau != 2 && pass_flag == 0) {
        ParamScope keep(P::IFKEEP, 0, !second_entry);
        zykcm_(f);
      }
      ipar(P::LOWASM) = saved_lowasm;
      const int64_t loop = word(w::LOOP);
      if (loop > 0) {
        if (count-- <= 1) return;
      }
    }
  }

  void one_pass() {
    word(tst::DIAG_DONE) = 0;
    nv = word(w::VECTORS);
    const int64_t t = e->dtype;
    open_vector(b, "LURHS", word(w::IOB));
    open_vector(x, "LUSOL", word(w::IOX));
    lenb = b[lux::LENREC];
    lenx = x[lux::LENREC];
    if (e->sym == sym::NONSYMMETRIC) zykov_(&n, &t, &nv, "LUFX", y, 4);
    open_element_files();
    profile_checks();
    if (pass_flag != 2) matrix_files();
    right_hand_sides();
    if (word(w::ITCOPY) != 0) copy_through("LURHS_COPY", "LURHS", b, zykcv_);
    const int64_t first = 1;
    if (word(w::PRINT) & 4) {
      const int64_t caption = 1;
      zykprv_(b, &first, &nv, &caption);
    }
    const bool assembled = word(w::NUMAI) == 0 && mdatau != 2;
    if (assembled) e->da(lus, &nsub, a);
    if (word(w::ITCOPY) != 0) copy_through("LUA_COPY", "LUA", a, zykcm_);
    // The assembled matrix. With input matrices (or none assembled) LUA has
    // no records before the factorization writes them: nothing to walk.
    if ((word(w::PRINT) & kPrintAssembled) && assembled && a[0] != 0) {
      const int64_t before_factoring = 1;
      zykprm_(a, &before_factoring);
    }
    // A second pass factors the input matrices of the first.
    if (pass_flag != 2) {
      inputs.fill({word(w::ZYKROW), e->dtype, e->sym, loweq, n, lus, nsub, storage().da,
                   !second_entry});
    }
    factor_and_solve();
    check_and_close();
  }

  void open_vector(int64_t* list, std::string_view name, int64_t io) {
    const int64_t t = e->dtype;
    ParamScope incore(P::INCORE, io, io >= 1);
    zykov_(&n, &t, &nv, name.data(), list, name.size());
  }

  void open_element_files() {
    nsub = 0;
    const int64_t sub = word(w::SUBMATRIX), t = e->dtype;
    if (sub != 0) {
      const int64_t leni = (sub & kVariableIntegers) ? 0 : 4;
      static constexpr std::string_view kNames[kSubmatrixFiles] = {"SUBM1", "SUBM2", "SUBM3",
                                                                   "SUBM4", "SUBM5"};
      for (int k = 0; k < kSubmatrixFiles; ++k) {
        if (!((sub >> k) & 1)) continue;
        const int64_t lenr = (k < 2 ? 4 : k < 4 ? 3 : 2) * t;
        // Two-equation records carry two entries per vector, also in SUBM5.
        const int64_t lenv = 2 * t * nv;
        const int64_t numrec = k == 4 ? 2 * n - 1 : n;
        zykos_(&lenr, &leni, &lenv, &nv, &numrec, kNames[k].data(), lus + nsub * lus::WORDS,
               kNames[k].size());
        ++nsub;
      }
    }
    subgen_(loweq, &n, &nv, lus, &nsub, &word(w::SUBMATRIX), &t, &e->sym);
  }

  // The profile utilities against the generated profile. With one element
  // file of the chain types the renumbering rewrites the files and the
  // profile in place (not in a second pass: its files carry the first
  // pass's numbering).
  void profile_checks() {
    const int64_t iprof = word(w::IPROF);
    if (!(iprof >= 2 || (iprof == 1 && nsub <= 1))) return;
    UserWords<int64_t> iflag(n);
    std::fill(iflag.data(), iflag.data() + n, 1);
    if (nsub == 1 && iprof == 1 && !(word(w::SUBMATRIX) & 16)) {
      if (pass_flag != 2) zykwf_(lus, iflag.data(), &n, loweq, &word(w::EQUATIONS));
      return;
    }
    UserWords<int64_t> p2(n);
    const int64_t nflag = iprof == 3 ? n : 0;
    zykpf_(lus, &nsub, iflag.data(), &nflag, p2.data(), &word(w::EQUATIONS));
    if (!std::equal(loweq, loweq + n, p2.data())) {
      line(kUnitStdout, "");
      line(kUnitStdout, " PROFILE FROM ZYKPF DOES NOT MATCH");
    }
  }

  // Copies the file of LIST into the new file COPY and back, then closes
  // (and so removes) the copy.
  template <class Close>
  void copy_through(std::string_view copy, std::string_view name, int64_t* list, Close close) {
    int64_t c[lua::WORDS] = {};
    {
      ParamScope exist(P::IEXIST, 0);
      zykcpy_(list, copy.data(), c, copy.size());
    }
    zykcpy_(c, name.data(), list, name.size());
    ParamScope keep(P::IFKEEP, 0);
    close(c);
  }

  void matrix_files() {
    mdatau = ipar(P::MDATAU);
    {
      const int64_t ioa = word(w::IOA);
      ParamScope incore(P::INCORE, ioa, ioa >= 1);
      storage().di(loweq, &n, "LUA", a, 3);
    }
    if (mdatau == 2 && pass_flag == 0) {
      seed_saved = word(w::ISEED);
      std::copy(a, a + lua::WORDS, f);
      a[0] = 0;
    } else {
      ParamScope exist(P::IEXIST, 0, !second_entry);
      zykom_(a, "LUF", f, 3);
    }
    inputs.open(f, word(w::NUMAI));
    if (word(w::PRINT) & 2) {
      double maxbw = 0, avgbw = 0, effbw = 0;
      zykbw_(loweq, &n, &maxbw, &avgbw, &effbw);
      line(lupr, "");
      line(lupr, " MAXIMUM BANDWIDTH.............." + E(maxbw, 15, 5));
      line(lupr, " AVERAGE BANDWIDTH.............." + E(avgbw, 15, 5));
      line(lupr, " EFFECTIVE FACTORING BANDWIDTH.." + E(effbw, 15, 5));
      line(lupr, "");
    }
  }

  // Element load vectors, or the unit vectors e(min(j, N)).
  void right_hand_sides() {
    if (nsub >= 1) {
      int64_t none[lux::WORDS] = {};
      e->dav(none, lus, &nsub, b);
      return;
    }
    UserWords<double> wv(lenb);
    double* v = wv.data();
    std::fill(v, v + lenb, 0.0);
    // NEWZYK 1 writes each vector as a window of one column through the
    // window entry, bracketed by its start and end calls; otherwise each
    // vector is one record written at its word address.
    const bool windows = word(tst::NEWZYK) == 1;
    const int64_t zero = 0, one = 1, past = n + 1, ld = lenb / e->dtype;
    const double none = 0;
    if (windows) zykput_(b, &zero, &zero, &zero, &zero, &none, &zero);
    int64_t iadr = 1;
    for (int64_t j = 1; j <= nv; ++j) {
      const int64_t p = std::min(j, n);
      v[(p - 1) * e->dtype] = 1.0;
      if (windows) {
        zykput_(b, &n, &one, &one, &j, v, &ld);
      } else {
        zykwrt_(&b[0], &iadr, v, &lenb);
      }
      v[(p - 1) * e->dtype] = 0.0;
      iadr += lenb;
    }
    if (windows) zykput_(b, &zero, &zero, &past, &zero, &none, &zero);
  }

  // The files of the test's matrix: with input matrices and LUOK set the
  // symmetric types store them nonsymmetric and take their symmetric part.
  const Entries& storage() const {
    if (e->sym != sym::SYMMETRIC || luok == 0 || word(w::NUMAI) < 1) return *e;
    return kEntries[e->dtype == 1 ? 1 : 4];
  }

  void factor_and_solve() {
    const int64_t numai = inputs.count();
    if (numai >= 1 || (mdatau == 2 && nsub >= 1)) {
      // With element files the matrix source stays out of the sum. A second
      // pass keeps no assembled matrix: A is the factor file itself, and one
      // file cannot take both.
      ParamScope source(P::MDATAU, 0, nsub >= 1);
      int64_t none[lua::WORDS] = {};
      e->daf(inputs.lists(), inputs.coefficients(e->dtype, e->sym), &numai, lus, &nsub,
             pass_flag == 2 ? none : a, f, b, x, &nvred);
    } else {
      e->df(a, f, b, x, &nvred);
    }
    const int64_t print = word(w::PRINT);
    if ((print & kPrintAssembled) && a[0] != 0) {
      const int64_t assembled = 1;
      zykprm_(a, &assembled);
    }
    if (print & kPrintFactored) {
      const int64_t factored = 2;
      zykprm_(f, &factored);
    }
    if (word(w::REDUCE) == 0) e->ds(f, b, x, &nv, &solve_option);
    if (ipar(P::NEQSUB) <= n) solve_trailing(e->name, f, x, nv);
    const int64_t back = 1;
    if (back_subst == 1) e->ds(f, b, x, &nv, &back);
    if (print & 32) {
      const int64_t first = 1, caption = 4;
      zykprv_(x, &first, &nv, &caption);
    }
  }

  // A has no assembled file of its own when the factorization took the
  // data directly (MDATAU 2) or in a second pass: the matrix is assembled
  // again into the factor file, over its factors, for the products. It is
  // assembled from the inputs the pass factored: the input files with the
  // pass's own MDATAU (the matrix source adds to them only when the pass
  // added it); else the element files, alone when MDATAU 2 gave the
  // factorization nothing else, and otherwise with the block routines' data
  // or the built-in test matrix of the test's MTEST (added to the elements').
  void reassemble() {
    ParamScope lowasm(P::LOWASM, 1);
    ParamScope source(P::MDATAU, mdatau == 2 && nsub >= 1 ? 0 : 1);
    word(tst::DIAG_DONE) = 0;
    if (mdatau == 2) word(w::ISEED) = seed_saved;
    std::copy(f, f + lua::WORDS, a);
    const int64_t numai = inputs.count();
    if (numai >= 1) {
      // The input matrices of the pass, assembled only: no factor list;
      // MDATAU as the pass's factorization had it.
      ParamScope as_factored(P::MDATAU, nsub >= 1 ? 0 : mdatau);
      int64_t none[lua::WORDS] = {}, nobody[lux::WORDS] = {}, nobody2[lux::WORDS] = {};
      const int64_t zero = 0;
      e->daf(inputs.lists(), inputs.coefficients(e->dtype, e->sym), &numai, lus, &nsub, a, none,
             nobody, nobody2, &zero);
      return;
    }
    e->da(lus, &nsub, a);
  }

  void check_and_close() {
    const int64_t print = word(w::PRINT);
    PassFiles files;
    files.module = std::clamp<int64_t>(word(w::MODULE), 1, 5);
    files.n = n;
    files.nv = nv;
    files.lenb = lenb;
    files.lenx = lenx;
    files.a = a;
    files.b = b;
    files.x = x;
    files.y = y;
    files.lus = lus;
    files.nsub = nsub;
    files.lupr = lupr;
    const double multiply_error = vector_product_check(files);
    if (mdatau == 2 || pass_flag == 2) reassemble();
    const double solution_error = solution_residual(files);
    report_errors(files, multiply_error, solution_error);
    const double test_error = std::max(multiply_error, solution_error);
    const double tolerance = std::pow(10.0, double(word(w::IERTOL))) * 0.1;
    if (test_error >= tolerance) {
      line(luerr, " MAXIMUM ERROR=" + E(test_error, 24, 17));
      mark_failed_test();
      // The listing and the replay file show the seed the test began with:
      // from the advanced one a replay would draw another profile.
      const int64_t drawn = word(w::ISEED);
      word(w::ISEED) = start_seed;
      {
        ParamScope to_error_unit(P::LUPR, ipar(P::LUERR));
        const int64_t list = 2;
        tinput_(&list);
        zykcst_("SHOW", "MODIFIED", 4, 8);
      }
      zyk__wrtest_();
      word(w::ISEED) = drawn;
    }
    if (print & 16) zykcst_("SHOW", "FILES", 4, 5);
    zykcv_(b);
    zykcv_(x);
    if (e->sym == sym::NONSYMMETRIC) zykcv_(y);
    for (int64_t k = 0; k < nsub; ++k) zykcs_(lus + k * lus::WORDS);
    overall = std::max(overall, test_error);
    // Under MDATAU 2 A is the factor file itself, which a second pass
    // factors again: that pass closes it.
    if (!(mdatau == 2 && pass_flag == 1)) zykcm_(a);
  }

  void end_of_test() {
    const int64_t print = word(w::PRINT);
    if (print & 2) {
      zykcst_("SHOW", "CALLS", 4, 5);
      zykcst_("SHOW", "FILES", 4, 5);
    }
    const int64_t used = ipar(P::MDUSED);
    if (used != 0) {
      line(luerr, "");
      line(luerr, " NOT ALL MEMORY WAS RETURNED.");
      zykcst_("SHOW", "MEMORY", 4, 6);
      line(luerr, " MEMORY REMAINING.....=" + I(used, 10));
      overall = std::max(overall, std::fabs(double(used)));
      mark_failed_test();
    }
    const int64_t ios = ipar(P::NUMIOS);
    if (ios != 0) {
      line(luerr, " NOT ALL ASYNCHRONOUS I/O WAS WAITED ON.");
      line(luerr, " NUMBER REMAINING =" + I(ios, 10));
      overall = std::max(overall, std::fabs(double(ios)));
      mark_failed_test();
    }
    if (print & 1) line(lupr, " MAXIMUM OVERALL  ERROR=" + E(overall, 24, 17));
  }
};

}  // namespace
}  // namespace zyk::selftest

extern "C" {
void zyksub_() { zyk::selftest::Interpreter{false}.run(); }
void zyksub2_() { zyk::selftest::Interpreter{true}.run(); }
}
