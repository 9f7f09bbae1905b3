// A fake NVML for the tests: every entry the monitoring calls, with NVML's
// arguments and statuses; other entries answer "not supported". Devices and
// their PCI numbers follow the emulated GPU's ZYKEMU_DEVICES and
// ZYKEMU_DEVICE<i> (bus=, pcidev=); ZYKEMU_NVML (every device) and
// ZYKEMU_NVML<i> (device i, after it) set the rest, as comma-separated keys:
//   count=n          NVML's device count (default: the devices)
//   bus=b,pcidev=d   PCI number overrides
//   handle=status    the handle lookup fails
//   ecc=0|1          ECC mode, current and pending
//   retired=s/d      pages retired for single-bit and double-bit errors
//   pending=0|1      pages pending retirement
//   volatile=c/u     volatile ECC counts, corrected and uncorrected
//   display=0|1 serial=text power=mW clock=MHz firmware=v
//   temp=a/b/c       temperature of each read, the last repeats
//   processes=n      running processes (above 16: the query answers 7)
//   memclocks=n      supported memory clocks (above 10: the query answers 7)
//   unsupported=Q+Q  queries (without "nvmlDeviceGet"; * for all) answer 3
//   fail=Q:s+Q:s     queries answer status s
//   empty=Q+Q        string queries answer an empty string
//   full=Q+Q         string queries fill the whole buffer, with no NUL
//   brand=n computemode=n opmode=current/pending   codes of those queries
//   throttle=mask supported=mask   current and supported throttle reasons
//   procname=text    the name nvmlSystemGetProcessName gives the device's
//                    processes (default "process-<pid>")
// The keys are read again at each nvmlInit_v2. zykfake_nvml_calls(NAME)
// gives the calls of entry NAME since then; zykfake_nvml_set(I, KEYS)
// applies KEYS to device I at once, as a change on the running device.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gpu/nvml.hpp"
#include "tests/gpu/fake_nvml/fake_nvml.hpp"

