// fetest_: the self-test of the small element kernels. Its dialogue feinpt_
// reads NAME=value lines into the test parameters; each GO runs the test set
// LOOP times: the 2-D and 3-D Jacobians against their reference forms, and
// the weighted triple products against plain loops, each with a PASSES or
// FAILED verdict on the print unit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exec/text/concat.hpp"
#include "exec/text/text.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "files/window_prints.hpp"
#include "selftest/element_test.hpp"
#include "selftest/input_lines.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"

namespace zyk::selftest {
namespace {

using fmt::E;
using fmt::I;

constexpr int64_t kTerminal = 5, kFileUnit = 10;
constexpr size_t kMaxFileName = 32;
constexpr int64_t kMaxOrder = 32;  // N of the triple products' work arrays
constexpr double kTolerance = 1.0E-10;  // relative to the size of the values compared, at least 1
constexpr std::string_view kBadInput = " BAD INPUT TO ZYK.  DATA IGNORED.";

// The test parameters, in feinpt_'s argument order after the three limits.
struct Params {
  // These point to the caller's variables: an accepted line changes its parameter at once, and the
  // values last from one GO to the next.
  int64_t *node, *shap, *key;
  double* w;
  int64_t *n, *m, *nsum, *test, *loop, *print;
};

// The dialogue's input source persists between calls.
struct Source {
  bool file = false;
  std::string name = "TERMINAL";
};
Source& source() {
  static Source s;
  return s;
}

// A verdict of the run was FAILED: the run ends with status 1.
bool& failed() {
  // Set by verdict and never cleared, so a failure in an early test set still decides the exit
  // status at quit.
  static bool f = false;
  return f;
}

void out(std::string_view line) { unit_write(kUnitStdout, std::string(line) + "\n"); }
void pr(std::string_view line) { unit_write(ipar(P::LUPR), std::string(line) + "\n"); }
bool lupr_apart() { return ipar(P::LUPR) != kUnitStdout; }

// The way out of fetest_, whose own loop has no exit: reached by QUIT or by the end of input at
// the terminal.
[[noreturn]] void quit() {
  const int64_t lupr = ipar(P::LUPR);
  if (lupr != kUnitStdout) unit_close(lupr);
  if (source().file) unit_close(kFileUnit);
  zykend_();
  std::fflush(nullptr);
  std::exit(failed() ? 1 : 0);
}

void status(const Params& p) {
  std::string name = source().name;
  name.resize(kMaxFileName, ' ');
  const std::vector<std::string> lines = {
      "",
      " TEST PARAMETERS",
      " FILE FOR INPUT=" + name,
      " NODES PER ELEMENT=" + I(*p.node, 7),
      " SHAPE FUNCTIONS=" + I(*p.shap, 7),
      " KEY=" + I(*p.key, 7),
      " W=" + E(*p.w, 22, 15),
      " N=" + I(*p.n, 7),
      " M=" + I(*p.m, 7),
      " NSUM=" + I(*p.nsum, 7),
      " TEST=" + I(*p.test, 7),
      " PRINT=" + I(*p.print, 7),
      " LOOP=" + I(*p.loop, 7),
  };
  for (const std::string& l : lines) {
    out(l);
    if (lupr_apart()) pr(l);
  }
}

// One file at a time: a FILE line inside a file is refused. The source changes after the open has
// succeeded, so a failure leaves the terminal in use.
bool open_file(std::string_view name) {
  if (source().file || name.size() > kMaxFileName) return false;
  const std::string path(name);
  if (!unit_open(kFileUnit, path.c_str(), true)) return false;
  source() = {true, path};
  return true;
}

void back_to_terminal() {
  unit_close(kFileUnit);
  source() = {};
}

// The order must match kKeys, because obey casts the position of the key it found to a Key.
enum class Key { COMM, STAT, N, M, NSUM, TEST, PRIN, NODE, SHAP, KEY, LOOP, FILE, GO, QUIT, ZYK, SW };
// Four characters each, blank-padded, as obey cuts and pads what it read: PRINT=7 is found as
// PRIN, N=3 as N with three blanks.
constexpr std::string_view kKeys[] = {"COMM", "STAT", "N   ", "M   ", "NSUM", "TEST", "PRIN", "NODE",
                                      "SHAP", "KEY ", "LOOP", "FILE", "GO  ", "QUIT", "ZYK ", "SW  "};

// An integer parameter's value, accepted in LO..HI, stored at once.
bool set_integer(int64_t* to, std::string_view value, int64_t lo, int64_t hi) {
  const auto v = read_integer(value);
  if (!v || *v < lo || *v > hi) return false;
  *to = *v;
  return true;
}

// One line, upper-cased and without trailing blanks: false for a bad line;
// GO sets GO.
bool obey(const std::string& line, const Params& p, const int64_t limits[3], bool& go) {
  constexpr int64_t kAny = INT64_MAX;
  const size_t eq = line.find('=');
  // Position of the equals sign from 1, or one past the end without a sign. The same number is the
  // index from 0 of the first character after the sign: in NSUM=5 it is 5, where the value starts.
  const size_t pos = eq == std::string::npos ? line.size() + 1 : eq + 1;  // from 1
  if (pos == 1) return false;
  std::string key = line.substr(0, std::min<size_t>(4, pos - 1));
  key.resize(4, ' ');
  const auto it = std::find(std::begin(kKeys), std::end(kKeys), key);
  if (it == std::end(kKeys)) return false;
  const Key k = Key(it - std::begin(kKeys));
  const std::string_view value =
      pos <= line.size() ? std::string_view(line).substr(pos) : std::string_view();
  // These four act by name alone. Any other key without a sign, or with nothing after it, is a bad
  // line, COMM included.
  const bool needs_value = k != Key::STAT && k != Key::GO && k != Key::QUIT && k != Key::ZYK;
  if (needs_value && value.empty()) return false;
  switch (k) {
    case Key::COMM:
      out(" " + std::string(value));
      // PRINT counts as a level here, although the tests read it as bits: PRINT=4 also copies the
      // comment.
      if (lupr_apart() && *p.print >= 2) pr(" " + std::string(value));
      return true;
    case Key::STAT: status(p); return true;
    case Key::N: return set_integer(p.n, value, 1, kMaxOrder);
    case Key::M: return set_integer(p.m, value, 1, limits[2]);
    case Key::NSUM: return set_integer(p.nsum, value, 1, kAny);
    case Key::TEST: return set_integer(p.test, value, 1, 2);
    case Key::PRIN: return set_integer(p.print, value, 0, kAny);
    case Key::NODE: return set_integer(p.node, value, 0, limits[0]);
    case Key::SHAP: return set_integer(p.shap, value, 0, limits[1]);
    case Key::KEY: return set_integer(p.key, value, 0, 2);
    // Zero and negative values are accepted: fetest_ then repeats without end.
    case Key::LOOP: return set_integer(p.loop, value, -kAny - 1, kAny);
    case Key::SW: {
      const auto v = read_real(value);
      if (!v) return false;
      *p.w = *v;
      return true;
    }
    case Key::FILE: return open_file(value);
    case Key::ZYK: zykset_(); return true;
    case Key::GO: go = true; return true;
    case Key::QUIT: quit();
  }
  return false;
}

// Reads and obeys lines until GO. The end of a file leads back to the terminal, where the dialogue
// goes on; the end of input at the terminal ends the process. Bad lines are reported but not
// counted, so no number of them stops the run.
void dialogue(const Params& p, const int64_t limits[3]) {
  int read_errors = 0;
  for (bool go = false; !go;) {
    const bool from_file = source().file;
    if (!from_file) {
      unit_printf(kUnitStdout, " FETEST>");
      unit_flush(kUnitStdout);
    }
    std::string line;
    const Got got = read_record(from_file ? kFileUnit : kTerminal, line);
    // A second read error in a row ends the input like its end.
    read_errors = got == Got::Error ? read_errors + 1 : 0;
    if (got == Got::End || read_errors > 1) {
      read_errors = 0;
      if (!from_file) quit();
      back_to_terminal();
      continue;
    }
    if (got == Got::Error) {
      out(kBadInput);
      continue;
    }
    // On a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (from_file && *p.print > 1) out(" " + line);
    zyk__ucasci_(line.data(), int64_t(line.size()));
    if (line.empty() || !obey(line, p, limits, go)) out(kBadInput);
  }
}

// The test set.

struct Test {
  // Copies of the parameters for one repetition. fetest_ fills them by position, so the order of
  // the fields must stay in step with its initialiser: two integers exchanged would still compile.
  int64_t node, shap, key, n, m, nsum, test, print;
  double w;
  int64_t seed;

