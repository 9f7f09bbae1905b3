// A line reader over a text file such as the files under /proc: one line at
// a time, whatever its length, with the line end removed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zyk {

class ProcFile {
 public:
  explicit ProcFile(const char* path) : f_(std::fopen(path, "r")) {}
  ~ProcFile() {
    if (f_) std::fclose(f_);
    std::free(buf_);
  }
  ProcFile(const ProcFile&) = delete;
  ProcFile& operator=(const ProcFile&) = delete;

  explicit operator bool() const { return f_ != nullptr; }
  FILE* stream() const { return f_; }

  // Reads the next line; false at the end of the file.
  bool next() {
    ssize_t n = getline(&buf_, &cap_, f_);
    if (n < 0) return false;
    while (n > 0 && (buf_[n - 1] == '\n' || buf_[n - 1] == '\r')) buf_[--n] = '\0';
    len_ = size_t(n);
    return true;
  }
  char* line() { return buf_; }
  size_t length() const { return len_; }
  bool line_empty() const { return len_ == 0; }
  void rewind() { std::rewind(f_); }

 private:
  FILE* f_;
  char* buf_ = nullptr;
  size_t cap_ = 0;
  size_t len_ = 0;
};

}  // namespace zyk
