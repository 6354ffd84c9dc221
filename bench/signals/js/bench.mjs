// Runs every workload against each peer; prints "shape,peer,ms,ok" lines.
// ms is the best of the rounds (15, as in the C++ driver) for the shape's writes (graph building not timed).
import * as alien from 'alien-signals';
import * as preact from '@preact/signals-core';
import { shapes, ROUNDS } from './shapes.mjs';

const peers = {
  alien: {
    signal(v) { const s = alien.signal(v); return [s, s]; },
    computed(fn) { return alien.computed(fn); },
    effect(fn) { return alien.effect(fn); },
    batch(fn) { alien.startBatch(); try { fn(); } finally { alien.endBatch(); } },
  },
  preact: {
    signal(v) { const s = preact.signal(v); return [() => s.value, (x) => { s.value = x; }]; },
    computed(fn) { const c = preact.computed(fn); return () => c.value; },
    effect(fn) { return preact.effect(fn); },
    batch(fn) { preact.batch(fn); },
  },
};

// node bench.mjs [shape [peer]]: one shape and one peer per process keeps the JIT state of
// earlier shapes and of the other peer out of the timing (run.sh does so); "--list" prints
// the shapes' names.
const only = process.argv[2];
const onlyPeer = process.argv[3];
if (only === '--list') {
  for (const [name] of shapes) console.log(name);
  process.exit(0);
}
for (const [name, make] of shapes) {
  if (only && name !== only) continue;
  for (const [peer, fw] of Object.entries(peers)) {
    if (onlyPeer && peer !== onlyPeer) continue;
    try {
      runShape(name, peer, make(fw));
    } catch (e) {
      console.log(`${name},${peer},,0`);
      console.error(`${name} on ${peer}: ${e.message}`);
    }
  }
}

function runShape(name, peer, shape) {
  {
    const warm = Math.max(1, shape.iters / 10);
    for (let i = 0; i < warm; i++) shape.step();
    let best = Infinity;
    let ok = true;
    for (let r = 0; r < ROUNDS; r++) {
      shape.reset();
      // Processor time of the whole process (its collector's threads too), as on our side.
      const t0 = process.cpuUsage();
      for (let i = 0; i < shape.iters; i++) shape.step();
      const t1 = process.cpuUsage(t0);
      best = Math.min(best, (t1.user + t1.system) / 1e3);
      ok = ok && shape.check(shape.iters);
    }
    console.log(`${name},${peer},${best.toFixed(4)},${ok ? 1 : 0}`);
  }
}
