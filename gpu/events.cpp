// Timing events of the GPU threads: each GPU routine records "Start" on the
// default stream, then typed events on its two streams, and at its end sums
// the intervals between them into multiply, triangular-solve and transfer
// times, which go to the timing records of the GPU routines.
#include <cuda_runtime_api.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/calls/stack.hpp"
#include "exec/errors/error.hpp"
#include "exec/host/cudart.hpp"
#include "exec/threads/sem.hpp"
#include "exec/threads/threads.hpp"
#include "gpu/calls.hpp"
#include "zykchr.hpp"
#include "zykdef.hpp"
#include "zykgpu.hpp"
#include "zyknamc.hpp"

using namespace zyk;

// Holds the full code of each recorded event, indexed like gpuevt(g, k, s), so slot k here names
// the CUDA event in slot k there. The low five bits are the event code, and kSyncFlag may be added
// on top.
int32_t cudaEventType[zyk::gpu::kMaxGpus][zyk::gpu::kEvents][zyk::gpu::kStreams];
// Counts the slots used on each stream since the last start event, so it is also the next free
// slot. It stops at kEvents.
int32_t nEvents[zyk::gpu::kMaxGpus][zyk::gpu::kStreams];

namespace {

using ll = long long;

// An even code from 4 to 20 closes the interval that the odd code before it opened. The flag lies
// above the codes: 40 % 32 gives code 8, and 40 & 32 says the transfer was synchronous.
constexpr int kStart = 1, kEnd = 2, kCsync = 21, kSyncFlag = 32;
constexpr int kEventNameLen = 6;  // five characters and a NUL
// Routine ids of the GPU timing records.
constexpr int64_t kGpuMM = 633, kGpuTR = 634, kGpuTrS = 635, kGpuTrA = 636;

// The label of event type T (1..21), without its padding.
std::string label(int t) {
  if (t < 1 || t > kCsync) return "?";
  // Names are packed without separators beyond their NUL, so code 4 starts at offset 6 x 3 = 18.
  std::string s(dch_at(dch::EVENT_NAMES + kEventNameLen * (t - 1)), 5);
  // For an all-blank name find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

void* ev(int64_t w) { return gpu::as<void*>(w); }

void fail62() { raise_error(err::GPU); }

// The name an end code's "out of sequence" line gives it.
const char* sequence_name(int t) {
  switch (t) {
    case 4: return "MM";
    case 6: return "TR";
    case 8: return "Ain";
    case 10: return "Bin";
    case 12: return "Cin";
    case 14: return "Fin";
    case 16: return "Sin";
    case 18: return "Bout";
    default: return "Cout";
  }
}

// Adds SECONDS and COUNT intervals to the timing record of routine ID.
void add_time(int64_t id, double seconds, int64_t count, int64_t node) {
  // An interval that was counted but never timed in sequence leaves zero seconds and is dropped
  // here.
  if (seconds <= 0.0 || count <= 0) return;
  count_routine_call(id, node);  // lists the id at its first use
  // Several GPU threads add to the same totals, so the additions are made under the lock.
  const SemLock lock(sem_calls(), node);
  zykdr8_[dr8::TIME_WALL + id] += seconds;
  zykdat_[(node == 0 ? dat::CALLS_PARENT : dat::CALLS_WORKER) + id] += count - 1;
}

}  // namespace

extern "C" {

// Start and cross-stream events have CUDA events of their own and take no slot; other codes take
// the next slot of their stream.
void zyk__cudaEventRecord(int64_t g, int64_t s, int64_t type, int64_t trace) {
  if (ipar(P::GPUPR) & 0x40) trace = 1;
  const int t = int(type % 32);
  const int gi = int(g), si = int(s);
  if (t == kStart) {
    // Resetting both counts lets every routine reuse the same CUDA events, so the times of one
    // call must be summed before the next start is recorded.
    nEvents[gi][0] = nEvents[gi][1] = 0;
    ipar(P::MAXEVT) = 0;
    const cudaError_t st = CUDART.cudaEventRecord(static_cast<cudaEvent_t>(ev(gpu::evstart(gi))), nullptr);
    if (trace || st)
      std::printf(" GPU%lld:S0:%s:%d=cudaEventRecord(event=%p, stream=0)\n", ll(g), label(t).c_str(), int(st),
                  ev(gpu::evstart(gi)));
    // All later times are measured from this event, so its failure is raised as an error, while a
    // failed slot event is only printed.
    if (st) {
      std::printf(" GPU%lld:S0:%s\n", ll(g), CUDART.cudaGetErrorString(st));
      std::fflush(stdout);
      fail62();
    }
    return;
  }
  void* stream = ev(gpu::stream(gi, si));
  if (t == kCsync) {
    const cudaError_t st = CUDART.cudaEventRecord(static_cast<cudaEvent_t>(ev(gpu::evsync(gi))),
                                           static_cast<cudaStream_t>(stream));
    if (trace || st)
      std::printf(" GPU%lld:S%d:%s:%d=cudaEventRecord(event=%p, stream=%p)\n", ll(g), si, label(t).c_str(), int(st),
                  ev(gpu::evsync(gi)), stream);
    if (st) {
      std::printf(" GPU%lld:S%d:%s FATAL GPU STREAM COMPUTE EVENT ERROR\n", ll(g), si,
                  CUDART.cudaGetErrorString(st));
      std::fflush(stdout);
      fail62();
    }
    return;
  }
  const int n = nEvents[gi][si];
  // Keeps the highest slot index asked for: three events on one stream leave 2, not 3.
  ipar(P::MAXEVT) = std::max<int64_t>(ipar(P::MAXEVT), n);
  if (n > gpu::kEvents - 1) {
    // With the table full, the last slot is turned into an end code, which stops the summing
    // there. The test on the old value keeps the message to one per call.
    int32_t& last = cudaEventType[gi][gpu::kEvents - 1][si];
    if (last != kEnd) {
      last = kEnd;
      if (trace)
        std::printf(" MAXIMUM NUMBER OF EVENTS =%d EXCEEDED: Recording discontinued for this call\n", gpu::kEvents);
    }
    return;
  }
  void* e = ev(gpu::gpuevt(gi, n, si));
  const cudaError_t st = CUDART.cudaEventRecord(static_cast<cudaEvent_t>(e), static_cast<cudaStream_t>(stream));
  if (trace || st)
    std::printf(" GPU%lld:S%d:%s:%d=cudaEventRecord(event=%p, stream=%p)\n", ll(g), si, label(t).c_str(), int(st), e,
                stream);
  if (st) std::printf(" GPU%lld:S%d:%s - CONTINUING BEYOND ERROR\n", ll(g), si, CUDART.cudaGetErrorString(st));
  // The type is stored with its flag, because the sum needs it to tell synchronous transfers from
  // asynchronous ones.
  cudaEventType[gi][n][si] = int32_t(type);
  nEvents[gi][si] = n + 1;
}

// Makes stream S wait on the device for the cross-stream event; the host does not block. The event
// must be recorded first, since CUDA treats a wait on an unrecorded event as already satisfied.
void zyk__cudaStreamWaitEvent(int64_t g, int64_t s, int64_t, int64_t trace) {
  const int gi = int(g), si = int(s);
  void* stream = ev(gpu::stream(gi, si));
  void* e = ev(gpu::evsync(gi));
  const cudaError_t st =
      CUDART.cudaStreamWaitEvent(static_cast<cudaStream_t>(stream), static_cast<cudaEvent_t>(e), 0);
  if ((ipar(P::GPUPR) & 0x40) || trace || st)
    std::printf(" GPU%lld:S%d:%s:%d=cudaStreamWaitEvent(stream=%p, event=%p, flags=0)\n", ll(g), si,
                label(kCsync).c_str(), int(st), stream, e);
  if (st) {
    std::printf(" GPU%lld:S%d:%s FATAL GPU STREAM COMPUTE EVENT WAIT ERROR\n", ll(g), si,
                CUDART.cudaGetErrorString(st));
    std::fflush(stdout);
    fail62();
  }
}

// Turns times since the start event into intervals by subtracting the previous event's time on
// that stream. Codes 3 and 4 at 2.0 and 5.0 ms add 3.0 ms of multiply time.
void zyk__cudaEventElapsedTimeAll(int64_t g, int64_t trace, int64_t routine, double seconds) {
  const int gi = int(g);
  double mm = 0, tr = 0, sync = 0, async = 0;  // milliseconds
  int64_t nmm = 0, ntr = 0, nsync = 0, nasync = 0;
  for (int s = 0; s < gpu::kStreams; ++s) {
    void* stream = ev(gpu::stream(gi, s));
    // Elapsed times can be read only from completed events, so the stream is drained first.
    const cudaError_t ss = CUDART.cudaStreamSynchronize(static_cast<cudaStream_t>(stream));
    if (trace || ss)
      zyk__checkCuda(reinterpret_cast<void (*)()>(CUDART.cudaStreamSynchronize), g, s, "", int(ss), stream);
    double before = 0.0;
    for (int h = 0; h < nEvents[gi][s] && h < gpu::kEvents; ++h) {
      const int type = cudaEventType[gi][h][s], t = type % 32;
      float ms = 0.0f;
      void* e1 = ev(gpu::evstart(gi));
      void* e2 = ev(gpu::gpuevt(gi, h, s));
      const cudaError_t st =
          CUDART.cudaEventElapsedTime(&ms, static_cast<cudaEvent_t>(e1), static_cast<cudaEvent_t>(e2));
      if (trace || st)
        std::printf(" GPU%lld:S%d:%s:%d=cudaEventElapsedTime(ms=%f, E1=%p, E2=%p)\n", ll(g), s, label(t).c_str(),
                    int(st), double(ms), e1, e2);
      if (st) {
        std::printf(" GPU%lld:S%d:%s\n", ll(g), s, CUDART.cudaGetErrorString(st));
        std::fflush(stdout);
        fail62();
        return;
      }
      const double interval = double(ms) - before;
      // Moves on for opening codes too, so the gap before an interval opens is not charged to it.
      before = double(ms);
      if (t == kEnd) break;
      if (t < 4 || t > 20 || t % 2 != 0) continue;  // start codes add nothing
      const bool in_sequence = h > 0 && cudaEventType[gi][h - 1][s] % 32 == t - 1;
      if (!in_sequence)
        std::printf("zyk__cudaGetElapsedTimeAll:%lld:S%d:%s times out of sequence for event %d\n", ll(g), s,
                    sequence_name(t), h);
      if (t == 4) {
        // Multiply and triangular intervals are counted even when out of sequence, though their
        // time is left out; transfers are counted only in sequence.
        if (in_sequence) mm += interval;
        ++nmm;
      } else if (t == 6) {
        if (in_sequence) tr += interval;
        ++ntr;
      } else if (in_sequence) {
        if (type & kSyncFlag) {
          sync += interval;
          ++nsync;
        } else {
          async += interval;
          ++nasync;
        }
      }
    }
  }
  const int64_t node = zyk__mynode_();
  add_time(kGpuMM, mm * 0.001, nmm, node);
  add_time(kGpuTR, tr * 0.001, ntr, node);
  add_time(kGpuTrS, sync * 0.001, nsync, node);
  add_time(kGpuTrA, async * 0.001, nasync, node);
  if (ipar(P::GPUPR) & 0x20) {
    const double total = seconds * 1000.0;
    // A zero or negative total gives 0 instead of a division by zero.
    auto pct = [&](double x) { return total > 0.0 ? 100.0 * x / total : 0.0; };
    std::printf(" GPU%lld:  :%s:%.3f, MM=%5.2f%%, TR=%5.2f%%, Sync=%5.2f%%, Other=%5.2f%%\n", ll(g),
                routine_name(int(routine)), total, pct(mm), pct(tr), pct(sync),
                pct(total - mm - tr - sync - async));
  }
  std::fflush(stdout);
}

}  // extern "C"
