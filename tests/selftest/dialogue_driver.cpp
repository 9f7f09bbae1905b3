// An interpreter as the dialogue tests need it: it starts the library,
// pushes "Demo", calls tinput_ with MODE 1 and then MODE 0, and after each
// return prints one line "@@" with test words 0-24 and a few library
// parameters. The dialogue ends the process. Environment:
//   DIALOGUE_LUPR   a file that becomes the print unit (unit 7)
//   DIALOGUE_FAIL   the run counts as failed after the first test
//   DIALOGUE_FSIZE  a file-size limit in bytes (SIGXFSZ ignored)
//   DIALOGUE_MODE3  the second call uses MODE 3
//   DIALOGUE_MODE2  MODE 2 is called after each test
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/calls/stack.hpp"
#include "exec/text/concat.hpp"
#include "exec/text/units.hpp"
#include "selftest/dialogue.hpp"
#include "tests/exec/test_initialiser.hpp"
#include "zykdef.hpp"
#include "zyknamc.hpp"

namespace {

int64_t param(const char* name) {
  int64_t v = 0;
  zykigt_(name, &v, 6);
  return v;
}

void record() {
  std::string line = "@@";
  for (int w = 0; w <= 24; ++w) line += zyk::concat(" ", std::to_string(zyktst_[w]));
  for (const char* n : {"MAXCPU", "NROWPG", "NCOLPG"}) line += std::string(" ") + n + "=" + std::to_string(param(n));
  double r = 0;
  zykrgt_("RPIVOT", &r, 6);
  line += " RPIVOT=" + std::to_string(r);
  // Calls of ZYKCST so far: GOSTATUS asks it for the MODIFIED report.
  line += " CST=" + std::to_string(zykdat_[zyk::dat::CALLS_PARENT + zyk::rid::ZYKCST]);
  zyk::unit_write(zyk::kUnitStdout, line + "\n");
}

}  // namespace

int main() {
  if (const char* limit = std::getenv("DIALOGUE_FSIZE")) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{rlim_t(std::atoll(limit)), rlim_t(std::atoll(limit))};
    setrlimit(RLIMIT_FSIZE, &rl);
  }
  // The start-up's own lines are kept off standard output.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  zykini_();
  const int64_t restricted = 2;
  zyk__zykini_(&restricted, &test_initialiser::libflg);
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  if (const char* path = std::getenv("DIALOGUE_LUPR")) {
    int64_t lu = 7;
    zyk::unit_open(lu, path);
    zykist_("LUPR", &lu, 4);
  }
  zykpsh_("Demo", 4);
  const int64_t first = 1, next = std::getenv("DIALOGUE_MODE3") ? 3 : 0;
  tinput_(&first);
  for (int test = 1;; ++test) {
    record();
    if (test == 1 && std::getenv("DIALOGUE_FAIL")) zyk::selftest::mark_failed_test();
    if (std::getenv("DIALOGUE_MODE2")) {
      const int64_t list = 2;
      tinput_(&list);
    }
    tinput_(&next);
  }
}
