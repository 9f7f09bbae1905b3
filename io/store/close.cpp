// Closing a unit: the page buffers and pool regions it holds, its
// operating-system file, and the release of its table entry.
#include <algorithm>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/calls/stack.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/growth.hpp"
#include "io/records/records.hpp"
#include "io/store/unit_files.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

void trace_close(int u) {
  if (!(ipar(P::IPRDBG) & 4)) return;
  const int64_t lu = print_unit();
  auto value = [lu](const char* label, int64_t v) {
    unit_printf(lu, "%s%s\n", label, fmt::I(v, 20).c_str());
  };
  unit_printf(lu, " DEBUG FROM SUBROUTINE ZYK__CLOSE\n");
  value(" ZYK UNIT NUMBER.....=", u);
  value(" FILE TYPE...........=", fil_at(fil::TYPE, u));
  value(" FILE DESCRIPTOR.....=", fil_at(fil::BASE, u));
  value(" HIGHEST WORD WRITTEN=", int64_t(fr8_at(fr8::HIGHWORD, u)));
  value(" WORDS ALLOCATED.....=", int64_t(fr8_at(fr8::ALLOCATED, u)));
}

void return_region(int u, int64_t md1, int64_t md2) {
  if (md2 < md1) return;
  if (integer_type(u))
    zyk__retimd_(&md1, &md2);
  else
    zyk__retrmd_(&md1, &md2);
}

// A paged unit: the region that holds both buffers goes back to the pool
// and the page slot becomes free.
void release_page_slot(int u, int64_t c) {
  int64_t lu = u;
  // The region must not go back while a transfer of a buffer is pending.
  if (ipar(P::IFKEEP) != 0)
    zyk__fflush_(&lu);
  else
    settle_page_buffers(c);
  // The region runs from buffer 1 to the end of the region the file had,
  // which for an odd length lies one word past buffer 2.
  const int64_t first = zykfil_[fil::SLOT_BUFOFF + 2 * c];
  const int64_t last = std::max(page_region_end(c), zykfil_[fil::SLOT_BUFOFF + 2 * c + 1] +
                                                        zykfil_[fil::SLOT_BUFLEN + c] - 1);
  return_region(u, first, last);
  IoLock lock;
  zykfil_[fil::SLOT_BUFLEN + c] = 0;
}

// The name of a disk unit must be stored: a blank ends it at position 2
// to 128 of its row.
bool has_stored_name(int u) {
  const char* row = name_row(u);
  return std::find(row + 1, row + kNameLen, ' ') != row + kNameLen;
}

}  // namespace
}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" int64_t zyk__close_(int64_t* lu) {
  InternalCall call(rid::close);
  err_detail(1) = *lu;
  // A unit that is not open has nothing to close: its table entry may
  // still name an old file and descriptor.
  if (!unit_open(*lu)) return raise_error(err::CLOSE);
  const int u = int(*lu);
  trace_close(u);
  const int64_t kind = fil_at(fil::MEMKIND, u);
  bool disk = kind == memkind::DISK;
  if (kind > 0) {
    release_page_slot(u, kind);
    disk = fr8_at(fr8::ALLOCATED, u) != 0;
  }
  if (disk) {
    set_file_name_field(std::string_view(name_row(u), kNameLen));
    const int64_t t = abs_type(u);
    double& largest = zykdr8_[dr8::LARGEST_FILE + t];
    if (counted_type(t)) largest = std::max(largest, fr8_at(fr8::HIGHWORD, u));
    if (!has_stored_name(u)) return raise_error(err::CLOSE);
    const int64_t namelen = kNameLen;
    zyk__close2_(lu, name_row(u), &namelen);
  } else if (kind == memkind::POOL) {
    const int64_t md1 = fil_at(fil::BASE, u);
    return_region(u, md1, md1 + int64_t(fr8_at(fr8::ALLOCATED, u)) - 1);
  }
  const bool raw_kept = fil_at(fil::IOTYPE, u) == 1 && ipar(P::IFKEEP) != 0;
  const int64_t start = int64_t(fr8_at(fr8::RAWSTART, u) / 1048576.0);
  {
    IoLock lock(workers_exist());
    for (int s : {fil::BASE, fil::TYPE, fil::LENREC, fil::MAXREC, fil::MEMKIND}) fil_at(s, u) = 0;
    fr8_at(fr8::SEQPOS, u) = 1.0;
    fr8_at(fr8::HIGHWORD, u) = 0;
    fr8_at(fr8::ALLOCATED, u) = 0;
  }
  *lu = raw_kept ? start : 0;
  dashboard(9, 0);
  dashboard(7, 0);
  return 0;
}
