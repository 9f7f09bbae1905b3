// A first program with ZYKlib, in C++: it solves A x = b for a dense
// complex nonsymmetric matrix A of order 800 in slab storage (factored with
// partial pivoting), held on disk behind a memory pool smaller than A, and
// keeps the files for a second run that solves again without factoring.
//
//   first_solve_cpp           factors A on disk, solves, keeps the files
//   first_solve_cpp restart   reopens the kept factor and solves a new b
//
// The library's files go to the existing directory ZYKDISK names (a
// directory ZYKDISK in the working directory when it is not set). The
// program ends with status 0 when the residual ||A x - b|| / ||b|| is below
// 1e-12. Build it against the installed library, for instance with
//   c++ -std=c++17 first_solve.cpp $(pkg-config --cflags --libs zyk)
// or with the CMakeLists.txt beside it.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// The headers are C headers; they work inside extern "C" as well as without.
extern "C" {
#include "zykdefc.h"
#include "zykerr.h"
}

namespace {

using cplx = std::complex<double>;
constexpr int64_t kOrder = 800;

// The entry (i, j) of A, 1-based: nonsymmetric, diagonally dominant.
cplx a_entry(int64_t i, int64_t j) {
  if (i == j) return {40.0, 2.0};
  return cplx(1.0, double(i - j) / kOrder) / double(1 + 2 * std::abs(i - j));
}

// Parameters are set and read by name; every integer is 64 bits.
void set(const char* name, int64_t value) { zykist_(name, &value, std::strlen(name)); }
int64_t get(const char* name) {
  int64_t value = 0;
  zykigt_(name, &value, std::strlen(name));
  return value;
}

// With IERROR 1 a call that fails returns with NERROR set and its detail
// words stored, and the library prints no error report. The program names
// the errors it expects (zykerr.h), reads the detail words, then ends the
// run and stops.
void check(const char* call) {
  const int64_t nerror = get("NERROR");
  if (nerror == 0) return;
  const int64_t d3 = zykdat_[ZYK_DAT_DETAIL + 3];
  if (nerror == ZYK_ERR_OPEN && d3 == 3)
    std::fprintf(stderr, "first_solve_cpp: %s: another process is writing the kept files\n", call);
  else if (nerror == ZYK_ERR_EXIST)
    std::fprintf(stderr, "first_solve_cpp: %s: no kept files: run first_solve_cpp first\n", call);
  else
    std::fprintf(stderr, "first_solve_cpp: %s failed with error %lld (D1 = %lld)\n", call,
                 static_cast<long long>(nerror), static_cast<long long>(zykdat_[ZYK_DAT_DETAIL + 1]));
  zykend_();
  std::exit(1);
}

// The attribute lists of the matrix, right-hand-side and solution files.
struct Lists {
  int64_t lua[25] = {}, lub[10] = {}, lux[10] = {};
};

// The lists are kept between the runs in a file beside the library's files.
std::string lists_path() {
  const char* disk = std::getenv("ZYKDISK");
  return std::string(disk && *disk ? disk : "ZYKDISK") + "/first_solve_cpp.lists";
}

// Writes b into the right-hand-side file, solves into the solution file and
// reads x back (windows of one vector; complex values go as pairs of
// doubles); returns ||A x - b|| / ||b||.
double solve(Lists& l, const std::vector<cplx>& b) {
  const int64_t n = kOrder, one = 1, start = 0, end = kOrder + 1, full_solve = 0;
  const double* bp = reinterpret_cast<const double*>(b.data());
  zykput_(l.lub, &one, &one, &start, &one, bp, &n);
  zykput_(l.lub, &n, &one, &one, &one, bp, &n);
  zykput_(l.lub, &one, &one, &end, &one, bp, &n);
  check("zykput_");
  cnds_(l.lua, l.lub, l.lux, &one, &full_solve);
  check("cnds_");
  std::vector<cplx> x(kOrder);
  zykget_(l.lux, &n, &one, &one, &one, reinterpret_cast<double*>(x.data()), &n);
  check("zykget_");
  double r2 = 0, b2 = 0;
  for (int64_t i = 1; i <= kOrder; ++i) {
    cplx r = -b[i - 1];
    for (int64_t j = 1; j <= kOrder; ++j) r += a_entry(i, j) * x[j - 1];
    r2 += std::norm(r);
    b2 += std::norm(b[i - 1]);
  }
  return std::sqrt(r2 / b2);
}

}  // namespace

