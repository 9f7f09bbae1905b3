// The kernel route of the profile segment drivers and their dashboard counts.
#include "profile/segment_route.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk::segment {

// Turns the parameters into a kernel route, and the FIRST arrays into task and operation counts.
// Both choose and useful_tasks ask route, which only reads parameters, while choose adds the
// message and the error. Column numbers count from 1, so FIRST of column j sits at index j - 1.
Choice route() {
  const int64_t inside = ipar(P::INSIDE);
  if (inside == 0) return Choice::kColumn;
  // Tested before NEQBLK, so a nonzero INSIDE stops under LENVRG even where NEQBLK of 1 would have
  // fallen back to the column kernels.
  if (ipar(P::LENVRG) >= 1) return Choice::kLenvrgStop;
  if (ipar(P::NEQBLK) <= 1) return Choice::kColumn;
  return inside > 0 ? Choice::kLibrary : Choice::kBlas;
}

Choice choose(const char* name) {
  const Choice c = route();
  if (c == Choice::kLenvrgStop) {
    const char* which = ipar(P::INSIDE) < 0 ? "1" : "2";
    unit_write(kUnitStdout, std::string(" ZYK: FATAL ERROR ") + which + " IN " + name + "\n");
    set_error(err::NOCODE);
  }
  return c;
}

void set_storage_step(Choice choice) {
  if (choice == Choice::kBlas && ipar(P::IJSTEP) != 1) ipar(P::NEQBIO) = ipar(P::IJSTEP);
}

int64_t useful_tasks(const int64_t* first, int64_t j1, int64_t j2, int64_t jseg, int64_t maxcpu, bool complex) {
  const Choice c = route();
  const bool columns = c == Choice::kColumn;
  // Returning on an empty range also keeps the mean below from dividing by zero.
  if (maxcpu < 2 || j2 < j1 || c == Choice::kLenvrgStop || columns != complex) return maxcpu;
  double squares = 0.0;
  for (int64_t j = j1; j <= j2; ++j) {
    const double h = double(j - std::max(first[j - 1], jseg) + 1);
    squares += h * h;
  }
  const double height = std::sqrt(squares / double(j2 - j1 + 1));
  // The rows below which one task is best, and the rows each further task needs.
  const bool blas = c == Choice::kBlas;
  const double lowest = columns ? 50.0 : blas ? 90.0 : 20.0;
  const double per_task = columns ? 8.0 : blas ? 7.0 : 16.0;
  // On the library route a height of 100 gives (100 - 20) / 16 = 5 tasks; a height of 30 gives 0,
  // raised to 1 below.
  const double tasks = std::floor((height - lowest) / per_task);
  return tasks >= double(maxcpu) ? maxcpu : std::max<int64_t>(1, int64_t(tasks));
}

double factor_ops(double madd, bool lu, const int64_t* first, int64_t j1, int64_t j2, int64_t j3,
                  int64_t jseg, int64_t jseg0, int64_t neqsub) {
  auto length = [&](int64_t lo_row) {
    double sum = 0.0;
    for (int64_t j = j1; j <= j3; ++j) {
      const int64_t fj = first[j - 1];
      // With i = 10, both FIRST at most 5 and one equal to 5, the product spans rows 5..9, length
      // 5; NEQSUB = 8 cuts it to 3.
      for (int64_t i = std::max(fj, lo_row), hi = std::min(j - 1, j2); i <= hi; ++i)
        sum += double(std::max<int64_t>(0, std::min(i, neqsub) - std::max(first[i - 1], fj)));
    }
    return sum;
  };
  return madd * (lu ? length(jseg0) + length(jseg) : length(jseg));
}

double update_ops(double madd, const int64_t* first, const int64_t* firstk, int64_t j1, int64_t j2,
                  int64_t k2) {
  // Compared by address, so an equal copy of the array still counts as separate.
  const bool own = first == firstk;
  double sum = 0.0;
  for (int64_t j = j1; j <= j2; ++j) {
    const int64_t fj = first[j - 1];
    // Unlike factor_ops, the length includes row i itself: a start at 5 and i = 9 count 5.
    for (int64_t i = fj + 1, hi = own ? j : std::min(j, k2); i <= hi; ++i)
      sum += double(std::max<int64_t>(0, i - std::max(firstk[i - 1], fj) + 1));
  }
  return madd * sum;
}

}  // namespace zyk::segment
