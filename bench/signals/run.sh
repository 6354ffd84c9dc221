#!/usr/bin/env bash
# Runs the reactivity workloads on the framework's signals and on the JavaScript peers in one
# go and prints one CSV: shape, our time, each peer's time, and the ratios ours/peer.
#   bash bench/signals/run.sh            (build folder: build-bench, or ROVEL_BUILD_DIR)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_signals >/dev/null
if [ ! -d "$here/js/node_modules/alien-signals" ]; then
  (cd "$here/js" && npm ci --no-audit --no-fund >/dev/null)
fi

# Each side runs in a few fresh processes, taking turns, pinned to one processor when
# taskset is there; a shape's time is its best over all of them (ROVEL_BENCH_RUNS, 5 by
# default). On a shared virtual machine a whole process at times runs much slower (seen
# here: 1.6 times as long); five turns make it unlikely that all of one side's do.
runs=${ROVEL_BENCH_RUNS:-5}
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi
ours=$(mktemp)
peers=$(mktemp)
trap 'rm -f "$ours" "$peers"' EXIT
for _ in $(seq "$runs"); do
  "${pin[@]}" "$build/bench/signals/bench_signals" >>"$ours"
  (cd "$here/js" && "${pin[@]}" node --stack-size=30000 bench.mjs >>"$peers")
done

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
