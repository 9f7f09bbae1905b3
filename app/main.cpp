// GridRanger: a complete interactive or batch run of the library. For each
// problem it asks for the data type, memory or disk storage, the order and
// the number of right-hand sides, builds the dense arrow matrix through the
// program's user block routines, writes the right-hand sides in parallel
// tasks, factors, solves, and checks every solution in parallel: the matrix
// and the right-hand sides are built so that every component of every
// solution is 1, so the largest error needs no reference data.
//
// Exit status: 0 when every error found is below the bound, 1 otherwise
// (a NaN included), 2 after the ending box of a data directory that a batch
// run cannot use; the library's fatal errors end the process with their own.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/gridranger.hpp"
#include "app/pushed_name.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/dispatch.hpp"
#include "factor/assemble_factor.hpp"
#include "files/matrix_init.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace {

namespace lux = zyk::lux;

using InitFn = void (*)(const int64_t*, const int64_t*, const char*, int64_t*, size_t);
using FactorFn = void (*)(int64_t*, int64_t*, const int64_t*, int64_t*, const int64_t*);
using SolveFn = void (*)(const int64_t*, const int64_t*, int64_t*, const int64_t*, const int64_t*);

// The library operations of one data type (MOD 1..5).
struct TypeOps {
  InitFn init;
  FactorFn factor;
  SolveFn solve;
  int64_t idtype;  // words per entry
  bool one_triangle;
};
const TypeOps kTypes[] = {
    {rsdi_, rsdf_, rsds_, 1, true}, {rndi_, rndf_, rnds_, 1, false}, {chdi_, chdf_, chds_, 2, true},
    {csdi_, csdf_, csds_, 2, true}, {cndi_, cndf_, cnds_, 2, false},
};

constexpr int kOk = 0, kErrorTooLarge = 1, kBadInput = 2;

int64_t parameter(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}
void set_parameter(const char* name, int64_t v) { zykist_(name, &v, std::strlen(name)); }

// At the end of the answers the questions that choose a problem take 0:
// the default type or order would start a problem nobody asked for (the
// default order fills most of the memory pool). DEFAULTED says the answer
// read is the question's default, which is what the end of input gives.
bool input_ended(bool defaulted) { return defaulted && (std::feof(stdin) || std::ferror(stdin)); }

int64_t ask_type() {
  std::printf("\n GridRanger: Enter the type of matrix you want to solve (1 to 5)\n");
  std::printf("    0 = Quit\n    1 = Real Symmetric\n    2 = Real Nonsymmetric\n");
  std::printf("    3 = Complex Hermitian\n    4 = Complex Symmetric\n    5 = Complex Nonsymmetric\n");
  int64_t mod = zyk__ask_idc("", 5, 0, 5);
  if (input_ended(mod == 5)) mod = 0;
  std::printf("\n GridRanger: You entered mod=%lld\n", static_cast<long long>(mod));
  return mod;
}

// Runs TASK on MAXCPU - 1 workers and on the parent, with the vector list.
void parallel_pass(void (*task)(const int64_t*), const int64_t* vectors) {
  const int64_t maxcpu = parameter("MAXCPU"), one = 1;
  const auto sub = reinterpret_cast<zyk_task_t>(task);
  if (maxcpu >= 2) {
    for (int64_t k = 1; k < maxcpu; ++k) zykpar_(&one, sub, vectors);
    zykrun_();
  }
  task(vectors);
  if (maxcpu >= 2) zykync_();
}

// The per-thread local memory of the tasks: one vector record each, which
// for disks or striping is longer than the N entries of a vector.
class TaskMemory {
 public:
  TaskMemory(int64_t idtype, const int64_t* vectors) : complex_(idtype == 2) {
    pool_ = reinterpret_cast<double*>(parameter("MEMPTR"));
    mydata_.nloc = (vectors[lux::LENREC] + idtype - 1) / idtype;
    (complex_ ? zykclg_ : zykrlg_)(pool_, &mydata_.ioff, &mydata_.nloc);
  }
  ~TaskMemory() { (complex_ ? zykclr_ : zykrlr_)(pool_, &mydata_.ioff, &mydata_.nloc); }
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;

