#!/usr/bin/env bash
# The real viewer at the live edge of a buffer that grows by a 2 s segment every 2 s, for
# 5 minutes: its share of a core, its slow frames, its RSS growth and its RSS at rest after.
# Needs an X server (run under xvfb-run) and a built viewer.
#
#   bash bench/live/run.sh [BUILD_DIR] [--minutes M] [--buffer-minutes B] [--rest S] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
exec python3 "$here/live_bench.py" "$build/glintrove/glintrove-viewer" "$repo/tools/demo/make_demo_data.sh" "$@"
