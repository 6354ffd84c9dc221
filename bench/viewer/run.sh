#!/usr/bin/env bash
# The viewer's resident hide and its rest, each as a ratio to its bound, under its own X server.
# Usage: bash bench/viewer/run.sh [BUILD] [TURNS]
set -euo pipefail
build=${1:-build}
turns=${2:-3}
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  env SDL_AUDIODRIVER=dummy "$build/bench/viewer/bench_viewer" "$turns"
