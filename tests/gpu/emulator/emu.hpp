// The emulated device shared by the emulated CUDA run time and cuBLAS: the
// configuration read from ZYKEMU_* variables, device memory as host memory
// behind a registry of device addresses, streams that run their queues on a
// worker thread each, events, failure injection and leak accounting.
//
// Variables, read at the first call:
//   ZYKEMU_DEVICES=n         devices (0-32, default 1)
//   ZYKEMU_DEVICE=props      every device; ZYKEMU_DEVICE<i>=props device i, after it.
//                            props: name=Emulated GPU,cc=9.0,sm=132,warp=32,mem=64M,
//                            clock=1980000,bus=<i+1>,pcidev=0,ecc=1,mode=0,timeout=0,
//                            memclock=2619000,buswidth=5120,domain=0,tcc=0,multi=0
//   ZYKEMU_DRIVER=0          no driver: version 0, every other call fails (35)
//   ZYKEMU_SCHEDULE=deferred queues run only when the host waits for them
//   ZYKEMU_FAIL=name[#n[-m]]=status;...  calls n..m (or all) of NAME fail
//   ZYKEMU_LOSE=i@n=status   device i fails every call from its n-th
//   ZYKEMU_MALLOC_MAX=bytes  larger allocations fail
//   ZYKEMU_FAULT=status      a fault fails its call (700, cuBLAS 13) instead of aborting
//   ZYKEMU_LEAKS=fail        the exit fails (status 3) while anything is left
//
// The run time library defines everything here and exports it; the cuBLAS
// library calls it. Neither is installed or named in any run path: a test
// that wants GPUs puts their directory first in LD_LIBRARY_PATH.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct CUstream_st;
struct CUevent_st;

namespace zykemu {

// Status values the emulator reports (the CUDA run time's and cuBLAS's own).
inline constexpr int kSuccess = 0;
inline constexpr int kInvalidValue = 1;
inline constexpr int kMemoryAllocation = 2;
inline constexpr int kInsufficientDriver = 35;
inline constexpr int kNoDevice = 100;
inline constexpr int kInvalidDevice = 101;
inline constexpr int kInvalidResourceHandle = 400;
inline constexpr int kNotReady = 600;
inline constexpr int kIllegalAddress = 700;
inline constexpr int kHostMemoryAlreadyRegistered = 712;
inline constexpr int kHostMemoryNotRegistered = 713;
inline constexpr int kCublasNotInitialized = 1;
inline constexpr int kCublasInvalidValue = 7;
inline constexpr int kCublasExecutionFailed = 13;

// One emulated device as ZYKEMU_DEVICE / ZYKEMU_DEVICE<i> describe it.
struct DeviceConfig {
  std::string name = "Emulated GPU";
  int major = 9, minor = 0, sm = 132, warp = 32;
  size_t mem = size_t(64) << 20;
  int clock = 1980000, bus = 1, pcidev = 0, ecc = 1, mode = 0, timeout = 0;
  int memclock = 2619000, buswidth = 5120, domain = 0, tcc = 0, multi = 0;
};

struct Config {
  int devices = 1;
  bool driver = true;
  bool deferred = false;       // ZYKEMU_SCHEDULE=deferred
  int fault_status = 0;        // ZYKEMU_FAULT=status: a fault fails instead of aborting
  size_t malloc_max = SIZE_MAX;
  bool leaks_fail = false;
  std::vector<DeviceConfig> device;
};

// The configuration, read once at the first call.
const Config& config();

// ---------------------------------------------------------------- streams

class Stream;

// A unit of work of a stream; DEPS are (stream, position) pairs that must
// have run before FN.
struct Task {
  std::function<void()> fn;
  std::vector<std::pair<Stream*, uint64_t>> deps;
};

// An in-order queue run by one worker thread. At once mode releases every
// task as it is queued; deferred mode releases tasks only when the host (or a
// dependent task) waits for them.
class Stream {
 public:
  Stream(int device, bool is_default);
  ~Stream();  // retires the stream
  // Drains the queue and joins the worker. A retired stream stays valid for
  // the tasks of other streams that still wait on its positions.
  void retire();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Queues FN after the work it must follow (the default stream orders with
  // every stream of its device); returns the task's position (1-based).
  uint64_t enqueue(std::function<void()> fn, std::vector<std::pair<Stream*, uint64_t>> deps = {});
  // Runs (releases) the queue up to position POS and waits until it has run.
  void wait_for(uint64_t pos);
  void drain() { wait_for(enqueued()); }
  uint64_t enqueued();

  const int device;
  const bool is_default;

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  uint64_t enqueued_ = 0, executed_ = 0, released_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

// ------------------------------------------------------------- the state

// Every call checks in here first: an unknown device, no driver, an injected
// failure (ZYKEMU_FAIL) or a lost device (ZYKEMU_LOSE) give its status;
// DEVICE -1 when the call concerns no device.
int gate(const char* name, int device);

// The calling thread's current device.
int current_device();

// The stream a handle or call names (null: the device's default stream),
// checked live and of DEVICE; null when it is not (a fault was reported).
Stream* stream_of(CUstream_st* s, int device, const char* call, int* status);

// The host storage of the device range [ADDR, ADDR + BYTES) of one live
// allocation of DEVICE; reports a fault and returns null otherwise.
void* device_storage(const void* addr, size_t bytes, int device, const char* call,
                     const char* operand, int* status);

// True when P lies in the device address space; a host operand there is a
// fault (reported, STATUS set).
bool host_operand_bad(const void* p, size_t bytes, const char* call, const char* operand,
                      int* status);

// Reports a fault: one line on standard error, then abort, or with
// ZYKEMU_FAULT=status STATUS := FAILSTATUS and false.
bool fault(const std::string& line, int fail_status, int* status);

// Queues FN on S behind the work it must follow (the default stream orders
// with every stream of its device); returns its position.
uint64_t submit(Stream* s, std::function<void()> fn);

// Leak accounting of the cuBLAS handles.
void count_handle(int delta);

// Extent in bytes of a column-major ROWS x COLS operand with leading
// dimension LD and elements of ELEM bytes; 0 when empty.
inline size_t matrix_bytes(int64_t rows, int64_t cols, int64_t ld, int64_t elem) {
  if (rows <= 0 || cols <= 0) return 0;
  return size_t(((cols - 1) * ld + rows) * elem);
}
inline size_t vector_bytes(int64_t n, int64_t inc, int64_t elem) {
  if (n <= 0) return 0;
  return size_t(((n - 1) * (inc < 0 ? -inc : inc) + 1) * elem);
}

}  // namespace zykemu
