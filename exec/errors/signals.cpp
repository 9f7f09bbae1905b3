// The signal catcher and the run timeout.
//
// A signal handler may run in the middle of anything (a printf holding the
// stream lock, a pool change), so it only writes a small notice into a pipe,
// which is async-signal-safe. A watcher thread reads the notice and ends the
// run from normal code. Each process has its own watcher: a child made by
// fork inherits the handlers but not the thread, so a handler in a process
// without its watcher gives the signal its default action.
#include "exec/errors/signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "exec/errors/error.hpp"
#include "exec/threads/threads.hpp"
#include "exec/observers/gpu_entries.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

using ll = long long;

constexpr int kCaught[] = {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGTERM, SIGSTKFLT};
constexpr int64_t kGpuNode = 256;  // node of GPU thread 0
// abort() gives SIGABRT its default action once the handler returns: the
// handler of SIGABRT waits this long for the watcher to end the process.
constexpr int kAbortWaitMs = 5000;

// What a handler notes: written whole into the pipe (far below PIPE_BUF).
struct Notice {
  int signo;
  int err;           // errno of the receiving thread
  pthread_t thread;  // the receiving thread
};

// The process whose watcher reads the pipe; 0 before the first one started.
std::atomic<pid_t> g_owner{0};
std::atomic<int> g_write_fd{-1};
int g_read_fd = -1;
std::atomic<bool> g_ending{false};

void give_default_action(int signo) {
  signal(signo, SIG_DFL);
  raise(signo);
}

void note(int signo) {
  const int saved = errno;
  if (g_owner.load(std::memory_order_acquire) != getpid()) {
    give_default_action(signo);
    errno = saved;
    return;
  }
  const Notice n{signo, saved, pthread_self()};
  // A full pipe means the watcher has notices enough to end the run.
  const ssize_t written = write(g_write_fd.load(std::memory_order_relaxed), &n, sizeof n);
  (void)written;
  if (signo == SIGABRT) {
    const timespec tick{0, 10000000};
    for (int waited = 0; waited < kAbortWaitMs; waited += 10) nanosleep(&tick, nullptr);
  }
  errno = saved;
}

// The node of THREAD in the thread tables; a thread that is not the
// library's (or a signal before the threads exist) counts as the parent.
int64_t node_of(pthread_t thread) {
  if (startup_state() <= 4) return 0;
  const int64_t ncpu = std::min<int64_t>(zykdat_[dat::CHCPUS], kCpuThreadSlots - 1);
  for (int64_t n = 1; n <= ncpu; ++n)
    if (pthread_equal(cpu_threads[n], thread)) return n;
  const int64_t nio = std::min<int64_t>(zykdat_[dat::NQUEUES] * zykdat_[dat::NQTHREADS], kIoThreadSlots);
  for (int64_t j = 0; j < nio; ++j)
    if (pthread_equal(io_threads[j], thread)) return -(j + 1);
  const int64_t ngpu = std::min<int64_t>(zykdat_[dat::GPRUN], kGpuThreadSlots);
  for (int64_t g = 0; g < ngpu; ++g)
    if (pthread_equal(gpu_threads[g], thread)) return kGpuNode + g;
  return 0;
}

void flush_checked(FILE* stream, FILE* report) {
  const int st = std::fflush(stream);
  if (st != 0) std::fprintf(report, "zyk__sigcatch: %d = fflush(%p)\n", st, static_cast<void*>(stream));
}

// The watcher takes the parent's place in the fatal-error exit.
[[noreturn]] void exit_as_parent(int err) {
  set_thread_node(0, kCpuKind);
  errno = err;
  zyk__eexit_();
}

[[noreturn]] void end_by_signal(const Notice& n) {
  const int64_t node = node_of(n.thread);
  std::printf(" \n*** ZYK:Signal %d caught by signal handler \n", n.signo);
  if (node == 0) {
    std::printf(" This is the parent.\n Calling zyk__eexit\n");
  } else if (node > 0 && node < kGpuNode) {
    std::printf(" This is CPU thread %lld\n", ll(node));
  } else if (node < 0) {
    std::printf(" This is I/O thread %lld\n", ll(-node));
  } else {
    const int64_t g = node - kGpuNode, device = zykdat_[dat::GPU_DEVICE + 1 + g];
    std::printf(" This is GPU thread.....=%lld\n RTL device number......=%d\n NVML device number.....=%lld\n", ll(g),
                int(device), ll(gpu_entries.nvml_index(device)));
  }
  if (node != 0) std::printf(" Calling exit(-1)\n");
  flush_checked(stderr, stdout);
  flush_checked(stdout, stderr);
  if (node != 0 && node != kGpuNode) end_process();
  ipar(P::NERROR) = err::SYSTEM;
  ipar(P::IPRERR) = 1;
  set_system_status(0);
  exit_as_parent(n.err);
}

