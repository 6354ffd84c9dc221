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
# stretches wall time); a ratio is ours over the peer's process of the same turn, printed as the
# median and [min-max] over the turns (ROVEL_BENCH_RUNS, 7 by default), with the load average
# of the turns beside them. Each process is pinned to one processor when taskset is there
# (ROVEL_BENCH_CPU, the last one by default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build-bench}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_signals >/dev/null
if [ ! -d "$here/js/node_modules/alien-signals" ]; then
  (cd "$here/js" && npm ci --no-audit --no-fund >/dev/null)
fi

runs=${ROVEL_BENCH_RUNS:-7}
pin=()
pinned="no (taskset not found)"
if command -v taskset >/dev/null; then
  cpu=${ROVEL_BENCH_CPU:-$(($(nproc) - 1))}
  pin=(taskset -c "$cpu")
  pinned="yes, every process of both sides on processor $cpu"
fi
ours=$(mktemp)
peers=$(mktemp)
loads=$(mktemp)
trap 'rm -f "$ours" "$peers" "$loads"' EXIT
bin=$build/bench/signals/bench_signals
mapfile -t names < <("$bin" --list)
for _ in $(seq "$runs"); do
  cut -d' ' -f1 /proc/loadavg >>"$loads"
  for shape in "${names[@]}"; do
    "${pin[@]}" "$bin" "$shape" >>"$ours"
    for peer in alien preact; do
      (cd "$here/js" && "${pin[@]}" node --stack-size=30000 bench.mjs "$shape" "$peer" >>"$peers")
    done
  done
done

python3 - "$ours" "$peers" "$loads" "$runs" "$pinned" \
  "$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")" "$(node --version)" <<'PY'
import statistics, sys
ours_path, peers_path, loads_path, runs, pinned, kind, node = sys.argv[1:8]
load = [float(v) for v in open(loads_path).read().split()]
print(f"# how run: {kind} build, node {node}; pinned to one core: {pinned}; each shape in a fresh "
      f"process per side, sides taking turns, {runs} turns; a process's figure is its best "
      f"15-round processor time; ratios are the median [min-max] of the turns' ratios; load "
      f"{min(load):.1f}-{max(load):.1f}")
# Each file holds a shape's processes in turn order.
ours, order, ok, allocs = {}, [], {}, {}
for line in open(ours_path):
    f = line.strip().split(",")
    if len(f) < 5:
        continue
    if f[0] not in ours:
        order.append(f[0])
    ours.setdefault(f[0], []).append(float(f[2]))
    ok[f[0]] = ok.get(f[0], 1) * int(f[3])
    allocs[f[0]] = max(allocs.get(f[0], 0.0), float(f[4]))
peers = {}
for line in open(peers_path):
    f = line.strip().split(",")
    if len(f) < 4:
        continue
    peers.setdefault((f[0], f[1]), []).append(float(f[2]) if f[2] else None)
    ok[f[0]] = ok.get(f[0], 1) * int(f[3] or 0)
def spread(v):
    return f"{statistics.median(v):.3f} [{min(v):.3f}-{max(v):.3f}]" if v else ""
print("shape,ulra_ms,alien_ms,preact_ms,ratio_alien,ratio_preact,checks_ok,allocs_per_write")
for s in order:
    row = [s, spread(ours[s])]
    ratios = []
    for peer in ("alien", "preact"):
        v = peers.get((s, peer), [])
        row.append(spread([x for x in v if x]))
        ratios.append(spread([o / p for o, p in zip(ours[s], v) if p]))
    print(",".join(row + ratios + [str(ok.get(s, 0)), f"{allocs[s]:.4f}"]))
PY
