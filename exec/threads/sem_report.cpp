// Report names of the semaphore table and its two reports: the history of
// recorded operations and the status of every record.
#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "exec/observers/stop_reports.hpp"
#include "exec/errors/error.hpp"
#include "exec/threads/progress.hpp"
#include "exec/threads/sem.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

// Turns the addresses and codes recorded for the semaphore table into text and prints them. A
// static table maps element addresses to a report name, a member name and a class, and both the
// name entry points and the history report look addresses up through it. For an entry, the history
// report must resolve the semaphore before the operation, because the operation's wording depends
// on the class found. It then resets the history count, while the status report changes no record
// and reads the table directly. Status values are relaxed loads, so a report made while other
// threads run is no consistent snapshot.
constexpr int64_t kDebugBuild = 0x20;

// An array of records or conditions of the table, or one record (count 1,
// no index in its report name).
struct Range {
  const void* first;
  int count;
  size_t stride;
  const char* report;  // report name, with %03lld for the index when count > 1
  const char* member;  // member name in the table
  // Selects the wording in zyk__namopr: operation 1 reads SET for a condition but RELEASE for a
  // record.
  int64_t cls;         // -1 condition, 1 record
};

// An address that enters the history needs a row here, or zyk__namsem ends the run when the report
// reaches it. Formatted names must fit in 12 characters, as CP_IN__[007] just does, because longer
// ones are cut.
const Range kRanges[] = {
    {ZYKSEM.sem_cp_in, kSemCpuSlots, sizeof(zyk_semaphore), "CP_IN__[%03lld]", "sem_cp_in", 1},
    {ZYKSEM.sem_cp_out, kSemCpuSlots, sizeof(zyk_semaphore), "CP_OUT_[%03lld]", "sem_cp_out", 1},
    {ZYKSEM.sem_io_in, kSemIoSlots, sizeof(zyk_semaphore), "IO_IN__[%03lld]", "sem_io_in", 1},
    {ZYKSEM.sem_io_out, kSemIoSlots, sizeof(zyk_semaphore), "IO_OUT_[%03lld]", "sem_io_out", 1},
    {ZYKSEM.sem_io_cmdi, kSemIoSlots, sizeof(zyk_semaphore), "IO_CMDI[%03lld]", "sem_io_cmdi", 1},
    {ZYKSEM.sem_gp_in, kSemGpuSlots, sizeof(zyk_semaphore), "GP_IN__[%03lld]", "sem_gp_in", 1},
    {ZYKSEM.sem_gp_out, kSemGpuSlots, sizeof(zyk_semaphore), "GP_OUT_[%03lld]", "sem_gp_out", 1},
    {ZYKSEM.ev_diag, 2, sizeof(pthread_cond_t), "EV_DIAG[%03lld]", "ev_diag", -1},
    {ZYKSEM.ev_pivot, kSemCpuSlots, sizeof(pthread_cond_t), "EV_PIV [%03lld]", "ev_pivot", -1},
    {&ZYKSEM.sem_usr_cnt, 1, 0, "USR_CNT", "sem_usr_cnt", 1},
    {&ZYKSEM.sem_usr_mutex, 1, 0, "USR_WRT", "sem_usr_mutex", 1},
    {&ZYKSEM.sem_sub_lock, 1, 0, "SUB_LOCK", "sem_sub_lock", 1},
    {&ZYKSEM.sem_calls, 1, 0, "USR_CALLS", "sem_calls", 1},
    {&ZYKSEM.sem_memory, 1, 0, "MEMORY", "sem_memory", 1},
    {&ZYKSEM.sem_io_lock, 1, 0, "IO_LOCK", "sem_io_lock", 1},
    {&ZYKSEM.sem_ev_lock, 1, 0, "EV_LOCK", "sem_ev_lock", 1},
};

// The range and index of ADDRESS (the start of one of its elements).
const Range* find(const void* address, int64_t* index) {
  // Compared as integers, since the ordering of pointers into different arrays is not specified by
  // the language.
  const auto a = reinterpret_cast<uintptr_t>(address);
  // An array row matches only at the exact start of an element. With a stride of 48, an address 96
  // bytes past the first gives index 2, while one 100 bytes past leaves a remainder of 4 and is
  // rejected.
  for (const Range& r : kRanges) {
    const auto first = reinterpret_cast<uintptr_t>(r.first);
    // Single records carry stride 0, which makes the range test below empty, so they need this
    // exact comparison.
    if (r.count == 1) {
      if (a == first) return *index = 0, &r;
    } else if (a >= first && a < first + r.count * r.stride && (a - first) % r.stride == 0) {
      *index = int64_t((a - first) / r.stride);
      return &r;
    }
  }
  // The index is left untouched here, which is why the callers start it at 0.
  return nullptr;
}

