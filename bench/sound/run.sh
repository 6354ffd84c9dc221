#!/usr/bin/env bash
# The real viewer's sound, presses and seeks, taken from outside: under an X server and a
# PulseAudio server of this run's own (a null sink whose monitor parec records), the viewer
# plays the demo buffer at 1x in a 1440 x 900 window.
#
#   bash bench/sound/run.sh [BUILD_DIR] [SECONDS]
#   ROVEL_BENCH_BUSY=15 bash bench/sound/run.sh      beside 15 busy processes
#   SOUND_BENCH_PARTS="silence presses seeks"        the parts to run (all by default)
#
# Prints, each with the load (one-minute average) at its start and end:
#   silence  the share of 10 ms windows without sound over SECONDS of play, the longest gap
#            (the viewer; mpv on the same sound and server when it is installed)
#   presses  ms from a click on the mute button (mute, unmute) and on the volume slider (down
#            to a quarter, up to full) to the end of the first 5 ms window that sounds so, and
#            to the button's first changed look on screen; mpv's mute and volume commands
#            (through its input socket) when it is installed
#   seeks    ms from a click on the strip to the first changed grab of the picture, the first
#            click (as soon as the window shows its picture) apart from the later ones; J and L
#            (15 s back and on) and Shift+Left and Shift+Right (5 s) while paused likewise
#   first    a first start in a fresh home (empty shader caches) and a second start in it, each
#            as soon as the window shows its paused picture: ms from the pointer's move onto the
#            strip to the hover card's first pixel, and, in a start of its own, from a click on
#            the strip with no rest before it to the changed picture (FIRST_BENCH_ROUNDS, 5)
# The sound is recorded from the sink's monitor with parec, the screen grabbed with MIT-SHM
# (bench/sound/outside.py); the viewer's own counters are not read.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
secs=${2:-20}
parts=${SOUND_BENCH_PARTS:-silence presses seeks}
work=${ROVEL_BENCH_WORK:-/tmp/rovel_sound_bench}
out=$here/bench/sound/outside.py
mkdir -p "$work"

