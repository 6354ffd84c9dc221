#!/usr/bin/env bash
# Which source frames reach the screen, counted from outside: the real viewer playing a demo
# buffer at 1x under software OpenGL, in a 1440 x 900 window and full screen on a 2560 x 1440
# screen, with a sound server of the run's own (a PulseAudio null sink, as a user has a device)
# and with SDL's dummy driver (no device: the clock is the viewer's own), and mpv on the same
# segment in the same X server when it is installed. The demo maker numbers every frame (its
# --frame-code band); bench_screen_count --code finds the band on the screen and reads, grab by
# grab, which frame is shown: pictures shown a second, frames skipped, shown again and torn, how
# long each picture stood (p95 in frame times), the pace of the frame numbers against real time,
# and the process's processor time per shown picture from /proc, with the window thread's
# (the main thread's) time a second and, over the frames a second the viewer counts
# (ULRA_RENDER_TRACE=count), a frame.
#
#   bash bench/viewer_play/run.sh [BUILD_DIR] [SECONDS] [STREAM ...]
#     STREAM: 1080p30, 1080p60, 1440p60 (the default: all three) or WxH@FPS
#   ROVEL_BENCH_BUSY=2 ...            beside 2 busy processes
#   ROVEL_PLAY_SOUND="null dummy"     the sound sides (default both)
#   ROVEL_PLAY_VIEW="window full"     window and full screen (default both)
#   ROVEL_PLAY_RUNS=3                 runs of each case (median and range printed)
#   ROVEL_PLAY_VIEWER=PATH            another build's viewer (the one before a change)
#   ROVEL_PLAY_MPV=0                  no mpv runs
#
# Prints a line per run and, per case, the medians: viewer shown / source rate, viewer shown /
# mpv shown, and the viewer's processor time per picture against mpv's.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
# Segments of 20 s: the default count lies inside the first one.
secs=${2:-12}
shift $(($# > 2 ? 2 : $#)) || true
streams=("$@")
[ ${#streams[@]} -gt 0 ] || streams=(1080p30 1080p60 1440p60)
work=${ROVEL_BENCH_WORK:-/tmp/rovel_viewer_play}
mkdir -p "$work"

# WxH and the rate of a stream's name.
stream_size() {
  case "$1" in
    *@*) echo "${1%@*}" ;;
    1080p*) echo 1920x1080 ;;
    1440p*) echo 2560x1440 ;;
    720p*) echo 1280x720 ;;
    *) echo "unknown stream $1" >&2; return 1 ;;
  esac
}
stream_fps() { case "$1" in *@*) echo "${1#*@}" ;; *) echo "${1#*p}" ;; esac; }

if [ "${ROVEL_BENCH_INNER:-}" != 1 ]; then
  cmake --build "$build" --target glintrove-viewer bench_screen_count >/dev/null
  for tool in Xvfb xwininfo ffprobe; do
    command -v "$tool" >/dev/null || { echo "play bench: no $tool"; exit 2; }
  done
  case " ${ROVEL_PLAY_SOUND:-null dummy} " in
    *" null "*) command -v pulseaudio >/dev/null || {
      echo "play bench: no pulseaudio (apt-get install pulseaudio pulseaudio-utils)"; exit 2; } ;;
  esac
  for s in "${streams[@]}"; do
    demo=$work/demo-$s
    if [ ! -f "$demo/made" ]; then
      rm -rf "$demo"
      bash "$here/tools/demo/make_demo_data.sh" "$demo" --seconds 40 --segment-seconds 20 \
        --size "$(stream_size "$s")" --fps "$(stream_fps "$s")" --frame-code >/dev/null
      touch "$demo/made"
    fi
  done
  busy_pids=()
  for _ in $(seq 1 "${ROVEL_BENCH_BUSY:-0}"); do
    timeout 3600 sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  set +e
  ROVEL_BENCH_INNER=1 xvfb-run -a -s "-screen 0 2560x1440x24" bash "$0" "$build" "$secs" \
    "${streams[@]}"
  rc=$?
  set -e
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exit $rc
fi

export LIBGL_ALWAYS_SOFTWARE=1
count=$build/bench/viewer_play/bench_screen_count
viewer_exe=${ROVEL_PLAY_VIEWER:-$build/glintrove/glintrove-viewer}
run_dir=$(mktemp -d "$work/run.XXXXXX")
pulse_pid=""
cleanup() { [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null; true; }
trap cleanup EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), busy processes: ${ROVEL_BENCH_BUSY:-0}," \
  "processors: $(nproc)"

field() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p" <<<"$2"; }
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

# A sound server of the run's own with one null sink, for the "null" side.
start_pulse() {
  mkdir -p "$run_dir/pulse"
  export XDG_RUNTIME_DIR=$run_dir/pulse PULSE_RUNTIME_PATH=$run_dir/pulse \
    PULSE_STATE_PATH=$run_dir/pulse PULSE_SERVER=unix:$run_dir/pulse/native
  pulseaudio --daemonize=no -n --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
    --load="module-native-protocol-unix socket=$run_dir/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=out rate=48000 channels=2" >"$run_dir/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink out
}

# Kept from run to run, as a user's home is: the shader caches a first start fills stay filled.
home=$work/home
mkdir -p "$home"
viewer_env=(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
  XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state ROVEL_NO_RECORDER=1
  ULRA_SHOT_DIR=$run_dir/shots)
if [ -z "$(find "$home/.cache" -name '*.cso' 2>/dev/null | head -1)" ]; then
  # A first start fills the shader caches (compiled on a thread of their own after the first
  # picture); it plays until the cache has taken no program for 8 s.
  env "${viewer_env[@]}" ROVEL_ROOT="$work/demo-${streams[0]}" SDL_AUDIODRIVER=dummy \
    ULRA_DRIVE=$'timeout 60000\nresize 1440 900\nuntil Paused\nkey space\nwait 125000\nexit\n' \
    timeout -k 3 130 "$viewer_exe" >"$run_dir/warm.log" 2>&1 &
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
fi

# One run of the viewer: STREAM SOUND VIEW; prints the counter's line.
viewer_run() {
  local s=$1 sound=$2 view=$3 fps log place viewer vx vy vw vh pid
  fps=$(stream_fps "$s")
  log=$run_dir/viewer-$s-$sound-$view-$RANDOM.log
  if [ "$view" = full ]; then place=$'key f\nwait 1500'; else place="resize 1440 900"; fi
  local drive
  drive=$(printf 'timeout 60000\n%s\nuntil Paused\nkey home\nwait 1500\nkey space\nwait %d\nkey space\nwait 300\nexit\n' \
    "$place" $(((secs + 3) * 1000)))
  env "${viewer_env[@]}" ROVEL_ROOT="$work/demo-$s" ROVEL_FPS=1 ULRA_RENDER_TRACE=count \
    ULRA_DRIVE="$drive" \
    timeout -k 3 $((secs + 60)) "$viewer_exe" >"$log" 2>&1 &
  viewer=$!
  for _ in $(seq 1 600); do
    grep -q '^DRIVE key space' "$log" 2>/dev/null && break
    sleep 0.1
  done
  # The play's first picture and sound start.
  sleep 1
  if [ "$view" = full ]; then
    vx=0 vy=0 vw=2560 vh=1440
  else
    read -r vx vy < <(window_at Glintrove)
    vw=1440 vh=900
  fi
  pid=$(pgrep -P "$viewer" | head -1)
  local line frames drew wps
  line=$("$count" "$vx" "$vy" "$vw" "$vh" "$secs" "${pid:-$viewer}" --code "$fps" \
    --ppm "$log.ppm" || true)
  wait "$viewer" || true
  # The window's frames a second while playing (the viewer's own count, a line a second):
  # the window thread's time over them.
  read -r frames drew < <(awk '/^DRIVE key space/ { n++ } n == 1 && /^RENDER_FRAMES/ {
      split($2, a, "="); split($3, b, "="); f[++k] = a[2]; d[k] = b[2] }
    END { if (k < 3) { print "- -"; exit } m = 0; e = 0
      for (i = 2; i < k; i++) { m += f[i]; e += d[i] } print m / (k - 2), e / (k - 2) }' "$log")
  wps=$(field window_ms_per_second "$line")
  if [ -n "$wps" ] && [ "$frames" != - ]; then
    line+=$(awk -v w="$wps" -v f="$frames" -v d="$drew" 'BEGIN {
      printf " window_frames_per_second=%.1f window_ms_per_frame=%.2f", f, (f > 0 ? w / f : -1)
      printf " drew_per_second=%.1f window_ms_per_drawing_frame=%.2f", d, (d > 0 ? w / d : -1) }')
  fi
  echo "$line"
}

