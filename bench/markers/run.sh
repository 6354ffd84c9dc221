#!/usr/bin/env bash
# The real viewer started on data folders with 0, 10,000, 100,000 and 1,000,000 markers,
# old (before the buffer) and inside the buffer: resident memory 30 s after start, start to
# the first presented frame (by the clock and in processor time), and the median cost of an
# idle frame, each as a ratio to the folder without markers. Needs an X server (run under
# xvfb-run) and a built viewer.
#
#   bash bench/markers/run.sh [BUILD_DIR]   (MARKERS_BENCH_DEMO=FOLDER reuses a demo folder
#   made with --seconds 1200 --segment-seconds 10 --distinct 2 --no-state;
#   MARKERS_BENCH_COUNTS=10000 MARKERS_BENCH_WHERE=inside runs only 0 and 10,000 inside)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
exec python3 "$here/markers_bench.py" "$build/glintrove/glintrove-viewer" "$repo/tools/demo/make_demo_data.sh"
