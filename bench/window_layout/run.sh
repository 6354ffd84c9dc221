#!/usr/bin/env bash
# Runs the window-tree layout pass (5,001 records made by the window's build: cold; unchanged,
# kept from that build; unchanged, every record made again by the next build; one leaf changed)
# and the same tree on yoga-layout in one go and prints one CSV: phase, our time, the peer's
# time, the ratio ours/peer, our allocations in the pass, whether both laid the same boxes, and
# the pass over our cold pass (the unchanged one against its bound of 0.05). Both unchanged
# phases are set against yoga's unchanged pass, its return at the root of a clean tree.
#   bash bench/window_layout/run.sh            (build folder: build-bench, or ROVEL_BUILD_DIR)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROVEL_BUILD_DIR:-$root/build-bench}

# A build folder already configured is kept as it is.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_window_layout >/dev/null
# The peer: native yoga, built from the C++ sources an npm package ships (bench/common/
# native_yoga.sh); where those cannot be had, yoga-layout's WebAssembly build under node
# (ROVEL_YOGA_PEER=wasm asks for it).
peer_kind=${ROVEL_YOGA_PEER:-native}
if [ "$peer_kind" = native ]; then
  if ! peer_bin=$(bash "$root/bench/common/native_yoga.sh" "$build/native-yoga" \
    "$here/native/yoga_window.cpp" "$build/native-yoga/yoga_window"); then
    echo "native yoga could not be built: the peer is yoga-layout's WebAssembly build" >&2
    peer_kind=wasm
  fi
fi
if [ "$peer_kind" = wasm ] && [ ! -d "$here/js/node_modules/yoga-layout" ]; then
  (cd "$here/js" && npm ci --no-audit --no-fund >/dev/null)
fi

# Each side runs in fresh processes, taking turns, pinned to one processor when taskset is
# there (ROVEL_BENCH_CPU, the last one by default); a phase's ratio is ours over the peer's
# process of the same turn, printed as the median [min-max] over the turns (ROVEL_BENCH_RUNS, 7),
# with the turns' load.
runs=${ROVEL_BENCH_RUNS:-7}
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${ROVEL_BENCH_CPU:-$(($(nproc) - 1))}"); fi
ours=$(mktemp)
peers=$(mktemp)
loads=$(mktemp)
trap 'rm -f "$ours" "$peers" "$loads"' EXIT
for _ in $(seq "$runs"); do
  cut -d' ' -f1 /proc/loadavg >>"$loads"
  "${pin[@]}" "$build/bench/window_layout/bench_window_layout" >>"$ours"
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
    return read_turns(path, lambda f: (f[1], 2))
ours, order = read(ours_path)
peers, _ = read(peers_path)
print(f"# load {min(load):.1f}-{max(load):.1f}; ratios: median [min-max] of the turns' ratios")
print("phase,ulra_ms,yoga_ms,ratio,allocs,same_boxes,of_cold")
cold = [r[0] for r in ours.get("cold", [])]
for k in order:
    pk = "unchanged" if k == "rebuilt" else k
    mine, theirs = ours[k], peers.get(pk, [])
    ratios = [a[0] / b[0] for a, b in zip(mine, theirs) if b[0] > 0]
    sums = mine[-1][-1], (theirs[-1][-1] if theirs else float("nan"))
    same = 1 if abs(sums[0] - sums[1]) <= 1e-3 * abs(sums[0]) + 1e-6 else 0
    allocs = max(r[1] for r in mine) if len(mine[0]) > 2 else 0
    of_cold = [a[0] / c for a, c in zip(mine, cold) if c > 0]
    t = spread(of_cold)
    if k == "unchanged" and of_cold:
        t += " <=0.05 met" if statistics.median(of_cold) <= 0.05 else " <=0.05 MISSED"
    print(f"{k},{spread([r[0] for r in mine], 6)},{spread([r[0] for r in theirs], 6)},"
          f"{spread(ratios)},{allocs:.0f},{same},{t}")
PY
if [ "$peer_kind" = native ]; then
  echo "peer: native yoga built from $(cat "$build/native-yoga/source.txt")'s C++ sources (-O2),"
  echo "processor time of each side's thread, $runs turns of fresh processes; load $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo "peer: yoga-layout's WebAssembly build under node (native yoga could not be built here),"
  echo "which runs about 2.5 to 3 times slower than native yoga; load $(cut -d' ' -f1-3 /proc/loadavg)"
fi