if [ "${ROVEL_BENCH_INNER:-}" != 1 ]; then
  cmake --build "$build" --target glintrove-viewer >/dev/null
  for tool in pulseaudio parec Xvfb; do
    command -v "$tool" >/dev/null || { echo "sound bench: no $tool (apt-get install pulseaudio pulseaudio-utils xvfb)"; exit 2; }
  done
  if [ ! -d "$work/demo/Buffer" ]; then
    bash "$here/tools/demo/make_demo_data.sh" "$work/demo" --seconds 60 >/dev/null
  fi
  # For mpv: the buffer's sound in one file, so that it plays over no file change.
  if command -v mpv >/dev/null && [ ! -s "$work/sound.m4a" ]; then
    for f in "$work"/demo/Buffer/*.mp4; do echo "file '$f'"; done >"$work/sound.list"
    ffmpeg -v error -y -f concat -safe 0 -i "$work/sound.list" -vn -c:a copy "$work/sound.m4a"
  fi
  busy_pids=()
  for _ in $(seq 1 "${ROVEL_BENCH_BUSY:-0}"); do
    timeout 900 sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  set +e
  ROVEL_BENCH_INNER=1 bash "$0" "$build" "$secs"
  rc=$?
  set -e
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exit $rc
fi

run=$(mktemp -d "$work/run.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # SOUND_BENCH_KEEP=1 keeps the run's logs and recordings.
  if [ "${SOUND_BENCH_KEEP:-}" = 1 ]; then echo "run: $run"; else rm -rf "$run"; fi
}
trap cleanup EXIT

# An X server of our own: it tells its number once it takes connections.
mkfifo "$run/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
pids+=($!)
read -r -t 30 number <"$run/display"
export DISPLAY=":$number"

# A sound server of our own with one null sink, and nothing else loaded.
mkdir -p "$run/pulse" "$run/home"
export HOME=$run/home XDG_RUNTIME_DIR=$run/pulse PULSE_RUNTIME_PATH=$run/pulse \
  PULSE_STATE_PATH=$run/pulse PULSE_SERVER=unix:$run/pulse/native
pulseaudio --daemonize=no -n --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix socket=$run/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=rec rate=48000 channels=2" >"$run/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink rec
export SDL_AUDIODRIVER=pulseaudio LIBGL_ALWAYS_SOFTWARE=1 OUTSIDE_SOURCE=rec.monitor

load() { cut -d' ' -f1 /proc/loadavg; }
now() { date +%s.%N; }
median_max() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "none"; exit }
  printf "median %.0f, max %.0f (%d)", a[int((NR + 1) / 2)], a[NR], NR }'; }
median_range() { sort -n | awk '{ a[NR] = $1 } END { if (NR == 0) { print "none"; exit }
  printf "median %.0f, %.0f-%.0f (%d)", a[int((NR + 1) / 2)], a[1], a[NR], NR }'; }

# The viewer runs a driver script that does nothing after its start but wait: the presses come
# from outside. Its log tells where the window and its controls are.
start_viewer() {  # LOG SCRIPT
  ROVEL_ROOT=$work/demo ROVEL_NO_RECORDER=1 ULRA_DRIVE="$2" ULRA_SHOT_DIR=$run/shots \
    "$build/glintrove/glintrove-viewer" >"$1" 2>&1 &
  viewer=$!
  pids+=($viewer)
}
wait_line() {  # LOG PATTERN
  for _ in $(seq 1 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "sound bench: no \"$2\" in $1"
  return 1
}
window_origin() {
  xwininfo -name Glintrove 2>/dev/null |
    awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x + 0, y + 0 }'
}
point_of() {  # LOG TARGET: screen point of a "DRIVE hover TARGET at X,Y" line
  local xy
  xy=$(grep "^DRIVE hover $2 at " "$1" | tail -1 | sed 's/.* at //')
  read -r wx wy < <(window_origin)
  echo $((wx + ${xy%,*})) $((wy + ${xy#*,}))
}

silence_part() {
  local log=$run/silence.log rec=$run/silence
  python3 "$out" record "$rec" &
  local recorder=$!
  pids+=($recorder)
  start_viewer "$log" "$(printf 'timeout 60000\nresize 1440 900\nuntil Paused\nkey home\nwait 1500\nkey space\nwait %d\nkey space\nwait 500\nexit\n' $(((secs + 2) * 1000)))"
  wait_line "$log" '^DRIVE key space' || return 1
  # The first second after the press holds the voice's start.
  local from to l0
  l0=$(load)
  sleep 1
  from=$(now)
  sleep "$secs"
  to=$(now)
  wait "$viewer" 2>/dev/null || true
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  echo "silence, viewer: $(python3 "$out" silence "$rec" "$from" "$to") (load $l0-$(load))"
  if command -v mpv >/dev/null; then
    python3 "$out" record "$rec.mpv" &
    recorder=$!
    pids+=($recorder)
    l0=$(load)
    mpv --no-config --vo=null --ao=pulse --really-quiet --length=$((secs + 3)) \
      "$work/sound.m4a" >/dev/null 2>&1 &
    local player=$!
    sleep 1.5
    from=$(now)
    sleep "$secs"
    to=$(now)
    wait "$player" 2>/dev/null || true
    kill "$recorder"
    wait "$recorder" 2>/dev/null || true
    echo "silence, mpv:    $(python3 "$out" silence "$rec.mpv" "$from" "$to") (load $l0-$(load))"
  fi
}

# Clicks on the mute button and the volume slider while playing: each heard from outside, and
# the button's look on screen.
presses_part() {
  local log=$run/presses.log rec=$run/presses
  python3 "$out" record "$rec" &
  local recorder=$!
  pids+=($recorder)
  start_viewer "$log" "$(printf 'timeout 60000\nresize 1440 900\nuntil Paused\nkey home\nwait 1500\nkey space\nhover icon:volume\nwait 120000\nexit\n')"
  wait_line "$log" '^DRIVE hover icon:volume at' || return 1
  sleep 2
  local mx my l0
  read -r mx my < <(point_of "$log" icon:volume)
  l0=$(load)
  # The slider opens beside the button: 6 px in, 60 px long, after the 4 px gap and the
  # button's 14 px half.
  local low=$((mx + 14 + 4 + 6 + 15)) full=$((mx + 14 + 4 + 6 + 60)) icon=$((mx - 10)),$((my - 10)),20,20
  : >"$run/presses.txt"
  for _ in 1 2 3; do
    for step in "mute $mx silent" "unmute $mx sounding" "volume $low quieter" "volume $full louder"; do
      read -r what x kind <<<"$step"
      local via=""
      [ "$what" = volume ] && via="--via $mx,$my"
      read -r t shown settled < <(python3 "$out" press "$x,$my" $via --watch "$icon")
      sleep 1.2
      echo "$what $kind $(python3 "$out" heard "$rec" "$t" "$kind") ${shown:-never} $t ${settled:-never}" >>"$run/presses.txt"
    done
  done
  kill "$viewer" 2>/dev/null || true
  kill "$recorder"
  wait "$recorder" 2>/dev/null || true
  for what in mute unmute volume; do
    echo "press to heard, $what: $(awk -v w="$what" '$1 == w && $3 != "never" { print $3 }' "$run/presses.txt" | median_max)" \
      "never $(awk -v w="$what" '$1 == w && $3 == "never"' "$run/presses.txt" | wc -l)"
  done
  echo "press to the button's first changed look (mute, unmute): $(awk '($1 == "mute" || $1 == "unmute") && $4 != "never" { print $4 }' "$run/presses.txt" | median_max)," \
    "to its settled look $(awk '($1 == "mute" || $1 == "unmute") && $6 != "never" { print $6 }' "$run/presses.txt" | median_max) (load $l0-$(load))"
  if command -v mpv >/dev/null; then
    python3 "$out" record "$rec.mpv" &
    recorder=$!
    pids+=($recorder)
    l0=$(load)
    mpv --no-config --vo=null --ao=pulse --really-quiet --length=30 \
      --input-ipc-server="$run/mpv.sock" "$work/sound.m4a" >/dev/null 2>&1 &
    local player=$!
    pids+=($player)
    for _ in $(seq 1 200); do [ -S "$run/mpv.sock" ] && break; sleep 0.05; done
    sleep 1.5
    : >"$run/presses.mpv.txt"
    for _ in 1 2 3; do
      for step in "mute silent cycle,mute" "unmute sounding cycle,mute" "volume quieter set,volume,25" "volume louder set,volume,100"; do
        read -r what kind cmd <<<"$step"
        t=$(python3 "$out" mpv "$run/mpv.sock" "$cmd") || continue
        sleep 1.2
        echo "$what $kind $(python3 "$out" heard "$rec.mpv" "$t" "$kind")" >>"$run/presses.mpv.txt"
      done
    done
    kill "$player" 2>/dev/null || true
    kill "$recorder"
    wait "$recorder" 2>/dev/null || true
    for what in mute unmute volume; do
      echo "mpv command to heard, $what: $(awk -v w="$what" '$1 == w && $3 != "never" { print $3 }' "$run/presses.mpv.txt" | median_max)"
    done
    echo "(mpv's load $l0-$(load))"
  fi
}

# Seeks while paused: clicks on the strip (the first after the start apart), then J and L and
# Shift+Left and Shift+Right, each timed to the first changed grab of the picture's upper part
# (left of it the paused chip, under it the strip's hover card).
seeks_part() {
  local log=$run/seeks.log
  start_viewer "$log" "$(printf 'timeout 60000\nresize 1440 900\nuntil Paused\nwait 120000\nexit\n')"
  # The first click comes as soon as the window shows its paused picture.
  wait_line "$log" 'until Paused' || return 1
  local wx wy l0
  read -r wx wy < <(window_origin)
  l0=$(load)
  local pic=$((wx + 250)),$((wy + 42)),1130,440 y=$((wy + 830))
  : >"$run/seeks.txt"
  for x in 300 1100 500 1300 700 400 900 600 1200 800 350; do
    echo "click $(python3 "$out" press $((wx + x)),$y --watch "$pic")" >>"$run/seeks.txt"
    sleep 0.7
  done
  # The keys: J and L step 15 s, Shift+Left and Shift+Right 5 s; from the middle of the buffer.
  python3 "$out" press $((wx + 700)),$y >/dev/null
  sleep 1
  for k in j l j l shift+Left shift+Right shift+Left shift+Right j l; do
    echo "key $(python3 "$out" press --key "$k" --watch "$pic")" >>"$run/seeks.txt"
    sleep 0.7
  done
  kill "$viewer" 2>/dev/null || true
  echo "click-seek to a changed picture: first $(awk '$1 == "click" { print $3; exit }' "$run/seeks.txt") ms," \
    "later $(awk '$1 == "click" && NR > 1 && $3 != "never" { print $3 }' "$run/seeks.txt" | median_max)," \
    "never $(awk '$1 == "click" && $3 == "never"' "$run/seeks.txt" | wc -l) (load $l0-$(load))"
  echo "keys J, L, Shift+Left, Shift+Right while paused: $(awk '$1 == "key" && $3 != "never" { print $3 }' "$run/seeks.txt" | median_max)," \
    "never $(awk '$1 == "key" && $3 == "never"' "$run/seeks.txt" | wc -l)"
}

# The first hover and the first click of a start, each in a start of its own, in fresh homes
# and then again in the same homes.
first_part() {
  local rounds=${FIRST_BENCH_ROUNDS:-5} script
  script=$(printf 'timeout 60000\nresize 1440 900\nuntil Paused\nwait 120000\nexit\n')
  : >"$run/first.txt"
  local l0 r kind which
  l0=$(load)
  for r in $(seq 1 "$rounds"); do
    for which in first second; do
      for kind in hover click; do
        local home=$run/first-home-$r-$kind log=$run/first-$r-$which-$kind.log
        [ "$which" = first ] && rm -rf "$home" && mkdir -p "$home"
        HOME=$home start_viewer "$log" "$script"
        wait_line "$log" 'until Paused' || return 1
        local wx wy
        read -r wx wy < <(window_origin)
        if [ "$kind" = hover ]; then
          # The card stands over the picture above the pointer.
          echo "$which hover $(python3 "$out" press $((wx + 700)),$((wy + 830)) --hover \
            --watch $((wx + 570)),$((wy + 600)),260,140)" >>"$run/first.txt"
        else
          echo "$which click $(python3 "$out" press $((wx + 300)),$((wy + 830)) --rest 0 \
            --watch $((wx + 250)),$((wy + 42)),1130,440)" >>"$run/first.txt"
        fi
        kill "$viewer" 2>/dev/null || true
        wait "$viewer" 2>/dev/null || true
      done
    done
  done
  for which in first second; do
    for kind in hover click; do
      echo "$which start, $kind to its first changed pixel: $(awk -v w="$which" -v k="$kind" \
        '$1 == w && $2 == k && $4 != "never" { print $4 }' "$run/first.txt" | median_range), never" \
        "$(awk -v w="$which" -v k="$kind" '$1 == w && $2 == k && $4 == "never"' "$run/first.txt" | wc -l)"
    done
  done
  echo "(load $l0-$(load))"
}

main() {
  for part in $parts; do
    "${part}_part"
  done
}
main
