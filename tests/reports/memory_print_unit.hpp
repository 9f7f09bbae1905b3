// A print unit in memory for tests that read what a routine printed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/text/units.hpp"
#include "zykdef.hpp"

namespace zyk::test {

// Unit LU, in memory, as the print unit LUPR while the object lives; the
// shared blocks are left as they are. LUPR is put back at the end.
class MemoryPrintUnit {
 public:
  explicit MemoryPrintUnit(int64_t lu = 17) : lu_(lu), saved_lupr_(ipar(P::LUPR)) {
    stream_ = open_memstream(&buf_, &size_);
    unit_attach(lu_, stream_);
    ipar(P::LUPR) = lu_;
  }
  ~MemoryPrintUnit() {
    unit_close(lu_);
    std::fclose(stream_);
    std::free(buf_);
    ipar(P::LUPR) = saved_lupr_;
  }
  MemoryPrintUnit(const MemoryPrintUnit&) = delete;
  MemoryPrintUnit& operator=(const MemoryPrintUnit&) = delete;

  // Everything written to the unit so far.
  std::string text() {
    std::fflush(stream_);
    return std::string(buf_, size_);
  }

 private:
  int64_t lu_, saved_lupr_;
  FILE* stream_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zyk::test