  // PRINT is a sum of bits: 1 verdicts, 2 values and errors, 4 and 8 the 2-D and 3-D derivatives,
  // 16 S, 32 and 64 the Jacobian inputs, 128 the product inputs. PRINT=17 gives verdicts and S.
  bool bit(int64_t b) const { return (print & b) != 0; }

  void numbered(std::vector<double>& v) const {
    for (size_t i = 0; i < v.size(); ++i) v[i] = double(i + 1);
  }
  void random(std::vector<double>& v) {
    const int64_t inc = 1, count = int64_t(v.size());
    vecran_(&seed, v.data(), &inc, &count);
  }
  // TEST 2 draws from the running seed; TEST 1 gives 1, 2, 3 and so on, the same in each
  // repetition.
  void fill(std::vector<double>& v) {
    if (test == 2) random(v);
    else numbered(v);
  }
  void dump(std::string_view name, const std::vector<double>& a, int64_t rows, int64_t cols,
            int64_t istore = 0) const {
    pr("0DUMP OF MATRIX [" + std::string(name) + "]");
    const int64_t idtype = 1;
    zykprf_(a.data(), &rows, &cols, &istore, &idtype);
  }

  void jacobian(int d);
  void symmetric_product();
  void general_product();
};

// The largest error of a comparison and its position (from 1; the first
// largest wins), and SIZE, the largest magnitude of the reference values.
// A NaN error is the largest of all: a result that is not a number fails.
struct Worst {
  double error = 0.0;
  int64_t row = 1, col = 1;
  double size = 0.0;
  void add(double got, double ref, int64_t r, int64_t c) {
    const double e = std::fabs(got - ref);
    // The strict comparison keeps the first of equal errors. Once the error is NaN it stays, so a
    // later number cannot hide it.
    if (!std::isnan(error) && (e > error || std::isnan(e))) error = e, row = r, col = c;
    size = std::max(size, std::fabs(ref));
  }
};
// Both arrays are stored by columns: element (r, c), counted from 0, is at c * rows + r.
Worst worst(const std::vector<double>& a, const std::vector<double>& b, int64_t rows,
            int64_t cols) {
  Worst w;
  for (int64_t c = 0; c < cols; ++c)
    for (int64_t r = 0; r < rows; ++r) w.add(a[size_t(c * rows + r)], b[size_t(c * rows + r)], r + 1, c + 1);
  return w;
}

std::string position(int64_t a, int64_t b) { return I(a, 2) + "," + I(b, 2) + ")"; }

// Runs the kernel and its reference form on the same inputs, D by SHAP and D by NODE, and compares
// first the determinant, then the derivatives.
void Test::jacobian(int d) {
  const bool two = d == 2;
  const std::string name = two ? "RSDJ2" : "RSDJ3", deriv = two ? "DXY" : "DXYZ";
  std::vector<double> dn(size_t(d * shap)), x(size_t(d * node));
  fill(dn);
  fill(x);
  if (bit(two ? 32 : 64)) {
    dump(two ? "HST" : "HSTP", dn, d, shap);
    dump(two ? "XY" : "XYZ", x, d, node);
  }
  std::vector<double> got(size_t(d * shap), 0.0), ref(size_t(d * shap), 0.0);
  const auto f = two ? rsdj2_ : rsdj3_;
  const auto g = two ? testj2_ : testj3_;
  const double det = f(dn.data(), &shap, x.data(), &node, &key, got.data());
  if (bit(2)) pr("0" + name + " = " + E(det, 23, 15));
  if (bit(two ? 4 : 8)) dump(deriv, got, d, shap);
  const double rdet = g(dn.data(), &shap, x.data(), &node, &key, ref.data());
  const double err = std::fabs(rdet - det);
  if (bit(2)) pr("0ERROR IN " + name + " = " + E(err, 23, 15));
  volume_verdict(d, err, std::fabs(rdet), print);
  // The kernel's own determinant decides whether there are derivatives to compare: KEY 1 needs a
  // positive one, KEY 2 a nonzero one, KEY 0 gives none. A NaN determinant skips the comparison
  // too, but has already failed the volume verdict.
  const bool computed = (det > 0.0 && key > 0) || (det < 0.0 && key == 2);
  if (!computed) {
    if (bit(2)) pr("0" + name + " DID NOT COMPUTE [" + deriv + "]");
    return;
  }
  const Worst w = worst(got, ref, d, shap);
  derivative_verdict(d, w.error, w.row, w.col, w.size, print);
}

void Test::symmetric_product() {
  std::vector<double> b(size_t(n * m)), dd(size_t(n * n));
  if (test == 2) {
    random(b);
    random(dd);
    // Copies the lower triangle over the upper to make the random D symmetric: element (1,2) takes
    // the value of (2,1).
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < j; ++i) dd[size_t(j * n + i)] = dd[size_t(i * n + j)];
  } else {
    numbered(b);
    // Symmetric by its formula: for N = 3 the rows are 1 1 1, 1 2 2 and 1 2 3.
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < n; ++i) dd[size_t(j * n + i)] = double(std::min(i, j) + 1);
  }
  if (bit(128)) {
    dump("B", b, n, m);
    dump("D", dd, n, n);
  }
  // One triangle with its diagonal: M = 24 gives 300 values.
  const int64_t packed = m * (m + 1) / 2, one = 1;
  std::vector<double> s(static_cast<size_t>(packed));
  vclr_(s.data(), &one, &packed);
  // S starts at zero and gathers all NSUM calls; the reference forms the product once and
  // multiplies it by NSUM.
  for (int64_t k = 0; k < nsum; ++k) rsdwtp_(&w, b.data(), dd.data(), s.data(), &n, &m);
  if (bit(16)) dump("S", s, m, m, 1);
  // The reference in packed order, column j, rows 1..j.
  Worst wr;
  // AT walks the packed array in step with the loops. Column j, from 0, starts at j(j + 1)/2, so
  // the element in row 2, column 3 has index 4.
  int64_t at = 0;
  for (int64_t j = 0; j < m; ++j)
    for (int64_t i = 0; i <= j; ++i, ++at) {
      double r = 0.0;
      for (int64_t k = 0; k < n; ++k)
        for (int64_t l = 0; l < n; ++l)
          r += b[size_t(i * n + k)] * dd[size_t(l * n + k)] * b[size_t(j * n + l)];
      wr.add(s[size_t(at)], w * double(nsum) * r, i + 1, j + 1);
    }
  // Column before row: the larger index is printed first, and by symmetry the pair names the same
  // value.
  product_verdict("RSDWTP", wr.error, wr.col, wr.row, wr.size, print);
}

