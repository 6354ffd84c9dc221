#!/usr/bin/env bash
# The real viewer's start on the demo buffer under Xvfb with software OpenGL, timed from
# outside by start_probe (the X window tree and the window's pixels, nothing the viewer says):
# exec to the window mapped, to the window painted, and to the picture settled in the player.
#
#   bash bench/start/run.sh [BUILD_DIR] [ROUNDS]
#   ROVEL_BENCH_BUSY=15 bash bench/start/run.sh    beside 15 busy processes
#   ROVEL_START_COLD_FONTS=1 ...                    first starts also rebuild fontconfig's cache
#
# Each round makes a fresh home (no shader caches of the viewer or of the GL driver, whose
# cache follows XDG_CACHE_HOME into that home, no fontconfig cache of the user) and starts the
# viewer three times in it: the first start, the second and the third. Prints each start and,
# over the rounds, the median of each kind, with the load (uptime's one-minute average) beside
# every start, against the bounds: the window within 500 ms and the picture within 1000 ms on a
# warm start, both within 2000 ms on a first.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
rounds=${2:-3}
work=${ROVEL_BENCH_WORK:-/tmp/rovel_start_bench}
mkdir -p "$work"

if [ "${ROVEL_BENCH_INNER:-}" != 1 ]; then
  cmake --build "$build" --target glintrove-viewer start_probe >/dev/null
  if [ ! -d "$work/demo/Buffer" ]; then
    bash "$here/tools/demo/make_demo_data.sh" "$work/demo" --seconds 40 >/dev/null
  fi
  busy_pids=()
  for _ in $(seq 1 "${ROVEL_BENCH_BUSY:-0}"); do
    timeout 3600 sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  set +e
  ROVEL_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    bash "$0" "$build" "$rounds"
  rc=$?
  set -e
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exit $rc
fi

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=1
probe=$build/bench/start/start_probe
viewer=$build/glintrove/glintrove-viewer
load() { cut -d' ' -f1 /proc/loadavg; }

# One start in HOME, its output kept beside the home: prints "mapped painted picture".
start_once() {
  local home=$1 kind=$2
  local out
  out=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u MESA_SHADER_CACHE_DIR \
    HOME="$home" XDG_CACHE_HOME="$home/.cache" ROVEL_ROOT="$work/demo" ROVEL_NO_RECORDER=1 ULRA_APP_ID="rovel-start-bench-$$" \
    "$probe" --settle 2500 --timeout 60000 --log "$home.$kind.log" -- "$viewer" || true)
  awk '{ print $2, $4, $6 }' <<<"$out"
}

results=$work/results.txt
: >"$results"
for round in $(seq 1 "$rounds"); do
  home=$work/home.$round
  rm -rf "$home"
  mkdir -p "$home"
  if [ -n "${ROVEL_START_COLD_FONTS:-}" ]; then
    # fontconfig's own cache in the fresh home, none of the system's.
    mkdir -p "$home/fc"
    sed "s|<cachedir[^>]*>[^<]*</cachedir>||g; s|</fontconfig>|<cachedir>$home/fc</cachedir></fontconfig>|" \
      /etc/fonts/fonts.conf >"$home/fonts.conf"
    export FONTCONFIG_FILE=$home/fonts.conf
  fi
  for kind in first second third; do
    l=$(load)
    read -r mapped painted picture < <(start_once "$home" "$kind")
    printf '%-6s round %d: window %5s ms, painted %5s ms, picture %5s ms (load %s)\n' \
      "$kind" "$round" "$mapped" "$painted" "$picture" "$l"
    echo "$kind $mapped $painted $picture $l" >>"$results"
    sleep 1
  done
  unset FONTCONFIG_FILE
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print -1; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for kind in first second third; do
  m=$(awk -v k="$kind" '$1 == k { print $2 }' "$results" | median)
  p=$(awk -v k="$kind" '$1 == k { print $3 }' "$results" | median)
  q=$(awk -v k="$kind" '$1 == k { print $4 }' "$results" | median)
  loads=$(awk -v k="$kind" '$1 == k { print $5 }' "$results" | sort -n | sed -n '1p;$p' | paste -sd- -)
  if [ "$kind" = first ]; then wb=2000 pb=2000; else wb=500 pb=1000; fi
  awk -v k="$kind" -v m="$m" -v p="$p" -v q="$q" -v wb="$wb" -v pb="$pb" -v l="$loads" 'BEGIN {
    printf "%-6s start, median: window %.0f ms (%.2f of %d), painted %.0f ms, picture %.0f ms (%.2f of %d); load %s\n",
      k, m, m / wb, wb, p, q, q / pb, pb, l }'
done
