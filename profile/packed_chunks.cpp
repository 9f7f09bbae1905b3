// The ring of packed source chunks of the real symmetric blocked factor.
#include "profile/packed_chunks.hpp"

#include <atomic>
#include <cstdint>

namespace zyk::blocked {

// Each slot on whole cache lines: a line for its tag (the chunk it holds
// and its top row), then the rows. The tags are read by every target and
// written by every owner; kept apart, no slot's tag shares a line with
// another's or with rows.
constexpr int64_t kLineWords = 8;

// Words from one slot to the next: its tag line and its rows in whole lines.
constexpr int64_t slot_stride(int64_t nb, int64_t rows) {
  return kLineWords + (nb * rows + kLineWords - 1) / kLineWords * kLineWords;
}

int64_t PackedChunks::words_for(int64_t slots, int64_t nb, int64_t rows) {
  return slots * slot_stride(nb, rows) + kLineWords - 1;
}

void PackedChunks::attach(double* words, int64_t len, int64_t j1, int64_t nb, int64_t rows) {
  slots_ = 0;
  if (words == nullptr || nb <= 0 || rows <= 0) return;
  const int64_t skip = int64_t((kLineWords - (reinterpret_cast<uintptr_t>(words) / 8) % kLineWords) % kLineWords);
  stride_ = slot_stride(nb, rows);
  const int64_t slots = (len - skip) / stride_;
  if (slots < 2) return;
  words_ = words + skip;
  for (int64_t i = 0; i < slots; ++i) std::atomic_ref<int64_t>(tag(i)[0]).store(0, std::memory_order_relaxed);
  slots_ = slots;
  j1_ = j1;
  nb_ = nb;
  rows_ = rows;
}

double* PackedChunks::claim(int64_t kb, int64_t top) const {
  if (!on_grid(kb) || top >= kb || kb - top > rows_) return nullptr;
  const int64_t i = index(kb);
  std::atomic_ref<int64_t> held(tag(i)[0]);
  int64_t was = held.load(std::memory_order_acquire);
  // Another owner packing (a negative tag), or a later chunk in the slot
  // already: this chunk is left to its targets.
  if (was < 0 || was >= kb || !held.compare_exchange_strong(was, -kb, std::memory_order_acq_rel)) return nullptr;
  return words_ + i * stride_ + kLineWords;
}

void PackedChunks::hold(int64_t kb, int64_t top) const {
  int64_t* t = tag(index(kb));
  t[1] = top;
  std::atomic_ref<int64_t>(t[0]).store(kb, std::memory_order_release);
}

const double* PackedChunks::rows_for(int64_t kb, int64_t jb, int64_t need) const {
  if (!on_grid(kb) || jb - kb > (slots_ - 1) * nb_) return nullptr;
  const int64_t i = index(kb);
  int64_t* t = tag(i);
  if (std::atomic_ref<int64_t>(t[0]).load(std::memory_order_acquire) != kb || need < t[1]) return nullptr;
  return words_ + i * stride_ + kLineWords + (kb - 1 - t[1]) * nb_;
}

PackedChunks& packed_chunks() {
  static PackedChunks chunks;
  return chunks;
}

}  // namespace zyk::blocked
