#!/usr/bin/env bash
# Media benchmarks against programs that do the same work directly on libavformat, libavcodec,
# libswscale and libjpeg-turbo (peer_media.cpp):
#   thumbnails     our strip of a 30 s 1080p segment; the peer makes the same 15 pictures at
#                  384 x 216 as JPEG in memory, reading only the key packets it wants through
#                  the index and decoding on two threads, as ours does (and, beside it, reading
#                  every packet and decoding on one thread)
#   key-frame floor  the peer only decoding those key frames on one thread, packets in memory
#   sample tables  our sample tables of a one-hour segment; the peer opens the file and walks
#                  every stream's index to the same samples
#   GIF size       (run.sh gif) two ten-second screens at 960 x 540, 15 fps (code scrolling with
#                  a clock and a pointer; prose scrolling in steps beside a sidebar and a video
#                  region of the demo maker's pictures): our
#                  writer's size and SSIM against palettegen/paletteuse at falling palette sizes,
#                  both fed the frames the export's converter makes, which are the reference too
#   bash bench/media/run.sh [BUILD_DIR] [gif [ours]]     (default: build-bench, configured as Release)
# ROVEL_BENCH_BEFORE=DIR (a folder holding an earlier build's rovel_bench_media) times that
# build's strip in each turn beside this one's, taking turns with it, and prints new / before.

# Makes its inputs in /tmp/rovel_bench. Every side runs in its own processes, taking turns,
# pinned to one processor when taskset is there (ROVEL_BENCH_CPU, the last one by default);
# each process makes 5 runs and its figure is their median. A ratio is ours over the peer's
# process of the same turn, given as the median [min-max] over the turns (ROVEL_BENCH_RUNS,
# 7 by default), in processor time (the whole process's, decoder threads included: on a
# loaded machine wall time moves with the other load), wall time beside it, the load average
# of each turn's start beside that.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build-bench}
runs=${ROVEL_BENCH_RUNS:-7}
work=/tmp/rovel_bench
mkdir -p "$work"
seg=$work/seg30.mp4 long=$work/long.mp4
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target rovel_bench_media rovel_bench_media_peer rovel_bench_gif >/dev/null

if [ "${2:-}" = gif ]; then
  screen=$work/screen_moving.mp4
  if [ ! -s "$screen" ]; then
    font=$(fc-match -f '%{file}' monospace)
    for i in $(seq 0 119); do
      printf '%03d  void frame_%d(int x) { return draw(x * %d, line_%d); }\n' "$i" "$i" \
        $((i * 7 % 13)) "$i"
    done >"$work/page.txt"
    ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0xf0f0f0:size=1920x1080:rate=30:d=10,\
drawbox=x=100:y=80:w=1200:h=800:color=white:t=fill,\
drawbox=x=1400:y=80:w=420:h=900:color=0x2060c0:t=fill,\
drawtext=fontfile=$font:textfile=$work/page.txt:fontsize=22:fontcolor=0x202020:x=130:\
y='100-t*45':line_spacing=6,drawbox=x=100:y=0:w=1200:h=80:color=0xf0f0f0:t=fill,\
drawtext=fontfile=$font:text='%{pts\:hms}':fontsize=40:fontcolor=white:x=1440:y=120" \
      -f lavfi -i "color=c=black:size=24x36:rate=30:d=10" \
      -filter_complex "[0:v][1:v]overlay=x='200+t*80':y='300+t*30'" \
      -pix_fmt yuv420p -c:v libx264 -crf 8 -preset veryfast "$screen"
  fi
  # Another screen: a browser-like page of prose scrolling by in steps, a sidebar of text, a
  # video region playing the demo maker's pictures and a moving pointer.
  mixed=$work/screen_mixed.mp4
  if [ ! -s "$mixed" ]; then
    font=$(fc-match -f '%{file}' sans)
    for i in $(seq 0 159); do
      printf 'Paragraph %d: the quick brown fox jumps over the lazy dog, %d times over.\n' \
        "$i" $((i * 13 % 97))
    done >"$work/prose.txt"
    for i in $(seq 0 39); do printf 'item %02d  %s\n' "$i" "$((i * 37 % 1000)) KB"; done \
      >"$work/side.txt"
    ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0xe8e8ec:size=1920x1080:rate=30:d=10,\