 private:
  bool complex_;
  double* pool_ = nullptr;
};

enum class Next { Another, Quit, End, Stop };

// The run after the start-up: problems until the user ends it.
class Run {
 public:
  explicit Run(int64_t batch) : batch_(batch) {}

  int go() {
    set_parameter("MDATAU", 2);
    set_parameter("IOTYPE", 2);
    set_parameter("INCORE", 1);
    set_parameter("BATCH", batch_);
    maxmd_ = parameter("MAXMD");
    lsectr_ = parameter("LSECTR");
    numioq_ = parameter("NUMIOQ");
    numstp_ = parameter("NUMSTP");
    if (parameter("LOGTIM") < 3) set_parameter("LOGTIM", 3);
    neqbio_ = parameter("NEQBIO");
    int64_t mod = ask_type();
    Next next = mod == 0 ? Next::Quit : Next::Another;
    while (next == Next::Another) {
      next = problem(mod);
      if (next != Next::Another) break;
      mod = ask_type();
      if (mod == 0) next = Next::Quit;
    }
    if (next == Next::Stop) {
      std::printf("\n *******************************************\n");
      std::printf(" * GridRanger: Ending due to bad input. *\n");
      std::printf(" *******************************************\n");
      status_ = kBadInput;
    }
    if (next == Next::Quit) std::printf("\n GridRanger: You entered %lld: Quitting.\n", 0LL);
    return status_;
  }

 private:
  // One problem of type MOD; what comes after it.
  Next problem(int64_t mod) {
    const TypeOps& t = kTypes[mod - 1];
    double size = double(maxmd_);
    int64_t incore = 1;
    if (zyk__ask("GridRanger: Do you want to use disks", 0) == 0) {
      std::printf("\n GridRanger: You entered Disks=n\n");
    } else {
      std::printf("\n GridRanger: You entered Disks=y\n");
      int64_t stop = 0;
      grdisk(&size, &batch_, &stop);
      if (stop > 0) return Next::Stop;
      // Without usable disks the problem runs in memory, sized by the pool.
      if (size > 0)
        incore = 0;
      else
        size = double(maxmd_);
    }
    set_parameter("INCORE", incore);

    const int64_t ns = gridranger::suggested_order(size, t.idtype, t.one_triangle);
    int64_t n = 0, lendia = 0, lenrlu = 0;
    double fsize = 0;
    for (;;) {
      n = zyk__ask_id("GridRanger: Enter the size of the matrix", ns);
      if (input_ended(n == ns)) n = 0;
      std::printf("\n GridRanger: You entered N=%lld\n", static_cast<long long>(n));
      if (n < 1) {
        std::printf("\n GridRanger: You entered %lld; Quitting.\n", static_cast<long long>(n));
        return Next::End;
      }
      std::printf(" GridRanger: Checking memory\n");
      zyk__luasiz(&mod, &n, &lendia, &lenrlu, &fsize);
      if (fsize > 0) break;
      std::printf("\n\n GridRanger: Matrix file could not be opened.\n Try a smaller matrix.\n\n");
      if (neqbio_ == 0) set_parameter("NEQBIO", 0);
      // At the end of input the same order would be refused for ever.
      if (std::feof(stdin)) return Next::End;
    }

    int64_t veclen = n * t.idtype;
    const int64_t maxcpu = parameter("MAXCPU");
    if (incore == 0) {
      const int64_t unit = std::max<int64_t>(1, numioq_ * lsectr_ * numstp_);
      veclen = (veclen + unit - 1) / unit * unit;
    } else {
      // The nonsymmetric types keep [L] and [U] records: two of each length.
      const int64_t records = t.one_triangle ? lenrlu + lendia : 2 * lenrlu + lendia;
      size -= double(std::max(maxcpu * veclen, records));
    }
    int64_t nvmax = int64_t((size - fsize) / double(veclen));
    if (nvmax < 0) nvmax = 1;
    const int64_t nv = zyk__ask_idc("GridRanger: Enter the number of solution vectors", 0, 0, nvmax);
    std::printf("\n GridRanger: You entered solution vectors=%lld\n", static_cast<long long>(nv));

    std::printf("\n GridRanger: You may now alter any ZYK Parameter.\n");
    std::printf(" When you are finished, type the letters RETURN\n");
    std::fflush(stdout);
    zyksetc_();

    mydata_.type = mod;
    mydata_.order = n;
    mydata_.nvec = nv;
    solve_problem(t, n, nv);

    zyk__htmlInput("Test is complete.<br>\nEnter new problem or RETURN for final report.");
    const int64_t another = zyk__ask("Do you want another solution", 0);
    if (batch_ != 0) std::printf("\n");
    std::printf(" GridRanger: You answered (another solution=%c)\n", another ? 'y' : 'n');
    if (another == 0) return Next::End;
    ++problems_;
    const int64_t idle = 0;
    zyk__htmlReset(&idle);
    return Next::Another;
  }

