// The emulated CUDA run time: devices, memory, host memory, streams and
// events, as the CUDA documentation describes them for the installed
// headers' types. Work queued on streams runs on the host.
#include <cuda_runtime_api.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "emu.hpp"

// Weak, so the address is null when OpenBLAS is not linked in; Stream::run tests it before the
// call.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

// The struct behind cudaStream_t. Deriving from Stream lets a handle given to the API be used as a
// Stream* with no lookup table.
struct CUstream_st : zykemu::Stream {
  using Stream::Stream;
};

// The struct behind cudaEvent_t. device and timing are set once, before the event is entered in
// State::events; the fields after them change with each record and are guarded by State::ev.
struct CUevent_st {
  int device = 0;
  bool timing = true;
  zykemu::Stream* stream = nullptr;  // where it was recorded last, null never
  // pos is the queue position of the latest record on that stream. gen counts the records, so that
  // a record task still queued can tell that a newer one has replaced it.
  uint64_t pos = 0, gen = 0;
  // Cleared by cudaEventRecord and set again when the task of the latest record has run; `when`
  // has a meaning only while this is true.
  bool done = false;
  std::chrono::steady_clock::time_point when{};
};

namespace zykemu {
namespace {

using Clock = std::chrono::steady_clock;

// A device range handed out by cudaMalloc; kept after it is freed, so that a
// fault can name the freed allocation it touched.
struct Alloc {
  // The address the program sees, inside the reserved range. The bytes themselves live in `data`,
  // and device_storage translates between the two.
  uintptr_t addr = 0;
  // The size asked for, not the rounded one, so an access to the padding behind it counts as a
  // fault.
  size_t bytes = 0;
  int device = 0;
  bool live = true;
  // Host storage for the contents, allocated as doubles, which aligns it for them. Reset when the
  // allocation is freed, while the record stays.
  std::unique_ptr<double[]> data;
};

// Pinned host memory: a block from cudaHostAlloc or a registered range.
struct HostBlock {
  size_t bytes = 0;
  // Decides who may remove the entry: cudaFreeHost takes only true, cudaHostUnregister only false.
  bool allocated = false;
};

// Makes chosen calls of one API function fail. The calls are counted per name from 1, and both
// ends of the range are included.
struct FailRule {
  std::string name;
  uint64_t first = 0, last = 0;  // 0, 0: every call
  int status = 0;
};

// A lost device: from its from-th gated call on, every gated call for the device that no FailRule
// catches returns status.
struct LoseRule {
  int device = 0;
  uint64_t from = 0;
  int status = 0;
};

// The mutable state of one device, guarded by State::m.
struct Device {
  unsigned flags = 0;
  // Bytes allocated at present, as asked for and not rounded. cudaMalloc keeps it at or below the
  // configured memory, so the subtractions from that size cannot wrap.
  size_t live = 0;
  uint64_t calls = 0;
  // The default stream, made on first use. It is kept out of `streams`, so that list holds exactly
  // what the program created and has not destroyed.
  CUstream_st* def = nullptr;
  std::vector<CUstream_st*> streams;
};

// Everything the calls share. m and ev are never held together here; either may be held while a
// stream's own mutex is taken, as ordering() does under m and cudaEventRecord under ev. Keep that
// order, or two threads can deadlock.
struct State {
  std::mutex m;
  std::mutex ev;  // event fields
  Config cfg;
  std::vector<FailRule> fails;
  std::vector<LoseRule> loses;
  std::map<std::string, uint64_t> calls;
  std::vector<Device> dev;
  std::map<uintptr_t, Alloc> allocs;
  std::map<uintptr_t, HostBlock> host;
  std::set<CUevent_st*> events;
  // Destroyed events: records still queued may refer to them.
  std::vector<std::unique_ptr<CUevent_st>> retired;
  // Destroyed streams, drained and stopped: tasks of other streams (the
  // default stream orders with all of them) may still wait on their positions.
  std::vector<std::unique_ptr<CUstream_st>> retired_streams;
  // Sum of the deltas given to count_handle; anything but zero at exit counts as a leak.
  int handles = 0;
  // The reserved range is [base, limit), and next is where the next allocation starts. next only
  // grows.
  uintptr_t base = 0, next = 0, limit = 0;
};

// Never destroyed: stream workers may outlive the static destructors.
State& S() {
  static State* s = new State;
  return *s;
}

// A number with an optional binary suffix, fractions allowed: "1.5G" gives 1.5 * 1073741824 =
// 1610612736. Only the first character after the number counts, and an unknown one leaves the
// value as bytes.
size_t parse_size(const char* v) {
  char* end = nullptr;
  double x = std::strtod(v, &end);
  switch (end && *end ? *end : ' ') {
    case 'K': case 'k': x *= 1024.0; break;
    case 'M': case 'm': x *= 1048576.0; break;
    case 'G': case 'g': x *= 1073741824.0; break;
    default: break;
  }
  return size_t(x);
}

// Applies a comma-separated list of key=value pairs on top of what D already holds. Items without
// '=' and unknown keys are skipped, and a later pair overrides an earlier one. "cc=8.6" sets major
// 8 and minor 6; "cc=8" sets minor 0.
void apply_device(DeviceConfig& d, const char* props) {
  std::string s(props);
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    // The last item has no comma behind it. Ending it at s.size() moves `at` to s.size() + 1,
    // which ends the loop.
    if (comma == std::string::npos) comma = s.size();
    const std::string item = s.substr(at, comma - at);
    at = comma + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string k = item.substr(0, eq), v = item.substr(eq + 1);
    const int iv = std::atoi(v.c_str());
    if (k == "name") d.name = v;
    else if (k == "cc") { d.major = iv; const size_t dot = v.find('.'); d.minor = dot == std::string::npos ? 0 : std::atoi(v.c_str() + dot + 1); }
    else if (k == "sm") d.sm = iv;
    else if (k == "warp") d.warp = iv;
    else if (k == "mem") d.mem = parse_size(v.c_str());
    else if (k == "clock") d.clock = iv;
    else if (k == "bus") d.bus = iv;
    else if (k == "pcidev") d.pcidev = iv;
    else if (k == "ecc") d.ecc = iv;
    else if (k == "mode") d.mode = iv;
    else if (k == "timeout") d.timeout = iv;
    else if (k == "memclock") d.memclock = iv;
    else if (k == "buswidth") d.buswidth = iv;
    else if (k == "domain") d.domain = iv;
    else if (k == "tcc") d.tcc = iv;
    else if (k == "multi") d.multi = iv;
  }
}

// "a;b;c" into its items.
std::vector<std::string> items(const char* v) {
  std::vector<std::string> out;
  // getenv gives null for an unset variable; that becomes an empty list.
  std::string s(v ? v : "");
  size_t at = 0;
  while (at < s.size()) {
    size_t semi = s.find(';', at);
    if (semi == std::string::npos) semi = s.size();
    // Empty pieces are dropped, so "a;;b;" gives just a and b.
    if (semi > at) out.push_back(s.substr(at, semi - at));
    at = semi + 1;
  }
  return out;
}

// Fills the configuration from the environment and reserves the device addresses. Runs once,
// inside the call_once of state(), so nothing called from here may call state(): that would wait
// for itself.
void read_config(State& st) {
  Config& c = st.cfg;
  // Held to 0..32. Zero is a valid setting, under which need_device answers cudaErrorNoDevice.
  if (const char* v = std::getenv("ZYKEMU_DEVICES")) c.devices = std::clamp(std::atoi(v), 0, 32);
  if (const char* v = std::getenv("ZYKEMU_DRIVER")) c.driver = std::atoi(v) != 0;
  if (const char* v = std::getenv("ZYKEMU_SCHEDULE")) c.deferred = std::strcmp(v, "deferred") == 0;
  if (const char* v = std::getenv("ZYKEMU_FAULT")) c.fault_status = std::strcmp(v, "status") == 0;
  if (const char* v = std::getenv("ZYKEMU_MALLOC_MAX")) c.malloc_max = parse_size(v);
  if (const char* v = std::getenv("ZYKEMU_LEAKS")) c.leaks_fail = std::strcmp(v, "fail") == 0;
  c.device.resize(size_t(c.devices));
  for (int i = 0; i < c.devices; ++i) {
    DeviceConfig& d = c.device[size_t(i)];
    // Gives each device its own bus number unless the settings below replace it.
    d.bus = i + 1;
    // The setting for all devices comes first and the one for this device second, so
    // ZYKEMU_DEVICE0 overrides ZYKEMU_DEVICE key by key.
    if (const char* v = std::getenv("ZYKEMU_DEVICE")) apply_device(d, v);
    const std::string own = "ZYKEMU_DEVICE" + std::to_string(i);
    if (const char* v = std::getenv(own.c_str())) apply_device(d, v);
  }
  // Each item is name=status, name#n=status or name#n-m=status. "cudaMalloc#3-5=2" makes the third
  // to fifth cudaMalloc return 2, and "cudaMalloc#3=2" only the third. Without '#', first stays 0
  // and every call fails.
  for (const std::string& it : items(std::getenv("ZYKEMU_FAIL"))) {
    FailRule r;
    const size_t eq = it.rfind('=');
    if (eq == std::string::npos) continue;
    r.status = std::atoi(it.c_str() + eq + 1);
    std::string name = it.substr(0, eq);
    const size_t hash = name.find('#');
    if (hash != std::string::npos) {
      const std::string range = name.substr(hash + 1);
      name = name.substr(0, hash);
      r.first = std::strtoull(range.c_str(), nullptr, 10);
      const size_t dash = range.find('-');
      r.last = dash == std::string::npos ? r.first : std::strtoull(range.c_str() + dash + 1, nullptr, 10);
    }
    r.name = name;
    st.fails.push_back(r);
  }
  for (const std::string& it : items(std::getenv("ZYKEMU_LOSE"))) {
    LoseRule r;
    // The form is device@call=status: "0@100=999" makes device 0 return 999 from its 100th gated
    // call on. An item that does not yield all three numbers is ignored.
    if (std::sscanf(it.c_str(), "%d@%" SCNu64 "=%d", &r.device, &r.from, &r.status) == 3) st.loses.push_back(r);
  }
  st.dev.resize(size_t(c.devices));
  // Device addresses: a range the host cannot touch, handed out upwards and
  // never reused.
  const size_t reserve = size_t(1) << 36;
  // PROT_NONE makes host code that dereferences a device pointer crash at once, and MAP_NORESERVE
  // keeps the range from being charged as memory.
  void* p = mmap(nullptr, reserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "zykemu: cannot reserve the device address space\n");
    std::abort();
  }
  st.base = reinterpret_cast<uintptr_t>(p);
  // Leaves the first page unused, so the base itself is never an allocation, and starts on a
  // multiple of 256. The spans added in cudaMalloc are multiples of 256 too, so every device
  // address stays so aligned.
  st.next = (st.base + 4096 + 255) & ~uintptr_t(255);
  st.limit = st.base + reserve;
}

