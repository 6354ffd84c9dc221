#!/usr/bin/env bash
# Runs the list scroll paths on the window tree's list and on Dear ImGui's list clipper in
# one go (the peer placing items of the same made-up sizes, drawing nothing; beside it, the
# peer also drawing the texts) over lists of 1,000, 10,000 and 100,000 rows, and prints one
# CSV: path, rows, our frame in ms (processor time: a loaded machine stretches wall time),
# the peer's, the ratio ours/peer, the text-drawing peer's and its ratio, our time per row
# built, rows built per frame on each side, and the targets (a frame under 0.2 ms; rows per
# frame no more than the visible rows plus 2).
#   bash bench/list/run.sh            (build folder: build-bench, or ROVEL_BUILD_DIR)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build-bench}

# A build folder already configured is kept as it is.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_list >/dev/null
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# The repetitions of every side and size interleave, so that a busy spell of the machine
# falls on all of them.
"${pin[@]}" "$build/bench/list/bench_list" --benchmark_format=csv \
  --benchmark_repetitions="${ROVEL_BENCH_RUNS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  2>"$err" >"$out" || {
  status=$?
  echo "bench_list failed ($status):" >&2
  tail -n 20 "$err" >&2
  exit "$status"
}

echo "path,rows,ulra_ms,imgui_ms,ratio,imgui_text_ms,ratio_text,ulra_us_per_row_built,ulra_rows_per_frame,imgui_rows_per_frame,visible_rows,target"
# Google Benchmark's CSV: name,iterations,real_time,cpu_time,time_unit,...,counters
awk -F, '
  NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i }; next }
  $1 ~ /_median"?$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    split(name, p, "/"); kind = p[1]; sub(/path:/, "", p[2]); sub(/rows:/, "", p[3])
    k = p[2] "," p[3]; sizes[p[3]] = 1
    t = $(col["cpu_time"]) / 1000.0
    rows = $(col["rows_per_frame"])
    if (kind == "BM_List") { ours[k] = t; orows[k] = rows; vis[k] = $(col["visible_rows"]) }
    else if (kind == "BM_ImGuiClipper") { peer[k] = t; prows[k] = rows }
    else if (kind == "BM_ImGuiClipperText") text[k] = t
  }
  END {
    names[0] = "wheel"; names[1] = "thumb_drag_half"; names[2] = "jump_to_end"
    n = split("1000 10000 100000", order, " ")
    for (s = 1; s <= n; s++) {
      if (!(order[s] in sizes)) continue
      for (j = 0; j <= 2; j++) {
        k = j "," order[s]
        r = peer[k] > 0 ? ours[k] / peer[k] : 0
        rt = text[k] > 0 ? ours[k] / text[k] : 0
        per = orows[k] > 0 ? ours[k] * 1000 / orows[k] : 0
        tt = (ours[k] < 0.2 ? "<0.2ms met" : "<0.2ms MISSED")
        tt = tt (orows[k] <= vis[k] + 2 ? " rows<=visible+2 met" : " rows<=visible+2 MISSED")
        printf "%s,%s,%.4f,%.4f,%.3f,%.4f,%.3f,%.2f,%.1f,%.1f,%d,%s\n", names[j], order[s], ours[k], peer[k], r, text[k], rt, per, orows[k], prows[k], vis[k], tt
      }
    }
  }' "$out"
