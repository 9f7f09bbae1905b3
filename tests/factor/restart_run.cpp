// A calling program of the restart tests: it factors out of core a matrix
// that its own block routines deliver and solves with it as a user does,
// with the library started by its own initialiser and default parameters
// besides those of its case, restart records (IREST 1), kept files (IFKEEP
// 1) and the lists of its files saved in a file of their own. One run does
// one of two things:
//
//   factor_restart_run CASE make   DIR NAME [OPTIONS]
//       makes in DIR the matrix file NAME and the vector files NAMEB (the
//       right-hand side, written now) and NAMEX (the solution), saves their
//       lists in DIR/NAME.lists, factors, saves the lists again and solves;
//   factor_restart_run CASE resume DIR NAME SAVED LOWASM REFUSED [OPTIONS]
//       reopens the files NAME, NAMEB and NAMEX (IEXIST 1) with the lists
//       saved in DIR/SAVED.lists, asks for the factorization from REFUSED
//       (which the file must refuse) unless it is 0, then from LOWASM
//       unless that is 0, and solves.
//
// OPTIONS:
//   stop=K:M  after the K-th progress line of the factorization, at the
//             M-th record the pool writes after it, the run writes the first
//             and last equation of that line to descriptor FD and waits to
//             be killed; stop=0:0 stops before the factorization, stop=-1:M
//             at the M-th write of the solve (the equations are then 0);
//   fd=FD     the descriptor of stop;
//   hold=1    a stopped run waits for a byte on its standard input instead,
//             and goes on;
//   linger=1  a run whose call failed writes its results, tells descriptor
//             FD as a stop does (equations 0) and waits for a byte on its
//             standard input, its files still open, before it ends;
//   x=NAME2   the solution goes to a new vector file NAME2X;
//   out=TAG   the results go to DIR/TAG.out instead of DIR/NAME.out;
//   NAME=value sets a parameter after the run's own settings.
// With ZYK_TEST_FAILED_FSYNC=k in the environment the k-th flush of a
// write to the device fails (EIO).
//
// DIR/NAME.out (or DIR/TAG.out) receives lines "key value": the refusal's
// NERROR and details, the backward error of the solution, and NERROR, its
// third detail word and the file the error names when a call failed (the
// run then ends with status 1).
//
// CASE: rs-block, cn-block (block storage), rs-profile (profile storage),
// rn-slab (slab storage, with partial pivoting), rs-wide (block storage, of
// an order whose vectors stripe over two I/O queues).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "exec/memory/memory_calls.hpp"
#include "factor/assemble_factor.hpp"
#include "files/matrix_init.hpp"
#include "io/store/file_store.hpp"
#include "exec/text/prtmsg.hpp"
#include "tests/oracle.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

using cplx = std::complex<double>;
using zyk::lua::WORDS;

// The cases: data type, storage, order, block size.
struct Case {
  const char* name;
  int type;  // 1 rs, 2 rn, 5 cn
  int64_t mfmat, n, neqbio;
};
constexpr Case kCases[] = {
    {"rs-block", 1, zyk::fmt::BLOCK, 600, 50},
    {"cn-block", 5, zyk::fmt::BLOCK, 360, 40},
    {"rs-profile", 1, zyk::fmt::PROFILE, 700, 0},
    {"rn-slab", 2, zyk::fmt::SLAB, 400, 40},
    {"rs-wide", 1, zyk::fmt::BLOCK, 1200, 50},
};
const Case* g_case = nullptr;

// A value in [-1, 1) for each pair (I, J).
double h(int64_t i, int64_t j) {
  uint64_t x = uint64_t(i) * 0x9E3779B97F4A7C15ull + uint64_t(j) * 0xC2B2AE3D27D4EB4Full;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return double(x >> 11) * 0x1p-52 - 1.0;
}

// The profile of the profile case: lowest row of column J.
int64_t low_row(int64_t j) {
  if (g_case->mfmat != zyk::fmt::PROFILE) return 1;
  return std::max<int64_t>(1, j - (15 + (7 * j) % 40));
}

