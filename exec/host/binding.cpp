// Binding of CPU worker threads, I/O threads and tasks to cores and nodes.
#include "exec/host/binding.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exec/host/numa.hpp"
#include "exec/calls/stack.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace zyk {
namespace {

// Narrows the cores a thread may run on, through sched_setaffinity or the NUMA library, and
// reports the outcome. Two rules stand side by side: zyk__cpubind_ takes its mask from
// ibind_choice, which admits only cores whose bit is set in zykcpu.nocore, while zyk__bind_cpu_
// and zyk__bind_io_ pick a core or node by the NUMAFX bits without consulting that mask. These two
// leave their result in the binding words of zykdat_, with -1 for no binding. The processor survey
// and the NOCORE setup must come before ibind_choice, since a cleared mask refuses every core.
bool allowed(int64_t core) {
  return core >= 0 && core < kMaskBits && (zykcpu.nocore[core / 64] >> (core % 64) & 1);
}
void set_bit(uint64_t* mask, int64_t bit) { mask[bit / 64] |= uint64_t(1) << (bit % 64); }
bool any_bit(const uint64_t* mask) {
  return std::any_of(mask, mask + kMaskWords, [](uint64_t w) { return w; });
}

// The binding word of CPU thread N, or of I/O thread K (-K the node).
int64_t* binding_record(int64_t node) {
  // Thread 3 maps to CPU_BINDING + 3, and I/O thread 3, passed as -3, to IO_BINDING + 3. A number
  // beyond either table gives nullptr, which record() ignores, so such a thread can still be bound
  // but leaves no word.
  if (node >= 0 && node <= dat::CPU_BINDING_MAX) return &zykdat_[dat::CPU_BINDING + node];
  if (node < 0 && -node <= dat::IO_BINDING_MAX) return &zykdat_[dat::IO_BINDING - node];
  return nullptr;
}
void record(int64_t* word, int64_t value) {
  if (word) *word = value;
}

// At least 1, because the callers divide by it.
int64_t npnode() { return std::max<int64_t>(1, ipar(P::NPNODE)); }

void choose_core(IbindChoice& c, int64_t core) {
  c.kind = IbindChoice::CORE;
  c.value = core;
  set_bit(c.mask, core);
}

}  // namespace

// The choice starts as REFUSED with an empty mask, and a case changes the kind to ANY, CORE or
// SOCKET only when at least one allowed core is in the mask.
IbindChoice ibind_choice(int64_t task, int64_t ibind) {
  IbindChoice c;
  const CpuSummary& s = zykcpu;
  switch (ibind) {
    case 0: {
      const int64_t n = std::clamp<int64_t>(ipar(P::MAXCPU), 0, kMaskBits);
      for (int64_t core = 0; core < n; ++core)
        if (allowed(core)) set_bit(c.mask, core);
      if (any_bit(c.mask)) c.kind = IbindChoice::ANY;
      break;
    }
    case 1:
      if (allowed(task)) choose_core(c, task);
      break;
    case 2: {
      // Tasks dealt round the sockets: 0, G, 1, G + 1, ... for two sockets.
      const int64_t sockets = std::max(1, s.sockets);
      // With 2 sockets of 8 cores, task 3 gets 3 / 2 + (3 % 2) * 8 = core 9, the second core of
      // the second socket. The formula takes the cores of a socket to be numbered consecutively.
      const int64_t core = task / sockets + (task % sockets) * s.cores_per_socket;
      if (task >= 0 && allowed(core)) choose_core(c, core);
      break;
    }
    case 3: {
      const int64_t g = s.cores_per_socket;
      // A survey without a "cpu cores" line leaves g at 0, which would divide by zero, and task -1
      // would be rounded into socket 0. Both stay REFUSED.
      if (g <= 0 || task < 0) break;
      const int64_t socket = task / g;
      // With 8 cores per socket, task 10 falls in socket 1 and may use cores 8 to 15. Masked cores
      // are left out singly; the socket is refused only if none remains.
      for (int64_t core = g * socket; core < g * (socket + 1); ++core)
        if (allowed(core)) set_bit(c.mask, core);
      if (any_bit(c.mask)) c.kind = IbindChoice::SOCKET, c.value = socket;
      break;
    }
    default:
      c.kind = IbindChoice::ILLEGAL;
  }
  return c;
}

