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

# Each side runs in a few fresh processes, taking turns, pinned to one processor when
# taskset is there; a phase's time is its best over all of them (ROVEL_BENCH_RUNS, 5).
runs=${ROVEL_BENCH_RUNS:-5}
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$(($(nproc) - 1))"); fi
ours=$(mktemp)
peers=$(mktemp)
trap 'rm -f "$ours" "$peers"' EXIT
for _ in $(seq "$runs"); do
  "${pin[@]}" "$build/bench/layout/bench_layout" >>"$ours"
  if [ "$peer_kind" = native ]; then
    "${pin[@]}" "$peer_bin" >>"$peers"
  else
    (cd "$here/js" && "${pin[@]}" node bench.mjs >>"$peers")
  fi
done

echo "shape,phase,ulra_ms,yoga_ms,ratio,allocs,same_boxes,target"
awk -F, '
  FNR == NR {
    k = $1 "," $2
    if (!(k in ms)) { order[++n] = k; ms[k] = $3; al[k] = $4; sum[k] = $5 }
    if ($3 + 0 < ms[k] + 0) ms[k] = $3
    if ($4 + 0 > al[k] + 0) al[k] = $4
    next
  }
  {
    k = $1 "," $2
    if (!(k in peer) || $3 + 0 < peer[k] + 0) peer[k] = $3
    psum[k] = $4
  }
  END {
    for (i = 1; i <= n; i++) {
      k = order[i]; split(k, f, ",")
      r = (peer[k] > 0) ? ms[k] / peer[k] : 0
      d = sum[k] - psum[k]; if (d < 0) d = -d
      same = (d <= 1e-3 * (sum[k] < 0 ? -sum[k] : sum[k]) + 1e-6) ? 1 : 0
      if (f[2] == "first") t = (r <= 0.4) ? "ratio<=0.4 met" : "ratio<=0.4 MISSED"
      else if (f[1] == "rows" && f[2] == "leaf") t = (ms[k] < 0.1 ? "<0.1ms met" : "<0.1ms MISSED")
      else t = ""
      if (f[2] != "first") t = t (t == "" ? "" : " ") (al[k] == 0 ? "0 allocs met" : "0 allocs MISSED")
      printf "%s,%s,%s,%.3f,%s,%d,%s\n", k, ms[k], peer[k], r, al[k], same, t
    }
  }' "$ours" "$peers"
if [ "$peer_kind" = native ]; then
  echo "peer: native yoga built from $(cat "$build/native-yoga/source.txt")'s C++ sources (-O2),"
  echo "processor time of each side's thread, best of $runs fresh processes taking turns; load $(cut -d' ' -f1-3 /proc/loadavg)"
else
  echo "peer: yoga-layout's WebAssembly build under node (native yoga could not be built here),"
  echo "which runs about 2.5 to 3 times slower than native yoga; load $(cut -d' ' -f1-3 /proc/loadavg)"
fi