// The way to the state for all calls. The first caller reads the configuration while other threads
// wait in call_once, so nobody sees it half filled.
State& state() {
  static std::once_flag once;
  std::call_once(once, [] { read_config(S()); });
  return S();
}

// Each host thread has its own current device, starting at 0. With no devices configured even 0 is
// invalid, which is why the calls check it with need_device.
thread_local int current = 0;

// The allocation to name in a fault line: the last one starting at or below P, live or freed, else
// the first one above it, else null. The caller holds st.m, and the pointer is good only under
// that lock.
const Alloc* nearest(State& st, uintptr_t p) {
  auto it = st.allocs.upper_bound(p);
  if (it != st.allocs.begin()) return &std::prev(it)->second;
  return it == st.allocs.end() ? nullptr : &it->second;
}

std::string describe(const Alloc* a) {
  if (!a) return "none";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s 0x%" PRIxPTR "+%zu of device %d", a->live ? "live" : "freed", a->addr,
                a->bytes, a->device);
  return buf;
}

// Deps of a task queued on S: the default stream waits for every stream of
// its device, every other stream for the default stream.
std::vector<std::pair<Stream*, uint64_t>> ordering(State& st, Stream* s) {
  // The positions are a snapshot: work queued on the other streams later is not waited for. The
  // caller holds st.m, which keeps the stream list still.
  std::vector<std::pair<Stream*, uint64_t>> deps;
  Device& d = st.dev[size_t(s->device)];
  // Example: with 3 tasks queued on stream A and 5 on B, a default stream task depends on (A, 3)
  // and (B, 5). A later task on A then depends on the default stream's position, and so runs after
  // B's 5 as well.
  if (s->is_default) {
    for (CUstream_st* o : d.streams) deps.emplace_back(o, o->enqueued());
  } else if (d.def) {
    deps.emplace_back(d.def, d.def->enqueued());
  }
  return deps;
}