int64_t io_core(int64_t queue, int64_t stripe) {
  const int64_t maxcpu = ipar(P::MAXCPU);
  const int64_t threads = std::max<int64_t>(1, ipar(P::NUMIOQ) * ipar(P::NUMSTP));
  // Spreads the I/O threads evenly over the cores, multiplying before dividing so that the
  // fraction is not lost: with MAXCPU 16, 2 queues and 4 stripes, queue 1 stripe 2 is thread 6 of
  // 8 and gets 16 * 6 / 8 = core 12.
  const int64_t core = maxcpu * (stripe + queue * ipar(P::NUMSTP)) / threads;
  // Keeps a queue or stripe beyond the configured counts on a core below MAXCPU, and gives 0 when
  // MAXCPU is 0.
  return std::clamp<int64_t>(core, 0, std::max<int64_t>(0, maxcpu - 1));
}

}  // namespace zyk

using namespace zyk;

namespace {

void report_cpubind(const IbindChoice& c, int64_t task, int64_t pid) {
  const long long p = pid;
  // The parent is told by its id in the CPUPID table, not by its task number; the task number
  // decides only whether the line is ended here.
  if (pid == zykdat_[dat::CPUPID + 1]) {
    if (c.kind == IbindChoice::ANY) {
      std::printf(" Parent (pid=%lld) can run on any core\n", p);
      return;
    }
    if (c.kind == IbindChoice::CORE)
      std::printf(" Parent (pid=%lld) bound to core %3d; ", p, int(c.value));
    else
      std::printf(" Parent (pid=%lld) bound to socket %3d; ", p, int(c.value));
    if (task == 0) std::printf("\n");
    return;
  }
  if (c.kind == IbindChoice::ANY)
    std::printf(" CPU thread %3d (pid=%lld) can run on any core\n", int(task), p);
  else if (c.kind == IbindChoice::CORE)
    std::printf(" CPU thread %3d (pid=%lld) bound to core %3d\n", int(task), p, int(c.value));
  else
    std::printf(" CPU thread %3d (pid=%lld) bound to socket %3d\n", int(task), p, int(c.value));
}

void print_errno(const char* prefix, int err) {
  std::printf("%s: System Error Condition = %d, %s\n", prefix, err, std::strerror(err));
}

}  // namespace