[[noreturn]] void end_by_timeout(const Notice& n) {
  ipar(P::NERROR) = err::TIMEOUT;
  exit_as_parent(n.err);
}

void* watch(void*) {
  // The watcher never runs a handler itself: the signals go to the threads
  // they concern.
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCaught) sigaddset(&set, s);
  sigaddset(&set, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  for (;;) {
    Notice n;
    const ssize_t r = read(g_read_fd, &n, sizeof n);
    if (r < 0 && errno == EINTR) continue;
    if (r != ssize_t(sizeof n)) return nullptr;
    // One end of the run: later signals find it under way.
    if (g_ending.exchange(true)) continue;
    if (n.signo == SIGALRM) end_by_timeout(n);
    end_by_signal(n);
  }
}

// Starts the watcher of this process unless it runs; false when it cannot.
bool watcher_running() {
  const pid_t self = getpid();
  if (g_owner.load(std::memory_order_acquire) == self) return true;
  // A child of fork: the pipe it inherited belongs to its parent's watcher.
  const int old_write = g_write_fd.exchange(-1);
  if (old_write >= 0) close(old_write);
  if (g_read_fd >= 0) close(g_read_fd);
  g_read_fd = -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::printf("zyk__sigini: The signal pipe could not be made.\n");
    zyk__perror_();
    return false;
  }
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  g_read_fd = fds[0];
  g_write_fd.store(fds[1], std::memory_order_relaxed);
  g_ending.store(false);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int st = pthread_create(&thread, &attr, watch, nullptr);
  pthread_attr_destroy(&attr);
  if (st != 0) {
    std::printf("zyk__sigini: %d = pthread_create(signal watcher)\n", st);
    errno = st;
    zyk__perror_();
    return false;
  }
  g_owner.store(self, std::memory_order_release);
  return true;
}

void install(int signo, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // The handler only notes the signal: interrupted system calls go on.
  sa.sa_flags = SA_RESTART;
  if (sigaction(signo, &sa, nullptr) != 0) {
    std::printf("zyk__sigini: sigaction(%d) failed\n", signo);
    zyk__perror_();
  }
}

// ZYKTIMEOUT as seconds: a decimal number from 0 to the longest alarm; any
// other text gives 0, which arms nothing.
int64_t timeout_seconds(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0) return 0;
  return std::min<long long>(v, UINT_MAX);
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__sigcatch_(int signo) { note(signo); }
void zyk__sig_handler_(int signo) { note(signo); }

void zyk__sigini_() {
  if (!watcher_running()) return;
  for (int s : kCaught) install(s, zyk__sigcatch_);
}

void zyk__sig_register_() {
  if (watcher_running()) install(SIGALRM, zyk__sig_handler_);
  const char* value = std::getenv("ZYKTIMEOUT");
  zykdat_[dat::TIMEOUT] = value ? timeout_seconds(value) : 0;
  if (value) zyk__sig_start_();
}

void zyk__sig_start_() {
  const int64_t seconds = zykdat_[dat::TIMEOUT];
  if (seconds == 0) {
    std::printf("zyk__sig_start called with no timeout specified.\nNo alarm set.\n");
    return;
  }
  std::printf(
      "\n ************************************\n * ZYKTIMEOUT defined               *\n"
      " * Started alarm for %6lld seconds *\n ************************************\n",
      ll(seconds));
  std::fflush(stdout);
  alarm(static_cast<unsigned>(seconds));
}

void zyk__sig_stop_() {
  const unsigned left = alarm(0);
  std::printf("\n Timeout alarm ended with %d seconds remaining.\n\n", int(left));
}

void zyk__perror_() {
  const int err = errno;
  if (err <= 0 || err == ENOTTY) return;
  std::fprintf(stderr, "\nSystem Error Condition = %d, %s\n", err, std::strerror(err));
  if (err == ENOSPC)
    std::fprintf(stderr,
                 "zyk__perror: Recommended action:\n   This error may occur when old semaphores are not\n"
                 "   removed due to jobs terminating abnormally, or\n   the disk file system is full.\n"
                 "   To list the semaphores, enter the command\n   >ipcs\n   To remove a semaphore, enter\n"
                 "   >ipcrm -s semaphore_ID\n   where semaphore_ID is the ID value.\n");
}

}  // extern "C"