// The caller holds st.m, so two threads cannot both create it. Constructing the object starts its
// worker thread.
CUstream_st* default_stream(State& st, int device) {
  Device& d = st.dev[size_t(device)];
  if (!d.def) d.def = new CUstream_st(device, true);
  return d.def;
}

// Drains and stops GONE, keeping the objects for the waits that still name them.
void retire(State& st, const std::vector<CUstream_st*>& gone) {
  // The streams must already be out of Device::streams, so that no new call finds them. st.m is
  // taken only after the workers have been joined, which lets other threads use the state while
  // the queues drain.
  for (CUstream_st* s : gone) s->retire();
  std::lock_guard<std::mutex> lock(st.m);
  for (CUstream_st* s : gone) st.retired_streams.emplace_back(s);
}

// Waits for every stream of DEVICE (the host synchronising with the device).
void sync_device(int device) {
  // Copies the list under the lock and drains outside it, so a long task does not block the calls
  // of other threads.
  State& st = state();
  std::vector<Stream*> all;
  {
    std::lock_guard<std::mutex> lock(st.m);
    Device& d = st.dev[size_t(device)];
    for (CUstream_st* s : d.streams) all.push_back(s);
    if (d.def) all.push_back(d.def);
  }
  for (Stream* s : all) s->drain();
}

bool valid_device(int d) { return d >= 0 && d < state().cfg.devices; }

// A device range as "[0x.., +n)" for the fault lines.
std::string range(const void* p, size_t bytes) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "[0x%" PRIxPTR ", +%zu)", reinterpret_cast<uintptr_t>(p), bytes);
  return buf;
}

// Whether [p, p + bytes) overlaps the reserved range, even partly. Zero bytes count as one, so a
// bare pointer is classified by its address alone.
bool in_device_space(const State& st, uintptr_t p, size_t bytes) {
  return p < st.limit && p + std::max<size_t>(bytes, 1) > st.base;
}

// The leaks left at the end of the process, with ZYKEMU_LEAKS=fail.
struct LeakCheck {
  ~LeakCheck() {
    State& st = S();
    if (!st.cfg.leaks_fail) return;
    size_t allocs = 0, streams = 0, host = st.host.size();
    // live is a bool and adds 0 or 1; freed records stay in the map and must not count.
    for (const auto& [a, al] : st.allocs) allocs += al.live;
    // Default streams are not in this list, as the program has no call to destroy them one by one.
    for (const Device& d : st.dev) streams += d.streams.size();
    if (allocs + streams + host + st.events.size() + size_t(st.handles) == 0) return;
    std::fprintf(stderr,
                 "zykemu: left at exit: %zu allocations, %zu streams, %zu events, %d handles, %zu host "
                 "blocks\n",
                 allocs, streams, st.events.size(), st.handles, host);
    // _exit skips the flushing of stdio buffers, so it is done here. _exit is used because calling
    // exit again from a static destructor is undefined.
    std::fflush(nullptr);
    _exit(3);
  }
} leak_check;

}  // namespace

// ---------------------------------------------------------------- Stream

Stream::Stream(int dev, bool def) : device(dev), is_default(def), worker_([this] { run(); }) {}

// Joins the worker if nobody has yet; destroying a joinable std::thread would end the process.
Stream::~Stream() { retire(); }

