#!/usr/bin/env bash
# Media benchmarks side by side with the ffmpeg tools, on one core, in one run.
#   bench/media/run.sh [BUILD_DIR]     (default: build)
# Makes its inputs in /tmp/rovel_bench (a 30 s 1080p segment and a one-hour one).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=/tmp/rovel_bench
mkdir -p "$work"
seg=$work/seg30.mp4 long=$work/long.mp4
cmake --build "$build" --target rovel_bench_media >/dev/null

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

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }
best() { local b=999999 t; for _ in 1 2 3; do t=$(seconds "$@"); b=$(echo "if ($t < $b) $t else $b" | bc -l); done; echo "$b"; }

rm -rf "$work/jpg" && mkdir -p "$work/jpg"
ff_thumbs=$(best taskset -c 0 ffmpeg -nostdin -v error -y -threads 1 -skip_frame nokey -i "$seg" -an \
  -vf scale=384:216 -fps_mode passthrough -q:v 3 "$work/jpg/t%03d.jpg")
ff_tables=$(best taskset -c 0 ffprobe -v error -show_packets "$long")

json=$(ROVEL_BENCH_SEGMENT=$seg ROVEL_BENCH_LONG=$long taskset -c 0 "$build/bench/media/rovel_bench_media" \
  --benchmark_format=json 2>/dev/null)
python3 - "$ff_thumbs" "$ff_tables" "$(ls "$work/jpg" | wc -l)" <<PY
import json, sys
ff_thumbs, ff_tables, ff_count = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
runs = {b["name"].split("/")[0]: b for b in json.loads('''$json''')["benchmarks"]}
ours_thumbs = runs["BM_Thumbnails"]["real_time"] / 1000
ours_tables = runs["BM_SampleTables"]["real_time"] / 1000
print(f"thumbnails, 30 s 1080p, one core: ours {ours_thumbs:.3f} s ({int(runs['BM_Thumbnails']['thumbs'])} pictures), "
      f"ffmpeg -skip_frame nokey {ff_thumbs:.3f} s ({ff_count} pictures): ratio ffmpeg/ours = {ff_thumbs / ours_thumbs:.2f}")
print(f"sample tables, one-hour segment ({int(runs['BM_SampleTables']['samples'])} samples): ours {ours_tables * 1000:.1f} ms, "
      f"ffprobe -show_packets {ff_tables:.3f} s: ratio ffprobe/ours = {ff_tables / ours_tables:.1f}")
PY
