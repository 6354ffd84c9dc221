#!/usr/bin/env bash
# The real viewer's memory and start on the demo buffer under Xvfb with software OpenGL:
#  - a warm start: the viewer started a second time, from exec to the window shown (its own
#    "1 shown" line, stamped as it arrives), against the first start;
#  - RSS 30 s after start;
#  - RSS over a compressed session driven by a script (seeks, saves, previews of the saved
#    clip, language and page switches): 30 s in; after WARM cycles, after every fifth cycle and
#    at the end, each after a rest past the slow poll that gives freed memory back; the growth
#    after the first rested mark past the first minute, and after the warm-up.
#
#   bash bench/viewer_memory/run.sh [BUILD_DIR] [CYCLES] [WARM]
#   ROVEL_BENCH_BUSY=8 bash bench/viewer_memory/run.sh    beside 8 busy processes
#   ROVEL_BENCH_WRAP="heaptrack -o /tmp/h" ...            the session's viewer under a profiler
#   ROVEL_BENCH_NO_START=1 ...                            the session alone
#   ROVEL_BENCH_SMAPS=1 ...                               /proc/PID/smaps kept at each mark
#   ROVEL_BENCH_PARTS=seek,save ...                       only these parts of each cycle
#   ROVEL_BENCH_NO_BUILD=1 ...                            BUILD_DIR's viewer as it is
#   ROVEL_BENCH_SAMPLE=5 ...                              the session's RSS read every 5 s from
#     outside, with the figures at 30 s, 1, 10, 20 and 30 min (a long session: CYCLES 80 is
#     about half an hour on two processors)
#
# Each cycle: 40 seeks (keys), a save of the whole buffer as it is, every other cycle the saved
# clip's preview, every fifth a switch to the other language and back, and the library page.
# 50 cycles make 2,000 seeks, 50 saves, 25 previews and 10 language switches. The first warm-up
# cycle does every part (a language switch among them), so that the growth after the warm-up
# is what repeating the work adds, not what doing each kind of work for the first time costs.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
cycles=${2:-50}
warm=${3:-3}
work=${ROVEL_BENCH_WORK:-/tmp/rovel_viewer_memory}
mkdir -p "$work"

if [ "${ROVEL_BENCH_INNER:-}" != 1 ]; then
  [ -n "${ROVEL_BENCH_NO_BUILD:-}" ] || cmake --build "$build" --target glintrove-viewer >/dev/null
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
    bash "$0" "$build" "$cycles" "$warm"
  rc=$?
  set -e
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exit $rc
fi

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=1 LANGUAGE=en
viewer=$build/glintrove/glintrove-viewer
clips=$work/clips
rm -rf "$work/done" "$clips"
mkdir -p "$work/done" "$clips"
cat >"$work/user-dirs.dirs" <<DIRS
XDG_VIDEOS_DIR="$clips"
DIRS

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# Resident kB: anonymous, file-backed, shared memory, and the highest resident set so far.
rss_parts() { awk '/^(Rss(Anon|File|Shmem)|VmHWM)/ { printf "%s %s ", $1, $2 }' "/proc/$1/status" 2>/dev/null; }

