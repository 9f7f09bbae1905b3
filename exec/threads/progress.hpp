// Progress words: 64-bit words that one thread raises and others wait on
// (columns finished, go and done words of task dispatch, running counts of
// the thread start handshakes).
//
// Every publication is an atomic store with release order and every read an
// atomic load with acquire order: a waiter that sees the value also sees
// everything the publisher wrote before publishing it.
//
// Kinds: 0 polls (PAUSE, NSPIN rounds between yields of the processor);
// 1 sleeps on the two shared conditions ev_diag, used alternately; 2 sleeps on
// the condition of the publishing node, ev_pivot[node]. Kinds 1 and 2 test
// the word under sem_ev_lock, so a publication made before the wait is never
// missed.
//
// Abort state: a task that fails inside a parallel step calls
// zyk::abort_progress after it has stored its error. Every waiter of every
// kind is released (zyk::wait_progress returns false, zyk__valwat_ returns)
// and must leave its work; the parent collects the tasks with zyk::sync_step,
// which returns 1 with NERROR holding the task's error. zyk__valini_ and
// zyk::sync_step clear the state for the next step.
#pragma once

#include <atomic>
#include <cstdint>

extern "C" {
// Clears the semaphore history index, ZYKDAT.nwait and the abort state.
void zyk__valini_();
// The current value of WORD.
int64_t zyk__valget_(const int64_t* word);
// Publishes the value at SRC in DEST with KIND; NODE is the publisher's node.
void zyk__valset_(const int64_t* src, int64_t* dest, const int64_t* kind, const int64_t* node);
// Returns when WORD holds at least the value at TARGET (or the step was
// aborted). NODE is the waiter's node; PIVNODE (kind 2) the publisher's.
void zyk__valwat_(const int64_t* target, const int64_t* word, const int64_t* kind,
                  const int64_t* node, const int64_t* pivnode);
// Flushes the cache line that holds ADDR.
void zyk__cacheFlush(const void* addr);
// Puts the current parallel step into the abort state and releases every
// waiter; NODE is the failing task's node.
void zyk__valabort_(const int64_t* node);
}

namespace zyk {

// Atomic view of a word of a shared block.
inline std::atomic_ref<int64_t> shared_word(int64_t& w) { return std::atomic_ref<int64_t>(w); }
inline std::atomic_ref<int64_t> shared_word(const int64_t& w) {
  return std::atomic_ref<int64_t>(const_cast<int64_t&>(w));
}
// A parameter or state word that other threads may change: relaxed load.
inline int64_t load_relaxed(const int64_t& w) { return shared_word(w).load(std::memory_order_relaxed); }

// Publishes VALUE in WORD with KIND (0, 1, 2; other kinds store nothing).
void publish_progress(int64_t& word, int64_t value, int64_t kind, int64_t node);

// Waits until WORD >= TARGET. True when reached, false when the step was
// aborted first (or KIND is not 0, 1 or 2: returns at once, true).
bool wait_progress(const int64_t& word, int64_t target, int64_t kind, int64_t node,
                   int64_t pivnode = 0);

// Kind-0 wait that ignores the abort state: the dispatch handshakes, whose
// partner always answers.
void spin_until_at_least(const int64_t& word, int64_t target);

void abort_progress(int64_t node);
bool progress_aborted();
// Node of the task that aborted the step, -1 when none did.
int64_t progress_abort_node();
void clear_progress_abort();

}  // namespace zyk
