#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, the
# demonstration program GridRanger and the test program zyktest, and runs
# GridRanger on an answers file (default app/default_answers.txt: every type
# of order 3000 in memory, then out of core in a pool of 1,000,000 words).
# The answers are piped, not a batch run, so that they can give parameter
# cards. The library's files go to a scratch directory made inside ZYKDISK
# (default data/ in the clone, created when missing) and removed at the end;
# the dashboard pages to ZYKHTML (default html/ in the clone). The run ends
# with a table of its problems, which says which problem did not finish when
# the run did not end in order, and which problem of the answers did not run
# as they asked (a refused order is asked again and takes the next answer,
# after which the answers no longer fit the questions). The build also
# leaves what `cmake --install build` installs. The exit status is 0 when
# every problem of the answers ran as they asked and finished with its
# solution errors below 1e-10 and GridRanger ended with status 0, else
# GridRanger's own status or 1.
set -euo pipefail
# Paths the caller gives are taken from where the script was started.
answers=${1:+$(realpath -m -- "$1")}
[[ -z ${ZYKDISK:-} ]] || ZYKDISK=$(realpath -m -- "$ZYKDISK")
[[ -z ${ZYKHTML:-} ]] || ZYKHTML=$(realpath -m -- "$ZYKHTML")
cd "$(dirname "$0")/.."
answers=${answers:-$PWD/app/default_answers.txt}
[[ -r $answers ]] || { echo "run.sh: cannot read the answers file $answers" >&2; exit 1; }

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

# The tree the README's install commands configured serves as it is.
scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target GridRanger zyktest zyk_package

export ZYKHTML=${ZYKHTML:-$PWD/html}
data=${ZYKDISK:-$PWD/data}
mkdir -p "$data"
scratch=$(mktemp -d "$data/run.XXXXXX")
# The scratch directory goes however the run ends, an interrupt included.
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP
export ZYKDISK=$scratch

# The log holds the library's error reports too (standard error), so that
# the closing table can name the error that ended a problem.
status=0
build/app/GridRanger <"$answers" 2>&1 | tee "$scratch/gridranger.log" || status=$?

# The closing table of the problems (app/closing_table.awk), held to the
# answers; 1 when an error is 1e-10 or more or missing, a problem did not
# finish or did not run as the answers asked, or GridRanger failed.
awk -v status="$status" -v answers="$answers" -f app/closing_table.awk "$scratch/gridranger.log" ||
  { ((status != 0)) || status=1; }
exit "$status"