// Finishes all queued work and joins the worker. A second call finds the thread not joinable and
// returns, so an explicit retire followed by the destructor is fine.
void Stream::retire() {
  if (!worker_.joinable()) return;
  // Must come before stop_: with the deferred schedule, tasks may not be released yet, and a
  // stopped worker leaves without running those.
  drain();
  {
    // Set under the lock, so that the worker cannot test its condition, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

// Appends a task and returns its position, counting from 1. A position is reached once executed_
// is at least that number, so positions stay valid after the task has left the queue. A null fn
// makes a task that only waits for its deps.
uint64_t Stream::enqueue(std::function<void()> fn, std::vector<std::pair<Stream*, uint64_t>> deps) {
  std::lock_guard<std::mutex> lock(m_);
  queue_.push_back(Task{std::move(fn), std::move(deps)});
  ++enqueued_;
  // With the deferred schedule released_ stays where it is, and the task does not start until
  // someone waits for it or for a later one.
  if (!state().cfg.deferred) released_ = enqueued_;
  cv_.notify_all();
  return enqueued_;
}

uint64_t Stream::enqueued() {
  std::lock_guard<std::mutex> lock(m_);
  return enqueued_;
}

// Blocks until the first POS tasks have run, releasing them first if they were deferred. With 5
// queued, 2 released and pos 4, tasks 3 and 4 run and 5 stays held back.
void Stream::wait_for(uint64_t pos) {
  std::unique_lock<std::mutex> lock(m_);
  if (released_ < pos) {
    // Held to enqueued_, so released_ never covers tasks that do not exist yet.
    released_ = std::min(pos, enqueued_);
    cv_.notify_all();
  }
  // The same limit keeps a position beyond the end of the queue from blocking for ever. enqueued_
  // is read anew at each wake-up, so a task queued meanwhile is waited for if POS covers it.
  cv_.wait(lock, [&] { return executed_ >= std::min(pos, enqueued_); });
}

// The worker thread: takes one released task at a time, waits for its deps, runs it and counts it.
// One thread per stream is what keeps the tasks of a stream in order.
void Stream::run() {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  for (;;) {
    Task t;
    {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [&] { return stop_ || (executed_ < released_ && !queue_.empty()); });
      // Reached with nothing to run only when stop_ woke the worker. Released tasks are still run
      // after stop_ is set.
      if (queue_.empty() || executed_ >= released_) return;
      t = std::move(queue_.front());
      queue_.pop_front();
    }
    // Done without m_, so the host can go on queueing here while the worker waits. Under the
    // deferred schedule wait_for also releases the other stream, so starting one stream pulls in
    // just the work it depends on.
    for (auto& [s, pos] : t.deps) s->wait_for(pos);
    // Null for the pure waits queued by cudaStreamWaitEvent.
    if (t.fn) t.fn();
    {
      std::lock_guard<std::mutex> lock(m_);
      // Counted only after fn has returned: whoever sees the position reached also sees the task's
      // results, through the same mutex.
      ++executed_;
    }
    cv_.notify_all();
  }
}

// ---------------------------------------------------------------- shared

const Config& config() { return state().cfg; }

int current_device() { return current; }

// The entry check of the API calls: returns the status to fail with, or kSuccess. DEVICE -1 marks
// a call tied to no device, which does not count towards its loss.
int gate(const char* name, int device) {
  State& st = state();
  const bool cuda = std::strncmp(name, "cuda", 4) == 0;
  // Comes before the counting, so calls refused for want of a driver do not advance the numbers
  // that the rules refer to.
  if (!st.cfg.driver && cuda) return kInsufficientDriver;
  std::lock_guard<std::mutex> lock(st.m);
  // Starts at 1, matching the numbers in ZYKEMU_FAIL.
  const uint64_t n = ++st.calls[name];
  // The first matching rule wins. A call that fails here returns before the device counter below
  // and does not move it.
  for (const FailRule& r : st.fails)
    if (r.name == name && (r.first == 0 || (n >= r.first && n <= r.last))) return r.status;
  if (device >= 0 && size_t(device) < st.dev.size()) {
    // One counter for all gated functions of the device. With "0@100=999", calls 1 to 99 on device
    // 0 pass and every one from 100 on returns 999.
    const uint64_t k = ++st.dev[size_t(device)].calls;
    for (const LoseRule& r : st.loses)
      if (r.device == device && k >= r.from) return r.status;
  }
  return kSuccess;
}

// Reports a misuse. By default the process aborts, so callers see a return only with
// ZYKEMU_FAULT=status; they must then pass the status on. Callers may hold st.m, so this must not
// lock it.
bool fault(const std::string& line, int fail_status, int* status) {
  std::fprintf(stderr, "zykemu: fault: %s\n", line.c_str());
  std::fflush(stderr);
  if (!state().cfg.fault_status) std::abort();
  *status = fail_status;
  return false;
}

// Turns a handle into its stream, null meaning the default stream of DEVICE. A null result means a
// fault was reported and *status is set.
Stream* stream_of(CUstream_st* s, int device, const char* call, int* status) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  if (s == nullptr) return default_stream(st, device);
  for (size_t d = 0; d < st.dev.size(); ++d) {
    const auto& v = st.dev[d].streams;
    // Found by comparing pointers only, so a handle that has been destroyed is never dereferenced.
    if (std::find(v.begin(), v.end(), s) == v.end()) continue;
    if (int(d) == device) return s;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: stream %p belongs to device %zu, not the current device %d", call,
                  static_cast<void*>(s), d, device);
    // The status depends on the family of the caller: names starting with "cublas" get a cuBLAS
    // status, the others a run time one.
    fault(buf, std::strncmp(call, "cublas", 6) == 0 ? kCublasExecutionFailed : kIllegalAddress, status);
    return nullptr;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s: stream %p is not a live stream", call, static_cast<void*>(s));
  fault(buf, std::strncmp(call, "cublas", 6) == 0 ? kCublasExecutionFailed : kInvalidResourceHandle, status);
  return nullptr;
}

void* device_storage(const void* addr, size_t bytes, int device, const char* call, const char* operand,
                     int* status) {
  // What a zero-byte operand resolves to: a non-null address, because null is the sign of failure.
  // Nothing may be read or written through it.
  static double empty;
  if (bytes == 0) return &empty;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  const uintptr_t p = reinterpret_cast<uintptr_t>(addr);
  // upper_bound finds the first allocation that starts above p, so the one before it is the only
  // one that can contain p.
  auto it = st.allocs.upper_bound(p);
  if (it != st.allocs.begin()) {
    Alloc& a = std::prev(it)->second;
    // The whole range must fit. In a 100 byte allocation, 36 bytes at offset 64 end at 100 and
    // pass, while 37 do not.
    if (a.live && a.device == device && p >= a.addr && p + bytes <= a.addr + a.bytes)
      return reinterpret_cast<unsigned char*>(a.data.get()) + (p - a.addr);
  }
  const int fs = std::strncmp(call, "cublas", 6) == 0 ? kCublasExecutionFailed : kIllegalAddress;
  // st.m is still held, as nearest needs it.
  fault(std::string(call) + ": " + operand + " " + range(addr, bytes) +
            " is not in one live allocation of device " + std::to_string(device) +
            "; nearest: " + describe(nearest(st, p)),
        fs, status);
  return nullptr;
}

// True, with *status set, when an operand meant for the host touches the device range. Other host
// pointers are not examined, and zero bytes are accepted at any address.
bool host_operand_bad(const void* p, size_t bytes, const char* call, const char* operand, int* status) {
  State& st = state();
  if (bytes == 0 || !in_device_space(st, reinterpret_cast<uintptr_t>(p), bytes)) return false;
  const int fs = std::strncmp(call, "cublas", 6) == 0 ? kCublasExecutionFailed : kIllegalAddress;
  std::lock_guard<std::mutex> lock(st.m);
  fault(std::string(call) + ": host operand " + operand + " " + range(p, bytes) +
            " lies in device space; nearest: " + describe(nearest(st, reinterpret_cast<uintptr_t>(p))),
        fs, status);
  return true;
}

// Called with a positive or negative delta as handles come and go; the sum is what LeakCheck
// reports.
void count_handle(int delta) {
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  st.handles += delta;
}

// Queues FN behind whatever the default stream rule asks for and returns its position on S, ready
// for wait_for. st.m is held only while the deps are collected, not while queueing.
uint64_t submit(Stream* s, std::function<void()> fn) {
  State& st = state();
  std::vector<std::pair<Stream*, uint64_t>> deps;
  {
    std::lock_guard<std::mutex> lock(st.m);
    deps = ordering(st, s);
  }
  return s->enqueue(std::move(fn), std::move(deps));
}

// An answer to the tests that the emulator, not a real run time, was loaded.
extern "C" __attribute__((visibility("default"))) int zykemu_present() { return 1; }

}  // namespace zykemu

using namespace zykemu;