drawbox=x=0:y=0:w=1920:h=60:color=0x30343c:t=fill,\
drawbox=x=360:y=90:w=1500:h=960:color=white:t=fill,\
drawtext=fontfile=$font:textfile=$work/prose.txt:fontsize=26:fontcolor=0x303030:x=400:\
y='120-floor(t*4)*60':line_spacing=10,\
drawbox=x=360:y=60:w=1500:h=30:color=0xe8e8ec:t=fill,\
drawtext=fontfile=$font:textfile=$work/side.txt:fontsize=20:fontcolor=0x404040:x=20:y=100:\
line_spacing=8,\
drawtext=fontfile=$font:text='%{pts\:hms}':fontsize=28:fontcolor=white:x=1700:y=14" \
      -f lavfi -i "testsrc2=size=640x360:rate=30:duration=10" \
      -f lavfi -i "color=c=black:size=24x36:rate=30:d=10" \
      -filter_complex "[0:v][1:v]overlay=x=1180:y=620[v];[v][2:v]overlay=x='300+t*90':y='200+t*50'" \
      -pix_fmt yuv420p -c:v libx264 -crf 8 -preset veryfast "$mixed"
  fi
  for clip in "$screen" "$mixed"; do
    echo "== $(basename "$clip")"
    "$build/bench/media/rovel_bench_gif" "$clip" "$work" ${3:-}
  done
  exit
fi
kind=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")

if [ ! -s "$seg" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 -pix_fmt yuv420p \
    -c:v libx264 -preset ultrafast -g 60 -c:a aac -ac 2 "$seg"
fi
if [ ! -s "$long" ]; then
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x90:rate=30:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -pix_fmt yuv420p \
    -c:v libx264 -preset ultrafast -g 60 -c:a aac -ac 2 "$work/ten.mp4"
  for i in $(seq 360); do echo "file '$work/ten.mp4'"; done >"$work/list.txt"
  ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy "$long"
fi

pin=()
pinned="no (taskset not found)"
if command -v taskset >/dev/null; then
  cpu=${ROVEL_BENCH_CPU:-$(($(nproc) - 1))}
  pin=(taskset -c "$cpu")
  pinned="yes, both sides on processor $cpu"
fi
out=$(mktemp)
loads=$(mktemp)
trap 'rm -f "$out" "$loads"' EXIT
export ROVEL_BENCH_SEGMENT=$seg ROVEL_BENCH_LONG=$long
before=${ROVEL_BENCH_BEFORE:-}
for turn in $(seq "$runs"); do
  cut -d' ' -f1 /proc/loadavg >>"$loads"
  sides=(BM_Thumbnails BM_PeerThumbnailKeys BM_PeerThumbnails BM_PeerKeyFrameFloor BM_SampleTables
    BM_PeerSampleTables)
  # The earlier build goes first in odd turns and second in even ones.
  if [ -n "$before" ]; then
    if [ $((turn % 2)) = 1 ]; then sides=(before "${sides[@]}"); else sides=(BM_Thumbnails before "${sides[@]:1}"); fi
  fi
  for filter in "${sides[@]}"; do
    case $filter in
      before) bin=$before/rovel_bench_media filter=BM_Thumbnails side=before ;;
      BM_Peer*) bin=$build/bench/media/rovel_bench_media_peer side= ;;
      *) bin=$build/bench/media/rovel_bench_media side= ;;
    esac
    printf '{"turn": %d, "side": "%s"}\n' "$turn" "$side" >>"$out"
    "${pin[@]}" "$bin" --benchmark_filter="^$filter(/|$)" \
      --benchmark_format=json 2>/dev/null >>"$out"
    echo >>"$out"
  done
done

python3 - "$out" "$runs" "$pinned" "$kind" "$loads" <<'PY'
import json, re, statistics, sys
path, runs, pinned, kind, loads = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
text = open(path).read()
load = [float(v) for v in open(loads).read().split()]
docs, dec, i = [], json.JSONDecoder(), 0
while True:
    m = re.compile(r"\S").search(text, i)
    if not m:
        break
    doc, i = dec.raw_decode(text, m.start())
    docs.append(doc)