# Runs the viewer with a script; each output line is stamped with the milliseconds since exec.
# "DRIVE LOG rss NAME" lines are answered with the RSS at that moment (NAME, kB, ms since exec,
# its parts) and a done file.
run_viewer() {
  local script=$1 log=$2 wrap=${3:-}
  local fifo=$work/out.fifo
  rm -f "$fifo"
  mkfifo "$fifo"
  local t0=${EPOCHREALTIME/./}
  ROVEL_ROOT=$work/demo ROVEL_NO_RECORDER=1 ULRA_DRIVE="$script" ULRA_SHOT_DIR=$work/shots \
    ULRA_DONE_DIR=$work/done XDG_CONFIG_HOME=$work ULRA_APP_ID=rovel-bench-memory-$$ ULRA_DRIVE_KEEP_OPEN=0 \
    $wrap "$viewer" >"$fifo" 2>&1 &
  local pid=$!
  (sleep 30; echo "rss30 $(rss_kb "$pid")" >"$log.rss30"
    if [ -n "${ROVEL_BENCH_SMAPS:-}" ]; then cp "/proc/$pid/smaps" "$log.smaps30" || true; fi) &
  local timer=$!
  local sampler=
  if [ -n "${ROVEL_BENCH_SAMPLE:-}" ]; then
    (
      : >"$log.samples"
      while kill -0 "$pid" 2>/dev/null; do
        local now=${EPOCHREALTIME/./}
        echo "$(((now - t0) / 1000)) $(rss_kb "$pid") $(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null)" >>"$log.samples"
        sleep "$ROVEL_BENCH_SAMPLE"
      done
    ) &
    sampler=$!
  fi
  : >"$log"
  while IFS= read -r line; do
    local now=${EPOCHREALTIME/./}
    printf '%d %s\n' $(((now - t0) / 1000)) "$line" >>"$log"
    if [[ $line == "DRIVE LOG rss "* ]]; then
      local name=${line#DRIVE LOG rss }
      echo "$name $(rss_kb "$pid") $(((now - t0) / 1000)) $(rss_parts "$pid")" >>"$work/rss.txt"
      if [ -n "${ROVEL_BENCH_SMAPS:-}" ]; then cp "/proc/$pid/smaps" "$work/smaps.$name" || true; fi
      : >"$work/done/$name"
    fi
  done <"$fifo"
  wait "$pid" || true
  kill "$timer" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  if [ -n "$sampler" ]; then wait "$sampler" 2>/dev/null || true; fi
}

shown_ms() { awk '/DRIVE the host says the app is .*\(1 shown/ { print $1; exit }' "$1"; }

# Two starts: the first warms the disk cache and the shader cache, the second is the warm one.
if [ "${ROVEL_BENCH_NO_START:-}" != 1 ]; then
  run_viewer $'timeout 60000\nuntil Paused\nexit' "$work/start1.log"
  # The warm start then rests past 30 s, paused on the newest picture.
  run_viewer $'timeout 60000\nuntil Paused\nwait 31000\nexit' "$work/start2.log"
  s1=$(shown_ms "$work/start1.log") s2=$(shown_ms "$work/start2.log")
  echo "start: first start shown after ${s1:-?} ms, warm start after ${s2:-?} ms;" \
    "warm / 500 ms: $(awk -v a="${s2:-0}" 'BEGIN { printf "%.2f", a / 500 }')"
  awk '{ printf "rss 30 s after start, at rest: %.0f MB (<= 200 asked)\n", $2 / 1024 }' \
    "$work/start2.log.rss30"
fi

has_part() { [[ ",${ROVEL_BENCH_PARTS:-seek,save,preview,language,library}," == *",$1,"* ]]; }

cycle() {
  local i=$1 every=${2:-0} s=""
  if has_part seek; then
    for _ in $(seq 1 20); do s+=$'key left\n'; done
    for _ in $(seq 1 20); do s+=$'key right\n'; done
  fi
  if has_part save; then
    s+=$'tap =Clip\nuntil =Whole screen\ntap =Save…\nuntil Save clip\ntap =Original\ntap =Save\nuntil Saved\n'
    if has_part preview && (( i % 2 == 0 || every )); then
      s+=$'wait 300\ntap Play\nwait 1500\nkey escape\nwait 300\n'
    fi
  fi
  if has_part language && (( i % 5 == 0 || every )); then
    s+=$'key ctrl+,\ntap =Appearance\nuntil Theme\ntap =简体中文\nuntil 主题\ntap =English\nuntil Theme\nkey escape\ngone Theme\n'
  fi
  if has_part library; then s+=$'tap =Saved clips\nwait 600\nkey escape\nwait 300\n'; fi
  printf '%s' "$s"
}

script=$'timeout 60000\nuntil Paused\n'
for i in $(seq 1 "$warm"); do script+=$(cycle "$i" $((i == 1)))$'\n'; done
script+=$'wait 6500\nlog rss base\ndone base\n'
for i in $(seq 1 "$cycles"); do
  script+=$(cycle "$i")$'\n'
  if ((i % 5 == 0 && i < cycles)); then script+=$'wait 6500\n'"log rss c$i"$'\n'"done c$i"$'\n'; fi
done
script+=$'wait 6500\nlog rss end\ndone end\nexit\n'
rm -f "$work/rss.txt" "$work/session.log.rss30" "$work/session.log.samples"
run_viewer "$script" "$work/session.log" "${ROVEL_BENCH_WRAP:-}"
grep -E "DRIVE (PASS|FAIL)" "$work/session.log" | cut -d' ' -f2- || true
cat "$work/rss.txt" 2>/dev/null || true
base=$(awk '$1 == "base" { print $2 }' "$work/rss.txt" 2>/dev/null)
end=$(awk '$1 == "end" { print $2 }' "$work/rss.txt" 2>/dev/null)
# The first rested mark after the first minute of the session.
minute=$(awk '$3 >= 60000 { print $2, $3, $1; exit }' "$work/rss.txt" 2>/dev/null)
r30=$(awk '{ print $2 }' "$work/session.log.rss30" 2>/dev/null)
peak=$(awk '$1 == "end" { for (i = 4; i < NF; i++) if ($i == "VmHWM:") print $(i + 1) }' "$work/rss.txt" 2>/dev/null)
saves=$(find "$clips" -type f | wc -l)
awk -v r30="${r30:-0}" -v base="${base:-0}" -v end="${end:-0}" -v c="$cycles" -v w="$warm" \
  -v saves="$saves" -v minute="${minute:-0 0 -}" -v peak="${peak:-0}" 'BEGIN {
  split(minute, m, " ")
  printf "rss 30 s into the session: %.0f MB\n", r30 / 1024
  if (peak > 0) printf "highest rss of the session (saves and previews at their peak): %.0f MB\n", peak / 1024
  printf "session: %d warm-up cycles, then %d cycles (%d seeks, %d files saved in all)\n", w, c, c * 40, saves
  if (base > 0 && end > 0)
    printf "rss after warm-up %.0f MB, after the session %.0f MB: growth %.1f%% (< 5 asked)\n", base / 1024, end / 1024, (end / base - 1) * 100
  else
    print "rss: the session did not reach its marks"
  if (m[1] > 0 && end > 0)
    printf "rss at the first minute (%s, %.0f s) %.0f MB, at the end %.0f MB: growth after the first minute %.1f%% (< 5 asked)\n", m[3], m[2] / 1000, m[1] / 1024, end / 1024, (end / m[1] - 1) * 100
}'
if [ -s "$work/session.log.samples" ]; then
  # Each mark: the sample there and the median of the minute before it (from 1 min on).
  awk 'function med(lo, hi,   n, i, j, t, v) {
      n = 0
      for (i = 1; i <= k; i++) if (ms[i] > lo && ms[i] <= hi) v[++n] = kb[i]
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n ? (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) : 0
    }
    { ms[++k] = $1; kb[k] = $2; if ($3 > hwm) hwm = $3; if ($2 > top) top = $2 }
    END {
      split("30 60 600 1200 1800", at, " ")
      for (a = 1; a <= 5; a++) {
        t = at[a] * 1000
        for (i = 1; i <= k && ms[i] < t; i++) {}
        if (i > k) break
        m = at[a] >= 60 ? med(t - 60000, t) : 0
        if (at[a] == 60) first = m
        if (at[a] == 600) ten = m
        last = m
        printf "sampled rss at %4d s: %.0f MB", at[a], kb[i] / 1024
        if (m) printf " (the minute before, median %.0f MB)", m / 1024
        printf "\n"
      }
      printf "sampled from outside for %.0f s: highest rss %.0f MB, VmHWM %.0f MB\n", ms[k] / 1000, top / 1024, hwm / 1024
      if (first && last) printf "growth after the first minute (minute medians): %.1f%%\n", (last / first - 1) * 100
      if (ten && last != ten) printf "growth after 10 min (minute medians): %.1f%%\n", (last / ten - 1) * 100
    }' "$work/session.log.samples"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
