// Blocks taken from the system allocator instead of the pool, recorded with
// their names (at most 500) so that reports can list what is still held.
#include <cstdlib>
#include <cstring>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_report.hpp"
#include "exec/memory/pool_util.hpp"
#include "exec/text/units.hpp"

namespace zyk {
namespace {

using ull = unsigned long long;

// A slot holds at most 15 characters and a closing zero: a 20-character name is kept as its first
// 15.
constexpr int kNameSlot = 16;

// Records 0 .. count() - 1 are in use, without holes; record() appends at the end and forget()
// closes the gap it makes.
int64_t& count() { return zykdat_[dat::MALCNT]; }
int64_t& total() { return zykdat_[dat::MALTOT]; }
int64_t& address_of(int64_t i) { return zykdat_[dat::MALADR + i]; }
int64_t& length_of(int64_t i) { return zykdat_[dat::MALLEN + i]; }
char* name_of(int64_t i) { return dch_at(dch::MALNAM + kNameSlot * int(i)); }

bool trace() { return (ipar(P::IPRDBG) & 0x2000) != 0; }

// The caller must have checked that count() is below MAL_MAX, since nothing here bounds the index.
void record(void* p, int64_t size, const char* name) {
  const int64_t i = count();
  address_of(i) = int64_t(reinterpret_cast<uintptr_t>(p));
  length_of(i) = size;
  std::memset(name_of(i), 0, kNameSlot);
  // Copying stops at 15 characters, so the last zero written by memset still ends the name.
  if (name) std::memcpy(name_of(i), name, strnlen(name, kNameSlot - 1));
  total() += size;
  ++count();
}

// Removes the most recent record of ADDRESS; its size, or -1 when none.
int64_t forget(int64_t address) {
  // Searching from the newest record matters when an address occurs twice: the latest entry
  // describes the block now held there.
  for (int64_t i = count() - 1; i >= 0; --i) {
    if (address_of(i) != address) continue;
    const int64_t size = length_of(i);
    total() -= size;
    // Later records move down one place, which keeps their order. With 5 records and i = 2,
    // records 3 and 4 move to 2 and 3, and slot 4 is cleared.
    for (int64_t k = i; k + 1 < count(); ++k) {
      address_of(k) = address_of(k + 1);
      length_of(k) = length_of(k + 1);
      std::memcpy(name_of(k), name_of(k + 1), kNameSlot);
    }
    // Lowered first, so that count() is now the index of the vacated last slot.
    --count();
    address_of(count()) = length_of(count()) = 0;
    std::memset(name_of(count()), 0, kNameSlot);
    return size;
  }
  return -1;
}

}  // namespace
}  // namespace zyk

using namespace zyk;

extern "C" {

// A failed request returns null and leaves no record. When the table is full the block is still
// handed out, but it is missing from the total and the report.
void* zyk__malloc_(int64_t size, const char* name) {
  void* p = std::malloc(size_t(size));
  if (p) {
    if (count() < dat::MAL_MAX)
      record(p, size, name);
    else
      unit_printf(kOut,
                  "zyk__malloc: Maximum number of recorded regions(%d) exceeded.\n"
                  "Increase ZYK_MAX_MALLOC in zykdef and zykdefc\nRegion not recorded.\n",
                  dat::MAL_MAX);
  }
  if (trace()) {
    unit_printf(kOut, "zyk__malloc: %20llu=malloc(%15llu);Total=%15llu\n", ull(reinterpret_cast<uintptr_t>(p)),
                ull(size), ull(total()));
    zyk__prtmal_();
  }
  return p;
}

// Unlike std::free, a null address ends the run here.
void zyk__free_(void* address) {
  if (!address) {
    unit_printf(kOut, "zyk__free(0): Address invalid\n");
    unit_flush(kOut);
    fatal_error(err::RELMEM, {1});
  }
  const ull a = ull(reinterpret_cast<uintptr_t>(address));
  const int64_t size = forget(int64_t(a));
  std::free(address);
  // The block has been freed all the same; one handed out while the table was full ends up here.
  if (size < 0) unit_printf(kOut, "zyk__free:  (%20llu); Region not found.\n", a);
  if (trace()) {
    unit_printf(kOut, "zyk__free:  (%20llu);bytes=%15llu;Left =%15llu\n", a, ull(size < 0 ? 0 : size),
                ull(total()));
    zyk__prtmal_();
  }
}

void zyk__prtmal_() {
  if (count() == 0) {
    unit_printf(kOut, "No memory is currently malloced.\n");
    return;
  }
  unit_printf(kOut,
              "\nCurrent Malloced Memory:\nReg                Address             Bytes          Contents\n"
              "===   ====================   ===============   ===============\n");
  for (int64_t i = 0; i < count(); ++i)
    unit_printf(kOut, "%3d%23llu%18llu%18s\n", int(i), ull(address_of(i)), ull(length_of(i)), name_of(i));
  unit_printf(kOut, "TOTAL.....................%18llu\n", ull(total()));
  unit_flush(kOut);
}

}  // extern "C"
