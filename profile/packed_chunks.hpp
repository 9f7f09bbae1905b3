// The source chunks of the real symmetric library-blocked factor packed once
// each: the task that factors a block packs its columns' rows above it in
// the tiled kernel's source layout once it has published them, and every
// target block that the chunk reduces reads that copy instead of packing
// the same rows again (at half-bandwidth 400 in blocks of 12 a chunk reduces
// some 33 blocks, and the packing took nearly as long as the products).
//
// The slots form a ring over the blocks of the segment: block kb (on the
// grid from J1) goes to slot ((kb - J1) / NB) mod SLOTS. The owner packs
// after it has published the block (the next block in line packs the rows
// itself sooner than it would wait for the copy), so each slot has a tag:
// the chunk it holds once packed, minus the chunk while its owner packs.
// An owner claims the slot only from an earlier chunk that is held, never
// from one being packed or from a later chunk; an owner that finds the slot
// otherwise leaves its chunk to its targets. Target block jb reads the slot
// of chunk kb only when it holds kb and jb - kb <= (SLOTS - 1) * NB: the
// next chunk of that slot, kb + SLOTS*NB, is claimed only once it is
// published, that is once every column before it is, jb's among them, and
// jb is published only after its reduction, so no slot is rewritten while a
// target reads it. A chunk that was not packed (left alone, too tall for
// the slots, or its slot busy) leaves the slot's tag as it was, and its
// targets pack the rows themselves as before.
#pragma once

#include <cstdint>

namespace zyk::blocked {

class PackedChunks {
 public:
  // The slots of a factor from column J1 in blocks of NB, for chunks of at
  // most ROWS rows above them, in the LEN words at WORDS (none when too
  // few for two slots).
  void attach(double* words, int64_t len, int64_t j1, int64_t nb, int64_t rows);
  void detach() { slots_ = 0; }
  // The words that hold SLOTS slots of NB columns by ROWS rows.
  static int64_t words_for(int64_t slots, int64_t nb, int64_t rows);

  // Where chunk KB's rows TOP..KB-1 go, the slot claimed for them (its
  // owner packs them there and then calls hold()); nullptr when the chunk
  // gets no slot.
  double* claim(int64_t kb, int64_t top) const;
  void hold(int64_t kb, int64_t top) const;

  // The packed rows of chunk KB for target block JB, whose products read
  // them from row NEED on: the pointer P with row kb-1+r at P + r*NB;
  // nullptr when the target packs them itself.
  const double* rows_for(int64_t kb, int64_t jb, int64_t need) const;

 private:
  int64_t index(int64_t kb) const { return (kb - j1_) / nb_ % slots_; }
  bool on_grid(int64_t kb) const { return slots_ > 0 && kb >= j1_ && (kb - j1_) % nb_ == 0; }

  // Slot I's tag: the chunk it holds (0 none) and its top row.
  int64_t* tag(int64_t i) const { return reinterpret_cast<int64_t*>(words_ + i * stride_); }

  double* words_ = nullptr;
  int64_t slots_ = 0, stride_ = 0, j1_ = 1, nb_ = 1, rows_ = 0;
};

// The one set of slots of the factor in progress (the library runs one
// factor at a time); attached by the segment factor on the parent before
// it starts the tasks, detached after they have all ended.
PackedChunks& packed_chunks();

}  // namespace zyk::blocked
