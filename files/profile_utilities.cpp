// Profile utilities: the bandwidth figures of a profile vector (zykbw_) and
// the renumbering of the equations of element files by a user vector, with
// the profile vector of the renumbered problem (zykpf_).
#include "files/profile_utilities.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "files/element_records.hpp"
#include "exec/observers/run_show.hpp"
#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/memory/pool.hpp"
#include "files/file_calls.hpp"
#include "files/list_checks.hpp"
#include "io/records/records.hpp"
#include "exec/text/format.hpp"
#include "files/list_dumps.hpp"
#include "exec/text/units.hpp"
#include "files/window_prints.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zykfil.hpp"
#include "zyklux.hpp"
#include "zyknamc.hpp"

namespace zyk::files {

bool settle_record(int64_t* rec, int64_t cap, int64_t* loweq) {
  const int64_t n = rec[0];
  int64_t* eq = rec + 2;
  int64_t g = cap;
  for (int64_t i = 0; i < n; ++i)
    if (eq[i] > 0) g = std::min(g, eq[i]);
  bool increasing = true;
  int64_t previous = 0;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t e = eq[i];
    if (e <= 0) continue;
    loweq[e - 1] = std::min(loweq[e - 1], g);
    if (e <= previous) increasing = false;
    previous = e;
  }
  int64_t& storage = rec[1];
  if (storage != kPackedIncreasing && storage != kPackedAnyOrder) return false;
  const int64_t now = increasing ? kPackedIncreasing : kPackedAnyOrder;
  const bool changed = storage != now;
  storage = now;
  return changed;
}

int64_t write_record(int64_t lu, int64_t addr, const int64_t* rec) {
  const double daddr = double(addr);
  const int64_t words = rec[0] + 2;
  return zyk__zykwrt_(&lu, &daddr, rec, &words);
}

namespace {

// Bit of IPRI that traces zykpf_.
constexpr int64_t kTraceBit = 16;

// The trace of zykpf_ on the print unit.
class Trace {
 public:
  Trace() : on_((ipar(P::IPRI) & kTraceBit) != 0) {}
  bool on() const { return on_; }
  void line(std::string_view text) const {
    if (on_) unit_printf(print_unit(), "%.*s\n", int(text.size()), text.data());
  }
  void value(std::string_view label, int64_t v) const { line(std::string(label) + fmt::I(v, 16)); }

  // One record: " NREC=" k with its length, then the file, the storage word
  // and the equations, five on the first line and ten on each further one.
  void record(bool after, int64_t j, int64_t k, const int64_t* rec) const {
    if (!on_) return;
    const int64_t n = rec[0];
    line(" NREC=" + fmt::I(k, 5) +
         (after ? " After  Renumbering: LIEQE=" : " Before Renumbering: LIEQE=") + fmt::I(n, 7));
    std::string text = " NSUB=" + fmt::I(j, 5) + ", ITYPE=" + fmt::I(rec[1], 5) + ", IEQE=";
    for (int64_t i = 0; i < n; ++i) {
      if (i == 5 || (i > 5 && (i - 5) % 10 == 0)) {
        line(text);
        text = fmt::X(9);
      }
      text += fmt::I(rec[2 + i], 5);
    }
    line(text);
  }