namespace {

// Returns from the enclosing function when the gate refuses the call, so it has to stand before
// any side effect. The do/while makes it one statement, usable after an if without braces.
#define ZYKEMU_GATE(name, device)                        \
  do {                                                   \
    const int gate_status = zykemu::gate(name, device);  \
    if (gate_status != 0) return cudaError_t(gate_status); \
  } while (0)

// With no devices at all the answer is cudaErrorNoDevice, whatever the number; a bad number among
// existing devices gives cudaErrorInvalidDevice.
cudaError_t need_device(int d) {
  return state().cfg.devices == 0 ? cudaErrorNoDevice : valid_device(d) ? cudaSuccess : cudaErrorInvalidDevice;
}

// One copy of COUNT bytes with both sides checked; null FN when a side was bad.
cudaError_t copy_sides(void* dst, const void* src, size_t count, cudaMemcpyKind kind, const char* call,
                       void** d, const void** s) {
  State& st = state();
  int status = 0;
  // The direction is worked out from the addresses: a device dst with a host src becomes
  // cudaMemcpyHostToDevice, and so on for the four cases.
  if (kind == cudaMemcpyDefault) {
    const bool dd = in_device_space(st, reinterpret_cast<uintptr_t>(dst), count);
    const bool sd = in_device_space(st, reinterpret_cast<uintptr_t>(src), count);
    kind = dd ? (sd ? cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice)
              : (sd ? cudaMemcpyDeviceToHost : cudaMemcpyHostToHost);
  }
  // cudaMemcpyDefault has been replaced above, so only the four explicit directions remain valid.
  if (int(kind) < 0 || int(kind) > 3) return cudaErrorInvalidMemcpyDirection;
  // Only device sides are translated to their storage. Host sides are checked for not lying in
  // device space and then used as they are.
  const bool dst_dev = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool src_dev = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  *d = dst_dev ? device_storage(dst, count, current, call, "dst", &status)
               : (host_operand_bad(dst, count, call, "dst", &status) ? nullptr : dst);
  if (!*d) return cudaError_t(status);
  *s = src_dev ? device_storage(src, count, current, call, "src", &status)
               : (host_operand_bad(src, count, call, "src", &status) ? nullptr : src);
  if (!*s) return cudaError_t(status);
  return cudaSuccess;
}

}  // namespace

extern "C" {

// Not gated, so it answers even when the driver is configured away; the version is then 0.
cudaError_t cudaDriverGetVersion(int* v) {
  if (!v) return cudaErrorInvalidValue;
  *v = state().cfg.driver ? CUDART_VERSION : 0;
  return cudaSuccess;
}

cudaError_t cudaRuntimeGetVersion(int* v) {
  if (!v) return cudaErrorInvalidValue;
  *v = CUDART_VERSION;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
  ZYKEMU_GATE("cudaGetDeviceCount", -1);
  if (!count) return cudaErrorInvalidValue;
  *count = state().cfg.devices;
  // *count has been written even when the error is returned, so a caller that ignores the status
  // still reads 0.
  return *count == 0 ? cudaErrorNoDevice : cudaSuccess;
}

// Gated on the device asked for, not the current one, so a lost device already refuses to be
// selected. On an error the thread keeps its old device.
cudaError_t cudaSetDevice(int device) {
  ZYKEMU_GATE("cudaSetDevice", device);
  if (const cudaError_t e = need_device(device)) return e;
  current = device;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  ZYKEMU_GATE("cudaGetDevice", current);
  if (!device) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(current)) return e;
  *device = current;
  return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
  ZYKEMU_GATE("cudaSetDeviceFlags", current);
  if (const cudaError_t e = need_device(current)) return e;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  // Stored only to be read back by cudaGetDeviceFlags; a device reset sets them to 0.
  st.dev[size_t(current)].flags = flags;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
  ZYKEMU_GATE("cudaGetDeviceFlags", current);
  if (!flags) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(current)) return e;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  *flags = st.dev[size_t(current)].flags;
  return cudaSuccess;
}

// A mix of the configured values and limits that are the same for every emulated device.
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* p, int device) {
  ZYKEMU_GATE("cudaGetDeviceProperties", device);
  if (!p) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(device)) return e;
  const DeviceConfig& c = state().cfg.device[size_t(device)];
  // Fields not set below read as zero rather than as whatever the caller's memory held.
  std::memset(p, 0, sizeof *p);
  std::snprintf(p->name, sizeof p->name, "%s", c.name.c_str());
  p->totalGlobalMem = c.mem;
  p->sharedMemPerBlock = 49152;
  p->regsPerBlock = 65536;
  p->warpSize = c.warp;
  p->memPitch = 2147483647;
  p->maxThreadsPerBlock = 1024;
  p->maxThreadsDim[0] = p->maxThreadsDim[1] = 1024;
  p->maxThreadsDim[2] = 64;
  p->maxGridSize[0] = 2147483647;
  p->maxGridSize[1] = p->maxGridSize[2] = 65535;
  p->totalConstMem = 65536;
  p->major = c.major;
  p->minor = c.minor;
  p->textureAlignment = 512;
  p->multiProcessorCount = c.sm;
  p->canMapHostMemory = 1;
  p->concurrentKernels = 1;
  p->ECCEnabled = c.ecc;
  p->pciBusID = c.bus;
  p->pciDeviceID = c.pcidev;
  p->pciDomainID = c.domain;
  p->tccDriver = c.tcc;
  p->memoryBusWidth = c.buswidth;
  p->isMultiGpuBoard = c.multi;
  p->asyncEngineCount = 2;
  return cudaSuccess;
}

// Answers from the same configuration as cudaGetDeviceProperties, so the two agree on the values
// they share. An attribute not listed is refused and *value is left alone.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  ZYKEMU_GATE("cudaDeviceGetAttribute", device);
  if (!value) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(device)) return e;
  const DeviceConfig& c = state().cfg.device[size_t(device)];
  switch (attr) {
    case cudaDevAttrWarpSize: *value = c.warp; break;
    case cudaDevAttrClockRate: *value = c.clock; break;
    case cudaDevAttrMemoryClockRate: *value = c.memclock; break;
    case cudaDevAttrMultiProcessorCount: *value = c.sm; break;
    case cudaDevAttrKernelExecTimeout: *value = c.timeout; break;
    case cudaDevAttrComputeMode: *value = c.mode; break;
    case cudaDevAttrEccEnabled: *value = c.ecc; break;
    case cudaDevAttrPciBusId: *value = c.bus; break;
    case cudaDevAttrPciDeviceId: *value = c.pcidev; break;
    case cudaDevAttrComputeCapabilityMajor: *value = c.major; break;
    case cudaDevAttrComputeCapabilityMinor: *value = c.minor; break;
    default: return cudaErrorInvalidValue;
  }
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  ZYKEMU_GATE("cudaDeviceSynchronize", current);
  if (const cudaError_t e = need_device(current)) return e;
  sync_device(current);
  return cudaSuccess;
}

