/*
 * Terminates and pads fixed-width character fields in place, and reads the system page size.
 */
#include "exec/text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

extern "C" {

char* zyk__nullterm_(char* text, const int64_t* len) {
  for (int64_t i = 0; i < *len; ++i) {
    // Compared as unsigned, so that codes above 127 do not count as blanks where plain char is
    // signed.
    if (static_cast<unsigned char>(text[i]) <= 32) {
      text[i] = '\0';
      break;
    }
  }
  return text;
}

int64_t zyk__getpagesize_() { return sysconf(_SC_PAGESIZE); }

}  // extern "C"

namespace zyk {

void put_field(char* p, std::string_view text, int width) {
  if (width <= 0) return;
  const size_t n = std::min<size_t>(text.size(), size_t(width));
  if (n > 0) std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', size_t(width) - n);
}

}  // namespace zyk
