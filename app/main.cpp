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
#include <cstdio>
#include <cstring>

#include "app/gridranger.hpp"
#include "app/pushed_name.hpp"
#include "app/sizing.hpp"
#include "dashboard/dashboard.hpp"
#include "dashboard/hooks.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/text/text.hpp"
#include "exec/threads/dispatch.hpp"
#include "factor/assemble_factor.hpp"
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
};
const TypeOps kTypes[] = {
    {rsdi_, rsdf_, rsds_}, {rndi_, rndf_, rnds_}, {chdi_, chdf_, chds_},
    {csdi_, csdf_, csds_}, {cndi_, cndf_, cnds_},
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
  using Sizes = gridranger::Sizes;
  using Trial = gridranger::Trial;

  // Asks the order until a matrix file of it can be set up; false when the
  // answer ends the run.
  bool ask_order(int64_t mod, const Sizes& sizes, int64_t& n, Trial& trial) {
    const int64_t ns = gridranger::offered_order(mod, sizes, neqbio_);
    for (;;) {
      n = zyk__ask_id("GridRanger: Enter the size of the matrix", ns);
      if (input_ended(n == ns)) n = 0;
      std::printf("\n GridRanger: You entered N=%lld\n", static_cast<long long>(n));
      if (n < 1) {
        std::printf("\n GridRanger: You entered %lld; Quitting.\n", static_cast<long long>(n));
        return false;
      }
      std::printf(" GridRanger: Checking memory\n");
      trial = gridranger::try_order(mod, n, neqbio_);
      if (gridranger::fits(trial, sizes)) return true;
      std::printf("\n\n GridRanger: Matrix file could not be opened.\n Try a smaller matrix.\n\n");
      // At the end of input the same order would be refused for ever.
      if (std::feof(stdin)) return false;
    }
  }

  // One problem of type MOD; what comes after it.
  Next problem(int64_t mod) {
    double disk = 0;  // free words of the data directory; 0: the problem runs in memory
    if (zyk__ask("GridRanger: Do you want to use disks", 0) == 0) {
      std::printf("\n GridRanger: You entered Disks=n\n");
    } else {
      std::printf("\n GridRanger: You entered Disks=y\n");
      int64_t stop = 0;
      disk = double(parameter("MAXMD"));
      grdisk(&disk, &batch_, &stop);
      if (stop > 0) return Next::Stop;
      // Without usable disks the problem runs in memory, sized by the pool.
      disk = std::max(disk, 0.0);
    }
    set_parameter("INCORE", disk > 0 ? 0 : 1);

    // The order and the vectors are sized by the pool in force: at the
    // start of the problem, and again after the cards, which may change it.
    int64_t n = 0, nv = 0;
    for (;;) {
      const Sizes sizes(disk);
      Trial trial;
      if (!ask_order(mod, sizes, n, trial)) return Next::End;
      const int64_t nvmax = gridranger::vector_bound(mod, sizes, n, trial);
      nv = zyk__ask_idc("GridRanger: Enter the number of solution vectors", 0, 0, nvmax);
      std::printf("\n GridRanger: You entered solution vectors=%lld\n", static_cast<long long>(nv));

      std::printf("\n GridRanger: You may now alter any ZYK Parameter.\n");
      std::printf(" When you are finished, type the letters RETURN\n");
      std::fflush(stdout);
      zyksetc_();
      const Sizes now(disk);
      trial = gridranger::try_order(mod, n, neqbio_);
      if (gridranger::fits(trial, now) && nv <= gridranger::vector_bound(mod, now, n, trial)) break;
      std::printf("\n GridRanger: The memory now in force (MAXMD=%lld) has no room for this problem.\n",
                  static_cast<long long>(now.maxmd));
      // At the end of input the same problem would be refused for ever.
      if (std::feof(stdin)) return Next::End;
    }

    mydata_.type = mod;
    mydata_.order = n;
    mydata_.nvec = nv;
    solve_problem(mod, n, nv);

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
  void solve_problem(int64_t mod, int64_t n, int64_t nv) {
    const TypeOps& t = kTypes[mod - 1];
    const int64_t idtype = gridranger::type_shape(mod).idtype;
    int64_t lua[zyk::lua::WORDS] = {};
    int64_t vectors[lux::WORDS] = {};
    const int64_t full = -1, none = 0;
    t.init(&full, &n, "LUF", lua, 3);
    if (problems_ > 0) std::printf("\n GridRanger: Enter Control-R to refresh your browser\n");
    if (nv >= 1) {
      zykov_(&n, &idtype, &nv, "LUX", vectors, 3);
      TaskMemory memory(idtype, vectors);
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
        TaskMemory memory(idtype, vectors);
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
  int64_t neqbio_ = 0;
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
