#!/usr/bin/env bash
# Configures the build tree DIR of the clone with the CMake options that
# follow, for scripts/run.sh and scripts/test.sh: a new tree with Ninja, a
# tree configured before (by the README's install commands, or by the other
# script) with the generator it has already, which CMake does not let a
# tree change.
#   scripts/configure.sh DIR [CMake options]
set -euo pipefail
(($# >= 1)) || { echo "usage: scripts/configure.sh DIR [CMake options]" >&2; exit 2; }
dir=$(realpath -m -- "$1")
shift
cd "$(dirname "$0")/.."
generator=(-G Ninja)
[[ -f $dir/CMakeCache.txt ]] && generator=()
exec cmake -S . -B "$dir" "${generator[@]}" "$@"