# cpu[name][turn] and wall[name][turn]: the median of that process's runs.
cpu, wall, counters, turn, side = {}, {}, {}, 0, ""
for d in docs:
    if "turn" in d:
        turn, side = d["turn"], d.get("side", "")
        continue
    runs_of = {}
    for b in d["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name = b["run_name"].split("/iterations")[0] + ("/" + side if side else "")
        runs_of.setdefault(name, []).append((b["cpu_time"], b["real_time"]))
        counters.setdefault(name, []).append(
            {k: b[k] for k in ("thumbs", "decodes", "samples", "faults", "own_faults") if k in b})
    for name, v in runs_of.items():
        cpu.setdefault(name, {})[turn] = statistics.median(c for c, _ in v)
        wall.setdefault(name, {})[turn] = statistics.median(w for _, w in v)
def c(name, key):
    return int(counters.get(name, [{}])[-1].get(key, -1))
def spread(name, key):
    # A counter over every run of every process but each process's first (its warm-up).
    v = sorted(r[key] for i, r in enumerate(counters.get(name, [])) if key in r and i % 5)
    return f"{statistics.median(v):.0f} [{v[0]:.0f}-{v[-1]:.0f}]" if v else "-"

def ms(name):
    v = list(cpu[name].values())
    return f"{statistics.median(v):.1f} ms [{min(v):.1f}-{max(v):.1f}]"
def ratio(a, b, table=cpu):
    r = [table[a][t] / table[b][t] for t in table[a] if t in table[b]]
    return f"{statistics.median(r):.2f} [{min(r):.2f}-{max(r):.2f}]"
def w(a, b):
    return f"(wall {ratio(a, b, wall)})"
print(f"how run: {kind} build; pinned to one core: {pinned}; the sides take turns, {runs} turns of "
      f"fresh processes of 5 runs each; a process's figure is its median run, a ratio the median "
      f"[min-max] of the turns' ratios, in processor time (wall time ratios in brackets); load "
      f"{min(load):.1f}-{max(load):.1f}")
t, k = "BM_Thumbnails", "BM_PeerThumbnailKeys"
p, pp, f = "BM_PeerThumbnails/probe:0", "BM_PeerThumbnails/probe:1", "BM_PeerKeyFrameFloor"
s, ps = "BM_SampleTables", "BM_PeerSampleTables"
print(f"thumbnails, 30 s 1080p, like for like: ours {ms(t)} ({c(t, 'decodes')} decodes), "
      f"the peer reading only the key packets it wants through the index, 2 decoder threads, "
      f"streams not probed {ms(k)} ({c(k, 'thumbs')} pictures, {c(k, 'decodes')} decodes): "
      f"ours/peer = {ratio(t, k)} {w(t, k)} (target at most 0.8); minor page faults a strip, "
      f"median [min-max] of each process's runs after its first: ours {spread(t, 'faults')} "
      f"(on the strip's own thread {spread(t, 'own_faults')}), the peer {spread(k, 'faults')}")
b = t + "/before"
if b in cpu:
    print(f"  the earlier build's strip {ms(b)}: new/before = {ratio(t, b)} {w(t, b)}, "
          f"before/peer = {ratio(b, k)}; its page faults {spread(b, 'faults')} (own thread "
          f"{spread(b, 'own_faults')})")
print(f"  thumbnails, 30 s 1080p: ours against libavcodec+libswscale+libjpeg-turbo {ms(p)} "
      f"({c(p, 'thumbs')} pictures, {c(p, 'decodes')} decodes, 1 thread, streams not probed): "
      f"ours/peer = {ratio(t, p)} {w(t, p)} (unlike work: every packet read, one thread)")
print(f"  the same peer probing the streams first (avformat_find_stream_info) {ms(pp)}: "
      f"ours/peer = {ratio(t, pp)} {w(t, pp)}")
print(f"key-frame floor: libavcodec decoding the {c(f, 'decodes')} key frames, 1 thread, packets "
      f"in memory {ms(f)}: ours/floor = {ratio(t, f)} {w(t, f)} (target at most 1.6)")
print(f"sample tables, one-hour segment: ours {ms(s)} ({c(s, 'samples')} samples), libavformat "
      f"open and index walk {ms(ps)} ({c(ps, 'samples')} samples): ours/peer = {ratio(s, ps)} "
      f"{w(s, ps)}")
PY
