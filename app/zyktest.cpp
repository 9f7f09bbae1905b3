// zyktest: the library's test program. It starts the library through the
// program's initialiser and hands the run to one self-test, chosen by the
// first argument: "fe" the element-kernel test, "sub2" the test
// interpreter without generated-test lines, "sub" or nothing the test
// interpreter. Each dialogue reads standard input and ends the run itself.
#include <cstdio>
#include <string_view>

#include "selftest/interpreter.hpp"
#include "app/gridranger.hpp"
#include "zykdefc.h"

int main(int argc, char** argv) {
  const std::string_view form = argc > 1 ? argv[1] : "sub";
  if (form != "fe" && form != "sub" && form != "sub2") {
    std::fprintf(stderr, "usage: zyktest [sub | sub2 | fe] < script\n");
    return 2;
  }
  zykini_();
  if (form == "fe") fetest_();
  if (form == "sub2")
    zyksub2_();
  else
    zyksub_();
  // The dialogues end the run themselves; a return means no test ran.
  zykend_();
  return 2;
}
