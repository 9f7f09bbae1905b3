#!/usr/bin/env bash
# Installs what is missing, builds the library and runs every test twice:
# in the normal build each test case in a process of its own (CTest), under
# AddressSanitizer and UBSan each test program whole, all its cases in one
# process; then the threaded tests under ThreadSanitizer. Every build makes
# its warnings errors (ZYK_WERROR), the Release build that users make (-O3)
# of the library and its programs among them, built for the warnings that
# only its optimisation gives; no tests run there.
set -euo pipefail
cd "$(dirname "$0")/.."

# chromium: the headless browser that loads the dashboard pages in the tests;
# pkgconf: the examples are built with zyk.pc too; groff-base: the tests
# format every man page of the manual and fail on a warning.
packages=(cmake ninja-build g++ gcc gfortran libgtest-dev libgmock-dev libopenblas-dev libopenblas-openmp-dev libnuma1 chromium pkgconf groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq "${missing[@]}" </dev/null
fi

# ZYK_JOBS caps the parallel jobs (builds and test processes) when the
# machine is shared; by default every processor is used.
jobs=${ZYK_JOBS:-$(nproc)}
started=$SECONDS
# Each phase's start with the time since the script's start and the CPU
# time (user and system) of everything it ran and waited for so far.
phase() {
  local st
  read -ra st </proc/$$/stat
  echo "== $1 ($((SECONDS - started)) s since the start; CPU $(((st[15] + st[16]) / $(getconf CLK_TCK))) s)"
}

# Line tables are all the tests' reports need (-g1), and gold links the test
# programs faster than the default linker (with the same --wrap rules: a
# call inside the object that defines the routine is not wrapped). A new
# tree is made with Ninja (scripts/configure.sh).
fast=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold)
configure() {
  local dir=$1; shift
  scripts/configure.sh "$dir" "${fast[@]}" -DZYK_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

# The tests and benchmarks on, also in a tree the README's install commands
# configured without them.
phase "normal build"
configure build -DZYK_TESTS=ON -DZYK_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
phase "normal build: every test case"
ctest --test-dir build --output-on-failure -j "$jobs" </dev/null

phase "release build"
configure build-rel -DCMAKE_BUILD_TYPE=Release -DZYK_TESTS=OFF

phase "sanitizer build"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DZYK_SANITIZE=ON -DZYK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"
# Every GoogleTest program of the sanitizer build run whole: all its cases
# in one process, as a program that starts and ends the library again and
# again runs them (CTest gives each case a process of its own). Each program
# runs as three shards, each a process running its third of the cases in
# order, so that the longest programs do not hold up the end. The shards run
# side by side, each under a time limit; the log of a failed one is shown.
run_whole() {
  local dir=$1 logs=$PWD/$1/whole-runs shards=3
  mkdir -p "$logs"
  while read -r program; do
    for ((k = 0; k < shards; k++)); do echo "$program $k $shards"; done
  done <"$dir/test_programs.txt" | xargs -P "$jobs" -L 1 bash -c '
    logs=$1 program=$2 shard=$3 shards=$4
    log=$logs/$(basename "$program").$shard.log
    cd "$(dirname "$program")" || exit 1
    # A program that needs an environment of its own (as its CTest tests
    # get) has it in PROGRAM.whole-env, one VARIABLE=value a line.
    vars=()
    if [ -f "$program.whole-env" ]; then mapfile -t vars <"$program.whole-env"; fi
    if timeout 900 env "${vars[@]}" GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$shard" \
        "$program" </dev/null >"$log" 2>&1; then exit 0; fi
    echo "FAILED when run whole (shard $shard of $shards): $program"
    tail -n 60 "$log"
    exit 1' _ "$logs"
}
# Beside them, the tests that are not GoogleTest cases (the calling programs
# in C and Fortran against the installed library, the emulator's own checks)
# through CTest.
phase "sanitizer build: every test program whole, and the other tests"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE '^(unit|threaded)$' \
  </dev/null >build-asan/other-tests.log 2>&1 &
others=$!
failed=0
run_whole build-asan || { echo "Test programs failed when run whole." >&2; failed=1; }
if ! wait "$others"; then
  cat build-asan/other-tests.log
  echo "Tests outside the test programs failed under the sanitizers." >&2
  failed=1
fi
((failed == 0)) || exit 1
tail -n 3 build-asan/other-tests.log
echo "Every test program passed run whole under the sanitizers, and the other tests too."

# ThreadSanitizer: the library and only the tests labelled "threaded" (the
# code that runs on several threads) are built and run; a report of the
# sanitizer fails its test at once (the build sets TSAN_OPTIONS per test).
phase "thread sanitizer build"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYK_TSAN=ON -DZYK_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
phase "thread sanitizer build: the threaded tests"
ctest --test-dir build-tsan -L threaded --output-on-failure -j "$jobs" </dev/null
phase "done"