// The matrix, 1-based. rs: symmetric, diagonally dominant, on its profile;
// cn: complex nonsymmetric with truly complex values, diagonally dominant;
// rn: a small diagonal, so that the slab factor interchanges rows.
cplx a(int64_t i, int64_t j) {
  const int64_t n = g_case->n;
  switch (g_case->type) {
    case 1:
      if (i == j) return double(n);
      return std::min(i, j) >= low_row(std::max(i, j)) ? h(std::min(i, j), std::max(i, j)) : 0.0;
    case 5:
      return i == j ? cplx(double(n), 0.5 * double(n)) : cplx(h(i, j), h(j + n, i));
    default:
      return i == j ? 0.1 * h(i, i) : h(i, j);
  }
}

cplx b(int64_t i) { return cplx(1.0 + double(i % 7) / 7.0, g_case->type == 5 ? 0.25 : 0.0); }

template <class T>
T value(cplx z) {
  if constexpr (std::is_same_v<T, double>) {
    return z.real();
  } else {
    return z;
  }
}

// The lines S = L1..L2 of a block request with the other index O from O1 to
// O2 (O < S, from FIRST(S)): the value of (S, O) at element CP(S) + O*STEP.
template <class T, class Value>
void lines(double* base, const int64_t* first, const int64_t* cp, int64_t l1, int64_t l2,
           int64_t o1, int64_t o2, int64_t step, Value v) {
  T* t = reinterpret_cast<T*>(base);
  for (int64_t s = l1; s <= l2; ++s)
    for (int64_t o = std::max(o1, first[s - 1]); o <= std::min(o2, s - 1); ++o)
      t[cp[s - 1] + o * step] = value<T>(v(s, o));
}

// [L] requests give the diagonal when they reach it.
template <class T>
void diagonal(double* d, int64_t l1, int64_t l2, int64_t o2) {
  if (o2 != l2) return;
  T* t = reinterpret_cast<T*>(d);
  for (int64_t s = l1; s <= l2; ++s) t[s - 1] = value<T>(a(s, s));
}

// Where the slab routine puts value (R, C): C over the slab's equations
// J1..J2, R over all N rows.
template <class T>
void slab(double* base, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
          int64_t j1, int64_t j2, int64_t n) {
  T* t = reinterpret_cast<T*>(base);
  const int64_t width = j2 - j1 + 1;
  for (int64_t r = 1; r <= n; ++r)
    for (int64_t c = j1; c <= j2; ++c)
      t[rowoff[r - 1] + coloff[(rowgrp[r - 1] - 1) * width + (c - j1)]] = value<T>(a(r, c));
}

}  // namespace

