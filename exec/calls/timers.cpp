#include "exec/calls/timers.hpp"

#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// The clock-rate word is written by whichever thread reads a clock.
void store_shared(double& word, double v) {
  std::atomic_ref<double>(word).store(v, std::memory_order_relaxed);
}

// Machine types whose process times already include every thread.
bool process_times_cover_threads() {
  const int64_t t = ipar(P::ITPCPU);
  return t == 1 || t == 2;
}

// Per-thread CPU pairs reported by the threads themselves: slots 1-255 the
// CPU workers, from 256 the I/O threads.
constexpr int kFirstIoSlot = 256;
constexpr int kLastThreadSlot = (dr8::SPLIT_WORK - 1 - dr8::THREAD_CPU - 1) / 2;

void add_thread_pair(int slot, double* pair) {
  pair[0] += zykdr8_[dr8::THREAD_CPU + 2 * slot];
  pair[1] += zykdr8_[dr8::THREAD_CPU + 2 * slot + 1];
}

// The CPU pair of a timer record. The process times advance in clock ticks
// (1/CLK_TCK: 10 ms on Linux), yet each reading costs the kernel a pass
// over every thread of the process, 5-10 µs while the workers run, and the
// routine stack takes two readings for every internal call it times: on the
// record-pool requests of an out-of-core factor that was most of the
// requests' time. So a thread reuses its last reading until kCpuReuse
// seconds of wall time have passed since it was taken; a record then
// differs from a fresh reading by at most that time on each running thread,
// far below the tick.
constexpr double kCpuReuse = 1e-4;

void record_pair(double wall, double* pair) {
  thread_local double taken = -1.0, last[2] = {0.0, 0.0};
  if (taken >= 0.0 && wall >= taken && wall - taken < kCpuReuse) {
    pair[0] = last[0];
    pair[1] = last[1];
    return;
  }
  zyk__etime_(pair);
  if (pair[0] < 0.0) return;  // a failed reading is not kept
  taken = wall;
  last[0] = pair[0];
  last[1] = pair[1];
}

}  // namespace
double& input_wait_seconds() {
  static double seconds = 0.0;
  return seconds;
}

}  // namespace zyk

using namespace zyk;

extern "C" {

double zyk__gettimeofday_() {
  struct timeval tv;
  const int st = gettimeofday(&tv, nullptr);
  set_system_status(st);
  if (st != 0) return 0.0;
  return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

void zyk__waltim_(double* wall) { *wall = zyk__gettimeofday_(); }

void zyk__times(double* pair) {
  if (process_times_cover_threads() && zyk__mynode_() != 0) {
    pair[0] = pair[1] = 0.0;
    return;
  }
  struct tms t;
  const clock_t r = times(&t);
  const double tick = double(sysconf(_SC_CLK_TCK));
  store_shared(zykdr8_[dr8::CLK_TCK], tick);
  if (r == clock_t(-1) || tick <= 0) {
    pair[0] = pair[1] = -1.0;  // a failed reading
    return;
  }
  pair[0] = double(t.tms_utime) / tick;
  pair[1] = double(t.tms_stime) / tick;
}

double zyk__etime_(double* pair) {
  zyk__times(pair);
  if (!process_times_cover_threads()) {
    const int64_t workers = std::min<int64_t>(zykdat_[dat::CHCPUS], kFirstIoSlot - 1);
    for (int i = 1; i <= workers; ++i) add_thread_pair(i, pair);
    const int64_t io = std::min<int64_t>(zykdat_[dat::IORUN], kLastThreadSlot - kFirstIoSlot + 1);
    for (int i = 0; i < io; ++i) add_thread_pair(kFirstIoSlot + i, pair);
  }
  return pair[0] + pair[1];
}

void zyk__cputim_(double* user, double* sys) {
  double pair[2];
  zyk__etime_(pair);
  *user = pair[0];
  *sys = pair[1];
}

void zyk__timset_(double* rec) {
  const double wall = zyk__gettimeofday_();
  double pair[2] = {0.0, 0.0};
  if (ipar(P::LOGTIM) > 0) record_pair(wall, pair);
  rec[0] = rec[3] = pair[0];
  rec[1] = rec[4] = pair[1];
  rec[2] = rec[5] = wall;
}

void zyk__timget_(double* res, double* rec) {
  const double wall = zyk__gettimeofday_();
  const bool cpu = ipar(P::LOGTIM) > 0;
  double now[2] = {rec[0], rec[1]};
  if (cpu) record_pair(wall, now);
  res[0] = now[0] - rec[0];
  res[1] = now[1] - rec[1];
  res[2] = wall - rec[2];
  res[3] = now[0] - rec[3];
  res[4] = now[1] - rec[4];
  res[5] = wall - rec[5];
  if (cpu) {
    if (now[0] < 0) res[0] = res[1] = 0.0;
    if (res[3] + res[4] < 0) res[3] = res[4] = 0.0;
  }
  if (res[2] < 0) res[2] = 0.0;
  if (res[5] < 0) res[5] = 0.0;
  rec[0] = now[0];
  rec[1] = now[1];
  rec[2] = wall;
}

void zyktim_(double* cpu, double* wall, double* iowait) {
  UserCall call(rid::ZYKTIM);
  zykdat_[dat::ARG_ECHO] = reinterpret_cast<intptr_t>(cpu);
  zykdat_[dat::ARG_ECHO + 1] = reinterpret_cast<intptr_t>(wall);
  zykdat_[dat::ARG_ECHO + 2] = reinterpret_cast<intptr_t>(iowait);
  const double* start = zykdr8_ + dr8::RUN_TIMER + 3;  // user, system, wall at start-up
  double pair[2];
  *cpu = zyk__etime_(pair) - (start[0] + start[1]);
  *wall = zyk__gettimeofday_() - start[2];
  *iowait = zykdr8_[dr8::TIME_WALL + rid::iowait];
}

void zyk__intime_(const int64_t* op) {
  double& waited = input_wait_seconds();
  switch (*op) {
    case 1: waited -= zyk__gettimeofday_(); break;
    case 2: waited += zyk__gettimeofday_(); break;
    default: std::printf("zyk__intime: Bad input option=%lld\n", static_cast<long long>(*op));
  }
}

void zyk__date_(int64_t* date, int64_t* time) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  date[0] = tm.tm_mday;
  date[1] = tm.tm_mon + 1;
  date[2] = tm.tm_year + 1900;
  time[0] = tm.tm_hour;
  time[1] = tm.tm_min;
  time[2] = tm.tm_sec;
}

}  // extern "C"
