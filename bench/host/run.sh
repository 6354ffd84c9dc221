#!/usr/bin/env bash
# The host's run loop against a bare SDL loop, under its own X server.
# Usage: bash bench/host/run.sh [BUILD] [TURNS]
set -euo pipefail
build=${1:-build}
turns=${2:-3}
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/host/bench_host" "$turns"
