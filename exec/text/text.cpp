// Text helpers: blank-padded names of the calling languages to terminated
// texts, bounded copies, case changes and small searches.
#include "exec/text/text.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Measures, cuts and copies text fields that come with a length, and holds a few small conversions
// and searches. The cutting routines go through run_length, so a blank, a tab, a NUL or another
// code up to 32 ends a name; the unsigned cast keeps bytes from 128 up inside it. The address
// formatter shares a static ring of texts and its index between calls, while the other routines
// work on the caller's memory.
bool above_blank(char c) { return static_cast<unsigned char>(c) > 32; }

// Length of the leading run of characters above the blank within N characters.
int64_t run_length(const char* text, int64_t n) {
  int64_t i = 0;
  while (i < n && above_blank(text[i])) ++i;
  return i;
}

constexpr int kPadrTexts = 8, kPadrLength = 64;
char PADR_string[kPadrTexts][kPadrLength];
// Starts at the last slot because PADR advances before it writes, so the first call fills slot 0.
int PADR_index = kPadrTexts - 1;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

extern "C" {

char* zyk__nullterm_(char* text, const int64_t* len) {
  const int64_t n = run_length(text, *len);
  if (n < *len) text[n] = '\0';
  return text;
}

int64_t zyk__strlen_(char* text, int64_t len) {
  const int64_t n = run_length(text, len);
  if (n < len) text[n] = '\0';
  return n;
}

char* zyk__tonull(char* p) {
  *p = '\0';
  return p;
}

char* strncpy_s(char* dst, size_t size, const char* src, size_t n) {
  return std::strncpy(dst, src, std::min(size, n));
}

char* strcpy_s(char* dst, size_t size, const char* src) {
  if (size == 0) return dst;
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return dst;
}

void zyk__ucasci_(char* text, int64_t len) {
  for (int64_t i = 0; i < len; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = char(text[i] - 'a' + 'A');
}

int64_t zyk__lcAsci(char* text) {
  int64_t i = 0;
  for (; text[i] != '\0'; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
  return i;
}

// The NUL must fit in DST: at most DSTLEN - 1 characters are copied.
void zyk__f2cname_(const char* src, const int64_t* srclen, char* dst, const int64_t* dstlen,
                   int64_t* outlen) {
  *outlen = 0;
  if (*dstlen <= 0) return;
  // One place is held back for the NUL: the 8 characters ABCDEFGH with DSTLEN 5 give ABCD and
  // OUTLEN 4.
  const int64_t n = run_length(src, std::min(*srclen, *dstlen - 1));
  std::memcpy(dst, src, size_t(n));
  dst[n] = '\0';
  *outlen = n;
}

int64_t zyk__spaceDel(char* text, const int64_t* len) {
  if (*len <= 0) return 0;
  int64_t w = 0;
  bool blank = false;
  // The write position w is never ahead of r, so the text can be squeezed in place. With LEN 5,
  // "a", two blanks and "b" become "a b" and 3 is returned.
  for (int64_t r = 0; r < *len - 1; ++r) {
    const char c = text[r];
    if (c == '\0' || c == '\n') break;
    if (c == ' ' && blank) continue;
    blank = c == ' ';
    text[w++] = c;
  }
  text[w] = '\0';
  return w;
}

int64_t zyk__substr(const char* text, const char* part) {
  const char* p = std::strstr(text, part);
  return p ? int64_t(p - text) : -1;
}

void zyk__vSetIndex(double* values, const int64_t* n) {
  for (int64_t i = 0; i < *n; ++i) values[i] = double(i);
}

const char* PADR(const void* address) {
  // A returned text stays valid until the eighth later call comes round to its slot.
  PADR_index = (PADR_index + 1) % kPadrTexts;
  char* s = PADR_string[PADR_index];
  std::snprintf(s, kPadrLength, "%p=(%llu)", address,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return s;
}

int64_t chr2mon(const char* text) {
  // The match is case-sensitive and looks at three characters: "January" gives 0, "jan" gives -1.
  for (int m = 0; m < 12; ++m)
    if (std::strncmp(text, kMonths[m], 3) == 0) return m;
  std::printf("Could not find month %s\n", text);
  return -1;
}

}  // extern "C"

namespace zyk {

void put_field(char* p, std::string_view text, int width) {
  if (width <= 0) return;
  const size_t n = std::min<size_t>(text.size(), size_t(width));
  // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
  if (n > 0) std::memcpy(p, text.data(), n);
  std::memset(p + n, ' ', size_t(width) - n);
}

void print_system_error(int err) {
  if (err > 0) std::fprintf(stderr, "System Error Condition = %d, %s\n", err, zyk__strerror(err));
}

}  // namespace zyk