namespace {

using namespace zyk::nvmlapi;
using fake_nvml::value;

// One emulated device as the queries see it. configure() rebuilds it at each nvmlInit_v2, apply()
// changes it key by key, and the query functions read it through status(). The initial values
// below stand wherever no key and no line of configure() sets something else.
struct Dev {
  unsigned bus = 0, pcidev = 0;
  // Any nonzero value makes nvmlDeviceGetHandleByIndex_v2 answer it in place of a handle. Queries
  // with a handle obtained earlier do not look at it.
  int handle_status = 0;
  int ecc = 1, display = 1;
  // Indexed by the cause argument of nvmlDeviceGetRetiredPages, so retired=3/1 gives 3 pages for
  // cause 0 and 1 page for cause 1.
  unsigned retired[2] = {0, 0};
  int pending = 0;
  // Kept apart from the counts because 0/0 is a setting too: without the flag, configured zeros
  // would look the same as no key, and the computed value would be answered.
  bool volatile_set = false;
  unsigned long long volatile_counts[2] = {0, 0};
  std::string serial;
  unsigned power = 0, clock = 0, firmware = 0;
  std::vector<unsigned> temps;
  // Successful temperature reads so far, which is the index of the next entry of temps. It goes
  // back to 0 with each new temp key.
  size_t temp_reads = 0;
  unsigned processes = 2, memclocks = 3;
  // Keys are query names as status() receives them, such as "PciInfo_v3", or a name with its type
  // number, such as "ClockInfo2". A stored 0 counts as an entry and wins over all_status.
  std::map<std::string, int> status;  // query -> status
  std::vector<std::string> empty, full;
  int all_status = 0;                 // "*" in unsupported
  int brand = 2, compute_mode = 3, op_mode[2] = {1, 2};
  bool throttle_set = false, supported_set = false;
  unsigned long long throttle = 0, supported = 0;
  bool procname_set = false;
  std::string procname;
};

// The number of usable entries of dev, held between 0 and 32. It bounds the handle lookup, while
// count is only what nvmlDeviceGetCount_v2 reports, so a test can make the two disagree.
int devices = 1;
unsigned count = 1;
// The address of an entry is the handle given to callers, so the entries must stay in place. A
// static array does that, and handles keep their value across a new nvmlInit_v2.
Dev dev[32];
// Keyed by the full entry name, with the "nvmlDeviceGet" prefix that the status map leaves out.
std::map<std::string, long> calls;

// Empty pieces are dropped: "a,,b" gives a and b, and an empty string gives no pieces. In a pair
// such as volatile=/7 the 7 is therefore the first piece, not the second.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t a = 0;
  // The bound includes s.size() so that the last piece, which no separator follows, is handled as
  // well. After it, a is s.size() + 1 and the loop ends.
  while (a <= s.size()) {
    size_t b = s.find(sep, a);
    if (b == std::string::npos) b = s.size();
    if (b > a) out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

// Changes only what the text names, so later calls build on earlier ones and the last value of a
// key wins. With nvml false only bus and pcidev are taken, because the emulated GPU's variables
// hold keys of its own. Unknown keys and pieces without "=" are skipped.
void apply(Dev& d, const char* text, bool nvml) {
  if (text == nullptr) return;
  for (const std::string& kv : split(text, ',')) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    // The split is at the first "=", so a value may contain more of them: serial=a=b gives "a=b".
    // A comma cannot be part of a value, since it has already ended the pair.
    const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    // Computed for every key, text ones too. strtoul gives 0 where there are no digits and does
    // not throw, so this is harmless for serial or procname.
    const unsigned u = unsigned(std::strtoul(v.c_str(), nullptr, 10));
    if (k == "bus") d.bus = u;
    else if (k == "pcidev") d.pcidev = u;
    else if (!nvml) continue;
    else if (k == "count") count = u;
    else if (k == "handle") d.handle_status = int(u);
    else if (k == "ecc") d.ecc = int(u);
    else if (k == "display") d.display = int(u);
    else if (k == "serial") d.serial = v;
    else if (k == "power") d.power = u;
    else if (k == "clock") d.clock = u;
    else if (k == "firmware") d.firmware = u;
    else if (k == "processes") d.processes = u;
    else if (k == "memclocks") d.memclocks = u;
    else if (k == "pending") d.pending = int(u);
    else if (k == "brand") d.brand = int(u);
    else if (k == "computemode") d.compute_mode = int(u);
    else if (k == "procname") d.procname_set = true, d.procname = v;
    else if (k == "throttle") d.throttle_set = true, d.throttle = std::strtoull(v.c_str(), nullptr, 0);
    else if (k == "supported") d.supported_set = true, d.supported = std::strtoull(v.c_str(), nullptr, 0);
    else if (k == "opmode") {
      const auto p = split(v, '/');
      for (size_t i = 0; i < p.size() && i < 2; ++i) d.op_mode[i] = std::atoi(p[i].c_str());
    }
    else if (k == "volatile") {
      // With one number only the first count changes, and the second keeps its earlier value. The
      // same holds for retired and opmode.
      const auto p = split(v, '/');
      d.volatile_set = true;
      for (size_t i = 0; i < p.size() && i < 2; ++i) d.volatile_counts[i] = std::stoull(p[i]);
    } else if (k == "retired") {
      const auto p = split(v, '/');
      for (size_t i = 0; i < p.size() && i < 2; ++i) d.retired[i] = unsigned(std::stoul(p[i]));
    } else if (k == "temp") {
      d.temps.clear();
      // A new list starts from its first entry, even when it is set on a device whose temperature
      // has already been read.
      d.temp_reads = 0;
      for (const auto& t : split(v, '/')) d.temps.push_back(unsigned(std::stoul(t)));
    } else if (k == "unsupported") {
      // Named queries go into the status map and "*" into all_status. As status() asks the map
      // first, unsupported=*,fail=Name:0 leaves Name as the one query that works.
      for (const auto& q : split(v, '+')) {
        if (q == "*") d.all_status = kNotSupported;
        else d.status[q] = kNotSupported;
      }
    } else if (k == "fail") {
      for (const auto& q : split(v, '+')) {
        const size_t c = q.find(':');
        // The text after the colon is read as a decimal status, so PowerUsage:15 stores 15 under
        // "PowerUsage". A piece without a colon is ignored.
        if (c != std::string::npos) d.status[q.substr(0, c)] = std::atoi(q.c_str() + c + 1);
      }
    } else if (k == "empty") {
      // These lists only grow: a later key adds names and cannot remove one. Only configure()
      // empties them.
      for (const auto& q : split(v, '+')) d.empty.push_back(q);
    } else if (k == "full") {
      for (const auto& q : split(v, '+')) d.full.push_back(q);
    }
  }
}

// Puts all state back to what the environment says now. Every one of the 32 entries is reset, also
// those past the device count, so nothing from an earlier zykfake_nvml_set survives.
void configure() {
  const char* n = std::getenv("ZYKEMU_DEVICES");
  devices = n != nullptr ? std::atoi(n) : 1;
  if (devices < 0) devices = 0;
  if (devices > 32) devices = 32;
  // Must come before the loop, since a count key met by apply() there replaces this default.
  count = unsigned(devices);
  for (int i = 0; i < 32; ++i) {
    Dev& d = dev[i];
    d = Dev{};
    d.bus = unsigned(i + 1);
    d.serial = "serial-" + std::to_string(i);
    // These defaults are the numbers a test can work out with fake_nvml::value: device 0 gets
    // power 109400, clock 101401, firmware 101100 and temperature 110900.
    d.power = value(i, 94);
    d.clock = value(i, 14, 1);
    d.firmware = value(i, 11);
    d.temps = {value(i, 109)};
    // The order sets the precedence: the emulated GPU's variables come first, then the fake's own,
    // and within each the one for all devices before the one for device i. A bus in ZYKEMU_NVML0
    // thus wins over the other three.
    apply(d, std::getenv("ZYKEMU_DEVICE"), false);
    apply(d, std::getenv(("ZYKEMU_DEVICE" + std::to_string(i)).c_str()), false);
    apply(d, std::getenv("ZYKEMU_NVML"), true);
    apply(d, std::getenv(("ZYKEMU_NVML" + std::to_string(i)).c_str()), true);
  }
  calls.clear();
}

// Compares the handle with the known addresses and never dereferences it, so a null or foreign
// handle simply gives nullptr. Entries at or past the device count are not matched either.
Dev* of(Device h) {
  for (int i = 0; i < devices; ++i)
    if (h == reinterpret_cast<Device>(&dev[i])) return &dev[i];
  return nullptr;
}
int idx(const Dev* d) { return int(d - dev); }

// The status of query Q on the device: counted, then configured.
int status(const char* q, Device h, Dev** d) {
  // Counted before the handle is checked, so calls that fail are part of the number
  // zykfake_nvml_calls gives.
  ++calls[std::string("nvmlDeviceGet") + q];
  *d = of(h);
  if (*d == nullptr) return 1;  // NVML_ERROR_UNINITIALIZED / invalid argument
  // From here on *d is not null, so callers may use it whenever the status is 0. An entry for the
  // query itself comes before the "*" status.
  const auto it = (*d)->status.find(q);
  if (it != (*d)->status.end()) return it->second;
  return (*d)->all_status;
}

bool listed(const std::vector<std::string>& list, const char* q) {
  for (const auto& e : list)
    if (e == q) return true;
  return false;
}

// Answers a string query with the given text, or by default with the query name and device index,
// such as "Name-0". The device's empty and full lists are applied after that, and full wins when a
// query is in both.
int str(const char* q, Device h, char* out, unsigned len, int attr, const std::string* text = nullptr) {
  Dev* d;
  const int st = status(q, h, &d);
  if (st != 0) return st;
  std::string s = text != nullptr ? *text : std::string(q) + "-" + std::to_string(idx(d));
  if (listed(d->empty, q)) s.clear();
  if (listed(d->full, q)) {
    // All len bytes are written and no terminator, with status 0, so a caller that relies on a NUL
    // reads past its buffer. The size check below does not apply here.
    std::memset(out, 'x', len);
    return 0;
  }
  // The terminator counts: "Name-0" needs a buffer of 7 bytes. With less, nothing is written.
  if (s.size() + 1 > len) return kInsufficientSize;
  std::memcpy(out, s.c_str(), s.size() + 1);
  (void)attr;
  return 0;
}

// One 32-bit value query.
template <class T>
int one(const char* q, Device h, T* out, int attr, int element = 0) {
  Dev* d;
  const int st = status(q, h, &d);
  // The output is written only on status 0, so a failed query leaves the caller's variable as it
  // was. Element 2 of attribute 63 on device 0 gives 106302.
  if (st == 0) *out = T(value(idx(d), attr, element));
  return st;
}

}  // namespace