  // The matrix file, the right-hand sides, the factorization, the solve and
  // the check of one problem.
  void solve_problem(const TypeOps& t, int64_t n, int64_t nv) {
    int64_t lua[zyk::lua::WORDS] = {};
    int64_t vectors[lux::WORDS] = {};
    const int64_t full = -1, none = 0;
    t.init(&full, &n, "LUF", lua, 3);
    if (problems_ > 0) std::printf("\n GridRanger: Enter Control-R to refresh your browser\n");
    if (nv >= 1) {
      int64_t idtype = t.idtype;
      zykov_(&n, &idtype, &nv, "LUX", vectors, 3);
      TaskMemory memory(t.idtype, vectors);
      std::printf("\n GridRanger:\n Writing the RHS vectors in parallel\n");
      std::printf(" ===================================\n");
      std::fflush(stdout);
      share_ = 0;
      parallel_pass(writev_, vectors);
    }
    t.factor(lua, lua, vectors, vectors, &none);
    if (nv >= 1) {
      t.solve(lua, vectors, vectors, &nv, &none);
      {
        TaskMemory memory(t.idtype, vectors);
        std::printf("\n GridRanger:\n Checking the Solution vectors in parallel\n");
        std::printf(" =========================================\n");
        std::fflush(stdout);
        share_ = 0;
        mydata_.maxerr = 0.0;
        parallel_pass(readv_, vectors);
      }
      std::printf("\n GridRanger: MAXIMUM ERROR =%.15e\n", mydata_.maxerr);
      if (!(mydata_.maxerr < gridranger::kErrorBound)) status_ = kErrorTooLarge;
      zykcv_(vectors);
    }
    zykcm_(lua);
  }

  int64_t batch_;
  int64_t maxmd_ = 0, lsectr_ = 0, numioq_ = 0, numstp_ = 0, neqbio_ = 0;
  int64_t problems_ = 0;  // yes answers to "another solution"
  int status_ = kOk;
};

}  // namespace

int main() {
  static constexpr char kName[] = "GridRanger";
  constexpr size_t kNameLength = sizeof kName - 1;
  zyk__zykkvc_(kName, int32_t(kNameLength));
  const int64_t batch = zyk__ask("GridRanger: Is this a batch job", 0);
  std::printf("\n GridRanger: You entered Batch=%c\n", batch ? 'y' : 'n');
  if (batch == 0)
    zykweb_();
  else
    gridranger::html_directory();
  zykini_();
  if (parameter("IWATCH") == 0) set_parameter("IWATCH", 99);
  int status = kOk;
  {
    gridranger::PushedName name(kName, kNameLength);
    status = Run(batch).go();
  }
  zykend_();
  return status;
}