# One run of mpv on the same segment: STREAM SOUND VIEW.
mpv_run() {
  local s=$1 sound=$2 view=$3 fps seg ao=null geometry=(--geometry=1440x900+0+0 --autofit=1440x900)
  fps=$(stream_fps "$s")
  seg=$(ls "$work/demo-$s"/Buffer/*.mp4 | head -1)
  [ "$sound" = null ] && ao=pulse
  [ "$view" = full ] && geometry=(--fs --geometry=2560x1440+0+0)
  mpv --no-config --vo=gpu --gpu-context=x11egl --ao=$ao "${geometry[@]}" --length=$((secs + 3)) \
    --title=rovel-mpv --really-quiet --term-status-msg= "$seg" >"$run_dir/mpv.log" 2>&1 &
  local mpv_pid=$! mx my mw=1440 mh=900
  wait_for_window rovel-mpv || true
  sleep 1
  read -r mx my < <(window_at rovel-mpv)
  [ "$view" = full ] && mw=2560 mh=1440
  "$count" "$mx" "$my" "$mw" "$mh" "$secs" "$mpv_pid" --code "$fps" || true
  kill "$mpv_pid" 2>/dev/null || true
  wait "$mpv_pid" 2>/dev/null || true
}

# Median and range of a list of numbers.
stats() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "-"; exit }
  printf "%.3f [%.3f-%.3f]", a[int((NR + 1) / 2)], a[1], a[NR] }'; }

runs=${ROVEL_PLAY_RUNS:-3}
for sound in ${ROVEL_PLAY_SOUND:-null dummy}; do
  if [ "$sound" = null ]; then
    start_pulse
    export SDL_AUDIODRIVER=pulseaudio
  else
    cleanup
    pulse_pid=""
    unset PULSE_SERVER
    export SDL_AUDIODRIVER=dummy
  fi
  for s in "${streams[@]}"; do
    fps=$(stream_fps "$s")
    for view in ${ROVEL_PLAY_VIEW:-window full}; do
      rates=() cpus=() p95s=() paces=() wframes=() wdrawn=()
      for r in $(seq 1 "$runs"); do
        line=$(viewer_run "$s" "$sound" "$view" | grep '^screen_code' || true)
        echo "$s $view sound=$sound viewer run $r: ${line:-no count} (load $(cut -d' ' -f1 /proc/loadavg))"
        [ -n "$line" ] || continue
        rates+=("$(awk -v a="$(field per_second "$line")" -v f="$fps" 'BEGIN { print a / f }')")
        cpus+=("$(field cpu_ms_per_picture "$line")")
        p95s+=("$(field stand_p95_frames "$line")")
        paces+=("$(field pace "$line")")
        wframes+=("$(field window_ms_per_frame "$line")")
        wdrawn+=("$(field window_ms_per_drawing_frame "$line")")
      done
      mpv_rate="" mpv_cpu=""
      if command -v mpv >/dev/null && [ "${ROVEL_PLAY_MPV:-1}" != 0 ]; then
        line=$(mpv_run "$s" "$sound" "$view" | grep '^screen_code' || true)
        echo "$s $view sound=$sound mpv: ${line:-no count}"
        if [ -n "$line" ]; then
          mpv_rate=$(field per_second "$line")
          mpv_cpu=$(field cpu_ms_per_picture "$line")
        fi
      fi
      echo "== $s $view sound=$sound: viewer shown / source rate $(printf '%s\n' "${rates[@]}" | stats)," \
        "stand p95 $(printf '%s\n' "${p95s[@]}" | stats) frame times," \
        "pace $(printf '%s\n' "${paces[@]}" | stats)," \
        "cpu ms a picture $(printf '%s\n' "${cpus[@]}" | stats)," \
        "window thread ms a frame $(printf '%s\n' "${wframes[@]}" | grep . | stats)," \
        "a second over the frames that drew $(printf '%s\n' "${wdrawn[@]}" | grep . | stats)"
      if [ -n "$mpv_rate" ] && awk -v r="$mpv_rate" -v c="$mpv_cpu" 'BEGIN { exit !(r > 0 && c > 0) }'; then
        echo "== $s $view sound=$sound: viewer / mpv shown" \
          "$(printf '%s\n' "${rates[@]}" | awk -v m="$mpv_rate" -v f="$fps" '{ print $1 * f / m }' | stats)," \
          "viewer / mpv cpu a picture $(printf '%s\n' "${cpus[@]}" | awk -v m="$mpv_cpu" '{ print $1 / m }' | stats)"
      fi
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
