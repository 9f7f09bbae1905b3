// Orders, counts, types and names that no file can have, handed to the
// calls that create files as a calling program may hand them: each case
// ends with a numbered error (or, where the case allows it, a plain
// success), never with a signal, a sanitizer's report or a hang.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/files/child_cases.hpp"
#include "zykdef.hpp"
#include "zykdefc.h"
#include "zyklua.hpp"
#include "zyklux.hpp"

namespace zyk::childcases {
namespace {

// Orders, counts, types and names no file can have, each case a call in a
// child of its own: a numbered error (or, where the case allows it, a
// plain success), never a signal, a sanitizer report or a hang.
struct Absurd {
  const char* what;
  bool must_refuse;
  std::function<void()> call;
};

std::vector<Absurd> absurd_cases() {
  std::vector<Absurd> v;
  const int64_t big = int64_t(1) << 62, huge = INT64_MAX;
  struct Open {
    int64_t n, nt, nv;
  };
  const Open opens[] = {{300, 1, big},        {300, 2, huge}, {300, 0, 2},  {300, -1, 2}, {300, 3, 2},
                        {int64_t(1) << 40, 2, 2}, {big, 1, 1},    {huge, 2, 1}, {0, 1, 1},    {-1, 1, 1},
                        {300, 1, 0},          {300, 1, -1}};
  for (const Open& o : opens)
    for (int64_t incore : {0, 1}) {
      std::ostringstream w;
      w << "zykov_ N " << o.n << " NT " << o.nt << " NV " << o.nv << (incore ? " in memory" : " on disk");
      v.push_back({strdup(w.str().c_str()), o.n != int64_t(1) << 40 || incore != 0, [o, incore] {
                     int64_t lux[lux::WORDS] = {};
                     ipar(P::INCORE) = incore;
                     zykov_(&o.n, &o.nt, &o.nv, "ABSV", lux, 4);
                   }});
    }
  for (const int64_t n : {huge, big, int64_t(1) << 56, int64_t(1) << 50, int64_t(1) << 40, int64_t(0),
                          int64_t(-1)})
    for (int64_t incore : {0, 1})
      for (const bool complex : {false, true}) {
        std::ostringstream w;
        w << (complex ? "cndi_" : "rsdi_") << " full marker, N " << n << (incore ? " in memory" : " on disk");
        v.push_back({strdup(w.str().c_str()), true, [n, incore, complex] {
                       int64_t lua[lua::WORDS] = {};
                       const int64_t full = -1;
                       ipar(P::INCORE) = incore;
                       (complex ? cndi_ : rsdi_)(&full, &n, "ABSA", lua, 4);
                     }});
      }
  // Names: none at all (a C caller's null name of length 0), and a length
  // far past the characters the caller has (a zero character ends them).
  for (int64_t incore : {0, 1}) {
    v.push_back({incore ? "zykov_ null name of length 0 in memory" : "zykov_ null name of length 0 on disk",
                 false, [incore] {
                   int64_t lux[lux::WORDS] = {};
                   const int64_t n = 30, nt = 1, nv = 1;
                   ipar(P::INCORE) = incore;
                   zykov_(&n, &nt, &nv, nullptr, lux, 0);
                 }});
    v.push_back({incore ? "rsdi_ null name of length 0 in memory" : "rsdi_ null name of length 0 on disk",
                 false, [incore] {
                   int64_t lua[lua::WORDS] = {};
                   const int64_t full = -1, n = 30;
                   ipar(P::INCORE) = incore;
                   rsdi_(&full, &n, nullptr, lua, 0);
                 }});
    v.push_back({incore ? "zykov_ name length 2^40 in memory" : "zykov_ name length 2^40 on disk", false,
                 [incore] {
                   int64_t lux[lux::WORDS] = {};
                   const int64_t n = 30, nt = 1, nv = 1;
                   ipar(P::INCORE) = incore;
                   zykov_(&n, &nt, &nv, "ABSN", lux, size_t(1) << 40);
                 }});
  }
  return v;
}

[[noreturn]] void absurd_child(const std::string& dir, size_t from, int fd) {
  print_to_log(dir);
  const std::vector<Absurd> cases = absurd_cases();
  start_library(dir);
  say(fd, "S");
  say(fd, "T " + std::to_string(cases.size()));
  for (size_t k = from; k < cases.size(); ++k) {
    say(fd, "B " + std::to_string(k) + " " + cases[k].what);
    ipar(P::NERROR) = 0;
    cases[k].call();
    ipar(P::INCORE) = 0;
    const int64_t nerr = ipar(P::NERROR);
    say(fd, "E " + std::to_string(k) + " " +
                (nerr != 0             ? "refused " + std::to_string(nerr)
                 : cases[k].must_refuse ? std::string("accepted, with no error")
                                        : std::string("right")));
  }
  std::fflush(nullptr);
  _exit(0);
}

TEST(AbsurdArguments, EveryCaseEndsWithANumberedErrorOrASuccess) {
  const Tally t = run_children(root_for("absurd"), [](const std::string& dir, size_t from, int fd) {
    absurd_child(dir, from, fd);
  });
  for (const std::string& f : t.failures) ADD_FAILURE() << f;
  EXPECT_GT(t.refused, 0u);
}

}  // namespace
}  // namespace zyk::childcases