 private:
  bool on_;
};

// Step 2: the non-zero entries of NEWNUM, in order, numbered 1, 2, ...
// with their signs; the count is the new number of equations.
int64_t renumber(int64_t* newnum, int64_t maxeq, const Trace& t) {
  t.line("Equations will be renumbered:");
  t.line("    I NEWNUM(I)");
  t.line(" ==== =========");
  for (int64_t i = 1; i <= maxeq; ++i) t.line(fmt::X(1) + fmt::I(i, 4) + fmt::I(newnum[i - 1], 10));
  int64_t k = 0;
  for (int64_t i = 0; i < maxeq; ++i) {
    if (newnum[i] == 0) continue;
    ++k;
    newnum[i] = newnum[i] > 0 ? k : -k;
  }
  t.line("After Renumbering:");
  t.line(" New      Old");
  t.line(" Number   Number");
  t.line(" ======   ======");
  for (int64_t i = 1; i <= maxeq; ++i) t.line(fmt::X(1) + fmt::I(newnum[i - 1], 6) + fmt::I(i, 9));
  t.line(" New number of equations, NUMEQ =" + fmt::I(k, 16));
  return k;
}

// Step 5: the longest integer record of the parts on disk (0 when every
// part is in memory); -1 after error 39.
int64_t longest_on_disk(const int64_t* lus, int64_t numsf, const Trace& t) {
  int64_t longest = 0;
  for (int64_t j = 1; j <= numsf; ++j) {
    const int64_t* l = lus + (j - 1) * lus::WORDS;
    if (l[lus::NUMREC] <= 0) continue;
    const bool memory = held_in_memory(l[lus::IUNIT]);
    t.line(" Submatrix integer file (" + fmt::I(j, 5) +
           (memory ? ") is in memory." : ") is on disk."));
    if (memory) continue;
    const int64_t len = assembly::longest_integer_record(l);
    if (len < 1) {
      raise_error(err::SUBZERO, {j, len});
      return -1;
    }
    longest = std::max(longest, len);
  }
  return longest;
}

// What the walk over the records of the files needs.
struct Renumbering {
  const int64_t* newnum;  // null without renumbering
  int64_t maxeq, numeq;
  int64_t* loweq;
  int64_t region;  // pool offset of the record buffer
  const Trace* trace;
};

// Step 6 for file J (1-based) of list L; 0 or 1.
int64_t renumber_file(const Renumbering& r, const int64_t* l, int64_t j) {
  const int64_t lu = l[lus::IUNIT], numrec = l[lus::NUMREC];
  const bool fixed = l[lus::FORMAT] == recfmt::FIXED, disk = !held_in_memory(lu);
  assembly::EquationLists lists(l, r.region);
  if (lists.start() != 0) return 1;
  int64_t addr = 1;  // word address of the record's count
  for (int64_t k = 0; k < numrec; ++k) {
    int64_t n = 0;
    const int64_t* ieq = nullptr;
    if (lists.next(k, &n, &ieq) != 0) return 1;
    // The record as it lies in the pool: in the part itself or in the
    // buffer, its count and storage word just before the equations.
    int64_t* rec = const_cast<int64_t*>(ieq) - 2;
    const int64_t at = fixed ? k * l[lus::LENI] + 1 : addr;
    addr += n + 2;
    r.trace->record(false, j, k + 1, rec);
    for (int64_t i = 0; i < n; ++i) {
      int64_t& e = rec[2 + i];
      if (e <= 0) continue;
      // Without renumbering an equation must lie within the profile that
      // the call builds.
      const int64_t bound = r.newnum ? r.maxeq : r.numeq;
      if (e > bound) return raise_error(err::SUBEQN, {j, k + 1, e, bound});
      if (r.newnum) e = std::abs(r.newnum[e - 1]);
    }
    const bool changed = settle_record(rec, r.numeq, r.loweq);
    r.trace->record(true, j, k + 1, rec);
    // A record on disk goes back when it changed: always with renumbering,
    // otherwise when its storage word did.
    if (disk && (r.newnum || changed) && write_record(lu, at, rec) != 0) return 1;
  }
  if (lists.finish() != 0) return 1;
  return disk ? zyk__fflush_(&lu) : 0;
}

void renumber_files(const int64_t* lus, int64_t numsf, int64_t* newnum, int64_t maxeq,
                    int64_t* loweq, int64_t* numeq) {
  const Trace t;
  if (t.on()) {
    t.line(" ZYKPF: INPUT PARAMETER VALUES:");
    t.value(" NUMSF........=", numsf);
    t.value(" MAXEQ........=", maxeq);
    if (maxeq == 0) t.value(" NUMEQ........=", *numeq);
    zyk__prtlus_(lus, &numsf);
  }
  if (maxeq > 0) *numeq = renumber(newnum, maxeq, t);
  if (*numeq < 1) {
    raise_error(err::NOWORK, {*numeq});
    return;
  }
  for (int64_t k = 1; k <= *numeq; ++k) loweq[k - 1] = k;
  for (int64_t k = 0; k < numsf; ++k)
    if (check_submatrix_list(lus + k * lus::WORDS, {1, k + 1}) != 0) return;

  const int64_t longest = longest_on_disk(lus, numsf, t);
  if (longest < 0) return;
  // A variable-format record is read together with the next one's count.
  std::optional<PoolRegion> buffer;
  if (longest > 0) {
    buffer.emplace(true, longest + 1, "ZYKPF_I_RECORD");
    if (buffer->words() < longest + 1) {
      raise_error(err::MEMORY, {buffer->first(), buffer->last(), longest + 1});
      return;
    }
    if (t.on()) run_show.show("MEMORY", 6);
  }
  const Renumbering r{maxeq > 0 ? newnum : nullptr, maxeq, *numeq, loweq,
                      buffer ? buffer->first() : 0, &t};
  for (int64_t j = 1; j <= numsf; ++j) {
    const int64_t* l = lus + (j - 1) * lus::WORDS;
    if (l[lus::NUMREC] > 0 && renumber_file(r, l, j) != 0) return;
  }
  buffer.reset();
  if (t.on()) {
    t.line("");
    t.line(" Profile Vector:");
    const int64_t mode = 1;
    zyk__prtpro_(loweq, loweq, numeq, &mode);
  }
}

// The bandwidth figures of a profile: the tallest column, the mean column
// height and sqrt(2 W / N), W the work of the factorization's inner products
// (row r of column i takes r + 1 - max(L, LOWEQ(r)) terms). A first entry
// below 1 marks a full matrix, and a column reaching above row 1 counts
// as reaching row 1: nothing is read before LOWEQ(1).
void bandwidth(const int64_t* loweq, int64_t neq, double* maxbw, double* avgbw, double* effbw) {
  *maxbw = *avgbw = *effbw = 0;
  if (neq <= 0) return;
  const bool full = loweq[0] < 1;
  auto low = [&](int64_t i) { return full ? 1 : std::max<int64_t>(loweq[i - 1], 1); };
  double sum = 0, work = 0;
  int64_t tallest = 0;
  for (int64_t i = 1; i <= neq; ++i) {
    const int64_t l = low(i), d = i - l + 1;
    tallest = std::max(tallest, d);
    sum += double(d);
    for (int64_t r = l + 1; r <= i; ++r) {
      const int64_t term = r + 1 - std::max(l, low(r));
      if (term >= 1) work += double(term);
    }
  }
  *maxbw = double(tallest);
  *avgbw = sum / double(neq);
  *effbw = std::sqrt(2.0 * work / double(neq));
}

}  // namespace
}  // namespace zyk::files

using namespace zyk;
using namespace zyk::files;

extern "C" {

void zykbw_(const int64_t* loweq, const int64_t* neq, double* maxbw, double* avgbw,
            double* effbw) {
  const UserCall call(rid::ZYKBW);
  bandwidth(loweq, *neq, maxbw, avgbw, effbw);
}

void zykpf_(const int64_t* lus, const int64_t* numsf, int64_t* newnum, const int64_t* maxeq,
            int64_t* loweq, int64_t* numeq) {
  const UserCall call(rid::ZYKPF);
  echo({index_of(lus), *numsf, index_of(newnum), *maxeq, index_of(loweq), *numeq});
  if (*numsf > 0 && lus == nullptr) {
    missing_list({1});
    return;
  }
  renumber_files(lus, *numsf, newnum, *maxeq, loweq, numeq);
}

}  // extern "C"