// The name given here forms the entry's symbol and is also its key in the status map and the call
// counts, so a version suffix has to be part of it.
#define Q1(Name, T, attr) \
  int nvmlDeviceGet##Name(Device h, T* v) { return one(#Name, h, v, attr); }
// Typed queries: Q<t> (e.g. ClockInfo2) sets the status of one type.
#define QT(Name, T, attr)                                              \
  int nvmlDeviceGet##Name(Device h, int t, T* v) {                     \
    const int st = one(#Name, h, v, attr, t);                          \
    Dev* d = of(h);                                                    \
    if (st != 0 || d == nullptr) return st;                            \
    const auto it = d->status.find(#Name + std::to_string(t));         \
    return it == d->status.end() ? 0 : it->second;                     \
  }
// The two outputs are elements 0 and 1 of one attribute: for attribute 22 on device 0 they are
// 102200 and 102201. The handle can be looked up again without a check because status 0 proves it
// valid.
#define Q2(Name, T, attr) \
  int nvmlDeviceGet##Name(Device h, T* a, T* b) { \
    const int st = one(#Name, h, a, attr, 0);     \
    if (st == 0) *b = T(value(idx(of(h)), attr, 1)); \
    return st;                                      \
  }
#define QS(Name, attr) \
  int nvmlDeviceGet##Name(Device h, char* s, unsigned n) { return str(#Name, h, s, n, attr); }

extern "C" {

// Adds to the device's present settings and keeps all others, until the next nvmlInit_v2 resets
// them. An index outside 0 to 31 or null keys do nothing. A count key changes the count shared by
// all devices.
void zykfake_nvml_set(int device, const char* keys) {
  if (device >= 0 && device < 32) apply(dev[device], keys, true);
}

// Takes the full entry name, such as "nvmlDeviceGetPciInfo_v3". It uses find, so asking about a
// name does not create an entry.
long zykfake_nvml_calls(const char* name) {
  const auto it = calls.find(name);
  return it == calls.end() ? 0 : it->second;
}

const char* nvmlErrorString(int st) {
  ++calls["nvmlErrorString"];
  // One buffer serves all calls, so the text holds only until the next call; a caller that needs
  // two messages at once has to copy the first.
  static char text[64];
  std::snprintf(text, sizeof text, "fake NVML error %d", st);
  return text;
}

int nvmlInit_v2() {
  // Comes before the count below because it clears the counts, so nvmlInit_v2 itself reads 1 after
  // every initialization. The settings are reloaded even when the status answered is a failure.
  configure();
  ++calls["nvmlInit_v2"];
  const char* f = std::getenv("ZYKEMU_NVML_INIT");
  return f != nullptr ? std::atoi(f) : 0;
}
// Clears nothing, so call counts can still be read after the library has shut NVML down.
int nvmlShutdown() {
  ++calls["nvmlShutdown"];
  return 0;
}
int nvmlSystemGetDriverVersion(char* s, unsigned n) {
  ++calls["nvmlSystemGetDriverVersion"];
  std::snprintf(s, n, "555.42.06");
  return 0;
}
int nvmlSystemGetNVMLVersion(char* s, unsigned n) {
  ++calls["nvmlSystemGetNVMLVersion"];
  std::snprintf(s, n, "12.555.42.06");
  return 0;
}
int nvmlSystemGetCudaDriverVersion(int* v) {
  ++calls["nvmlSystemGetCudaDriverVersion"];
  *v = 12050;
  return 0;
}
int nvmlSystemGetProcessName(unsigned pid, char* s, unsigned n) {
  ++calls["nvmlSystemGetProcessName"];
  for (int i = 0; i < devices; ++i)
    for (unsigned k = 0; k < dev[i].processes && k < 16; ++k)
      if (dev[i].procname_set && pid == value(i, 16, int(k))) {
        std::snprintf(s, n, "%s", dev[i].procname.c_str());
        return 0;
      }
  std::snprintf(s, n, "process-%u", pid);
  return 0;
}
int nvmlDeviceGetCount_v2(unsigned* n) {
  ++calls["nvmlDeviceGetCount_v2"];
  const char* f = std::getenv("ZYKEMU_NVML_COUNT_STATUS");
  // Read at each call, not at init. When the variable is set, *n is left unwritten.
  if (f != nullptr) return std::atoi(f);
  *n = count;
  return 0;
}
int nvmlDeviceGetHandleByIndex_v2(unsigned i, Device* h) {
  ++calls["nvmlDeviceGetHandleByIndex_v2"];
  // Checked against the devices, not the reported count: with one device and count=3, indices 1
  // and 2 answer this status.
  if (int(i) >= devices) return 2;  // invalid argument
  if (dev[i].handle_status != 0) return dev[i].handle_status;
  *h = reinterpret_cast<Device>(&dev[i]);
  return 0;
}

// For the typed entries the status of the whole query comes first and that of the type after it:
// fail=APIRestriction1:3 fails type 1 alone. By then the value has already been written, so a
// failing type still changes the output.
QT(APIRestriction, EnableState, 1)
QT(ApplicationsClock, unsigned, 3)
Q2(AutoBoostedClocksEnabled, EnableState, 6)
int nvmlDeviceGetBAR1MemoryInfo(Device h, BAR1Memory* m) {
  Dev* d;
  const int st = status("BAR1MemoryInfo", h, &d);
  // The first and third numbers grow with the device and the second is fixed: device 1 gets
  // 512000000, 200000000 and 112000000.
  if (st == 0) *m = BAR1Memory{256000000ull * (idx(d) + 1), 200000000ull, 56000000ull * (idx(d) + 1)};
  return st;
}
Q1(BoardId, unsigned, 8)
QS(BoardPartNumber, 9)
int nvmlDeviceGetBrand(Device h, int* v) {
  Dev* d;
  const int st = status("Brand", h, &d);
  if (st == 0) *v = d->brand;
  return st;
}
int nvmlDeviceGetBridgeChipInfo(Device h, BridgeChipHierarchy* b) {
  Dev* d;
  const int st = status("BridgeChipInfo", h, &d);
  if (st == 0) {
    std::memset(b, 0, sizeof *b);
    b->bridgeCount = 1;
    b->bridgeChipInfo[0] = BridgeChip{0, d->firmware};
  }
  return st;
}
// 4 * t + id gives each pair its own element as long as id is below 4: t 1 with id 2 is element 6,
// which is 101306 on device 0.
int nvmlDeviceGetClock(Device h, int t, int id, unsigned* v) { return one("Clock", h, v, 13, 4 * t + id); }
int nvmlDeviceGetClockInfo(Device h, int t, unsigned* v) {
  Dev* d;
  int st = status("ClockInfo", h, &d);
  if (st == 0) {
    // Unlike the macro's typed entries, this one checks the type's status before it writes the
    // value. Only type 1 follows the clock key; the others are computed.
    const auto it = d->status.find("ClockInfo" + std::to_string(t));
    if (it != d->status.end()) return it->second;
    *v = t == 1 ? d->clock : value(idx(d), 14, t);
  }
  return st;
}
int nvmlDeviceGetComputeMode(Device h, int* v) {
  Dev* d;
  const int st = status("ComputeMode", h, &d);
  if (st == 0) *v = d->compute_mode;
  return st;
}
int nvmlDeviceGetComputeRunningProcesses_v3(Device h, unsigned* n, ProcessInfo* p) {
  Dev* d;
  const int st = status("ComputeRunningProcesses_v3", h, &d);
  if (st != 0) return st;
  // The capacity has to be saved first, because *n is both the caller's room and the answer. With
  // room for 1 and 2 processes, *n becomes 2, the status is kInsufficientSize and the list is
  // untouched.
  const unsigned cap = *n;
  *n = d->processes;
  if (d->processes > cap) return kInsufficientSize;
  for (unsigned i = 0; i < d->processes; ++i)
    p[i] = ProcessInfo{value(idx(d), 16, int(i)), (unsigned long long)(i + 1) << 20, i, i + 10};
  return 0;
}
Q2(CudaComputeCapability, int, 22)
Q1(CurrPcieLinkGeneration, unsigned, 23)
Q1(CurrPcieLinkWidth, unsigned, 24)
int nvmlDeviceGetCurrentClocksThrottleReasons(Device h, unsigned long long* v) {
  const int st = one("CurrentClocksThrottleReasons", h, v, 26);
  // The separate flag lets throttle=0 answer an empty mask instead of the computed value.
  if (st == 0 && of(h)->throttle_set) *v = of(h)->throttle;
  return st;
}
Q2(DecoderUtilization, unsigned, 27)
QT(DefaultApplicationsClock, unsigned, 28)
int nvmlDeviceGetDisplayActive(Device h, EnableState* v) {
  Dev* d;
  const int st = status("DisplayActive", h, &d);
  if (st == 0) *v = d->display;
  return st;
}
int nvmlDeviceGetDisplayMode(Device h, EnableState* v) {
  Dev* d;
  const int st = status("DisplayMode", h, &d);
  if (st == 0) *v = d->display;
  return st;
}
int nvmlDeviceGetEccMode(Device h, EnableState* a, EnableState* b) {
  Dev* d;
  const int st = status("EccMode", h, &d);
  // Both modes come from one key, so this fake never shows a mode change waiting for a reboot.
  if (st == 0) *a = *b = d->ecc;
  return st;
}
int nvmlDeviceGetEncoderStats(Device h, unsigned* a, unsigned* b, unsigned* c) {
  const int st = one("EncoderStats", h, a, 38, 0);
  if (st == 0) *b = value(idx(of(h)), 38, 1), *c = value(idx(of(h)), 38, 2);
  return st;
}
Q2(EncoderUtilization, unsigned, 39)
Q1(EnforcedPowerLimit, unsigned, 40)
Q1(FanSpeed, unsigned, 44)
int nvmlDeviceGetGpuOperationMode(Device h, int* a, int* b) {
  Dev* d;
  const int st = status("GpuOperationMode", h, &d);
  if (st == 0) *a = d->op_mode[0], *b = d->op_mode[1];
  return st;
}
Q1(InforomConfigurationChecksum, unsigned, 57)
int nvmlDeviceGetInforomImageVersion(Device h, char* s, unsigned n) {
  const std::string text = "G001.0000.01";
  return str("InforomImageVersion", h, s, n, 58, &text);
}
int nvmlDeviceGetInforomVersion(Device h, int o, char* s, unsigned n) {
  const std::string text[3] = {"OEM", "ECC", "Power"};
  // All three texts go by one query name, so a fail, empty or full entry for InforomVersion
  // applies to each of them.
  return str("InforomVersion", h, s, n, 59, &text[o]);
}
QT(MaxClockInfo, unsigned, 63)
QT(MaxCustomerBoostClock, unsigned, 64)
Q1(MaxPcieLinkGeneration, unsigned, 65)
Q1(MaxPcieLinkWidth, unsigned, 66)
int nvmlDeviceGetMemoryErrorCounter(Device h, int e, int c, int l, unsigned long long* v) {
  // The three arguments are packed into one element, distinct while c is below 2 and l below 8: 1,
  // 1, 3 gives 27, which is 107027 on device 0.
  return one("MemoryErrorCounter", h, v, 70, 16 * e + 8 * c + l);
}
int nvmlDeviceGetMemoryInfo(Device h, Memory* m) {
  Dev* d;
  const int st = status("MemoryInfo", h, &d);
  if (st == 0) *m = Memory{64000000000ull, 60000000000ull, 999999ull};
  return st;
}
Q1(MinorNumber, unsigned, 74)
Q1(MultiGpuBoard, unsigned, 75)
QS(Name, 76)
int nvmlDeviceGetPciInfo_v3(Device h, PciInfo* p) {
  Dev* d;
  const int st = status("PciInfo_v3", h, &d);
  if (st == 0) {
    std::memset(p, 0, sizeof *p);
    p->domain = 0;
    p->bus = d->bus;
    p->device = d->pcidev;
    p->pciDeviceId = 0x233010DE;
    p->pciSubSystemId = 0x16C110DE;
    // The keys are read as decimal but printed as hexadecimal: bus=26,pcidev=3 gives
    // "0000:1A:03.0" here and the same with an eight-digit domain below.
    std::snprintf(p->busIdLegacy, sizeof p->busIdLegacy, "0000:%02X:%02X.0", d->bus, d->pcidev);
    std::snprintf(p->busId, sizeof p->busId, "00000000:%02X:%02X.0", d->bus, d->pcidev);
  }
  return st;
}
Q1(PcieReplayCounter, unsigned, 83)
QT(PcieThroughput, unsigned, 85)
int nvmlDeviceGetPerformanceState(Device h, int* v) {
  Dev* d;
  const int st = status("PerformanceState", h, &d);
  if (st == 0) *v = 2;
  return st;
}
int nvmlDeviceGetPersistenceMode(Device h, EnableState* v) {
  Dev* d;
  const int st = status("PersistenceMode", h, &d);
  if (st == 0) *v = 1;
  return st;
}
Q1(PowerManagementDefaultLimit, unsigned, 88)
Q1(PowerManagementLimit, unsigned, 89)
Q2(PowerManagementLimitConstraints, unsigned, 90)
int nvmlDeviceGetPowerManagementMode(Device h, EnableState* v) {
  Dev* d;
  const int st = status("PowerManagementMode", h, &d);
  if (st == 0) *v = 1;
  return st;
}
int nvmlDeviceGetPowerState(Device h, int* v) {
  Dev* d;
  const int st = status("PowerState", h, &d);
  if (st == 0) *v = 0;
  return st;
}
int nvmlDeviceGetPowerUsage(Device h, unsigned* v) {
  Dev* d;
  const int st = status("PowerUsage", h, &d);
  if (st == 0) *v = d->power;
  return st;
}
// NVML's count-only form: with too small a list, 7 and the count.
int nvmlDeviceGetRetiredPages(Device h, int cause, unsigned* n, unsigned long long* addresses) {
  Dev* d;
  const std::string q = "RetiredPages" + std::to_string(cause);
  int st = status("RetiredPages", h, &d);
  if (st == 0 && d != nullptr) {
    // A status for one cause, such as RetiredPages1, is used only when the query as a whole
    // succeeds.
    const auto it = d->status.find(q);
    if (it != d->status.end()) st = it->second;
  }
  if (st != 0) return st;
  const unsigned have = d->retired[cause];
  const unsigned cap = *n;
  *n = have;
  // With no retired pages this passes even for a capacity of 0, so a count-only call then answers
  // 0 and not the size status.
  if (have > cap) return kInsufficientSize;
  for (unsigned i = 0; i < have; ++i) addresses[i] = 0x1000ull * (i + 1);
  return 0;
}
int nvmlDeviceGetRetiredPagesPendingStatus(Device h, EnableState* v) {
  Dev* d;
  const int st = status("RetiredPagesPendingStatus", h, &d);
  if (st == 0) *v = d->pending;
  return st;
}
int nvmlDeviceGetSerial(Device h, char* s, unsigned n) {
  Dev* d = of(h);
  // For an unknown handle the text is null, but str() finds the bad handle itself and returns
  // before it uses any text.
  return str("Serial", h, s, n, 102, d != nullptr ? &d->serial : nullptr);
}
int nvmlDeviceGetSupportedClocksThrottleReasons(Device h, unsigned long long* v) {
  const int st = one("SupportedClocksThrottleReasons", h, v, 104);
  if (st == 0 && of(h)->supported_set) *v = of(h)->supported;
  return st;
}
int nvmlDeviceGetSupportedMemoryClocks(Device h, unsigned* n, unsigned* clocks) {
  Dev* d;
  const int st = status("SupportedMemoryClocks", h, &d);
  if (st != 0) return st;
  const unsigned cap = *n;
  *n = d->memclocks;
  if (d->memclocks > cap) return kInsufficientSize;
  for (unsigned i = 0; i < d->memclocks; ++i) clocks[i] = value(idx(d), 106, int(i));
  return 0;
}
int nvmlDeviceGetTemperature(Device h, int, unsigned* v) {
  Dev* d;
  const int st = status("Temperature", h, &d);
  if (st == 0) {
    // With temp=50/60 the reads give 50, 60, 60. Reads that fail do not get here and use up no
    // entry.
    const size_t k = std::min(d->temp_reads++, d->temps.size() - 1);
    *v = d->temps[k];
  }
  return st;
}
QT(TemperatureThreshold, unsigned, 110)
int nvmlDeviceGetTotalEccErrors(Device h, int e, int c, unsigned long long* v) {
  const int st = one("TotalEccErrors", h, v, 114, 2 * e + c);
  const Dev* d = of(h);
  // Only c 0 with e 0 or 1 takes the configured counts; everything else keeps the computed value,
  // such as 111403 for e 1 and c 1 on device 0.
  if (st == 0 && c == 0 && d->volatile_set && (e == 0 || e == 1)) *v = d->volatile_counts[e];
  return st;
}
Q1(TotalEnergyConsumption, unsigned long long, 115)
QS(UUID, 116)
int nvmlDeviceGetUtilizationRates(Device h, Utilization* u) {
  Dev* d;
  const int st = status("UtilizationRates", h, &d);
  // The remainder keeps both numbers within 0 to 100, as percentages must be: device 0 gives 95
  // and 96.
  if (st == 0) *u = Utilization{value(idx(d), 117, 0) % 101, value(idx(d), 117, 1) % 101};
  return st;
}
QS(VbiosVersion, 118)
int nvmlDeviceGetViolationStatus(Device h, int p, ViolationTime* v) {
  Dev* d;
  const int st = status("ViolationStatus", h, &d);
  // The offset of 10 keeps the two numbers apart for p below 10: p 2 on device 0 gives 111902 and
  // 111912.
  if (st == 0) *v = ViolationTime{value(idx(d), 119, p), value(idx(d), 119, p + 10)};
  return st;
}
Q1(AccountingBufferSize, unsigned, 120)
int nvmlDeviceGetAccountingMode(Device h, EnableState* v) {
  Dev* d;
  const int st = status("AccountingMode", h, &d);
  if (st == 0) *v = 1;
  return st;
}

}  // extern "C"

// The entries the monitoring does not call: not supported.
extern "C" {
// These entries bypass status(), so no key changes their answer and zykfake_nvml_calls gives 0 for
// them. C linkage leaves parameters out of the symbol, so the empty lists still provide the names
// a caller looks up. An entry that the monitoring starts to use needs a real definition above
// instead.
int nvmlDeviceGetAdaptiveClockInfoStatus() { return kNotSupported; }
int nvmlDeviceGetConfComputeProtectedMemoryUsage() { return kNotSupported; }
int nvmlDeviceGetCurrentClocksEventReasons() { return kNotSupported; }
int nvmlDeviceGetDefaultEccMode() { return kNotSupported; }
int nvmlDeviceGetEncoderSessions() { return kNotSupported; }
int nvmlDeviceGetFBCStats() { return kNotSupported; }
int nvmlDeviceGetGpcClkMinMaxVfOffset() { return kNotSupported; }
int nvmlDeviceGetGpcClkVfOffset() { return kNotSupported; }
int nvmlDeviceGetGraphicsRunningProcesses_v3() { return kNotSupported; }
int nvmlDeviceGetHandleByPciBusId_v2() { return kNotSupported; }
int nvmlDeviceGetHandleByUUID() { return kNotSupported; }
int nvmlDeviceGetIndex() { return kNotSupported; }
int nvmlDeviceGetIrqNum() { return kNotSupported; }
int nvmlDeviceGetJpgUtilization() { return kNotSupported; }
int nvmlDeviceGetMPSComputeRunningProcesses_v3() { return kNotSupported; }
int nvmlDeviceGetMemClkMinMaxVfOffset() { return kNotSupported; }
int nvmlDeviceGetMemClkVfOffset() { return kNotSupported; }
int nvmlDeviceGetMemoryBusWidth() { return kNotSupported; }
int nvmlDeviceGetMinMaxFanSpeed() { return kNotSupported; }
int nvmlDeviceGetNumFans() { return kNotSupported; }
int nvmlDeviceGetOfaUtilization() { return kNotSupported; }
int nvmlDeviceGetP2PStatus() { return kNotSupported; }
int nvmlDeviceGetPcieLinkMaxSpeed() { return kNotSupported; }
int nvmlDeviceGetPcieSpeed() { return kNotSupported; }
int nvmlDeviceGetRemappedRows() { return kNotSupported; }
int nvmlDeviceGetRetiredPages_v2() { return kNotSupported; }
int nvmlDeviceGetSamples() { return kNotSupported; }
int nvmlDeviceGetSupportedClocksEventReasons() { return kNotSupported; }
int nvmlDeviceGetSupportedGraphicsClocks() { return kNotSupported; }
int nvmlDeviceGetSupportedPerformanceStates() { return kNotSupported; }
int nvmlDeviceGetTargetFanSpeed() { return kNotSupported; }
int nvmlDeviceGetTopologyCommonAncestor() { return kNotSupported; }
int nvmlDeviceGetTopologyNearestGpus() { return kNotSupported; }
int nvmlDeviceGetAccountingPids() { return kNotSupported; }
int nvmlDeviceGetAccountingStats() { return kNotSupported; }
}  // extern "C"
