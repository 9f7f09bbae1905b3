// Test helpers of the report tests: a print unit that writes into memory, and
// the expected texts kept in the golden/ directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exec/text/units.hpp"
#include "run/startup.hpp"
#include "tests/reports/memory_print_unit.hpp"
#include "zykdef.hpp"

extern "C" void zyk__inicom_(const int64_t* mode);

namespace zyk::test {

// The tables of the shared blocks started as a run starts them, with the
// observer tables of the lower layers filled.
struct StartedTables {
  StartedTables() {
    const int64_t mode = 0;
    zyk__inicom_(&mode);
    install_observers();
  }
};

// Starts the shared blocks as a run does and makes unit LU, in memory, the
// print unit LUPR.
class CapturedPrintUnit : private StartedTables, public MemoryPrintUnit {
 public:
  explicit CapturedPrintUnit(int64_t lu = 17) : MemoryPrintUnit(lu) {}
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
