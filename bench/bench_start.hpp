// Start of a run for the benchmarks: shared blocks, semaphore table and
// MAXCPU-1 CPU worker threads; a clock and the median of a sample.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_args.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/memory/pool.hpp"
#include "exec/threads/sem.hpp"
#include "io/store/file_store.hpp"
#include "exec/threads/threads.hpp"
#include "zykdef.hpp"

namespace zyk_bench {

inline void start_run(int64_t maxcpu) {
  const int64_t mode = 0;
  zyk__inicom_(&mode);
  zyk::set_startup_state(5);
  zyk__semini_();
  zyk::ipar(zyk::P::MAXCPU) = maxcpu;
  zyk__cpuini_();
}

inline void end_run() {
  zyk__cpuend_();
  zyk__semend_();
}

inline double now_us() {
  using namespace std::chrono;
  return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// dd with a fixed argument vector (no shell); its wall seconds, -1 when it
// could not be run or failed.
inline double run_dd(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const double t0 = now_us();
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (now_us() - t0) / 1e6;
}

// The operating-system paths of the open files NAMES (the store unlinks
// its scratch files once they are open).
inline std::vector<std::string> open_paths(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> p;
  for (const std::string& name : names)
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && (target == dir + "/" + name || target == dir + "/" + name + " (deleted)"))
        p.push_back("/proc/" + std::to_string(getpid()) + "/fd/" + e.path().filename().string());
    }
  return p;
}

// Seconds since T0 on the steady clock.
inline double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// A pool region of WORDS real words for the life of the object; a bench
// that cannot have it stops.
class Region {
 public:
  explicit Region(int64_t words) {
    const int64_t limit = zyk::ipar(zyk::P::MAXLMD), len = 6;
    zyk__getrmd_(&words, &md1_, &md2_, &limit, "BENCHR", &len);
    if (md2_ - md1_ + 1 < words) {
      std::printf("no pool region of %lld words\n", static_cast<long long>(words));
      std::exit(1);
    }
  }
  ~Region() { zyk__retrmd_(&md1_, &md2_); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  double* data() { return reinterpret_cast<double*>(zyk::pool_word(md1_)); }
  int64_t offset() const { return md1_; }

 private:
  int64_t md1_ = 1, md2_ = 0;
};

// N words of R to word WORD of unit LU, synchronously; a failed write stops.
inline void put_words(int64_t lu, int64_t word, Region& r, int64_t n) {
  const double daddr = double(word);
  const int64_t mem = r.offset(), iwait = 1;
  int64_t h = 0;
  if (zyk__write_(&lu, &daddr, &mem, &n, &h, &iwait) != 0) {
    std::printf("write to unit %lld failed\n", static_cast<long long>(lu));
    std::exit(1);
  }
}

}  // namespace zyk_bench
