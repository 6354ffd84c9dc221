#!/usr/bin/env bash
# Pictures on screen, counted from outside: the real viewer playing the demo buffer at 1x in a
# 1440 x 900 window under software OpenGL, the bare uploader (bench_render_play bare: one
# texture, one quad, one swap a frame) with pictures of the same size, and mpv on the same
# segment when it is installed, one after another in the same X server and the same minute.
# Each program's picture region is grabbed through shared memory as fast as the server answers
# and hashed (bench_screen_count); a change of the hash is a picture shown. The program's
# processor time comes from /proc over the same seconds.
#
#   bash bench/viewer_play/run.sh [BUILD_DIR] [SECONDS]
#   ROVEL_BENCH_BUSY=15 bash bench/viewer_play/run.sh    beside 15 busy processes
#
# Prints pictures on screen a second and processor time per shown picture for each, and the
# ratios viewer / bare shown, viewer cpu / bare cpu and viewer cpu / mpv cpu. The viewer's own
# ROVEL_FPS lines follow for comparison.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
# The demo buffer's segments are 10 s long: the default count lies inside the first one (a
# longer one also takes in the change to the next segment).
secs=${2:-7}
work=${ROVEL_BENCH_WORK:-/tmp/rovel_viewer_play}
mkdir -p "$work"

if [ "${ROVEL_BENCH_INNER:-}" != 1 ]; then
  cmake --build "$build" --target glintrove-viewer bench_render_play bench_screen_count >/dev/null
  if [ ! -d "$work/demo/Buffer" ]; then
    bash "$here/tools/demo/make_demo_data.sh" "$work/demo" --seconds 40 >/dev/null
  fi
  busy_pids=()
  for _ in $(seq 1 "${ROVEL_BENCH_BUSY:-0}"); do
    timeout 900 sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  set +e
  ROVEL_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$build" "$secs"
  rc=$?
  set -e
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exit $rc
fi

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=1
count=$build/bench/viewer_play/bench_screen_count
seg=$(ls "$work"/demo/Buffer/*.mp4 | head -1)
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$seg")
run_dir=$(mktemp -d "$work/run.XXXXXX")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), busy processes: ${ROVEL_BENCH_BUSY:-0}"

field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p" <<<"$2"; }
# The top-left corner of the first window named $1.
window_at() {
  xwininfo -name "$1" 2>/dev/null |
    awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x + 0, y + 0 }'
}
wait_for_window() {
  for _ in $(seq 1 100); do
    xwininfo -name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The viewer: paused on the newest picture at start, then played; counted once it plays.
# Kept from run to run, as a user's home is: the shader caches filled once stay filled.
home=$work/home
mkdir -p "$home"
viewer_env=(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
  XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state ROVEL_ROOT=$work/demo
  ROVEL_NO_RECORDER=1 ULRA_SHOT_DIR=$run_dir/shots)
# A first start fills the shader caches (their programs are compiled once a machine, on a
# thread of their own after the first picture); the count is of the viewer as every start after
# the first finds it. It plays until the cache has taken no program for 8 s (a program takes
# seconds to compile on a busy machine).
env "${viewer_env[@]}" ULRA_DRIVE=$'timeout 60000\nresize 1440 900\nuntil Paused\nkey space\nwait 125000\nexit\n' \
  timeout -k 3 130 "$build/glintrove/glintrove-viewer" >"$run_dir/warm.log" 2>&1 &
warm=$!
programs=-1 steady=0
for _ in $(seq 1 120); do
  sleep 1
  n=$(find "$home/.cache" -name '*.cso' 2>/dev/null | wc -l)
  if [ "$n" -gt 0 ] && [ "$n" -eq "$programs" ]; then steady=$((steady + 1)); else steady=0; fi
  programs=$n
  [ "$steady" -ge 8 ] && break
done
kill "$warm" 2>/dev/null || true
wait "$warm" 2>/dev/null || true
echo "shader cache: $programs programs"
drive=$(printf 'timeout 60000\nresize 1440 900\nuntil Paused\nkey home\nwait 1500\nkey space\nwait %d\nkey space\nwait 300\nexit\n' $(((secs + 3) * 1000)))
log=$run_dir/viewer.log
env "${viewer_env[@]}" ROVEL_FPS=1 ULRA_DRIVE="$drive" \
  timeout -k 3 $((secs + 60)) "$build/glintrove/glintrove-viewer" >"$log" 2>&1 &
viewer=$!
for _ in $(seq 1 600); do
  grep -q '^DRIVE key space' "$log" 2>/dev/null && break
  sleep 0.1
done
sleep 1
read -r vx vy < <(window_at Glintrove)
# The viewer itself, not the time limit around it.
viewer_pid=$(pgrep -P "$viewer" | head -1)
# Inside the picture: clear of the title bar, the strip and the chips at its edges.
viewer_count=$("$count" $((vx + 60)) $((vy + 46)) 1320 730 "$secs" "${viewer_pid:-$viewer}")
wait "$viewer" || true
echo "viewer: $viewer_count"
grep -E "^DRIVE (PASS|FAIL)" "$log" || true

# The bare uploader, its picture below a 40-pixel band as the viewer's.
"$build/bench/render/bench_render_play" bare $((secs + 3)) "$size" >"$run_dir/bare.log" 2>&1 &
bare=$!
sleep 1.5
bare_count=$("$count" 0 44 1440 712 "$secs" "$bare")
wait "$bare" || true
echo "bare:   $bare_count"

mpv_count=""
if command -v mpv >/dev/null; then
  mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --geometry=1440x900+0+0 \
    --autofit=1440x900 --loop-file=inf --length=$((secs + 3)) --title=rovel-mpv --really-quiet \
    --term-status-msg= "$seg" >"$run_dir/mpv.log" 2>&1 &
  mpv_pid=$!
  wait_for_window rovel-mpv || true
  sleep 1
  read -r mx my < <(window_at rovel-mpv)
  mpv_count=$("$count" $((mx + 60)) $((my + 46)) 1320 730 "$secs" "$mpv_pid")
  kill "$mpv_pid" 2>/dev/null || true
  wait "$mpv_pid" || true
  echo "mpv:    $mpv_count"
fi

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v vs="$(field per_second "$viewer_count")" -v vc="$(field cpu_ms_per_picture "$viewer_count")" \
  -v bs="$(field per_second "$bare_count")" -v bc="$(field cpu_ms_per_picture "$bare_count")" \
  -v ms="$(field per_second "$mpv_count")" -v mc="$(field cpu_ms_per_picture "$mpv_count")" 'BEGIN {
  printf "pictures on screen a second: viewer %.2f, bare %.2f", vs, bs
  if (ms != "") printf ", mpv %.2f", ms
  printf "\ncpu ms per shown picture: viewer %.1f, bare %.1f", vc, bc
  if (mc != "") printf ", mpv %.1f", mc
  printf "\nratio viewer / bare shown: %.3f (target >= 0.95)\n", (bs > 0 ? vs / bs : 0)
  printf "ratio viewer cpu / bare cpu: %.2f (target <= 1.5)\n", (bc > 0 ? vc / bc : 0)
  if (mc != "" && mc > 0) printf "ratio viewer cpu / mpv cpu: %.2f (target <= 1)\n", (vc / mc)
}'
grep '^ROVEL_FPS' "$log" | tail -3 || true