// Returns the current device to its initial state: streams, allocations and events all become
// invalid, while other devices keep theirs.
cudaError_t cudaDeviceReset() {
  ZYKEMU_GATE("cudaDeviceReset", current);
  if (const cudaError_t e = need_device(current)) return e;
  // Queued tasks hold raw pointers into the storage released below, so they have to finish first.
  sync_device(current);
  State& st = state();
  std::vector<CUstream_st*> gone;
  {
    std::lock_guard<std::mutex> lock(st.m);
    Device& d = st.dev[size_t(current)];
    // The default stream goes as well; the next call with a null stream makes a new one.
    gone = d.streams;
    if (d.def) gone.push_back(d.def);
    d.streams.clear();
    d.def = nullptr;
    d.flags = 0;
    d.live = 0;
    for (auto& [a, al] : st.allocs)
      if (al.live && al.device == current) {
        // The record stays in the map as freed, so a later use of the address is reported with the
        // old allocation.
        al.live = false;
        al.data.reset();
      }
    // Events move to `retired` instead of being deleted, since a record task may still point to
    // them. The pointer is taken over before erase, which invalidates the iterator.
    for (auto it = st.events.begin(); it != st.events.end();)
      if ((*it)->device == current) {
        st.retired.emplace_back(*it);
        it = st.events.erase(it);
      } else {
        ++it;
      }
  }
  // Outside the lock above, because zykemu's retire takes st.m itself.
  retire(st, gone);
  return cudaSuccess;
}

cudaError_t cudaMemGetInfo(size_t* free_bytes, size_t* total) {
  ZYKEMU_GATE("cudaMemGetInfo", current);
  if (!free_bytes || !total) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(current)) return e;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  *total = st.cfg.device[size_t(current)].mem;
  *free_bytes = *total - st.dev[size_t(current)].live;
  return cudaSuccess;
}

// Hands out a new address range with host storage behind it. Nothing in the state changes until
// every check and the host allocation have succeeded, so a failed call leaves no trace.
cudaError_t cudaMalloc(void** ptr, size_t bytes) {
  ZYKEMU_GATE("cudaMalloc", current);
  if (!ptr) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(current)) return e;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  Device& d = st.dev[size_t(current)];
  if (bytes == 0) {
    *ptr = nullptr;
    return cudaSuccess;
  }
  // Rounded up to a multiple of 256: 1000 bytes take 1024 addresses.
  const size_t span = (bytes + 255) & ~size_t(255);
  // Three limits: the configured largest request, the memory left on the device, and the addresses
  // left in the reserved range.
  if (bytes > st.cfg.malloc_max || bytes > st.cfg.device[size_t(current)].mem - d.live ||
      st.next + span > st.limit)
    return cudaErrorMemoryAllocation;
  Alloc a;
  a.addr = st.next;
  a.bytes = bytes;
  a.device = current;
  // Whole doubles, rounded up: 1000 bytes need 125, 1001 need 126.
  const size_t words = (bytes + 7) / 8;
  // nothrow turns a lack of host memory into a status; an exception must not cross the C
  // interface.
  a.data.reset(new (std::nothrow) double[words]);
  if (!a.data) return cudaErrorMemoryAllocation;
  // Memory that is read before it is written yields NaN as a double, which then spreads through
  // the results instead of passing as zero.
  std::fill_n(a.data.get(), words, std::numeric_limits<double>::quiet_NaN());
  st.next += span + 256;  // a gap, so that the next allocation never adjoins
  d.live += bytes;
  *ptr = reinterpret_cast<void*>(a.addr);
  st.allocs.emplace(a.addr, std::move(a));
  return cudaSuccess;
}

cudaError_t cudaFree(void* ptr) {
  ZYKEMU_GATE("cudaFree", current);
  if (const cudaError_t e = need_device(current)) return e;
  // Freeing null succeeds and, unlike a real free, does not wait for the device.
  if (!ptr) return cudaSuccess;
  // Tasks already queued hold raw pointers into the storage, so the current device is drained
  // before the reset below. This has to come before st.m is locked, as sync_device takes it too.
  sync_device(current);
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  // An exact match: only the address cudaMalloc returned can be freed, not one inside the range. A
  // second free finds the record no longer live and is refused.
  auto it = st.allocs.find(reinterpret_cast<uintptr_t>(ptr));
  if (it == st.allocs.end() || !it->second.live) return cudaErrorInvalidValue;
  it->second.live = false;
  it->second.data.reset();
  // Credited to the device that owns the allocation, by the same unrounded size that cudaMalloc
  // charged.
  st.dev[size_t(it->second.device)].live -= it->second.bytes;
  return cudaSuccess;
}

