/*
 * Maps unit numbers to C streams through one table, with the three standard units answered
 * directly. Attaching or opening first closes what the unit held, then records whether the stream
 * is owned, which decides if closing calls fclose. Writes and flushes look the stream up on each
 * call, so they follow a unit that has been reattached.
 */
#include "exec/text/units.hpp"

#include <cerrno>
#include <cstdarg>

#include "zykdef.hpp"

namespace zyk {
namespace {

struct Unit {
  FILE* stream = nullptr;
  bool owned = false;  // opened by unit_open and closed by unit_close
};
// Indexed by unit number itself, hence 100 entries; 0, 5 and 6 stay empty.
Unit units[kMaxUnit + 1];

bool standard_unit(int64_t lu) {
  return lu == kUnitStderr || lu == kUnitStdin || lu == kUnitStdout;
}

// The status of a failed stream operation: the system error number.
int failure_status() { return errno > 0 ? errno : EIO; }

}  // namespace

int64_t print_unit() { return ipar(P::LUPR); }
int64_t error_unit() { return ipar(P::LUERR); }
int64_t debug_unit() { return ipar(P::LUDBUG); }

FILE* unit_stream(int64_t lu) {
  switch (lu) {
    case kUnitStderr: return stderr;
    case kUnitStdin: return stdin;
    case kUnitStdout: return stdout;
    default: return (lu >= 1 && lu <= kMaxUnit) ? units[lu].stream : nullptr;
  }
}

bool unit_is_open(int64_t lu) { return unit_stream(lu) != nullptr; }

void unit_attach(int64_t lu, FILE* stream) {
  if (lu < 1 || lu > kMaxUnit || standard_unit(lu)) return;
  unit_close(lu);
  units[lu] = {stream, false};
}

bool unit_open(int64_t lu, const char* path, bool read) {
  if (lu < 1 || lu > kMaxUnit || standard_unit(lu)) return false;
  // Closed before the fopen, so a failed open leaves the unit closed, not on its former file.
  unit_close(lu);
  FILE* f = std::fopen(path, read ? "r" : "w");
  if (!f) return false;
  units[lu] = {f, true};
  return true;
}

void unit_close(int64_t lu) {
  if (lu < 1 || lu > kMaxUnit || standard_unit(lu)) return;
  if (units[lu].owned && units[lu].stream) std::fclose(units[lu].stream);
  // Clearing the entry makes a second close harmless; an attached stream is only forgotten and
  // stays open for its owner.
  units[lu] = {};
}

int unit_printf(int64_t lu, const char* format, ...) {
  FILE* f = unit_stream(lu);
  if (!f) return 1;
  va_list ap;
  va_start(ap, format);
  const int n = std::vfprintf(f, format, ap);
  va_end(ap);
  return (n < 0 || std::ferror(f)) ? 1 : 0;
}

int unit_flush(int64_t lu) {
  FILE* f = unit_stream(lu);
  if (!f) return 1;
  return std::fflush(f) == 0 ? 0 : 1;
}

int unit_write(int64_t lu, std::string_view text) {
  FILE* f = unit_stream(lu);
  if (!f) return EBADF;
  std::clearerr(f);  // the status is this write's, not an earlier one's
  // failure_status reads errno, so a stale value must not survive; if it stays 0, a failure yields
  // EIO.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return failure_status();
  if (std::fflush(f) != 0) return failure_status();
  return 0;
}

int unit_flush_status(int64_t lu) {
  FILE* f = unit_stream(lu);
  if (!f) return EBADF;
  errno = 0;
  return std::fflush(f) == 0 ? 0 : failure_status();
}

}  // namespace zyk
