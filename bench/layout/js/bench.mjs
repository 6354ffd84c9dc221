// The layout workloads of bench/layout on yoga-layout: same trees, same phases, same
// statistic (the best time of one operation). Prints shape,phase,ms,checksum.
import Yoga, { Direction, FlexDirection } from 'yoga-layout';

const config = Yoga.Config.create();
config.setPointScaleFactor(0);  // no pixel rounding, as on our side at scale 0

function node() { return Yoga.Node.create(config); }

function buildRows() {
  const root = node();
  const t = { root, width: 1000, height: undefined, leafHeight: false, a: 50, b: 51 };
  for (let r = 0; r < 1000; ++r) {
    const row = node();
    row.setFlexDirection(FlexDirection.Row);
    root.insertChild(row, r);
    for (let i = 0; i < 10; ++i) {
      const leaf = node();
      leaf.setWidth(50 + (i % 5) * 10);
      leaf.setHeight(20);
      leaf.setFlexGrow(1);
      row.insertChild(leaf, i);
      if (r === 500 && i === 5) t.leaf = leaf;
    }
  }
  return t;
}

function buildColumn() {
  const root = node();
  const t = { root, width: 1000, height: undefined, leafHeight: true, a: 20, b: 21 };
  for (let i = 0; i < 10000; ++i) {
    const leaf = node();
    leaf.setHeight(20);
    root.insertChild(leaf, i);
    if (i === 5000) t.leaf = leaf;
  }
  return t;
}

function buildDeep() {
  const root = node();
  root.setFlexDirection(FlexDirection.Row);
  const t = { root, width: 1000, height: 800, leafHeight: false, a: 10, b: 11 };
  for (let c = 0; c < 100; ++c) {
    let parent = root;
    for (let d = 0; d < 110; ++d) {
      const n = node();
      n.setFlexGrow(1);
      n.setFlexDirection(d % 2 === 0 ? FlexDirection.Column : FlexDirection.Row);
      if (d === 109) { n.setWidth(10); n.setHeight(10); }
      parent.insertChild(n, parent.getChildCount());
      parent = n;
    }
    if (c === 50) t.leaf = parent;
  }
  return t;
}

function checksum(n) {
  const l = n.getComputedLayout();
  let s = l.left + l.top + l.width + l.height;
  for (let i = 0; i < n.getChildCount(); ++i) s += checksum(n.getChild(i));
  return s;
}

const lay = (t, w) => t.root.calculateLayout(w, t.height, Direction.LTR);
function changeLeaf(t, k) {
  const v = k % 2 ? t.b : t.a;
  if (t.leafHeight) t.leaf.setHeight(v); else t.leaf.setWidth(v);
}

function run(name, build, firstReps, reps) {
  let first = Infinity, sum = 0;
  for (let r = 0; r < firstReps; ++r) {
    const t = build();
    const t0 = performance.now();
    lay(t, t.width);
    first = Math.min(first, performance.now() - t0);
    sum = checksum(t.root);
    t.root.freeRecursive();
  }
  console.log(`${name},first,${first.toFixed(6)},${sum.toFixed(3)}`);
  const t = build();
  lay(t, t.width);
  for (let k = 0; k < 20; ++k) { changeLeaf(t, k); lay(t, t.width); }
  let leaf = Infinity;
  for (let k = 0; k < reps; ++k) {
    changeLeaf(t, k);
    const t0 = performance.now();
    lay(t, t.width);
    leaf = Math.min(leaf, performance.now() - t0);
  }
  changeLeaf(t, 0);
  lay(t, t.width);
  console.log(`${name},leaf,${leaf.toFixed(6)},${checksum(t.root).toFixed(3)}`);
  for (let k = 0; k < 40; ++k) lay(t, k % 2 ? t.width : t.width - 10);
  let width = Infinity;
  for (let k = 0; k < Math.max(4, reps / 20); ++k) {
    const w = k % 2 ? t.width : t.width - 10;
    const t0 = performance.now();
    lay(t, w);
    width = Math.min(width, performance.now() - t0);
  }
  lay(t, t.width - 10);
  console.log(`${name},width,${width.toFixed(6)},${checksum(t.root).toFixed(3)}`);
  t.root.freeRecursive();
}

const only = process.argv[2] || '';
for (const [name, build] of [['rows', buildRows], ['column', buildColumn], ['deep', buildDeep]])
  if (!only || only === name) run(name, build, 10, 200);
