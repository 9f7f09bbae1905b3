#!/usr/bin/env bash
# Installs what is missing, builds the library and runs every test twice:
# once in the normal build, once under AddressSanitizer and UBSan; then runs
# each test program of both builds once more whole, in one process.
set -euo pipefail
cd "$(dirname "$0")/.."

# chromium: the headless browser that loads the dashboard pages in the tests.
packages=(cmake ninja-build g++ gcc gfortran libgtest-dev libgmock-dev libopenblas-dev libopenblas-openmp-dev libnuma1 chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq "${missing[@]}" </dev/null
fi

jobs=$(nproc)
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" </dev/null
}
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run build-asan -DCMAKE_BUILD_TYPE=Debug -DZYK_SANITIZE=ON -DZYK_BENCH=OFF

# Every GoogleTest program of a build run whole: all its cases in one
# process, as a program that starts and ends the library again and again
# runs them (CTest gives each case a process of its own). The programs run
# side by side, each under a time limit; the log of a failed one is shown.
run_whole() {
  local dir=$1 logs=$PWD/$1/whole-runs
  mkdir -p "$logs"
  xargs -a "$dir/test_programs.txt" -P "$jobs" -I{} bash -c '
    program=$1 log=$2/$(basename "$1").log
    cd "$(dirname "$program")" || exit 1
    # A program that needs an environment of its own (as its CTest tests
    # get) has it in PROGRAM.whole-env, one VARIABLE=value a line.
    vars=()
    if [ -f "$program.whole-env" ]; then mapfile -t vars <"$program.whole-env"; fi
    if timeout 600 env "${vars[@]}" "$program" </dev/null >"$log" 2>&1; then exit 0; fi
    echo "FAILED when run whole: $program"
    tail -n 60 "$log"
    exit 1' _ {} "$logs"
}
whole_failed=0
for dir in build build-asan; do
  run_whole "$dir" || whole_failed=1
done
((whole_failed == 0)) || { echo "Test programs failed when run whole." >&2; exit 1; }
echo "Every test program passed run whole in both builds."

# ThreadSanitizer: the library and only the tests labelled "threaded" (the
# code that runs on several threads) are built and run; a report of the
# sanitizer fails its test at once (the build sets TSAN_OPTIONS per test).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZYK_TSAN=ON -DZYK_BENCH=OFF
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan -L threaded --output-on-failure -j "$jobs" </dev/null