extern "C" {

void zyk__cpubind_(const int64_t* task, int64_t pid) {
  IbindChoice c = ibind_choice(*task, ipar(P::IBIND));
  if (c.kind == IbindChoice::ILLEGAL)
    std::printf("zyk__cpubind: Illegal option for IBIND=%llu\n", (unsigned long long)ipar(P::IBIND));
  // Returning here leaves the thread's affinity as it was. Both kinds come with an empty mask,
  // which sched_setaffinity would reject.
  if (c.kind == IbindChoice::ILLEGAL || c.kind == IbindChoice::REFUSED) {
    std::printf(" Could not bind to core %d because it was masked out by NOCORE.\n", int(*task));
    return;
  }
  if (zykcpu.masked_cores > 0)
    for (int w = 0; w < kMaskWords; ++w) c.mask[w] &= zykcpu.nocore[w];
  // The mask words make 128 bytes, the size and bit layout of the 1024-bit cpu_set_t on 64-bit
  // Linux, which is what the cast relies on.
  set_system_status(sched_setaffinity(pid_t(pid), sizeof c.mask, reinterpret_cast<const cpu_set_t*>(c.mask)));
  report_cpubind(c, *task, pid);
}

void zyk__bind_cpu_(int64_t task, int64_t pid) {
  InternalCall call(rid::bndcpu);
  int64_t* word = binding_record(task);
  const int64_t fx = ipar(P::NUMAFX);
  int64_t status = 0;
  // Bit 1 wins when bit 8 is set as well, and a failed core binding does not fall back to the
  // node.
  if (fx & 1) {
    status = zyk__bind_thread_to_cpu(pid, task);
    if (status == 0) {
      std::printf(" CPU thread %4lld, PID=(%d) is running on core %lld\n", (long long)task, int(pid),
                  (long long)task);
      // The offset of 256 tells cores from nodes in the same word: core 5 is stored as 261, node 5
      // as 5.
      record(word, task + 256);
    } else {
      // errno is still that of the affinity call, because zyk__bind_thread_to_cpu puts it back
      // after its own printing.
      print_errno("zyk__bind_cpu", errno);
      std::printf(" CPU thread %4lld, PID=(%d) is running on any core\n", (long long)task, int(pid));
      record(word, -1);
    }
  } else if (fx & 8) {
    // With NPNODE 8, thread 17 goes to node 2. The node is noted in zykcpus before the attempt and
    // stays there whatever its outcome.
    const int64_t node = task / npnode();
    if (task >= 0 && task < kMaxProcessors) zykcpus[task].node = int32_t(node);
    status = zyk__bind_thread_to_node(node);
    if (status == 0) {
      std::printf(" CPU thread %4lld, PID=(%d), is running on node %lld\n", (long long)task, int(pid),
                  (long long)node);
      record(word, node);
    } else {
      print_errno("zyk__bind_cpu", errno);
      std::printf(" CPU thread %4lld, PID=(%d), is running on any nod\n", (long long)task, int(pid));
      record(word, -1);
    }
  } else {
    std::printf(" CPU thread %4lld, PID=(%d) is running on any core.\n", (long long)task, int(pid));
    record(word, -1);
  }
  set_system_status(status);
}

int64_t zyk__bind_thread_to_cpu(int64_t pid, int64_t cpu) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // A number outside the range leaves the mask empty. The kernel rejects an empty mask with
  // EINVAL, so this case takes the ordinary failure path below.
  if (cpu >= 0 && cpu < kMaskBits) CPU_SET(cpu, &mask);
  const int rc = sched_setaffinity(pid_t(pid), sizeof mask, &mask);
  // Saved at once, because the calls below, printf among them, may overwrite errno before it is
  // reported and handed back to the caller.
  const int err = errno;
  set_system_status(rc);
  // The trace shows the first 64 cores only: core 5 appears as 20 in hexadecimal, core 70 as 0.
  uint64_t first_word;
  std::memcpy(&first_word, &mask, sizeof first_word);
  if (rc != 0 || (ipar(P::NUMAPR) & 0x10))
    std::printf(
        "\nzyk__bind_thread_to_cpu:%lld = sched_setaffinity (PID=%d, sizeof(cpu_mask)=%lu, cpu_mask=%lX)\n",
        (long long)rc, int(pid), (unsigned long)sizeof mask, (unsigned long)first_word);
  if (rc != 0) {
    print_system_error("", err);
    errno = err;
    return -1;
  }
  return 0;
}

// numa_run_on_node acts on the calling thread, which is why there is no pid argument: a thread has
// to bind itself.
int64_t zyk__bind_thread_to_node(int64_t node) {
  if (node >= ipar(P::NUMNOD)) {
    std::printf("zyk__bind_thread_to_node: Requested node %lld exceeds maximum %lld\n", (long long)node,
                (long long)ipar(P::NUMNOD));
    return -1;
  }
  if (!numa_loaded() || !NUMA.numa_run_on_node) return -1;
  errno = 0;
  const int rc = NUMA.numa_run_on_node(int(node));
  const int err = errno;
  set_system_status(rc);
  if (rc != 0 || (ipar(P::NUMAPR) & 0x10))
    std::printf("\nzyk__bind_thread_to_node:%lld = numa_run_on_node(%lld)\n", (long long)rc, (long long)node);
  if (rc != 0) {
    print_system_error("", err);
    errno = err;
    return rc;
  }
  record(binding_record(zyk__mynode_()), node);
  return 0;
}

int64_t zyk__unbind_thread_from_cpu() { return 0; }

int64_t zyk__cpu_to_node(int64_t cpu) { return cpu / npnode(); }

