// Progress words: publication and waiting of kinds 0, 1 and 2, and the abort
// state that releases every waiter of a failed parallel step.
#include "exec/threads/progress.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "exec/errors/error.hpp"
#include "exec/threads/brief_spin.hpp"
#include "exec/threads/sem.hpp"
#include "zykdef.hpp"

namespace zyk {
namespace {

constexpr int64_t kDebugEvents = 0x80;  // IPRDBG: record event operations in the history
constexpr int kClear = 0, kSet = 1, kWait = 2;

std::atomic<bool> g_aborted{false};
std::atomic<int64_t> g_abort_node{-1};

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

bool debug_events() { return (load_relaxed(ipar(P::IPRDBG)) & kDebugEvents) != 0; }

// PAUSE rounds between two yields: the low 32 bits of NSPIN as a signed number.
int32_t spin_rounds() { return static_cast<int32_t>(static_cast<uint32_t>(load_relaxed(ipar(P::NSPIN)))); }

template <bool Abortable>
bool spin_wait(const int64_t& word, int64_t target) {
  const auto w = shared_word(word);
  for (;;) {
    // With no PAUSE rounds the word is still tested once between yields.
    const int32_t rounds = spin_rounds() > 0 ? spin_rounds() : 1;
    for (int32_t i = 0; i < rounds; ++i) {
      cpu_pause();
      if (w.load(std::memory_order_acquire) >= target) return true;
      if (Abortable && g_aborted.load(std::memory_order_acquire)) return false;
    }
    sched_yield();
  }
}

// The event condition of a kind-2 node; ends the run for a node without one.
pthread_cond_t* pivot_condition(const char* who, int64_t node) {
  if (node < 0 || node >= kSemCpuSlots) {
    std::printf("%s:%3lld: Node %lld has no event condition\n", who, static_cast<long long>(node),
                static_cast<long long>(node));
    fatal_error(err::SEM, {node});
  }
  return &ZYKSEM.ev_pivot[node];
}

int64_t condition_index(const pthread_cond_t* c) {
  return c >= ZYKSEM.ev_diag && c < ZYKSEM.ev_diag + 2 ? c - ZYKSEM.ev_diag : c - ZYKSEM.ev_pivot;
}

void broadcast(pthread_cond_t* c, int64_t node) {
  const int st = pthread_cond_broadcast(c);
  if (st == 0) return;
  const bool diag = c >= ZYKSEM.ev_diag && c < ZYKSEM.ev_diag + 2;
  std::printf(diag ? "zyk__valset:%3lld: %d=pthread_cond_broadcast(&ZYKSEM.ev_diag[%lld])\n"
                   : "zyk__valset:%3lld: %d=pthread_cond_broadcast(&ZYKSEM.ev_pivot[%lld])\n",
              static_cast<long long>(node), st, static_cast<long long>(condition_index(c)));
  set_system_status(st);
  fatal_error(err::SYSTEM, {1});
}

// Kinds 1 and 2: the word changes under sem_ev_lock and the condition the
// waiters sleep on is broadcast. Kind 1 moves ZYKDAT.evdiag to the other
// condition first, so that a waiter that wakes, rechecks and still finds its
// word too low sleeps on the condition of the next publication.
void publish_event(int64_t& word, int64_t value, int64_t kind, int64_t node) {
  zyk_semaphore& lock = ZYKSEM.sem_ev_lock;
  pthread_cond_t* wake = kind == 2 ? pivot_condition("zyk__valset", node) : nullptr;
  pthread_cond_t* next = wake;
  zyk__semop(&lock, -1, node);
  if (kind == 1) {
    int64_t& evdiag = zykdat_[dat::EVDIAG];
    const int64_t old = evdiag <= 0 ? 0 : 1;
    evdiag = 1 - old;
    wake = &ZYKSEM.ev_diag[old];
    next = &ZYKSEM.ev_diag[1 - old];
  }
  const bool trace = debug_events();
  if (trace) zyk__semlog(next, node, kClear, value);
  shared_word(word).store(value, std::memory_order_release);
  if (trace) zyk__semlog(wake, node, kSet, value);
  broadcast(wake, node);
  zyk__semop(&lock, 1, node);
}

bool wait_event(const int64_t& word, int64_t target, int64_t kind, int64_t node, int64_t pivnode) {
  zyk_semaphore& lock = ZYKSEM.sem_ev_lock;
  pthread_cond_t* pivot = kind == 2 ? pivot_condition("zyk__valwat", pivnode) : nullptr;
  const auto w = shared_word(word);
  // A publication that comes within a moment is taken without the lock and
  // without sleeping.
  if (brief_spin([&] {
        return w.load(std::memory_order_acquire) >= target || g_aborted.load(std::memory_order_acquire);
      }))
    return w.load(std::memory_order_acquire) >= target;
  auto nwait = shared_word(zykdat_[dat::NWAIT]);
  zyk__semop(&lock, -1, node);
  bool reached;
  while (!(reached = w.load(std::memory_order_acquire) >= target) &&
         !g_aborted.load(std::memory_order_acquire)) {
    pthread_cond_t* c = pivot ? pivot : &ZYKSEM.ev_diag[zykdat_[dat::EVDIAG] <= 0 ? 0 : 1];
    // More waiters than posted tasks: every task may be waiting (counted in NUMDLK).
    if (nwait.fetch_add(1, std::memory_order_relaxed) >= load_relaxed(zykdat_[dat::CPTASKS]))
      ++ipar(P::NUMDLK);
    if (debug_events()) zyk__semlog(c, node, kWait, target);
    const int st = pthread_cond_wait(c, &lock.mutex);
    nwait.fetch_sub(1, std::memory_order_relaxed);
    if (st != 0) {
      std::printf(pivot ? "zyk__valwat:%3lld: pthread_cond_wait(&ZYKSEM.ev_pivot[%lld])\n"
                        : "zyk__valwat:%3lld: pthread_cond_wait(&ZYKSEM.ev_diag[%lld].cond)\n",
                  static_cast<long long>(node), static_cast<long long>(condition_index(c)));
      set_system_status(st);
      fatal_error(err::SYSTEM, {1});
    }
  }
  zyk__semop(&lock, 1, node);
  return reached;
}

}  // namespace

void publish_progress(int64_t& word, int64_t value, int64_t kind, int64_t node) {
  if (kind == 0) shared_word(word).store(value, std::memory_order_release);
  else if (kind == 1 || kind == 2) publish_event(word, value, kind, node);
}

bool wait_progress(const int64_t& word, int64_t target, int64_t kind, int64_t node, int64_t pivnode) {
  if (kind == 0) return spin_wait<true>(word, target);
  if (kind == 1 || kind == 2) return wait_event(word, target, kind, node, pivnode);
  return true;
}

void spin_until_at_least(const int64_t& word, int64_t target) { spin_wait<false>(word, target); }

void abort_progress(int64_t node) {
  zyk_semaphore& lock = ZYKSEM.sem_ev_lock;
  zyk__semop(&lock, -1, node);
  if (!g_aborted.load(std::memory_order_relaxed)) g_abort_node.store(node, std::memory_order_relaxed);
  g_aborted.store(true, std::memory_order_release);
  for (pthread_cond_t& c : ZYKSEM.ev_diag) broadcast(&c, node);
  for (pthread_cond_t& c : ZYKSEM.ev_pivot) broadcast(&c, node);
  zyk__semop(&lock, 1, node);
}

bool progress_aborted() { return g_aborted.load(std::memory_order_acquire); }

int64_t progress_abort_node() { return progress_aborted() ? g_abort_node.load(std::memory_order_relaxed) : -1; }

void clear_progress_abort() {
  g_abort_node.store(-1, std::memory_order_relaxed);
  g_aborted.store(false, std::memory_order_release);
}

}  // namespace zyk

using namespace zyk;

extern "C" {

void zyk__valini_() {
  set_history_count(0);
  shared_word(zykdat_[dat::NWAIT]).store(0, std::memory_order_relaxed);
  clear_progress_abort();
}

int64_t zyk__valget_(const int64_t* word) { return shared_word(*word).load(std::memory_order_acquire); }

void zyk__valset_(const int64_t* src, int64_t* dest, const int64_t* kind, const int64_t* node) {
  publish_progress(*dest, *src, *kind, *node);
}

void zyk__valwat_(const int64_t* target, const int64_t* word, const int64_t* kind, const int64_t* node,
                  const int64_t* pivnode) {
  const int64_t t = shared_word(*target).load(std::memory_order_acquire);
  wait_progress(*word, t, *kind, *node, *kind == 2 ? *pivnode : 0);
}

void zyk__cacheFlush(const void* addr) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_clflush(addr);
#else
  (void)addr;
#endif
}

void zyk__valabort_(const int64_t* node) { abort_progress(*node); }

}  // extern "C"
