/*
 * Maps small integer unit numbers to C streams: 0, 5 and 6 are fixed to stderr, stdin and stdout,
 * and the others go through a table that starts empty. Printing and flushing find their stream
 * with unit_stream and return 1 when there is none.
 */
#include "reports/units.hpp"

#include <cstdarg>

namespace zyk {
namespace {

struct Unit {
  FILE* stream = nullptr;
  bool owned = false;  // opened by unit_open and closed by unit_close
};
Unit units[kMaxUnit + 1];

bool standard_unit(int64_t lu) { return lu == 0 || lu == 5 || lu == 6; }

}  // namespace

FILE* unit_stream(int64_t lu) {
  switch (lu) {
    case 0: return stderr;
    case 5: return stdin;
    case 6: return stdout;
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
  // The old stream goes first, so a failed fopen leaves the unit with no stream.
  unit_close(lu);
  FILE* f = std::fopen(path, read ? "r" : "w");
  if (!f) return false;
  units[lu] = {f, true};
  return true;
}

void unit_close(int64_t lu) {
  if (lu < 1 || lu > kMaxUnit || standard_unit(lu)) return;
  // A stream given to unit_attach is only forgotten here; closing it stays with the caller.
  if (units[lu].owned && units[lu].stream) std::fclose(units[lu].stream);
  units[lu] = {};
}

int unit_printf(int64_t lu, const char* format, ...) {
  FILE* f = unit_stream(lu);
  if (!f) return 1;
  va_list ap;
  va_start(ap, format);
  const int n = std::vfprintf(f, format, ap);
  va_end(ap);
  // The error mark of a stream persists, so an earlier failure also makes this return 1 until it
  // is cleared.
  return (n < 0 || std::ferror(f)) ? 1 : 0;
}

int unit_flush(int64_t lu) {
  FILE* f = unit_stream(lu);
  if (!f) return 1;
  return std::fflush(f) == 0 ? 0 : 1;
}

}  // namespace zyk