// A lock is free while its value is non-zero and taken at 0.
void print_lock(const char* label, const zyk_semaphore& s) {
  if (s.value.load(std::memory_order_relaxed) != 0)
    std::printf(" %-15s%20p       FREE    MUTEX\n", label, static_cast<const void*>(&s));
  else
    std::printf(" %-15s%20p   ACQUIRED    MUTEX\n", label, static_cast<const void*>(&s));
}

void print_count(const char* label, const zyk_semaphore& s) {
  std::printf(" %-15s%20p   %8d   %6d\n", label, static_cast<const void*>(&s),
              s.value.load(std::memory_order_relaxed), s.maxval);
}

// One line per record of each column for slots 0..N-1, slot by slot.
struct Column {
  // Passed to snprintf as the format, so it must consume exactly one int.
  const char* label;  // with %03d for the slot
  const zyk_semaphore* first;
  bool lock;
};
// Interleaves the columns: two columns and N = 2 give first[0], second[0], first[1], second[1]. N
// must not exceed the length of any column's array; N = 0 prints nothing.
void print_slots(int n, std::initializer_list<Column> columns) {
  char label[32];
  for (int i = 0; i < n; ++i) {
    for (const Column& c : columns) {
      std::snprintf(label, sizeof label, c.label, i);
      if (c.lock) print_lock(label, c.first[i]);
      else print_count(label, c.first[i]);
    }
  }
}

// Clamps before narrowing to int, so a huge parameter cannot wrap: -1 gives 0, and a value above
// the capacity gives the capacity.
int slots(int64_t parameter, int capacity) { return int(std::clamp<int64_t>(parameter, 0, capacity)); }

}  // namespace

// Gives the member's own name, such as sem_cp_in[3], and unlike zyk__namsem answers "unknown" for
// a foreign address instead of ending the run.
void member_label(const zyk_semaphore* sem, char* out, size_t size) {
  int64_t index = 0;
  const Range* r = find(sem, &index);
  if (!r) std::snprintf(out, size, "unknown");
  else if (r->count == 1) std::snprintf(out, size, "%s", r->member);
  else std::snprintf(out, size, "%s[%lld]", r->member, static_cast<long long>(index));
}

}  // namespace zyk

using namespace zyk;

