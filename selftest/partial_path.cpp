// The self-test's completion of a partial factorization. After a
// factorization with NEQSUB <= NEQ the factor file holds, for equations
// NEQSUB..NEQ, the trailing block reduced by the leading equations (the
// Schur complement), and the solution file the right-hand sides reduced as
// far as NEQSUB. The trailing system is solved through the library's own
// calls: the block is extracted into a dense array, a matrix file laid over
// that array is factored and solved against a vector file laid over the
// trailing parts of the reduced vectors, and those parts are written back.
#include "selftest/partial_path.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "exec/memory/memory_calls.hpp"
#include "selftest/pass_scopes.hpp"
#include "zykdat.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::selftest {
namespace {

// The calls of one data type the trailing system goes through.
struct TrailingEntries {
  std::string_view module;
  int64_t dtype;
  decltype(&rsdex_) ex;
  decltype(&rsdann_) ann;
  decltype(&rsdf_) df;
  decltype(&rsds_) ds;
};
constexpr TrailingEntries kTrailing[] = {
    {"RS", dtype::REAL, rsdex_, rsdann_, rsdf_, rsds_},
    {"RN", dtype::REAL, rndex_, rndann_, rndf_, rnds_},
    {"CH", dtype::COMPLEX, chdex_, chdann_, chdf_, chds_},
    {"CS", dtype::COMPLEX, csdex_, csdann_, csdf_, csds_},
    {"CN", dtype::COMPLEX, cndex_, cndann_, cndf_, cnds_},
};

}  // namespace

TrailingSpan trailing_span(int64_t neq, int64_t neqsub, int64_t dtype, int64_t lsectr, int64_t lenx) {
  const int64_t l = std::max<int64_t>(lsectr, 1);
  const int64_t s = (neqsub - 1) * dtype;  // equation NEQSUB's word in the record
  const int64_t r = s - s % l;             // the sector it lies in
  const int64_t e = neq * dtype + l - 1;
  const int64_t nw = e - e % l - r;  // whole sectors up to the last equation
  TrailingSpan span;
  span.first = r;
  // The last sector of the vector may pass the end of its record: the span
  // stops there, so that neither the read nor the write-back reaches into
  // the next vector's record, or past the file's last word.
  span.length = std::min(r + nw, lenx) - r;
  span.lead = s - r;
  // With an odd sector length a complex vector's sectors end inside a term:
  // the buffer keeps its vectors whole terms apart.
  span.stride = nw + nw % dtype;
  return span;
}

void solve_trailing(std::string_view module, const int64_t* f, int64_t* x, int64_t nv) {
  const TrailingEntries* e = &kTrailing[0];
  for (const TrailingEntries& k : kTrailing)
    if (k.module == module) e = &k;
  const int64_t t = e->dtype, neq = x[lux::NUMEQ], lenx = x[lux::LENREC];
  const int64_t neqsub = ipar(P::NEQSUB), nt = neq - neqsub + 1;

  // The reduced trailing block, and a matrix file over it.
  std::optional<UserValues> dense(std::in_place, t, nt * nt);
  int64_t luad[lua::WORDS] = {};
  e->ex(f, dense->data(), &nt, &nt);
  e->ann(dense->data(), &nt, &nt, luad);

  // The trailing parts of the reduced vectors, and a vector file over them.
  const TrailingSpan span = trailing_span(neq, neqsub, t, ipar(P::LSECTR), lenx);
  UserValues buffer(dtype::REAL, span.stride * nv);
  int64_t iadr = span.first + 1;
  for (int64_t j = 0; j < nv; ++j, iadr += lenx)
    zykred_(x, &iadr, buffer.data() + j * span.stride, &span.length);
  int64_t luxd[lux::WORDS] = {};
  const int64_t ld = span.stride / t;
  zykov2_(&nt, &t, &nv, buffer.data() + span.lead, &ld, luxd);

  {
    // The dense system is factored whole, from the data of its array: with
    // MDATAU 2 the factor would assemble the block routines' matrix into
    // the file over the array in its place.
    ParamScope complete(P::NEQSUB, neq + 1);
    ParamScope own_data(P::MDATAU, 1);
    const int64_t none = 0, full = 0;
    e->df(luad, luad, luxd, luxd, &none);
    e->ds(luad, luxd, luxd, &nv, &full);
  }
  zykcm_(luad);
  dense.reset();

  iadr = span.first + 1;
  for (int64_t j = 0; j < nv; ++j, iadr += lenx)
    zykwrt_(x, &iadr, buffer.data() + j * span.stride, &span.length);
  zykcv_(luxd);
}

}  // namespace zyk::selftest