// Works like symmetric_product, but with a separate A on the right and a D that need not be
// symmetric, so S is compared as a full M by M matrix.
void Test::general_product() {
  std::vector<double> b(size_t(n * m)), a(size_t(n * m)), dd(size_t(n * n));
  if (test == 2) {
    random(a);
    random(b);
    random(dd);
  } else {
    numbered(b);
    // A counts along its rows where B counts down its columns: with M = 24, A(1,2) is 2 and A(2,1)
    // is 25.
    for (int64_t j = 0; j < m; ++j)
      for (int64_t k = 0; k < n; ++k) a[size_t(j * n + k)] = double(k * m + j + 1);
    // Column j, from 1, holds j throughout, so for N above 1 D differs from its transpose and
    // exchanged indices can show in S.
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < n; ++i) dd[size_t(j * n + i)] = double(j + 1);
  }
  if (bit(128)) {
    dump("B", b, n, m);
    dump("D", dd, n, n);
    dump("A", a, n, m);
  }
  const int64_t mm = m * m, one = 1;
  std::vector<double> s(static_cast<size_t>(mm));
  vclr_(s.data(), &one, &mm);
  for (int64_t k = 0; k < nsum; ++k) rndwtp_(&w, b.data(), dd.data(), a.data(), s.data(), &n, &m);
  if (bit(16)) dump("S", s, m, m);
  std::vector<double> ref(static_cast<size_t>(mm));
  for (int64_t c = 0; c < m; ++c)
    for (int64_t r = 0; r < m; ++r) {
      double v = 0.0;
      for (int64_t k = 0; k < n; ++k)
        for (int64_t l = 0; l < n; ++l)
          v += b[size_t(r * n + k)] * dd[size_t(l * n + k)] * a[size_t(c * n + l)];
      ref[size_t(c * m + r)] = w * double(nsum) * v;
    }
  const Worst wr = worst(s, ref, m, m);
  product_verdict("RNDWTP", wr.error, wr.row, wr.col, wr.size, print);
}

}  // namespace

