// The program's sizing of a problem: the order offered, the trial
// initialisation and the vector bound (see sizing.hpp).
#include "app/sizing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/gridranger.hpp"
#include "files/matrix_init.hpp"
#include "zykdat.hpp"
#include "zykdefc.h"

namespace gridranger {
namespace {

int64_t parameter(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, std::strlen(name));
  return v;
}

// The run's record of its largest problem (equations, half bandwidth), put
// back when the scope ends.
class LargestProblem {
 public:
  LargestProblem() : neq_(zykdat_[zyk::dat::MAX_NEQ]), hbw_(zykdat_[zyk::dat::MAX_HBW]) {}
  ~LargestProblem() {
    zykdat_[zyk::dat::MAX_NEQ] = neq_;
    zykdat_[zyk::dat::MAX_HBW] = hbw_;
  }
  LargestProblem(const LargestProblem&) = delete;
  LargestProblem& operator=(const LargestProblem&) = delete;

 private:
  int64_t neq_, hbw_;
};

}  // namespace

TypeShape type_shape(int64_t mod) {
  return {mod <= 2 ? 1 : 2, mod == 1 || mod == 3 || mod == 4};
}

Sizes::Sizes(double disk) : maxmd(parameter("MAXMD")), disk(disk) {}

Trial try_order(int64_t mod, int64_t n, int64_t neqbio) {
  Trial r;
  zyk__luasiz(&mod, &n, &r.lendia, &r.lenrlu, &r.fsize);
  if (r.fsize <= 0 && neqbio == 0) {
    int64_t zero = 0;
    zykist_("NEQBIO", &zero, 6);
  }
  return r;
}

bool fits(const Trial& trial, const Sizes& sizes) {
  return trial.fsize > 0 && (sizes.disk <= 0 || trial.fsize <= sizes.disk);
}

int64_t offered_order(int64_t mod, const Sizes& sizes, int64_t neqbio) {
  const TypeShape t = type_shape(mod);
  const LargestProblem record;
  int64_t ns = suggested_order(sizes.words(), t.idtype, t.one_triangle);
  while (ns >= 1 && !fits(try_order(mod, ns, neqbio), sizes)) ns = ns * 9 / 10;
  return std::max<int64_t>(ns, 0);
}

// The pool holds, while the vectors are written and checked, the tasks'
// copies of one vector each; in memory it holds the vectors too, and in
// turn those copies or the work of the factorization and the solve (the
// [LD] record of the one-triangle types, the work list of a block order
// and the per-task area); every region takes whole units of MALIGN words.
// On disk the data directory holds the vectors.
int64_t vector_bound(int64_t mod, const Sizes& sizes, int64_t n, const Trial& trial) {
  const TypeShape t = type_shape(mod);
  const int64_t veclen = n * t.idtype;
  const int64_t unit = std::max<int64_t>(parameter("MALIGN"), 1);
  const int64_t page = std::max<int64_t>(parameter("LPAGE") / 8, 1);
  auto whole = [](int64_t words, int64_t u) { return (words + u - 1) / u * u; };
  // The files' regions ([L], {D}, T, [U]), the vectors' and the work's.
  constexpr int64_t kRegions = 8;
  const int64_t tasks = parameter("MAXCPU") * whole(veclen, page) + kRegions * unit;
  if (sizes.disk > 0) {
    if (tasks > sizes.maxmd) return 0;
    const int64_t stripe = parameter("NUMIOQ") * parameter("LSECTR") * parameter("NUMSTP");
    const int64_t record = whole(veclen, std::max<int64_t>(1, stripe));
    return std::max<int64_t>(int64_t((sizes.disk - trial.fsize) / double(record)), 0);
  }
  const int64_t order = int64_t(std::sqrt(double(trial.lenrlu / t.idtype)));
  const int64_t work = (t.one_triangle ? whole(trial.lenrlu, unit) : 0) + whole(order, unit) +
                       2 * unit * t.idtype + kRegions * unit;
  const double left = double(sizes.maxmd) - trial.fsize - double(std::max(tasks, work));
  return std::max<int64_t>(int64_t(left / double(veclen)), 0);
}

}  // namespace gridranger