cudaError_t cudaHostAlloc(void** ptr, size_t bytes, unsigned int) {
  ZYKEMU_GATE("cudaHostAlloc", -1);
  if (!ptr) return cudaErrorInvalidValue;
  // More than the host could hold fails as the run time fails it.
  if (bytes > (size_t(1) << 40)) return cudaErrorMemoryAllocation;
  // aligned_alloc wants a multiple of the alignment: 5000 bytes become 8192, and 0 bytes become
  // one page, so the result is still a distinct pointer.
  const size_t span = (std::max<size_t>(bytes, 1) + 4095) & ~size_t(4095);
  void* p = std::aligned_alloc(4096, span);
  if (!p) return cudaErrorMemoryAllocation;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  // Holds the size asked for, which is what the range lookups compare with.
  st.host[reinterpret_cast<uintptr_t>(p)] = HostBlock{bytes, true};
  *ptr = p;
  return cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) {
  ZYKEMU_GATE("cudaFreeHost", -1);
  if (!ptr) return cudaSuccess;
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  auto it = st.host.find(reinterpret_cast<uintptr_t>(ptr));
  // A registered range belongs to the caller and must not be passed to free, so it is refused just
  // like an unknown pointer.
  if (it == st.host.end() || !it->second.allocated) return cudaErrorInvalidValue;
  st.host.erase(it);
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaHostRegister(void* ptr, size_t bytes, unsigned int) {
  ZYKEMU_GATE("cudaHostRegister", -1);
  if (!ptr || bytes == 0) return cudaErrorInvalidValue;
  State& st = state();
  const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  int status = 0;
  // Before the lock, because host_operand_bad locks st.m itself and std::mutex is not recursive.
  if (host_operand_bad(ptr, bytes, "cudaHostRegister", "ptr", &status)) return cudaError_t(status);
  std::lock_guard<std::mutex> lock(st.m);
  // Any overlap with a known block is refused. The ranges are half open, so one that starts
  // exactly where another ends is accepted.
  for (const auto& [a, b] : st.host)
    if (a < p + bytes && p < a + b.bytes) return cudaErrorHostMemoryAlreadyRegistered;
  st.host[p] = HostBlock{bytes, false};
  return cudaSuccess;
}

cudaError_t cudaHostUnregister(void* ptr) {
  ZYKEMU_GATE("cudaHostUnregister", -1);
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  auto it = st.host.find(reinterpret_cast<uintptr_t>(ptr));
  // Needs the start address given at registration. Only the entry is dropped; the memory remains
  // the caller's.
  if (it == st.host.end() || it->second.allocated) return cudaErrorHostMemoryNotRegistered;
  st.host.erase(it);
  return cudaSuccess;
}

// Classifies any pointer, also one inside a block, as device, pinned host or unregistered. An
// unknown pointer is an answer here, not an error.
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attr, const void* ptr) {
  ZYKEMU_GATE("cudaPointerGetAttributes", -1);
  if (!attr) return cudaErrorInvalidValue;
  std::memset(attr, 0, sizeof *attr);
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  auto it = st.allocs.upper_bound(p);
  if (it != st.allocs.begin()) {
    const Alloc& a = std::prev(it)->second;
    // p is not below a.addr, as the lookup has seen to that. A freed allocation does not match and
    // ends up as unregistered.
    if (a.live && p < a.addr + a.bytes) {
      attr->type = cudaMemoryTypeDevice;
      attr->device = a.device;
      attr->devicePointer = const_cast<void*>(ptr);
      return cudaSuccess;
    }
  }
  auto h = st.host.upper_bound(p);
  // The same lookup among the host blocks. Blocks cannot overlap, so the last one starting at or
  // below p is the only candidate.
  if (h != st.host.begin() && p < std::prev(h)->first + std::prev(h)->second.bytes) {
    attr->type = cudaMemoryTypeHost;
    attr->device = current;
    attr->devicePointer = attr->hostPointer = const_cast<void*>(ptr);
    return cudaSuccess;
  }
  attr->type = cudaMemoryTypeUnregistered;
  attr->device = -2;
  attr->hostPointer = const_cast<void*>(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
  ZYKEMU_GATE("cudaMemcpyAsync", current);
  if (const cudaError_t e = need_device(current)) return e;
  int status = 0;
  Stream* s = stream_of(stream, current, "cudaMemcpyAsync", &status);
  if (!s) return cudaError_t(status);
  void* d = nullptr;
  const void* from = nullptr;
  // Operands are checked and translated now, in the call, so faults show up at the call that
  // caused them and not later on the worker.
  if (const cudaError_t e = copy_sides(dst, src, count, kind, "cudaMemcpyAsync", &d, &from)) return e;
  // The host memory is read or written when the stream gets here, so the caller must keep it valid
  // until then.
  submit(s, [d, from, count] { std::memmove(d, from, count); });
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  ZYKEMU_GATE("cudaMemcpy", current);
  if (const cudaError_t e = need_device(current)) return e;
  void* d = nullptr;
  const void* from = nullptr;
  if (const cudaError_t e = copy_sides(dst, src, count, kind, "cudaMemcpy", &d, &from)) return e;
  int status = 0;
  Stream* s = stream_of(nullptr, current, "cudaMemcpy", &status);
  // Goes through the default stream and waits, so the copy follows all work already queued on the
  // device's streams. Under the deferred schedule this wait also releases that work.
  s->wait_for(submit(s, [d, from, count] { std::memmove(d, from, count); }));
  return cudaSuccess;
}

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  ZYKEMU_GATE("cudaStreamCreate", current);
  if (!stream) return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(current)) return e;
  // Its worker is already running, but other calls accept the handle only once it is in the list
  // below.
  auto* s = new CUstream_st(current, false);
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  st.dev[size_t(current)].streams.push_back(s);
  *stream = s;
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  ZYKEMU_GATE("cudaStreamDestroy", current);
  State& st = state();
  {
    std::lock_guard<std::mutex> lock(st.m);
    // All devices are searched, so a stream can be destroyed while another device is current. Null
    // is in no list, so the default stream cannot be destroyed this way.
    bool found = false;
    for (Device& d : st.dev) {
      auto it = std::find(d.streams.begin(), d.streams.end(), stream);
      if (it == d.streams.end()) continue;
      d.streams.erase(it);
      found = true;
    }
    if (!found) return cudaErrorInvalidResourceHandle;
  }
  // Waits for the work still queued on the stream before returning.
  retire(st, {stream});
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  ZYKEMU_GATE("cudaStreamSynchronize", current);
  if (const cudaError_t e = need_device(current)) return e;
  int status = 0;
  Stream* s = stream_of(stream, current, "cudaStreamSynchronize", &status);
  if (!s) return cudaError_t(status);
  s->drain();
  return cudaSuccess;
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  ZYKEMU_GATE("cudaEventCreateWithFlags", current);
  // Any bit outside the three known flags is refused. Of those, only cudaEventDisableTiming has an
  // effect here.
  if (!event || (flags & ~unsigned(cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess)))
    return cudaErrorInvalidValue;
  if (const cudaError_t e = need_device(current)) return e;
  auto* e = new CUevent_st;
  e->device = current;
  e->timing = !(flags & cudaEventDisableTiming);
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  st.events.insert(e);
  *event = e;
  return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) {
  ZYKEMU_GATE("cudaEventCreate", current);
  // The inner call passes the gate under its own name too, so one cudaEventCreate advances both
  // name counts and moves the device's count by two.
  return cudaEventCreateWithFlags(event, cudaEventDefault);
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  ZYKEMU_GATE("cudaEventDestroy", current);
  State& st = state();
  std::lock_guard<std::mutex> lock(st.m);
  // erase returns 0 for an unknown handle, which also catches a second destroy without touching
  // the object.
  if (!st.events.erase(event)) return cudaErrorInvalidResourceHandle;
  st.retired.emplace_back(event);
  return cudaSuccess;
}

