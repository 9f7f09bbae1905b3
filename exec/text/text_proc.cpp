// Line readers of text files, chiefly the key/value files under /proc.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exec/text/text.hpp"

namespace {

constexpr int kKeyRead = 15;    // characters read for a key
constexpr int kKeyCut = 14;     // a key without separator keeps these
constexpr int kSepSkip = 10;    // characters skipped after a tab to pass ": "
constexpr int kValueRead = 80;  // characters read for a value (79 kept)

}  // namespace

extern "C" {

int64_t mygetline(FILE* file, char* buffer, int64_t len) {
  if (len < 2) {
    if (len == 1) buffer[0] = '\0';
    return 0;
  }
  int64_t i = 0;
  for (;;) {
    const int c = std::getc(file);
    buffer[i++] = c == EOF ? '\0' : char(c);
    if (c == '\n' || c == EOF || i == len - 1) break;
  }
  buffer[i - 1] = '\0';
  return i == len - 1 ? 0 : i - 1;
}

int64_t getlin(FILE* file, char* key, char* value, int64_t* keylen, int64_t* vallen) {
  *keylen = 0;
  *vallen = 0;
  key[0] = '\0';
  value[0] = '\0';
  int sep = 0;
  for (int i = 0; i < kKeyRead && sep == 0; ++i) {
    const int c = std::getc(file);
    if (c == EOF) return -1;
    if (c == '\n') {
      key[i] = '\0';
      return 0;
    }
    if (c == ':' || c == '\t') {
      key[i] = '\0';
      sep = c;
    } else {
      key[i] = char(c);
    }
  }
  if (sep == 0) key[kKeyCut] = '\0';
  *keylen = int64_t(std::strlen(key));

  if (sep == '\t') {  // "key\t\t: value": pass the ": "
    bool colon = false;
    for (int k = 0; k < kSepSkip; ++k) {
      const int c = std::getc(file);
      if (c == EOF) return -1;
      if (c == '\n') return 0;
      if (colon && c == ' ') break;
      colon = c == ':';
    }
  }

  int j = 0;
  bool leading = true;
  for (;;) {
    const int c = std::getc(file);
    if (c == EOF || c == '\n') break;
    if (leading && (c == ' ' || c == '\t')) continue;
    leading = false;
    value[j++] = char(c);
    if (j == kValueRead) {  // the rest of the line is read as the next key
      j = kValueRead - 1;
      break;
    }
  }
  value[j] = '\0';
  *vallen = j;
  return *keylen + *vallen;
}

int64_t getval(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::printf("zyk__getval: %lld = fopen_s(%p, %s,r)\n", static_cast<long long>(errno),
                static_cast<void*>(&f), path);
    std::printf("zyk__getval: Could not open %s.\n", path);
    return -1;
  }
  char text[24];
  const size_t n = std::fread(text, 1, sizeof text, f);
  std::fclose(f);
  text[n < sizeof text ? n : sizeof text - 1] = '\0';
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p)))
      return std::strtoll(p > text && p[-1] == '-' ? p - 1 : p, nullptr, 10);
  }
  return 0;
}

}  // extern "C"
