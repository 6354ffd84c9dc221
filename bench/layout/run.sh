#!/usr/bin/env bash
# Runs the layout workloads on the framework's flex engine and on yoga-layout in one go and
# prints one CSV: shape, phase, our time, the peer's time, the ratio ours/peer, our
# allocations in the operation, whether both laid the same boxes, and the target.
#   bash bench/layout/run.sh            (build folder: build-bench, or ROVEL_BUILD_DIR)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build-bench}

# A build folder already configured is kept as it is.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_layout >/dev/null
# The peer: native yoga, built from the C++ sources an npm package ships (bench/common/
# native_yoga.sh); where those cannot be had, yoga-layout's WebAssembly build under node
# (ROVEL_YOGA_PEER=wasm asks for it).
peer_kind=${ROVEL_YOGA_PEER:-native}
if [ "$peer_kind" = native ]; then
  if ! peer_bin=$(bash "$root/bench/common/native_yoga.sh" "$build/native-yoga" \
    "$here/native/yoga_layout.cpp" "$build/native-yoga/yoga_layout"); then
    echo "native yoga could not be built: the peer is yoga-layout's WebAssembly build" >&2
    peer_kind=wasm
  fi
fi
if [ "$peer_kind" = wasm ] && [ ! -d "$here/js/node_modules/yoga-layout" ]; then
  (cd "$here/js" && npm ci --no-audit --no-fund >/dev/null)
fi

# Each side runs in fresh processes, taking turns, pinned to one processor when taskset is there
# (ROVEL_BENCH_CPU, the last one by default); a ratio is ours over the peer's process of the
# same turn, printed as the median [min-max] over the turns (ROVEL_BENCH_RUNS, 7), with the
# turns' load.
runs=${ROVEL_BENCH_RUNS:-7}
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${ROVEL_BENCH_CPU:-$(($(nproc) - 1))}"); fi
ours=$(mktemp)
peers=$(mktemp)
loads=$(mktemp)
trap 'rm -f "$ours" "$peers" "$loads"' EXIT
for _ in $(seq "$runs"); do
  cut -d' ' -f1 /proc/loadavg >>"$loads"
  "${pin[@]}" "$build/bench/layout/bench_layout" >>"$ours"
  if [ "$peer_kind" = native ]; then
    "${pin[@]}" "$peer_bin" >>"$peers"
  else
    (cd "$here/js" && "${pin[@]}" node bench.mjs >>"$peers")
  fi
done

python3 - "$root/bench/common" "$ours" "$peers" "$loads" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[1])
from turns import read_turns, spread
ours_path, peers_path, loads_path = sys.argv[2:5]
load = [float(v) for v in open(loads_path).read().split()]
def read(path):
    return read_turns(path, lambda f: ((f[0], f[1]), 2))
ours, order = read(ours_path)
peers, _ = read(peers_path)
print(f"# load {min(load):.1f}-{max(load):.1f}; ratios: median [min-max] of the turns' ratios")
print("shape,phase,ulra_ms,yoga_ms,ratio,allocs,same_boxes,target")
for k in order:
    mine, theirs = ours[k], peers.get(k, [])
    ratios = [a[0] / b[0] for a, b in zip(mine, theirs) if b[0] > 0]
    sums = mine[-1][-1], (theirs[-1][-1] if theirs else float("nan"))
    same = 1 if abs(sums[0] - sums[1]) <= 1e-3 * abs(sums[0]) + 1e-6 else 0
    allocs = max(r[1] for r in mine)
    r = statistics.median(ratios) if ratios else 0
    t = []
    if k[1] == "first":
        t.append("ratio<=0.4 met" if r <= 0.4 else "ratio<=0.4 MISSED")
    else:
        if k == ("rows", "leaf"):
            t.append("<0.1ms met" if statistics.median(a[0] for a in mine) < 0.1 else "<0.1ms MISSED")
        t.append("0 allocs met" if allocs == 0 else "0 allocs MISSED")
    print(f"{k[0]},{k[1]},{spread([a[0] for a in mine], 6)},{spread([b[0] for b in theirs], 6)},"
          f"{spread(ratios)},{allocs:.0f},{same},{' '.join(t)}")
PY
if [ "$peer_kind" = native ]; then
  echo "peer: native yoga built from $(cat "$build/native-yoga/source.txt")'s C++ sources (-O2),"
  echo "processor time of each side's thread, $runs turns of fresh processes; load $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo "peer: yoga-layout's WebAssembly build under node (native yoga could not be built here),"
  echo "which runs about 2.5 to 3 times slower than native yoga; load $(cut -d' ' -f1-3 /proc/loadavg)"
fi
