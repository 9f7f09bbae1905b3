#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and the
# demonstration program GridRanger, and runs GridRanger in batch on the
# committed answers of the default run (types 1-5, N = 200, 3 vectors, in
# memory). The dashboard pages go to ZYKHTML, by default html/ in the clone
# (created when missing). The exit status is the program's: 0 when every
# solution error is below 1e-10.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ gcc libgtest-dev libgmock-dev libopenblas-dev libopenblas-openmp-dev libnuma1)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null
  apt-get install -y -qq "${missing[@]}" </dev/null
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target GridRanger

export ZYKHTML=${ZYKHTML:-$PWD/html}
exec build/app/GridRanger <app/default_answers.txt