// The verdict line of check NAME; a failure marks the run.
static bool verdict(std::string_view name, bool pass, int64_t print) {
  // Recorded before the print test, so the exit status reports a failure even with PRINT=0.
  if (!pass) failed() = true;
  if ((print & 1) != 0) pr(concat(" ", name, pass ? " PASSES" : " FAILED"));
  return pass;
}

// The error allowed in values of SIZE: rounding grows with the values (a
// Jacobian of 60 random nodes with a small determinant has derivatives in
// the thousands), so the tolerance is relative, and absolute below 1.
static double allowable(double size) { return kTolerance * std::max(1.0, size); }

bool volume_verdict(int d, double error, double size, int64_t print) {
  const std::string name = d == 2 ? "RSDJ2" : "RSDJ3";
  // A reference determinant of 5000 allows an error of 5.0E-7, one of 0.2 still 1.0E-10. A NaN
  // error fails, as its comparison is false.
  const double allowed = allowable(size);
  const bool pass = verdict(name + "  TEST 1", error < allowed, print);
  if (!pass && (print & 1) != 0) {
    pr(" ERROR IN VOLUME =" + E(error, 22, 15));
    pr(" ALLOWABLE ERROR =" + E(allowed, 22, 15));
  }
  return pass;
}

bool derivative_verdict(int d, double error, int64_t row, int64_t col, double size, int64_t print) {
  const bool two = d == 2;
  const std::string name = two ? "RSDJ2" : "RSDJ3", deriv = two ? "DXY" : "DXYZ";
  // Bit 2 reports the error whether or not the check passes; bit 1 adds the details of a failure.
  if ((print & 2) != 0)
    pr("0MAXIMUM ERROR IS " + std::string(two ? " DXY(" : "DXYZ(") + position(row, col) + " = " +
       E(error, 23, 15));
  const double allowed = allowable(size);
  const bool pass = verdict(name + "  TEST 2", error < allowed, print);
  if (!pass && (print & 1) != 0) {
    pr(" MAXIMUM ERROR IS " + deriv + "(" + position(row, col) + " =" + E(error, 22, 15));
    // "=" under the one above.
    pr(" ALLOWABLE ERROR" + std::string(two ? 6 : 7, ' ') + std::string(7, ' ') + "=" + E(allowed, 22, 15));
  }
  return pass;
}

