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

# Each side runs in a few fresh processes, taking turns, pinned to one processor when
# taskset is there; a phase's time is its best over all of them (ROVEL_BENCH_RUNS, 5).
runs=${ROVEL_BENCH_RUNS:-5}
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi
ours=$(mktemp)
peers=$(mktemp)
trap 'rm -f "$ours" "$peers"' EXIT
for _ in $(seq "$runs"); do
  "${pin[@]}" "$build/bench/window_layout/bench_window_layout" >>"$ours"
  if [ "$peer_kind" = native ]; then
    "${pin[@]}" "$peer_bin" >>"$peers"
  else
    (cd "$here/js" && "${pin[@]}" node bench.mjs >>"$peers")
  fi
done

echo "phase,ulra_ms,yoga_ms,ratio,allocs,same_boxes,of_cold"
awk -F, '
  FNR == NR {
    k = $2
    if (!(k in ms)) { order[++n] = k; ms[k] = $3; al[k] = $4; sum[k] = $5 }
    if ($3 + 0 < ms[k] + 0) ms[k] = $3
    if ($4 + 0 > al[k] + 0) al[k] = $4
    next
  }
  {
    k = $2
    if (!(k in peer) || $3 + 0 < peer[k] + 0) peer[k] = $3
    psum[k] = $4
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]
      pk = (k == "rebuilt") ? "unchanged" : k
      r = (peer[pk] > 0) ? ms[k] / peer[pk] : 0
      d = sum[k] - psum[pk]; if (d < 0) d = -d
      same = (d <= 1e-3 * (sum[k] < 0 ? -sum[k] : sum[k]) + 1e-6) ? 1 : 0
      c = ms["cold"] > 0 ? ms[k] / ms["cold"] : 0
      t = sprintf("%.3f", c)
      if (k == "unchanged") t = t (c <= 0.05 ? " <=0.05 met" : " <=0.05 MISSED")
      printf "%s,%s,%s,%.3f,%s,%d,%s\n", k, ms[k], peer[pk], r, al[k], same, t
    }
  }' "$ours" "$peers"
if [ "$peer_kind" = native ]; then
  echo "peer: native yoga built from $(cat "$build/native-yoga/source.txt")'s C++ sources (-O2),"
  echo "processor time of each side's thread, best of $runs fresh processes taking turns; load $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo "peer: yoga-layout's WebAssembly build under node (native yoga could not be built here),"
  echo "which runs about 2.5 to 3 times slower than native yoga; load $(cut -d' ' -f1-3 /proc/loadavg)"
fi
