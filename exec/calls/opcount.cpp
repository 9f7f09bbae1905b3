#include "exec/calls/opcount.hpp"

#include <atomic>
#include <mutex>

#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "exec/calls/mmstat.hpp"
#include "exec/text/format.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk::report {
namespace {

constexpr int kEntry = 37;
constexpr int kOuterLevel = 1;

double& ops_total(int64_t id) { return zykdr8_[dr8::REPORT_TABLE + id]; }

// The id on top of the parent's routine stack; 0 when the stack is empty
// (LOGTIM <= 0 keeps none), which matches no routine.
int64_t stack_top() {
  const int64_t depth = zykdat_[dat::NENTRY];
  return depth >= 1 && depth <= dat::STACK_MAX ? zykdat_[dat::STACK + depth] : 0;
}

std::string rate_fields(double cpu, double wall) { return fmt::F(cpu, 23, 2) + fmt::F(wall, 23, 2); }

// The lines of the outermost user operation, read from the timer of its
// level into TSUB.
int64_t outer_call(double ops) {
  const Tsub& t = read_tsub();
  const Rates r = call_rates(ops, t);
  const IoWait w = outer_io_wait();
  RecordWriter out(print_unit());
  write_outer_call(out, r, w, ipar(P::INCORE) != 1);
  if (ipar(P::LOGTIM) > 2) {
    const int64_t print = 2, none = 0;
    zyk__mmstat_(&print, &none, &none, &none);
    zyk__mmstats_(&print, &none, &none, &none);
  }
  if ((ipar(P::IPRDBG) & kBenchmarkCellsBit) != 0)
    write_benchmark_cells(out.unit(), {cpu_total(t), wall_total(t), w.wall, r});
  return finish(kEntry, out);
}

// The line of a nested routine on top of the stack. Its timer is read into a
// record of its own, so TSUB keeps the reading of the last progress line.
int64_t nested_call(double ops, int64_t id) {
  if ((ipar(P::LOGTIM) & kNestedRateBit) == 0) return 0;
  Tsub t;
  read_call_timer(t);
  RecordWriter out(print_unit());
  write_nested_rate(out, routine_name(int(id)), call_rates(ops, t));
  return finish(kEntry, out);
}

}  // namespace

double operations_total(int64_t id) {
  if (id < 1 || id > rid::LAST_ID) return 0.0;
  return std::atomic_ref<double>(ops_total(id)).load(std::memory_order_relaxed);
}

double megaflops(double ops, double seconds) { return seconds > 0 ? 1e-6 * ops / seconds : 0.0; }

Rates call_rates(double ops, const Tsub& t) {
  return {megaflops(ops, cpu_total(t)), megaflops(ops, wall_total(t))};
}

IoWait outer_io_wait() {
  // The iowait totals grow on any thread under the statistics lock.
  std::lock_guard lock(calls_mutex());
  const double cpu = zykdr8_[dr8::TIME_USER + rid::iowait] + zykdr8_[dr8::TIME_SYS + rid::iowait];
  const double wall = zykdr8_[dr8::TIME_WALL + rid::iowait];
  return {cpu - zykdr8_[dr8::IOWAIT_PUSH + 2 * kOuterLevel],
          wall - zykdr8_[dr8::IOWAIT_PUSH + 2 * kOuterLevel + 1]};
}

void write_outer_call(RecordWriter& out, const Rates& r, const IoWait& w, bool io_line) {
  if (io_line) out.write({"    I/O WAIT TIME" + fmt::X(17) + rate_fields(w.cpu, w.wall)});
  out.write({"    MEGAFLOPS" + fmt::X(21) + rate_fields(r.cpu, r.wall)});
}

void write_nested_rate(RecordWriter& out, std::string_view name, const Rates& r) {
  // The name field of the routine-name table: six characters, blank-padded.
  std::string field(name.substr(0, 6));
  field.resize(6, ' ');
  out.write({" (" + field + " MEGAFLOPS)" + fmt::X(15) + rate_fields(r.cpu, r.wall)});
}

}  // namespace zyk::report

using namespace zyk;
using namespace zyk::report;

extern "C" int64_t zyk__prt37_(const double* opsp, const int64_t* idp) {
  const double ops = *opsp;
  const int64_t id = *idp;
  // The id indexes a table of LAST_ID routines: any other id has no total.
  if (id < 1 || id > rid::LAST_ID) [[unlikely]]
    return 0;
  // The hot path of every kernel on every thread: one atomic addition. It
  // takes no lock, so it never waits on the statistics lock that the
  // routine-stack pushes and pops of all threads share. A call that prints
  // nothing touches nothing else (not IOSTAT, not the print unit), since no
  // write of its own can be pending.
  std::atomic_ref<double>(ops_total(id)).fetch_add(ops, std::memory_order_relaxed);
  const int64_t node = zyk__mynode_();
  if (node != 0 || id != stack_top()) return 0;
  return zykdat_[dat::NENTRY] == kOuterLevel ? outer_call(ops) : nested_call(ops, id);
}
