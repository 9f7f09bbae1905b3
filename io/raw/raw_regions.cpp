// The region table of the unstriped raw device: best-fit allocation of new
// regions, regions of kept files taken again at their old start, returns
// that join free neighbours, and the region report.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "exec/errors/error.hpp"
#include "io/raw/raw.hpp"
#include "zykdef.hpp"

namespace zyk::io {

RawRegionTable ZYKDSK;

namespace {

using ll = long long;

RawRegionTable& t = ZYKDSK;

double size_of(int64_t i) { return std::fabs(t.length[i]); }
double end_of(int64_t i) { return t.start[i] + size_of(i); }
bool is_free(int64_t i) { return t.length[i] > 0; }
double table_end() { return t.count > 0 ? end_of(t.count - 1) : 0.0; }

// The name a region keeps: the first 16 characters of NAME, ending at a
// zero character. The same cut is made of the name a reopen compares.
std::string kept_name(const char* name, int64_t namelen) {
  int64_t n = 0;
  while (name != nullptr && n < namelen && n < kRawNameLen && name[n] != '\0') ++n;
  return std::string(name ? name : "", size_t(n));
}

void set_region(int64_t i, double start, double length, const std::string& name) {
  t.start[i] = start;
  t.length[i] = length;
  std::memset(t.name[i], 0, sizeof t.name[i]);
  std::memcpy(t.name[i], name.data(), std::min<size_t>(name.size(), kRawNameLen));
}

// Opens a place at I: the regions from I on move up by one.
void insert_at(int64_t i, double start, double length, const std::string& name) {
  const int64_t n = t.count - i;
  std::memmove(&t.length[i + 1], &t.length[i], sizeof(double) * size_t(n));
  std::memmove(&t.start[i + 1], &t.start[i], sizeof(double) * size_t(n));
  std::memmove(&t.name[i + 1], &t.name[i], sizeof t.name[0] * size_t(n));
  ++t.count;
  set_region(i, start, length, name);
}

void remove_at(int64_t i) {
  const int64_t n = t.count - i - 1;
  std::memmove(&t.length[i], &t.length[i + 1], sizeof(double) * size_t(n));
  std::memmove(&t.start[i], &t.start[i + 1], sizeof(double) * size_t(n));
  std::memmove(&t.name[i], &t.name[i + 1], sizeof t.name[0] * size_t(n));
  --t.count;
}

// Every addition is checked before the table changes, so that a table
// that cannot take them all is left as it was.
void check_room(int64_t additions) {
  if (t.count + additions <= kMaxRawRegions) return;
  std::printf("zyk__getdsk: Maximum number of regions (%d) exceeded.\n", kMaxRawRegions);
  zyk__prtdsk_();
  fatal_error(err::OPEN);
}

[[noreturn]] void address_conflict(double s, double l) {
  std::printf("zyk__getdsk: File address conflict.\n");
  std::printf("             First byte of file...=%15.0f\n", s);
  std::printf("             Last  byte of file...=%15.0f\n", s + l - 1);
  zyk__prtdsk_();
  fatal_error(err::OPEN);
}

// A new region: the smallest free region that holds L bytes (the lowest
// one of equal size), its rest left free after it; else the end of the
// device.
double new_region(double l, const std::string& name) {
  int64_t best = -1;
  for (int64_t i = 0; i < t.count; ++i)
    if (is_free(i) && t.length[i] >= l && (best < 0 || t.length[i] < t.length[best])) best = i;
  if (best < 0) {
    check_room(1);
    const double s = table_end();
    set_region(t.count++, s, -l, name);
    return s;
  }
  const double s = t.start[best], rest = t.length[best] - l;
  if (rest > 0) check_room(1);
  set_region(best, s, -l, name);
  if (rest > 0) insert_at(best + 1, s + l, rest, "");
  return s;
}

// The free region I takes the allocated region [S, S + L), with a free
// head before it and a free tail after it where the region was larger.
// The space beyond the end of the table is free too: a last free region
// may reach past it.
void take_from_free(int64_t i, double s, double l, const std::string& name) {
  const double first = t.start[i], end = std::max(end_of(i), s + l);
  const bool head = s > first, tail = s + l < end;
  check_room(int64_t(head) + int64_t(tail));
  int64_t at = i;
  if (head) {
    set_region(i, first, s - first, "");
    insert_at(++at, s, -l, name);
  } else {
    set_region(i, s, -l, name);
  }
  if (tail) insert_at(at + 1, s + l, end - (s + l), "");
}

[[noreturn]] void wrong_name(int64_t i, const char* name, int64_t namelen) {
  const std::string requested(name ? name : "", name ? strnlen(name, size_t(namelen)) : 0);
  std::printf("zyk__getreg: Wrong file name for region %lld.\n", ll(i));
  std::printf("             Requested file name...=%s\n", requested.c_str());
  std::printf("             Existing  file name...=%s\n", t.name[i]);
  zyk__prtdsk_();
  fatal_error(err::OPEN);
}

// A kept file's region [S, S + L) taken again.
void reopen_region(double s, double l, const char* name, int64_t namelen) {
  const std::string kept = kept_name(name, namelen);
  const double e = table_end();
  if (s >= e) {
    const bool gap = s > e;
    check_room(int64_t(gap) + 1);
    if (gap) set_region(t.count++, e, s - e, "");
    set_region(t.count++, s, -l, kept);
    return;
  }
  int64_t i = 0;
  while (end_of(i) <= s) ++i;  // the region that holds byte S
  if (is_free(i)) {
    if (s + l > end_of(i) && i != t.count - 1) address_conflict(s, l);
    take_from_free(i, s, l, kept);
    return;
  }
  // Only an allocated region carries a name: a free one lost it when it
  // was returned.
  if (t.start[i] != s || size_of(i) != l) address_conflict(s, l);
  if (kept != t.name[i]) wrong_name(i, name, namelen);
}

}  // namespace

void clear_raw_regions() {
  t.count = 0;
  std::memset(t.name, 0, sizeof t.name);
}

}  // namespace zyk::io

