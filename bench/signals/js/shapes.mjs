// The reactivity workloads, written once against a small adapter per library.
// The C++ driver (bench/signals/bench_signals.cpp) builds the same graphs, makes the same
// writes and checks the same values and effect run counts.

export const ROUNDS = 15;

function deepChain(fw) {
  const [head, setHead] = fw.signal(0);
  let last = head;
  for (let i = 0; i < 50; i++) {
    const prev = last;
    last = fw.computed(() => prev() + 1);
  }
  let runs = 0, seen = 0;
  fw.effect(() => { seen = last(); runs++; });
  let k = 0;
  return {
    iters: 20000,
    step() { setHead(++k); },
    reset() { runs = 0; },
    check(iters) { return seen === k + 50 && runs === iters; },
  };
}

function broad(fw) {
  const [head, setHead] = fw.signal(0);
  let runs = 0, sum = 0;
  for (let i = 0; i < 50; i++) {
    const c1 = fw.computed(() => head() + i);
    const c2 = fw.computed(() => c1() + 1);
    fw.effect(() => { sum += c2(); runs++; });
  }
  let k = 0;
  return {
    iters: 5000,
    step() { setHead(++k); },
    reset() { runs = 0; },
    check(iters) { return runs === 50 * iters; },
  };
}

function diamond(fw) {
  const [head, setHead] = fw.signal(0);
  const branches = [];
  for (let i = 0; i < 100; i++) branches.push(fw.computed(() => head() + 1));
  const sum = fw.computed(() => { let s = 0; for (const b of branches) s += b(); return s; });
  let runs = 0, seen = 0;
  fw.effect(() => { seen = sum(); runs++; });
  let k = 0;
  return {
    iters: 5000,
    step() { setHead(++k); },
    reset() { runs = 0; },
    check(iters) { return seen === 100 * (k + 1) && runs === iters; },
  };
}

function triangle(fw) {
  const [head, setHead] = fw.signal(0);
  let cur = head;
  const list = [];
  for (let i = 0; i < 10; i++) {
    const prev = cur;
    list.push(prev);
    cur = fw.computed(() => prev() + 1);
  }
  const sum = fw.computed(() => { let s = 0; for (const x of list) s += x(); return s; });
  let runs = 0, seen = 0;
  fw.effect(() => { seen = sum(); runs++; });
  let k = 0;
  return {
    iters: 10000,
    step() { setHead(++k); },
    reset() { runs = 0; },
    check(iters) { return seen === 10 * k + 45 && runs === iters; },
  };
}

function mux(fw) {
  const heads = [];
  for (let i = 0; i < 100; i++) heads.push(fw.signal(0));
  const all = fw.computed(() => heads.map(([read]) => read()));
  let runs = 0, total = 0;
  for (let i = 0; i < 100; i++) {
    const part = fw.computed(() => all()[i]);
    const plus = fw.computed(() => part() + 1);
    fw.effect(() => { total += plus(); runs++; });
  }
  let k = 0;
  return {
    iters: 1000,
    step() { const i = k % 100; heads[i][1](++k); },
    reset() { runs = 0; },
    check(iters) { return runs === iters; },
  };
}

function repeatedObservers(fw) {
  const [head, setHead] = fw.signal(0);
  const c = fw.computed(() => { let s = 0; for (let i = 0; i < 30; i++) s += head(); return s; });
  let runs = 0, seen = 0;
  fw.effect(() => { seen = c(); runs++; });
  let k = 0;
  return {
    iters: 20000,
    step() { setHead(++k); },
    reset() { runs = 0; },
    check(iters) { return seen === 30 * k && runs === iters; },
  };
}

function unstable(fw) {
  const [head, setHead] = fw.signal(0);
  const double = fw.computed(() => head() * 2);
  const inverse = fw.computed(() => -head());
  const current = fw.computed(() => {
    let s = 0;
    for (let i = 0; i < 20; i++) s += head() % 2 ? double() : inverse();
    return s;
  });
  let runs = 0, seen = 0;
  fw.effect(() => { seen = current(); runs++; });
  let k = 0;
  return {
    iters: 20000,
    step() { setHead(++k); },
    reset() { runs = 0; },
    check(iters) { return seen === (k % 2 ? 40 * k : -20 * k) && runs === iters; },
  };
}

function avoidable(fw) {
  const [head, setHead] = fw.signal(0);
  const c1 = fw.computed(() => head());
  const c2 = fw.computed(() => (c1(), 0));
  let below = 0;
  const c3 = fw.computed(() => { below++; return c2() + 1; });
  const c4 = fw.computed(() => c3() + 2);
  const c5 = fw.computed(() => c4() + 3);
  let runs = 0, seen = 0;
  fw.effect(() => { seen = c5(); runs++; });
  let k = 0;
  return {
    iters: 20000,
    step() { setHead(++k); },
    reset() { runs = 0; below = 0; },
    check() { return seen === 6 && runs === 0 && below === 0; },
  };
}

// Layers of four cells: a' = b, b' = a - c, c' = b + d, d' = c.
function cellx(layers) {
  const inputs = [[1, 2, 3, 4], [4, 3, 2, 1]];
  const plain = (v) => {
    let [a, b, c, d] = v;
    for (let i = 0; i < layers; i++) [a, b, c, d] = [b, a - c, b + d, c];
    return [a, b, c, d];
  };
  const outs = inputs.map(plain);
  return (fw) => {
    const start = [fw.signal(1), fw.signal(2), fw.signal(3), fw.signal(4)];
    let layer = start.map(([read]) => read);
    for (let i = 0; i < layers; i++) {
      const [a, b, c, d] = layer;
      layer = [fw.computed(() => b()), fw.computed(() => a() - c()), fw.computed(() => b() + d()), fw.computed(() => c())];
    }
    const seen = [0, 0, 0, 0];
    const runs = [0, 0, 0, 0];
    layer.forEach((cell, j) => fw.effect(() => { seen[j] = cell(); runs[j]++; }));
    let k = 0;
    // Output j changes on a write exactly when its values for the two inputs differ.
    const changing = [0, 1, 2, 3].filter((j) => outs[0][j] !== outs[1][j]).length;
    return {
      iters: layers >= 5000 ? 10 : layers >= 2500 ? 20 : 50,
      step() {
        const v = inputs[++k % 2];
        fw.batch(() => { for (let j = 0; j < 4; j++) start[j][1](v[j]); });
      },
      reset() { runs.fill(0); },
      check(iters) {
        const want = outs[k % 2];
        const total = runs.reduce((x, y) => x + y, 0);
        return seen.every((x, j) => x === want[j]) && total === changing * iters;
      },
    };
  };
}

export const shapes = [
  ['deep_chain', deepChain],
  ['broad', broad],
  ['diamond', diamond],
  ['triangle', triangle],
  ['mux', mux],
  ['repeated_observers', repeatedObservers],
  ['unstable', unstable],
  ['avoidable', avoidable],
  ['cellx_1000', cellx(1000)],
  ['cellx_2500', cellx(2500)],
  ['cellx_5000', cellx(5000)],
];