extern "C" {

// Symmetric [L]: column s above the diagonal. Nonsymmetric [L] (rn, cn):
// row s left of it; [U]: column s above it.
void rsublk_(double* base, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
             const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  const bool sym = g_case->type == 1;
  lines<double>(base, first, cp, *j1, *j2, *i1, *i2, *step,
                [&](int64_t s, int64_t o) { return sym ? a(o, s) : a(s, o); });
  diagonal<double>(d, *j1, *j2, *i2);
}
void rnublk_(double* base, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
             const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  lines<double>(base, first, cp, *i1, *i2, *j1, *j2, *step, [](int64_t s, int64_t o) { return a(o, s); });
}
void csublk_(double* base, double* d, const int64_t* first, const int64_t* cp, const int64_t* j1,
             const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  lines<cplx>(base, first, cp, *j1, *j2, *i1, *i2, *step, [](int64_t s, int64_t o) { return a(s, o); });
  diagonal<cplx>(d, *j1, *j2, *i2);
}
void cnublk_(double* base, double*, const int64_t* first, const int64_t* cp, const int64_t* j1,
             const int64_t* j2, const int64_t* i1, const int64_t* i2, const int64_t* step) {
  lines<cplx>(base, first, cp, *i1, *i2, *j1, *j2, *step, [](int64_t s, int64_t o) { return a(o, s); });
}
void rnuslb_(double* base, const int64_t* rowoff, const int64_t* coloff, const int64_t* rowgrp,
             const int64_t* j1, const int64_t* j2, const int64_t* n) {
  slab<double>(base, rowoff, coloff, rowgrp, *j1, *j2, *n);
}

// The initialiser: the routines above under their ids (133, 134, 136, 137,
// 138), then the start.
void zykini_() {
  auto at = [](auto* f) { return reinterpret_cast<int64_t>(f); };
  int64_t table[15] = {at(rsublk_), at(rnublk_), 0, at(csublk_), at(cnublk_), at(rnuslb_)};
  static int64_t libflg = 0;
  const int64_t iopt = 0;
  zyk__zykcso_(&libflg, table);
  zyk__zykini_(&iopt, &libflg);
}

// The flushes of the library's writes, the k-th one failing on request.
int __real_fsync(int fd);
int __wrap_fsync(int fd) {
  static const char* fail = std::getenv("ZYK_TEST_FAILED_FSYNC");
  static std::atomic<int64_t> count{0};
  if (fail != nullptr && ++count == std::atoll(fail)) {
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

// The stop of a run: the K-th progress line arms it, the M-th record
// write after that line ends the run's work there (or holds it).
int64_t __real_zyk__prt18_(const int64_t* first, const int64_t* last);
int64_t __real_zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait);
}

namespace {

struct Stop {
  bool armed = false;
  int64_t lines = 0, writes = 0;  // to go
  int fd = -1;
  bool hold = false;
  bool linger = false;
  int64_t eqs[2] = {};
} g_stop;

// Tells the test where the run is, then waits to be killed, or held until a
// byte arrives on standard input.
void stop_here() {
  g_stop.armed = false;
  std::fflush(nullptr);
  if (write(g_stop.fd, g_stop.eqs, sizeof g_stop.eqs) != ssize_t(sizeof g_stop.eqs)) _exit(3);
  if (!g_stop.hold)
    for (;;) pause();
  char go = 0;
  while (read(0, &go, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" {

int64_t __wrap_zyk__prt18_(const int64_t* first, const int64_t* last) {
  const int64_t st = __real_zyk__prt18_(first, last);
  if (g_stop.armed && g_stop.lines > 0 && --g_stop.lines == 0) {
    g_stop.eqs[0] = *first;
    g_stop.eqs[1] = *last;
  }
  return st;
}

int64_t __wrap_zyk__write3_(const int64_t* lu, const int64_t* irec, const int64_t* lenrec,
                            const int64_t* ioff, const int64_t* mem, const int64_t* nwords,
                            int64_t* iohandle, const int64_t* iwait) {
  if (g_stop.armed && g_stop.lines == 0 && --g_stop.writes == 0) stop_here();
  return __real_zyk__write3_(lu, irec, lenrec, ioff, mem, nwords, iohandle, iwait);
}

}  // extern "C"

namespace {

int64_t get(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}
void set(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

FILE* g_out = nullptr;

// A failed call: NERROR and its third detail word to the results, the end
// of the run, status 1.
[[noreturn]] void failed(const char* what) {
  const char* field = zyk::dch_at(zyk::dch::FILENAME);
  const std::string file(field, strnlen(field, 32));
  std::fprintf(g_out, "failed %s\nnerror %lld\nd3 %lld\nfile %s\n", what,
               static_cast<long long>(get("NERROR")),
               static_cast<long long>(zykdat_[zyk::dat::DETAIL + 3]), file.substr(0, file.find(' ')).c_str());
  std::fclose(g_out);
  if (g_stop.linger) {
    g_stop.hold = true;
    g_stop.eqs[0] = g_stop.eqs[1] = 0;
    stop_here();
  }
  zykend_();
  std::fflush(nullptr);
  _exit(1);
}
void check(const char* what) {
  if (get("NERROR") != 0) failed(what);
}

using Init = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using Factor = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
using Solve = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);

Init init_of(int type) { return type == 1 ? rsdi_ : type == 2 ? rndi_ : cndi_; }
Factor factor_of(int type) { return type == 1 ? rsdf_ : type == 2 ? rndf_ : cndf_; }
Solve solve_of(int type) { return type == 1 ? rsds_ : type == 2 ? rnds_ : cnds_; }

// N values of the case's type in the pool, given back at the end.
class PoolValues {
 public:
  explicit PoolValues(int64_t n) : n_(n * words()) {
    base_ = reinterpret_cast<double*>(get("MEMPTR"));
    zykrmg_(base_, &off_, &n_);
  }
  ~PoolValues() { zykrmr_(base_, &off_, &n_); }
  PoolValues(const PoolValues&) = delete;
  PoolValues& operator=(const PoolValues&) = delete;
  double* data() { return base_ + off_; }
  static int64_t words() { return g_case->type == 5 ? 2 : 1; }
  cplx at(int64_t i) { return words() == 2 ? cplx(data()[2 * i], data()[2 * i + 1]) : data()[i]; }

 private:
  double* base_ = nullptr;
  int64_t n_, off_ = 0;
};

// The lists of a run's files, as the run saves them.
struct Lists {
  int64_t lua[WORDS] = {};
  int64_t lub[zyk::lux::WORDS] = {};
  int64_t lux[zyk::lux::WORDS] = {};
};

void save(const std::string& path, const Lists& l) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(&l, sizeof l, 1, f) != 1) failed("saving the lists");
  std::fclose(f);
}

// Opens the vector file NAME of one vector under IEXIST.
void open_vector(const std::string& name, int64_t* lu, int64_t iexist) {
  const int64_t n = g_case->n, nt = PoolValues::words(), one = 1;
  set("IEXIST", iexist);
  zykov_(&n, &nt, &one, name.c_str(), lu, name.size());
  set("IEXIST", 0);
  check("zykov_");
}

// The right-hand side into the vector file of LUB.
void write_rhs(const int64_t* lub) {
  const int64_t n = g_case->n, nt = PoolValues::words(), one = 1, words = nt * n;
  PoolValues v(n);
  for (int64_t i = 0; i < n; ++i) {
    const cplx z = b(i + 1);
    v.data()[nt * i] = z.real();
    if (nt == 2) v.data()[2 * i + 1] = z.imag();
  }
  zykwrt_(&lub[zyk::lux::UNIT], &one, v.data(), &words);
  check("zykwrt_");
}

// The solution of LUA for the right-hand side of LUB into LUX, and its
// backward error (tests/oracle.hpp) to the results.
void solve(const int64_t* lua, const int64_t* lub, int64_t* lux) {
  const int64_t n = g_case->n, nt = PoolValues::words(), one = 1, full = 0, words = nt * n;
  solve_of(g_case->type)(lua, lub, lux, &one, &full);
  check("solve");
  PoolValues v(n);
  zykred_(&lux[zyk::lux::UNIT], &one, v.data(), &words);
  check("zykred_");
  std::vector<cplx> x, rhs;
  for (int64_t i = 1; i <= n; ++i) {
    x.push_back(v.at(i - 1));
    rhs.push_back(b(i));
  }
  const auto dense = zyk::oracle::matrix<cplx>(n, [](int64_t i, int64_t j) { return a(i + 1, j + 1); });
  std::fprintf(g_out, "backward_error %.3e\n", zyk::oracle::backward_error(dense, x, rhs));
}

std::vector<int64_t> profile() {
  std::vector<int64_t> low(size_t(g_case->n));
  for (int64_t j = 1; j <= g_case->n; ++j) low[size_t(j - 1)] = low_row(j);
  if (g_case->mfmat != zyk::fmt::PROFILE) low[0] = -1;
  return low;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  for (const Case& c : kCases)
    if (std::strcmp(argv[1], c.name) == 0) g_case = &c;
  const std::string mode = argv[2], dir = argv[3], name = argv[4];
  if (g_case == nullptr || (mode != "make" && mode != "resume")) return 2;
  const bool resume = mode == "resume";
  if (resume && argc < 8) return 2;
  int64_t stop_lines = 0, stop_writes = -1;
  std::string xname = name + "X", tag = name;
  bool new_x = false;
  std::vector<std::pair<std::string, int64_t>> params;
  for (int i = resume ? 8 : 5; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (eq == nullptr) return 2;
    const std::string key(argv[i], size_t(eq - argv[i]));
    if (key == "stop") {
      stop_lines = std::atoll(eq + 1);
      const char* colon = std::strchr(eq, ':');
      if (colon == nullptr) return 2;
      stop_writes = std::atoll(colon + 1);
    } else if (key == "fd") {
      g_stop.fd = std::atoi(eq + 1);
    } else if (key == "hold") {
      g_stop.hold = std::atoi(eq + 1) != 0;
    } else if (key == "linger") {
      g_stop.linger = std::atoi(eq + 1) != 0;
    } else if (key == "x") {
      xname = std::string(eq + 1) + "X";
      new_x = true;
    } else if (key == "out") {
      tag = eq + 1;
    } else {
      params.emplace_back(key, std::atoll(eq + 1));
    }
  }
  setenv("ZYKDISK", dir.c_str(), 1);
  g_out = std::fopen((dir + "/" + tag + ".out").c_str(), "w");
  if (g_out == nullptr) return 2;

  zykini_();
  set("MAXCPU", 4);
  set("MAXMD", 400000);
  set("MDATAU", 2);
  set("IREST", 1);
  set("IFKEEP", 1);
  set("IERROR", 1);
  set("MFMAT", g_case->mfmat);
  set("NEQBIO", g_case->neqbio);
  if (g_case->mfmat == zyk::fmt::PROFILE) set("LENSDF", 2048);
  for (const auto& [key, v] : params) set(key.c_str(), v);

  const int64_t n = g_case->n, zero = 0;
  const std::vector<int64_t> low = profile();
  Lists l;
  const std::string lists = dir + "/" + (resume ? argv[5] : name) + ".lists";
  if (resume) {
    FILE* f = std::fopen(lists.c_str(), "rb");
    if (f == nullptr || std::fread(&l, sizeof l, 1, f) != 1) failed("no saved lists");
    std::fclose(f);
    set("IEXIST", 1);
  }
  init_of(g_case->type)(low.data(), &n, name.c_str(), l.lua, name.size());
  check("init");
  set("IEXIST", 0);
  open_vector(name + "B", l.lub, resume ? 1 : 0);
  open_vector(xname, l.lux, resume && !new_x ? 1 : 0);
  if (!resume) {
    write_rhs(l.lub);
    save(lists, l);
  }
  int64_t none[zyk::lux::WORDS] = {};
  const Factor fac = factor_of(g_case->type);
  if (resume) {
    const int64_t refused = std::atoll(argv[7]);
    if (refused > 0) {
      set("LOWASM", refused);
      fac(l.lua, l.lua, none, none, &zero);
      std::fprintf(g_out, "refused_nerror %lld\nrefused_d1 %lld\nrefused_d2 %lld\n",
                   static_cast<long long>(get("NERROR")),
                   static_cast<long long>(zykdat_[zyk::dat::DETAIL + 1]),
                   static_cast<long long>(zykdat_[zyk::dat::DETAIL + 2]));
      zyk::ipar(zyk::P::NERROR) = 0;
    }
  }
  const int64_t lowasm = resume ? std::atoll(argv[6]) : 1;
  if (lowasm > 0) {
    if (stop_writes == 0 && stop_lines == 0) stop_here();
    set("LOWASM", lowasm);
    g_stop.lines = stop_lines;
    g_stop.writes = stop_writes;
    g_stop.armed = stop_lines >= 0 && stop_writes > 0;
    fac(l.lua, l.lua, none, none, &zero);
    check("factor");
    if (!resume) save(lists, l);
  }
  if (stop_lines < 0) {
    g_stop.lines = 0;
    g_stop.writes = stop_writes;
    g_stop.armed = true;
  }
  solve(l.lua, l.lub, l.lux);
  zykcv_(l.lub);
  zykcv_(l.lux);
  zykcm_(l.lua);
  std::fclose(g_out);
  zykend_();
  return 0;
}
