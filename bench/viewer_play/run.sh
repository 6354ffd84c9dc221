#!/usr/bin/env bash
# The real viewer playing the demo buffer at 1x for SECONDS in a 1440 x 900 window under
# software OpenGL, against the bare uploader (bench_render_play bare: one texture, one quad,
# one swap a frame) with pictures of the same size, in the same run and the same X server;
# with mpv installed, mpv on the same segment and window size too.
#
#   bash bench/viewer_play/run.sh [BUILD_DIR] [SECONDS]
#   ROVEL_BENCH_BUSY=8 bash bench/viewer_play/run.sh    beside 8 busy processes
#
# Prints pictures shown per second, shown / min(30, bare's presented), processor time per
# shown picture against the bare program's (and mpv's), and the sound's starved callbacks.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
secs=${2:-10}
work=${ROVEL_BENCH_WORK:-/tmp/rovel_viewer_play}
mkdir -p "$work"

if [ "${ROVEL_BENCH_INNER:-}" != 1 ]; then
  cmake --build "$build" --target glintrove-viewer bench_render_play >/dev/null
  if [ ! -d "$work/demo/Buffer" ]; then
    bash "$here/tools/demo/make_demo_data.sh" "$work/demo" --seconds 40 >/dev/null
  fi
  busy_pids=()
  for _ in $(seq 1 "${ROVEL_BENCH_BUSY:-0}"); do
    timeout 600 sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  set +e
  ROVEL_BENCH_INNER=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
    bash "$0" "$build" "$secs"
  rc=$?
  set -e
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exit $rc
fi

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=1
seg=$(ls "$work"/demo/Buffer/*.mp4 | head -1)
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$seg")

# The bare uploader.
bare=$("$build/bench/render/bench_render_play" bare "$secs" "$size")
echo "$bare"
bare_presented=$(sed -n 's/.* presented \([0-9]*\) .*/\1/p' <<<"$bare")
bare_cpu=$(sed -n 's/.* cpu\/frame \([0-9.]*\) ms.*/\1/p' <<<"$bare")
bare_fps=$(awk -v p="$bare_presented" -v s="$secs" 'BEGIN { printf "%.2f", p / s }')

# The viewer: paused on the newest picture at start, then played for SECONDS.
play_ms=$(awk -v s="$secs" 'BEGIN { printf "%d", s * 1000 }')
# A log and shots of this run's own: runs side by side share the demo folder only.
run_dir=$(mktemp -d "$work/run.XXXXXX")
log=$run_dir/viewer.log
drive=$(printf 'timeout 60000\nresize 1440 900\nuntil Paused\nkey home\nwait 1500\nkey space\nwait %s\nkey space\nwait 300\nexit\n' "$play_ms")
set +e
ROVEL_ROOT=$work/demo ROVEL_NO_RECORDER=1 ROVEL_FPS=1 ULRA_STREAM_STATS=1 ULRA_DRIVE="$drive" \
  ULRA_SHOT_DIR=$run_dir/shots "$build/glintrove/glintrove-viewer" >"$log" 2>&1
set -e
grep -E "^DRIVE (PASS|FAIL)" "$log" || true
echo "log: $log"
# The stats lines between the two presses of space: the first and the last give the playing
# interval (the line printed at start, while paused, is not part of it).
stats=$(awk '/^DRIVE key space/ { n++; next } n == 1 && /^STREAM_STATS/' "$log" || true)
if [ -z "$stats" ]; then
  echo "viewer: no pictures shown"
  exit 1
fi
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$2"; }
first=$(head -1 <<<"$stats") last=$(tail -1 <<<"$stats")
dt=$(awk -v a="$(field t "$first")" -v b="$(field t "$last")" 'BEGIN { print (b - a) / 1000 }')
pics=$(( $(field pictures "$last") - $(field pictures "$first") ))
frames=$(( $(field frames "$last") - $(field frames "$first") ))
cpu=$(awk -v a="$(field cpu "$first")" -v b="$(field cpu "$last")" 'BEGIN { print b - a }')
starved=$(( $(field sound_starved "$last") - $(field sound_starved "$first") ))
presented_px=$(( $(field pixels_presented "$last") - $(field pixels_presented "$first") ))
awk -v pics="$pics" -v dt="$dt" -v frames="$frames" -v cpu="$cpu" -v bare="$bare_fps" \
  -v bare_cpu="$bare_cpu" -v starved="$starved" -v px="$presented_px" 'BEGIN {
  fps = pics / dt; want = bare < 30 ? bare : 30
  printf "viewer: %.1f s, pictures shown %d (%.2f a second), frames presented %d, ", dt, pics, fps, frames
  printf "pixels presented a frame %.0f, cpu/picture %.2f ms, sound starved callbacks %d\n", px / (frames > 0 ? frames : 1), cpu / (pics > 0 ? pics : 1), starved
  printf "ratio shown / min(30, bare presented %.2f a second): %.3f\n", bare, fps / want
  printf "ratio cpu per shown picture, viewer / bare: %.2f\n", (cpu / (pics > 0 ? pics : 1)) / bare_cpu
}'
grep '^ROVEL_FPS' "$log" | tail -3 || true

if command -v mpv >/dev/null; then
  # mpv on the same segment and window size, its processor time per picture shown.
  mlog=$work/mpv.log
  /usr/bin/time -f "mpv cpu %U %S" mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null \
    --geometry=1440x900 --autofit=1440x900 --length="$secs" --untimed=no --really-quiet \
    --term-status-msg= "$seg" 2>"$mlog" || true
  mcpu=$(awk '/^mpv cpu/ { print ($3 + $4) * 1000 }' "$mlog")
  if [ -n "$mcpu" ]; then
    awk -v c="$mcpu" -v s="$secs" -v vc="$cpu" -v pics="$pics" 'BEGIN {
      printf "mpv: cpu/picture %.2f ms (at 30 a second); viewer / mpv: %.2f\n", c / (s * 30), (vc / (pics > 0 ? pics : 1)) / (c / (s * 30)) }'
  fi
fi