int64_t zyk__setaffinity_(int64_t pid, size_t size, const void* mask, int64_t maxcpu) {
  const int rc = sched_setaffinity(pid_t(pid), size, static_cast<const cpu_set_t*>(mask));
  if (rc == 0) return 0;
  const int err = errno;
  std::printf("zyk__setaffinity: maxcpu=%lld\n", (long long)maxcpu);
  std::printf("Fatal error calling sched_setaffinity\n");
  std::printf("    %d = sched_setaffinity(pid=%d, cpusetsize=%zu, &maks=%p)\n", rc, int(pid), size, mask);
  print_system_error("", err);
  std::printf(" This error usually results when one of the CPUs is unavailable.\n");
  std::printf(" cat /sys/devices/system/cpu/cpu*/online\n");
  std::printf(" to check for a processor offline.\n");
  std::printf(" If using a batch queuing system check if all CPUs are available for your job.\n");
  std::printf(" Try #SBATCH --exclusive\n");
  std::printf("\nChecking all CPUs\n");
  const auto* bytes = static_cast<const unsigned char*>(mask);
  // Tries the processors one at a time, because the failed call does not tell which of them was
  // the cause.
  for (int64_t i = 0; i < std::min<int64_t>(maxcpu, kMaskBits); ++i) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(i, &one);
    const bool can = sched_setaffinity(pid_t(pid), sizeof one, &one) == 0;
    // The size test comes first so that a mask shorter than MAXCPU bits is not read past its end.
    // CPU 10 is bit 2 of byte 1.
    const bool requested = size_t(i / 8) < size && (bytes[i / 8] >> (i % 8) & 1);
    std::printf(can ? "   Can set CPU=%d" : "   Cannot set CPU=%d", int(i));
    std::printf(requested ? ": Being requested\n" : "\n");
  }
  return rc;
}

void zyk__bind_io_(int64_t index, int64_t pid, int64_t queue, int64_t stripe) {
  InternalCall call(rid::bndio);
  // Index 0 has to be kept out here: negated and passed to binding_record it would select the word
  // of CPU thread 0.
  int64_t* word = index >= 1 && index <= dat::IO_BINDING_MAX ? &zykdat_[dat::IO_BINDING + index] : nullptr;
  const long long k = index, q = queue, st = stripe;
  const int64_t maxcpu = ipar(P::MAXCPU), fx = ipar(P::NUMAFX);
  if (ipar(P::NUMIOQ) <= 1) {
    const int64_t first = zykdat_[dat::IO_CPU_FIRST], last = zykdat_[dat::IO_CPU_LAST];
    // Both limits count from 1, so a range left at 0 skips the binding and the thread runs on any
    // core.
    if (first >= 1 && last >= first && first - 1 <= maxcpu && last - 1 <= maxcpu && last <= kMaskBits) {
      uint64_t mask[kMaskWords] = {};
      // Cores 3 to 6 set bits 2 to 5, which makes the first mask word 0x3C.
      for (int64_t c = first - 1; c <= last - 1; ++c) mask[c / 64] |= uint64_t(1) << (c % 64);
      if (zyk__setaffinity_(pid, sizeof mask, mask, maxcpu) == 0) {
        std::printf(" I/O thread %4lld, (ZYKDISK   ,PID=%d) is running on cores %d - %d\n", k, int(pid),
                    int(first), int(last));
        // With a single queue the word holds 1 as a mark that the core range was applied, not as a
        // node number.
        record(word, 1);
        return;
      }
    }
    std::printf(" I/O thread %4lld, (ZYKDISK   ,PID=%d) is running on any core.\n", k, int(pid));
    record(word, -1);
    return;
  }
  int64_t status = -1;
  if (fx & 2) {
    const int64_t core = io_core(queue, stripe);
    status = zyk__bind_thread_to_cpu(pid, core);
    if (status == 0) {
      std::printf(" I/O thread %lld, (ZYKDISK%1lld%1lld*, PID=%d) is running on core %lld\n", k, q, st,
                  int(pid), (long long)core);
      record(word, core + 256);
      return;
    }
  } else if (fx & 0x10) {
    // Queues are dealt round the nodes: with 2 nodes, queue 5 goes to node 1. The stripe plays no
    // part, so the stripes of one queue share a node.
    const int64_t node = queue % std::max<int64_t>(1, ipar(P::NUMNOD));
    status = zyk__bind_thread_to_node(node);
    if (status == 0) {
      std::printf(" I/O thread %lld, (ZYKDISK%1lld%1lld*, PID=%d) is running on node %lld\n", k, q, st,
                  int(pid), (long long)node);
      record(word, node);
      return;
    }
  }
  // 0x12 joins the two bits tested above, so a run that asked for no I/O binding prints no error.
  if ((fx & 0x12) != 0) print_errno("zyk__bind_io", errno);
  std::printf(" I/O thread %lld, (ZYKDISK%1lld%1lld*, PID=%d) is running on any core\n", k, q, st, int(pid));
  record(word, -1);
}

}  // extern "C"
