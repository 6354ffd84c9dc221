#!/usr/bin/env bash
# Runs the reactivity workloads on the framework's signals and on the JavaScript peers and
# prints one CSV: shape, our time, each peer's time, and the ratios ours/peer.
#   bash bench/signals/run.sh            (build folder: build-bench, or ROVEL_BUILD_DIR)
# Every shape runs in a fresh process on every side (ours, alien-signals, preact), so that
# no side carries state (a JIT's, a heap's) from another shape or another peer. The sides take
# turns shape by shape, and the whole round is made ROVEL_BENCH_RUNS times (5 by default): on
# a shared machine a whole process at times runs much slower, and five turns make it unlikely
# that all of one side's do. Inside a process a shape's time is its best of 15 rounds of
# writes, in the process's processor time (its collector's threads included; a loaded machine
# stretches wall time); a side's figure is its best over all its processes. Each process is pinned to one
# processor when taskset is there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_signals >/dev/null
if [ ! -d "$here/js/node_modules/alien-signals" ]; then
  (cd "$here/js" && npm ci --no-audit --no-fund >/dev/null)
fi

runs=${ROVEL_BENCH_RUNS:-5}
pin=()
pinned="no (taskset not found)"
if command -v taskset >/dev/null; then
  cpu=$(($(nproc) - 1))
  pin=(taskset -c "$cpu")
  pinned="yes, every process of both sides on processor $cpu"
fi
ours=$(mktemp)
peers=$(mktemp)
trap 'rm -f "$ours" "$peers"' EXIT
bin=$build/bench/signals/bench_signals
mapfile -t names < <("$bin" --list)
for _ in $(seq "$runs"); do
  for shape in "${names[@]}"; do
    "${pin[@]}" "$bin" "$shape" >>"$ours"
    for peer in alien preact; do
      (cd "$here/js" && "${pin[@]}" node --stack-size=30000 bench.mjs "$shape" "$peer" >>"$peers")
    done
  done
done

echo "# how run: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt") build, node $(node --version);" \
  "pinned to one core: $pinned; each shape in a fresh process per side, sides taking turns," \
  "$runs processes per shape and side; statistic on every side: best 15-round processor time over them"
echo "shape,ulra_ms,alien_ms,preact_ms,ratio_alien,ratio_preact,checks_ok,allocs_per_write"
awk -F, '
  FNR == NR {
    if (!($1 in ms)) { order[++n] = $1; ms[$1] = $3; ok[$1] = $4; al[$1] = $5 }
    if ($3 + 0 < ms[$1] + 0) ms[$1] = $3
    ok[$1] = ok[$1] * $4; if ($5 + 0 > al[$1] + 0) al[$1] = $5
    next
  }
  {
    k = $1 "," $2
    if (!(k in peer) || $3 + 0 < peer[k] + 0) peer[k] = $3
    pok[$1] = (pok[$1] == "" ? 1 : pok[$1]) * $4
  }
  END {
    for (i = 1; i <= n; i++) {
      s = order[i]; a = peer[s ",alien"]; p = peer[s ",preact"]
      ra = (a > 0) ? sprintf("%.3f", ms[s] / a) : "";
      rp = (p > 0) ? sprintf("%.3f", ms[s] / p) : "";
      printf "%s,%s,%s,%s,%s,%s,%d,%s\n", s, ms[s], a, p, ra, rp, ok[s] * pok[s], al[s]
    }
  }' "$ours" "$peers"
