// Growth of a unit that runs out of words (a bigger region, or a move of a
// file in memory to a page file), and the padding of a disk file with zeros
// to its allocated end.
#include "io/store/growth.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "exec/errors/error.hpp"
#include "exec/memory/memory_calls.hpp"
#include "exec/calls/stack.hpp"
#include "io/store/file_store.hpp"
#include "io/store/file_util.hpp"
#include "io/store/unit_files.hpp"
#include "exec/text/format.hpp"
#include "exec/text/units.hpp"
#include "zykdefc.h"
#include "zyknamc.hpp"

namespace zyk::io {
namespace {

// The region that held a paged file's words, which holds its two buffers.
int64_t g_page_region_end[fil::PAGE_SLOTS + 1];

// The projection of the size a file needs from its records so far.
struct Projection {
  double avg, max, size;
};

Projection project(int u, double newend) {
  const double numrec = double(fil_at(fil::NUMREC, u)), written = double(fil_at(fil::NWRITTEN, u));
  const double alloc = fr8_at(fr8::ALLOCATED, u);
  const double f = written > 0 ? written / numrec : 1.0;
  Projection p;
  p.avg = alloc / f;
  p.max = (numrec - written + 1) * double(fil_at(fil::MAXREC, u)) + alloc;
  const double blend = (p.avg - p.max) * f + p.max;
  p.size = std::max(double(fil_at(fil::EXTENT, u)), std::max(newend, blend));
  return p;
}

void growth_report(int u, double newend, const Projection& p) {
  const int64_t lu = print_unit();
  auto i20 = [&](const char* label, int64_t v) {
    unit_printf(lu, "%s%s\n", label, fmt::I(v, 20).c_str());
  };
  auto f20 = [&](const char* label, double v) {
    unit_printf(lu, "%s%s\n", label, fmt::F(v, 20, 0).c_str());
  };
  auto f11 = [&](const char* label, double v) {
    unit_printf(lu, "%s%s\n", label, fmt::F(v, 11, 0).c_str());
  };
  unit_printf(lu, " DEBUG FROM SUBROUTINE ZYK__EXTEND\n");
  i20(" ZYK UNIT NUMBER.....=", u);
  f20(" DISK LOCATION.......=", newend);
  f20(" ALLOCATED SIZE......=", fr8_at(fr8::ALLOCATED, u));
  f20(" HIGHEST WORD WRITTEN=", fr8_at(fr8::HIGHWORD, u));
  i20(" EXTENT SIZE.........=", fil_at(fil::EXTENT, u));
  i20(" FILE TYPE...........=", fil_at(fil::TYPE, u));
  i20(" RECORDS WRITTEN.....=", fil_at(fil::NWRITTEN, u));
  i20(" TOTAL RECORDS.......=", fil_at(fil::NUMREC, u));
  i20(" MAX. RECORD SIZE....=", fil_at(fil::MAXREC, u));
  f11(" SIZE FOR THIS WRITE.=", newend);
  f11(" YOUR SUGGESTED SIZE.=", double(fil_at(fil::EXTENT, u)));
  f11(" PROJECTED AVG. SIZE.=", p.avg);
  f11(" PROJECTED MAX. SIZE.=", p.max);
  f11(" SIZE SELECTED.......=", p.size);
}

// The result 1 of a growth: the report, then the exit when an error was
// recorded and errors are not returned.
int64_t not_grown(int u, double newend, const Projection& p) {
  growth_report(u, newend, p);
  if (ipar(P::NERROR) > 0 && ipar(P::IERROR) == 0) zyk__eexit_();
  return 1;
}

struct Region {
  int64_t md1 = 1, md2 = 0;
  int64_t words() const { return md2 - md1 + 1; }
};

Region get_region(int u, int64_t words, const char* name, int64_t stripe) {
  Region r;
  const int64_t len = int64_t(std::char_traits<char>::length(name));
  if (integer_type(u))
    zyk__getimd_(&words, &r.md1, &r.md2, &stripe, name, &len);
  else
    zyk__getrmd_(&words, &r.md1, &r.md2, &stripe, name, &len);
  return r;
}

void return_region(int u, Region r) {
  if (r.md2 < r.md1) return;
  if (integer_type(u))
    zyk__retimd_(&r.md1, &r.md2);
  else
    zyk__retrmd_(&r.md1, &r.md2);
}

// Claims the lowest free page slot for unit U with buffers of H words
// starting at pool offset START; 0 when all 32 are in use.
int64_t claim_page_slot(int u, int64_t start, int64_t h) {
  IoLock lock;
  for (int64_t c = 1; c <= fil::PAGE_SLOTS; ++c) {
    if (zykfil_[fil::SLOT_BUFLEN + c] != 0) continue;
    zykfil_[fil::SLOT_BUFLEN + c] = h;
    fil_at(fil::MEMKIND, u) = c;
    fil_at(fil::LENREC, u) = h;
    zykfil_[fil::SLOT_BUFOFF + 2 * c] = start;
    zykfil_[fil::SLOT_BUFOFF + 2 * c + 1] = start + h;
    zykfr8_[fr8::PAGE_BUFADDR + 2 * c] = 1.0;
    zykfr8_[fr8::PAGE_BUFADDR + 2 * c + 1] = 1.0 + double(h);
    zykfil_[fil::SLOT_REWRITE + c] = 0;
    zykfil_[fil::SLOT_IOHANDLE + 2 * c] = zykfil_[fil::SLOT_IOHANDLE + 2 * c + 1] = 0;
    return c;
  }
  return 0;
}

void free_page_slot(int u, int64_t c, int64_t lenrec) {
  IoLock lock;
  zykfil_[fil::SLOT_BUFLEN + c] = 0;
  fil_at(fil::MEMKIND, u) = memkind::POOL;
  fil_at(fil::LENREC, u) = lenrec;
}

// The physical open of the page file of unit U: NUMREC records of H words,
// always a new file.
bool open_page_disk(int u, int64_t h, int64_t numrec) {
  const std::string name = stored_name(u);
  const int64_t namelen = name.empty() ? kNameLen : int64_t(name.size());
  const int64_t type = fil_at(fil::TYPE, u);
  int64_t lenrec = h, lu = u;
  BorrowedParam incore(P::INCORE, 6), exist(P::IEXIST, 0);
  return zyk__open_(name_row(u), &type, &lenrec, &numrec, &lu, namelen) == 0;
}

// The words written before the disk file took over go to it, so that it
// holds every word of the file; the buffers then hold file data unchanged.
bool write_to_page_file(int u, int64_t c, int64_t start, double high) {
  const int64_t n = int64_t(high), lu = u, wait = 1;
  if (n > 0) {
    const double first = 1.0;
    int64_t handle = 0;
    if (zyk__write_(&lu, &first, &start, &n, &handle, &wait) != 0) return false;
  }
  for (int b = 1; b <= 2; ++b) {
    int64_t& state = zykfil_[fil::SLOT_STATE + 2 * c + b - 1];
    if (state == 2) state = 1;
  }
  return true;
}

// Step 6 on: the region of a file in memory becomes the two buffers of a
// page slot, and a disk file of at least SIZE words takes the file over.
int64_t page_out(int u, double newend, const Projection& p) {
  const double alloc = fr8_at(fr8::ALLOCATED, u), high = fr8_at(fr8::HIGHWORD, u);
  const int64_t h = int64_t(alloc) / 2, start = fil_at(fil::BASE, u),
                lenrec = fil_at(fil::LENREC, u);
  if (h < 1) return not_grown(u, newend, p);
  const int64_t c = claim_page_slot(u, start, h);
  if (c == 0) {
    err_detail(1) = u;
    err_detail(3) = 2;
    err_detail(6) = 1;
    err_rdetail(1) = newend;
    set_error(err::EXTEND);
    return not_grown(u, newend, p);
  }
  g_page_region_end[c] = start + int64_t(alloc) - 1;
  zykfil_[fil::SLOT_CURBUF + c] = high > double(h) ? 2 : 1;
  zykfil_[fil::SLOT_STATE + 2 * c] = high > 0 ? 2 : 0;
  zykfil_[fil::SLOT_STATE + 2 * c + 1] = high > double(h) ? 2 : 0;
  const int64_t numrec = int64_t((p.size - 1 + double(h)) / double(h));
  const bool opened = open_page_disk(u, h, numrec);
  if (!opened || !write_to_page_file(u, c, start, high)) {
    // The words stay where they were, in the region.
    if (opened) close_unstriped(u);
    free_page_slot(u, c, lenrec);
    fil_at(fil::BASE, u) = start;
    fr8_at(fr8::ALLOCATED, u) = alloc;
    fr8_at(fr8::HIGHWORD, u) = high;
    return not_grown(u, newend, p);
  }
  return 0;
}

// Step 5: a bigger region replaces the region of a file in the pool; false
// when the pool cannot give it.
int64_t grow_region(int u, double newend, const Projection& p) {
  const int64_t words = int64_t(p.size);
  const Region r =
      get_region(u, words, integer_type(u) ? "EXTEND_INT" : "EXTEND_R*8", ipar(P::MAXLMD));
  if (r.words() >= words) {
    const int64_t old = fil_at(fil::BASE, u), n = int64_t(fr8_at(fr8::ALLOCATED, u));
    const auto base = reinterpret_cast<char*>(zykmem_[mem::IBASE]);
    zyk__imove_(reinterpret_cast<int64_t*>(base + 8 * old),
                reinterpret_cast<int64_t*>(base + 8 * r.md1), &n);
    return_region(u, {old, old + n - 1});
    fil_at(fil::BASE, u) = r.md1;
    fr8_at(fr8::ALLOCATED, u) = double(r.words());
    return 0;
  }
  return_region(u, r);
  if (ipar(P::INCORE) == 1) {
    set_error(err::MEMORY, {r.md1, r.md2, words});
    return not_grown(u, newend, p);
  }
  return page_out(u, newend, p);
}

}  // namespace

int64_t page_region_end(int64_t c) {
  return c >= 1 && c <= fil::PAGE_SLOTS ? g_page_region_end[c] : 0;
}

void reserve_words(int64_t lu, double words) {
  if (!unit_open(lu)) return;
  const int u = int(lu);
  if (fil_at(fil::MEMKIND, u) != memkind::DISK || fil_at(fil::IOTYPE, u) == 1) return;
  IoLock lock;
  double& allocated = fr8_at(fr8::ALLOCATED, u);
  allocated = std::max(allocated, words);
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

int64_t zyk__extend_(const int64_t* lu, const double* newend) {
  InternalCall call(rid::extend);
  const int u = int(*lu);
  if (fil_at(fil::NUMREC, u) < 1) return 1;
  const Projection p = project(u, *newend);
  if (fil_at(fil::EXTENT, u) == 0) return not_grown(u, *newend, p);
  const int64_t kind = fil_at(fil::MEMKIND, u);
  if (kind >= 0) return 0;  // a disk file grows by being written
  // A file in the caller's memory cannot grow: the array is the caller's.
  if (kind == memkind::CALLER) return not_grown(u, *newend, p);
  return ipar(P::INCORE) != 0 ? grow_region(u, *newend, p) : page_out(u, *newend, p);
}

int64_t zyk__wrtend_(const int64_t* lu, const char* caller, int64_t callerlen) {
  const int u = int(*lu);
  if (!unit_open(*lu) || fil_at(fil::MEMKIND, u) != memkind::DISK) return 0;
  BorrowedParam iotype(P::IOTYPE, ipar(P::IOTYPE) == 0 ? 3 : ipar(P::IOTYPE));
  const double high = fr8_at(fr8::HIGHWORD, u);
  const int64_t n = int64_t(fr8_at(fr8::ALLOCATED, u) - high);
  if (n <= 0) return 0;
  // Zeros from a region of the pool, in pieces of what the pool can give.
  const Region r = get_region(u, n, "WRTEND", 0);
  if (r.words() < 1) return raise_error(err::MEMORY, {r.md1, r.md2, n, integer_type(u) ? 0 : 1});
  const int64_t one = 1, piece = std::min(n, r.words());
  vclr_(reinterpret_cast<double*>(zykmem_[mem::RBASE] + 8 * r.md1), &one, &piece);
  for (int64_t done = 0; done < n;) {
    const int64_t k = std::min(piece, n - done), wait = 1;
    const double daddr = high + 1 + double(done);
    int64_t handle = 0;
    if (zyk__write_(lu, &daddr, &r.md1, &k, &handle, &wait) != 0) {
      return_region(u, r);
      return 1;
    }
    done += k;
  }
  return_region(u, r);
  const std::string who(caller ? caller : "", caller ? size_t(std::max<int64_t>(callerlen, 0)) : 0);
  unit_printf(print_unit(), " %s is writing%s zero words at the end of file %s\n", who.c_str(),
              fmt::I(n, 7).c_str(), stored_name(u).c_str());
  return 0;
}

}  // extern "C"