using namespace zyk;
using namespace zyk::io;

extern "C" {

void zyk__getdsk_(const double* bytes, double* start, const char* name, int64_t namelen) {
  const double l = *bytes;
  // A region of no bytes would share its start with the next one, and a
  // return by start could no longer tell them apart.
  if (!(l > 0)) {
    std::printf("zyk__getdsk: Region size %.0f is not positive.\n", l);
    fatal_error(err::OPEN);
  }
  if (ipar(P::IEXIST) == 1)
    reopen_region(*start, l, name, namelen);
  else
    *start = new_region(l, kept_name(name, namelen));
}

void zyk__retdsk_(const double* start) {
  const double s = *start;
  int64_t i = 0;
  while (i < t.count && t.start[i] != s) ++i;
  if (i == t.count) {
    std::printf("zyk__retdsk: Region not found. Starting address=%15.0f\n", s);
    zyk__prtdsk_();
    fatal_error(err::CLOSE);
  }
  if (is_free(i)) {
    std::printf("zyk__retdsk: Closing file starting at %.f\n", s);
    std::printf("zyk__retdsk: Region %d is not allocated.\n", int(i + 1));
    zyk__prtdsk_();
    fatal_error(err::CLOSE);
  }
  set_region(i, t.start[i], size_of(i), "");
  if (i > 0 && is_free(i - 1)) {
    t.length[i - 1] += t.length[i];
    remove_at(i);
    --i;
  }
  if (i + 1 < t.count && is_free(i + 1)) {
    t.length[i] += t.length[i + 1];
    remove_at(i + 1);
  }
}

void zyk__prtdsk_() {
  if (t.count == 0) return;
  std::printf("\nUNSTRIPED RAW I/O FILES\n");
  std::printf("REGION                 START         LENGTH   STATUS   CONTENTS\n");
  std::printf("======   ===================   ============   ======   ================\n");
  for (int64_t i = 0; i < t.count; ++i)
    std::printf(
        is_free(i) ? "%5lld%23.0f%15.0f   Free     %s\n" : "%5lld%23.0f%15.0f   Alloc.   %s\n",
        ll(i + 1), t.start[i], size_of(i), t.name[i]);
  std::printf("\n");
}

}  // extern "C"
