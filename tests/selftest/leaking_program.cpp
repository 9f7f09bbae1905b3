// zyktest sub with something left behind before the first test, so that
// the interpreter's end-of-test checks find it: the first argument
// "memory" keeps LEAKED_WORDS words of user memory; "io" posts a write to
// a vector file of its own and never waits for it.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "app/gridranger.hpp"
#include "exec/memory/memory_calls.hpp"
#include "io/store/file_store.hpp"
#include "selftest/interpreter.hpp"
#include "selftest/pass_scopes.hpp"
#include "zykdefc.h"
#include "zyklux.hpp"

namespace {

constexpr int64_t kLeakedWords = 7;

void keep_memory() {
  int64_t off = 0;
  zykimg_(zyk::selftest::user_ibase(), &off, &kLeakedWords);
}

// The write is posted from the first pool words, which the pool keeps for
// the whole run (its reference page): the end-of-test checks see the
// transfer and no memory taken.
void post_write() {
  static int64_t lux[zyk::lux::WORDS] = {};
  const int64_t n = 4, t = 1, nv = 1;
  zykov_(&n, &t, &nv, "LEAKED", lux, 6);
  const double* words = zyk::selftest::user_rbase();
  const int64_t rec = 1, ioff = 0, nowait = 0;
  int64_t handle = 0;
  zyk__write4_(&lux[zyk::lux::UNIT], &rec, &lux[zyk::lux::LENREC], &ioff, words, &n, &handle,
               &nowait);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what != "memory" && what != "io") {
    std::fprintf(stderr, "usage: leaking_program memory|io < script\n");
    return 2;
  }
  zykini_();
  if (what == "memory") keep_memory();
  if (what == "io") post_write();
  zyksub_();
  return 2;
}