extern "C" {

// Sets both the class and the name from one lookup; the caller's buffer must hold 13 bytes, 12
// characters and the terminator.
void zyk__namsem(const void* address, const int64_t*, int64_t* cls, char* name) {
  int64_t index = 0;
  const Range* r = find(address, &index);
  // The lines after this block use r unchecked, so they depend on fatal_error not returning.
  if (!r) {
    std::printf("zyk__namsem: Semaphore at address %p not found\n", address);
    stop_reports.usage_summary(ipar(P::LUPR));
    fatal_error(err::SEM);
  }
  *cls = r->cls;
  // For a single record the format has no conversion and the index argument is simply ignored.
  std::snprintf(name, 13, r->report, static_cast<long long>(index));
}

// The same number means different things by class, so the class must come from zyk__namsem first.
// A code without a word is printed as a number padded to seven places: 5 becomes 0000005.
void zyk__namopr(int64_t op, int64_t cls, char* name) {
  const char* word = nullptr;
  if (cls == -1) word = op == 0 ? "CLEAR" : op == 1 ? "SET" : op == 2 ? "WAIT" : nullptr;
  else word = op == -1 ? "ACQUIRE" : op == 1 ? "RELEASE" : nullptr;
  if (word) std::snprintf(name, 13, "%s", word);
  else std::snprintf(name, 13, "%07d", int(op));
}

// Maps the node numbering to a short name: 3 gives CPU_003, and 258 gives GPU_002 because GPU
// nodes start at 256.
void zyk__nampro(int64_t node, char* name) {
  char text[32];
  if (node == 0) std::snprintf(text, sizeof text, "PARENT ");
  else if (node > 0 && node <= 255) std::snprintf(text, sizeof text, "CPU_%03lld", static_cast<long long>(node));
  else if (node > 255) std::snprintf(text, sizeof text, "GPU_%03lld", static_cast<long long>(node - 256));
  else std::snprintf(text, sizeof text, "I/O_%03lld", static_cast<long long>(1 - node));
  // Formatting goes through a larger local buffer, and the precision then limits the copy to the
  // 12 characters the caller has room for.
  std::snprintf(name, 13, "%.12s", text);
}

void zyk__prtsem_() {
  const bool trace = (ipar(P::IPRDBG) & kDebugBuild) != 0;
  if (trace) std::printf("\nzyk__prtsem: Starting\n");
  // The counter may stand above the capacity; the minimum keeps the loop within kSemHistory
  // entries.
  const int64_t n = std::min<int64_t>(ZYKSEM.nhist.load(std::memory_order_relaxed), kSemHistory);
  if (n > 0) {
    std::printf("\nSEMAPHORE SUMMARY: Number of history values =%lld\n\n", static_cast<long long>(n));
    std::printf("Process   Semaphore      Operation      Value   Nwait\n");
    std::printf("=======   ============   ============   =====   =====\n");
    for (int64_t i = 0; i < n; ++i) {
      const zyk_semhist& h = ZYKSEM.history[i];
      char who[16], sem[16], opr[16];
      int64_t cls = 0;
      const int64_t node = h.node;
      zyk__nampro(node, who);
      zyk__namsem(h.address, &node, &cls, sem);
      zyk__namopr(h.op, cls, opr);
      std::printf("%7s   %12s   %12s   %5d\n", who, sem, opr, h.value);
    }
  }
  // Done even when nothing was printed, so that the next report starts from an empty history.
  set_history_count(0);
  // A failed flush is recorded and reported but does not stop the run.
  for (FILE* f : {stderr, stdout}) {
    const int st = std::fflush(f);
    set_system_status(st);
    if (st != 0) std::printf("zyk__prtsem: %lld=fflush(%p)\n", static_cast<long long>(st), static_cast<void*>(f));
  }
  if (trace) std::printf("\nzyk__prtsem: Ending\n");
}

void zyk__prtsem2_() {
  const bool trace = (ipar(P::IPRDBG) & kDebugBuild) != 0;
  if (trace) std::printf("\nzyk__prtsem: Starting\n");
  std::printf("\nSEMAPHORE STATUS:\n\n");
  std::printf(" Semaphore      Address                   Value   Maxval\n");
  std::printf(" ============   ====================   ========   ======\n");
  // Kept in a variable because the pivot conditions further down are listed for the same number of
  // slots.
  const int ncpu = slots(ipar(P::MAXCPU), kSemCpuSlots);
  print_slots(ncpu, {{"CP_IN__[%03d]", ZYKSEM.sem_cp_in, false}, {"CP_OUT_[%03d]", ZYKSEM.sem_cp_out, false}});
  print_slots(slots(ipar(P::NUMIOQ), kSemIoSlots), {{"IO_IN__[%03d]", ZYKSEM.sem_io_in, false},
                                                    {"IO_OUT_[%03d]", ZYKSEM.sem_io_out, false},
                                                    {"IO_CMDI[%03d]", ZYKSEM.sem_io_cmdi, true}});
  print_slots(slots(ipar(P::MAXGPU), kSemGpuSlots),
              {{"GP_IN__[%03d]", ZYKSEM.sem_gp_in, false}, {"GP_OUT_[%03d]", ZYKSEM.sem_gp_out, false}});
  // Conditions have no value or maximum to show, so only their addresses are printed.
  for (int i = 0; i < 2; ++i)
    std::printf(" EV_DIAG[%03d]   %20p\n", i, static_cast<void*>(&ZYKSEM.ev_diag[i]));
  for (int i = 0; i < ncpu; ++i)
    std::printf(" EV_PIV [%03d]   %20p\n", i, static_cast<void*>(&ZYKSEM.ev_pivot[i]));
  // These labels are written out separately from kRanges and partly differ: sem_usr_mutex is
  // USR_MUTEX here but USR_WRT in the history. A renamed record has to be changed in both places.
  print_count("USR_CNT", ZYKSEM.sem_usr_cnt);
  print_lock("USR_MUTEX", ZYKSEM.sem_usr_mutex);
  print_lock("SUB_LOCK", ZYKSEM.sem_sub_lock);
  print_lock("CALLS", ZYKSEM.sem_calls);
  print_lock("MEMORY", ZYKSEM.sem_memory);
  print_lock("IO_LOCK", ZYKSEM.sem_io_lock);
  print_lock("EV_LOCK", ZYKSEM.sem_ev_lock);
  const int st = std::fflush(stdout);
  set_system_status(st);
  if (st != 0) std::printf("zyk__prtsem2: %lld=fflush(%p)\n", static_cast<long long>(st), static_cast<void*>(stdout));
  if (trace) std::printf("\nzyk__prtsem2: Ending\n");
}

}  // extern "C"