bool product_verdict(std::string_view name, double error, int64_t a, int64_t b, double size, int64_t print) {
  if ((print & 2) != 0) pr("0MAXIMUM ERROR IS    S(" + position(a, b) + " = " + E(error, 23, 15));
  const double allowed = allowable(size);
  const bool pass = verdict(std::string(name) + " TEST  ", error < allowed, print);
  if (!pass && (print & 1) != 0) {
    pr(" MAXIMUM ERROR IS S(" + position(a, b) + " =" + E(error, 22, 15));
    // The equals sign falls in column 28 on both lines: 20 + 6 + 2 above, 20 + 7 + 1 here.
    pr(" ALLOWABLE ERROR    " + std::string(7, ' ') + "=" + E(allowed, 22, 15));
  }
  return pass;
}

}  // namespace zyk::selftest

using namespace zyk;
using namespace zyk::selftest;

extern "C" {

// Returns when GO is read, with the accepted values already stored through the pointers; QUIT ends
// the process instead.
void feinpt_(const int64_t* maxnode, const int64_t* maxshap, const int64_t* maxm, int64_t* node,
             int64_t* shap, int64_t* key, double* w, int64_t* n, int64_t* m, int64_t* nsum,
             int64_t* test, int64_t* loop, int64_t* print) {
  const int64_t limits[3] = {*maxnode, *maxshap, *maxm};
  dialogue(Params{node, shap, key, w, n, m, nsum, test, loop, print}, limits);
}

void fetest_() {
  int64_t logtim = 2;
  zykist_("LOGTIM", &logtim, 6);
  constexpr int64_t kLimit = 60;
  int64_t node = 8, shap = 8, key = 2, n = 3, m = 24, nsum = 1, test = 2, loop = 1, print = 1;
  double w = 3.0;
  // The random data carry on from test to test and repetition to repetition.
  int64_t seed = 1;
  for (;;) {
    feinpt_(&kLimit, &kLimit, &kLimit, &node, &shap, &key, &w, &n, &m, &nsum, &test, &loop,
            &print);
    // With LOOP at zero or below this does not end, and the dialogue is not reached again.
    for (int64_t rep = 0; loop <= 0 || rep < loop; ++rep) {
      Test t{node, shap, key, n, m, nsum, test, print, w, seed};
      t.jacobian(2);
      t.jacobian(3);
      t.symmetric_product();
      t.general_product();
      // Each Test works on a copy of the seed; without this line every repetition would draw the
      // same random data.
      seed = t.seed;
    }
  }
}

}  // extern "C"