int main(int argc, char** argv) {
  const bool restart = argc > 1 && std::strcmp(argv[1], "restart") == 0;

  // Start the library: register the program's user routines (none here:
  // the matrix comes by columns), then start it for a run.
  int64_t libflg = 0, table[15] = {};
  const int64_t normal_start = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&normal_start, &libflg);

  set("IERROR", 1);     // errors return to the program instead of ending it
  set("MAXMD", 400000); // a pool of 400,000 words (3.2 MB), a third of A
  set("MFMAT", 3);      // slab storage: the factor with partial pivoting
  set("IFKEEP", 1);     // the files stay on disk after the run

  Lists l;
  const int64_t n = kOrder, one = 1, two = 2, full[1] = {-1};
  std::vector<cplx> b(kOrder);
  double residual = 0;
  if (!restart) {
    // Create the matrix file "SLAB" of a full matrix (LOWEQ(1) = -1) and
    // hand A over column by column.
    cndi_(full, &n, "SLAB", l.lua, 4);
    check("cndi_");
    std::vector<cplx> column(kOrder);
    const int64_t start = 0, end = kOrder + 1;
    zykcol_(&start, reinterpret_cast<double*>(column.data()), l.lua);
    for (int64_t j = 1; j <= kOrder; ++j) {
      for (int64_t i = 1; i <= kOrder; ++i) column[i - 1] = a_entry(i, j);
      zykcol_(&j, reinterpret_cast<double*>(column.data()), l.lua);
    }
    zykcol_(&end, reinterpret_cast<double*>(column.data()), l.lua);
    check("zykcol_");

    // Factor in place (the factor replaces A in the same files), no
    // right-hand sides on the way.
    int64_t none[10] = {};
    const int64_t no_rhs = 0;
    cndf_(l.lua, l.lua, none, none, &no_rhs);
    check("cndf_");

    // One right-hand side and one solution vector (NT 2: complex), on disk.
    zykov_(&n, &two, &one, "SLABB", l.lub, 5);
    zykov_(&n, &two, &one, "SLABX", l.lux, 5);
    check("zykov_");
    for (int64_t i = 0; i < kOrder; ++i) b[i] = {std::sin(0.01 * double(i)), 1.0};
    residual = solve(l, b);
    std::printf("first_solve_cpp: factored and solved, residual %.2e\n", residual);
    std::ofstream out(lists_path(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&l), sizeof l);
    if (!out) {
      std::fprintf(stderr, "first_solve_cpp: cannot write %s\n", lists_path().c_str());
      return 1;
    }
  } else {
    // Reopen the kept files with the lists of the first run (IEXIST 1);
    // with IFKEEP 0 they are removed when closed.
    std::ifstream in(lists_path(), std::ios::binary);
    in.read(reinterpret_cast<char*>(&l), sizeof l);
    if (!in) {
      std::fprintf(stderr, "first_solve_cpp: no kept files (%s): run first_solve_cpp first\n",
                   lists_path().c_str());
      return 1;
    }
    in.close();
    set("IFKEEP", 0);
    set("IEXIST", 1);
    cndi_(full, &n, "SLAB", l.lua, 4);
    zykov_(&n, &two, &one, "SLABB", l.lub, 5);
    zykov_(&n, &two, &one, "SLABX", l.lux, 5);
    set("IEXIST", 0);
    check("reopening the kept files");
    for (int64_t i = 0; i < kOrder; ++i) b[i] = {1.0, std::cos(0.02 * double(i))};
    residual = solve(l, b);
    std::printf("first_solve_cpp: solved again with the kept factor, residual %.2e\n", residual);
    std::remove(lists_path().c_str());
  }

  // Close the files and end the run.
  zykcv_(l.lub);
  zykcv_(l.lux);
  zykcm_(l.lua);
  zykend_();
  return residual < 1e-12 ? 0 : 1;
}
