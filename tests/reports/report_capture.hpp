// Test helpers of the report tests: a print unit that writes into memory, and
// the expected texts kept in the golden/ directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/units.hpp"
#include "zykdef.hpp"

extern "C" void zyk__inicom_(const int64_t* mode);

namespace zyk::test {

// Starts the shared blocks as a run does and makes unit LU, in memory, the
// print unit LUPR.
class CapturedPrintUnit {
 public:
  explicit CapturedPrintUnit(int64_t lu = 17) : lu_(lu) {
    const int64_t mode = 0;
    zyk__inicom_(&mode);
    stream_ = open_memstream(&buf_, &size_);
    unit_attach(lu_, stream_);
    ipar(P::LUPR) = lu_;
  }
  ~CapturedPrintUnit() {
    unit_close(lu_);
    std::fclose(stream_);
    std::free(buf_);
  }
  CapturedPrintUnit(const CapturedPrintUnit&) = delete;
  CapturedPrintUnit& operator=(const CapturedPrintUnit&) = delete;

  // Everything written to the unit so far.
  std::string text() {
    std::fflush(stream_);
    return std::string(buf_, size_);
  }

 private:
  int64_t lu_;
  FILE* stream_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
};

// The records of TEXT, each without its newline.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t p = 0;
  for (size_t q; (q = text.find('\n', p)) != std::string::npos; p = q + 1)
    out.push_back(text.substr(p, q - p));
  return out;
}

inline std::string golden(const std::string& name) {
  std::ifstream in(std::string(ZYK_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zyk::test