// Queues a task that stamps the time when the stream reaches it. The event's fields are updated
// before the task is queued, so a wait issued straight after this call sees the new record.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  ZYKEMU_GATE("cudaEventRecord", current);
  State& st = state();
  {
    std::lock_guard<std::mutex> lock(st.m);
    if (!st.events.count(event)) return cudaErrorInvalidResourceHandle;
  }
  // device never changes after creation, so it is read without a lock.
  if (event->device != current) return cudaErrorInvalidResourceHandle;
  int status = 0;
  Stream* s = stream_of(stream, current, "cudaEventRecord", &status);
  if (!s) return cudaError_t(status);
  uint64_t gen;
  {
    std::lock_guard<std::mutex> lock(st.ev);
    gen = ++event->gen;
    event->done = false;
    event->stream = s;
    // A forecast, the position the task gets if no other thread queues on the stream first. The
    // real one is stored after submit.
    event->pos = s->enqueued() + 1;
  }
  const uint64_t pos = submit(s, [event, gen] {
    State& t = state();
    std::lock_guard<std::mutex> lock(t.ev);
    // The event has been recorded again since. If record 1 is still queued when record 2 is made,
    // gen is 2, and the task of record 1 leaves the fields to the newer one.
    if (event->gen != gen) return;
    event->when = Clock::now();
    event->done = true;
  });
  // Replaces the forecast with the true position, unless another thread has recorded the event
  // again in between.
  std::lock_guard<std::mutex> lock(st.ev);
  if (event->gen == gen) event->pos = pos;
  return cudaSuccess;
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  ZYKEMU_GATE("cudaStreamWaitEvent", current);
  State& st = state();
  {
    std::lock_guard<std::mutex> lock(st.m);
    if (!st.events.count(event)) return cudaErrorInvalidResourceHandle;
  }
  if (flags != 0 && flags != cudaEventWaitExternal) return cudaErrorInvalidValue;
  int status = 0;
  Stream* s = stream_of(stream, current, "cudaStreamWaitEvent", &status);
  if (!s) return cudaError_t(status);
  Stream* on;
  uint64_t pos;
  {
    // Stream and position are copied as a pair, so recording the event again later does not change
    // what this wait is for.
    std::lock_guard<std::mutex> lock(st.ev);
    on = event->stream;
    pos = event->pos;
  }
  if (!on) return cudaSuccess;  // never recorded: nothing to wait for
  // Built here instead of through submit, because the event's position has to join the usual deps.
  std::vector<std::pair<Stream*, uint64_t>> deps;
  {
    std::lock_guard<std::mutex> lock(st.m);
    deps = ordering(st, s);
  }
  deps.emplace_back(on, pos);
  // With a null function the task does nothing but hold back what is queued after it on this
  // stream; the host does not block.
  s->enqueue(nullptr, std::move(deps));
  return cudaSuccess;
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  ZYKEMU_GATE("cudaEventSynchronize", current);
  State& st = state();
  {
    std::lock_guard<std::mutex> lock(st.m);
    if (!st.events.count(event)) return cudaErrorInvalidResourceHandle;
  }
  Stream* on;
  uint64_t pos;
  {
    std::lock_guard<std::mutex> lock(st.ev);
    on = event->stream;
    pos = event->pos;
  }
  // A null stream means the event was never recorded, and the call returns at once.
  if (on) on->wait_for(pos);
  return cudaSuccess;
}

// Never waits and releases no deferred work: the caller must synchronise first, or gets
// cudaErrorNotReady.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  ZYKEMU_GATE("cudaEventElapsedTime", current);
  if (!ms) return cudaErrorInvalidValue;
  State& st = state();
  {
    std::lock_guard<std::mutex> lock(st.m);
    if (!st.events.count(start) || !st.events.count(end)) return cudaErrorInvalidResourceHandle;
  }
  std::lock_guard<std::mutex> lock(st.ev);
  // Both events need timing enabled and at least one record. This is tested before completion, so
  // such a pair is an error and not merely unready.
  if (!start->timing || !end->timing || !start->stream || !end->stream) return cudaErrorInvalidResourceHandle;
  if (!start->done || !end->done) return cudaErrorNotReady;
  *ms = std::chrono::duration<float, std::milli>(end->when - start->when).count();
  return cudaSuccess;
}

// Errors are handed back only by the call that failed; none is remembered, so both of these report
// success.
cudaError_t cudaGetLastError() { return cudaSuccess; }
cudaError_t cudaPeekAtLastError() { return cudaSuccess; }

const char* cudaGetErrorName(cudaError_t e) {
  // Switched on as int, because statuses from ZYKEMU_FAIL and ZYKEMU_LOSE are cast from any number
  // and need not be enumerators. Codes not listed come out as unknown.
  switch (int(e)) {
    case 0: return "cudaSuccess";
    case 1: return "cudaErrorInvalidValue";
    case 2: return "cudaErrorMemoryAllocation";
    case 3: return "cudaErrorInitializationError";
    case 21: return "cudaErrorInvalidMemcpyDirection";
    case 35: return "cudaErrorInsufficientDriver";
    case 46: return "cudaErrorDevicesUnavailable";
    case 100: return "cudaErrorNoDevice";
    case 101: return "cudaErrorInvalidDevice";
    case 400: return "cudaErrorInvalidResourceHandle";
    case 600: return "cudaErrorNotReady";
    case 700: return "cudaErrorIllegalAddress";
    case 712: return "cudaErrorHostMemoryAlreadyRegistered";
    case 713: return "cudaErrorHostMemoryNotRegistered";
    case 999: return "cudaErrorUnknown";
    default: return "cudaErrorUnknown";
  }
}

// Returns literals, as cudaGetErrorName does, so the caller must not free them.
const char* cudaGetErrorString(cudaError_t e) {
  switch (int(e)) {
    case 0: return "no error";
    case 1: return "invalid argument";
    case 2: return "out of memory";
    case 3: return "initialization error";
    case 21: return "invalid copy direction for memcpy";
    case 35: return "CUDA driver version is insufficient for CUDA runtime version";
    case 46: return "CUDA-capable device(s) is/are busy or unavailable";
    case 100: return "no CUDA-capable device is detected";
    case 101: return "invalid device ordinal";
    case 400: return "invalid resource handle";
    case 600: return "device not ready";
    case 700: return "an illegal memory access was encountered";
    case 712: return "part or all of the requested memory range is already mapped";
    case 713: return "pointer does not correspond to a registered memory region";
    default: return "unknown error";
  }
}

}  // extern "C"
