// The window-tree layout workload of bench/window_layout on yoga-layout: the same tree, the
// same leaf measure, the same phases and statistic. Prints shape,phase,ms,checksum.
import Yoga, { Align, Direction, FlexDirection, Justify } from 'yoga-layout';

const config = Yoga.Config.create();
config.setPointScaleFactor(0);

function node() { return Yoga.Node.create(config); }
function text(chars) {
  const n = node();
  n.setMeasureFunc((w, wm) => {
    const natural = chars * 7;
    const width = wm === Yoga.MEASURE_MODE_EXACTLY ? w
      : wm === Yoga.MEASURE_MODE_AT_MOST ? Math.min(natural, w) : natural;
    return { width, height: 20 };
  });
  return n;
}
function add(p, c) { p.insertChild(c, p.getChildCount()); return c; }

function build() {
  const root = node();
  root.setPadding(Yoga.EDGE_ALL, 8);
  root.setGap(Yoga.GUTTER_ALL, 4);
  let leaf = null;
  for (let r = 0; r < 500; ++r) {
    const row = add(root, node());
    row.setFlexDirection(FlexDirection.Row);
    row.setGap(Yoga.GUTTER_ALL, 4);
    row.setPadding(Yoga.EDGE_ALL, 4);
    row.setAlignItems(Align.Center);
    const icon = add(row, node());
    icon.setWidth(24); icon.setHeight(24);
    if (r === 250) leaf = icon;
    add(row, text(8 + r % 7)).setFlexShrink(0);
    const col = add(row, node());
    col.setFlexGrow(1); col.setFlexShrink(1); col.setFlexBasis(0);
    col.setGap(Yoga.GUTTER_ALL, 2);
    add(col, text(20 + r % 11));
    add(col, text(30 + r % 13));
    add(row, node()).setWidth(12);
    const button = add(row, node());
    button.setPadding(Yoga.EDGE_LEFT, 10); button.setPadding(Yoga.EDGE_RIGHT, 10);
    button.setHeight(28);
    button.setJustifyContent(Justify.Center);
    button.setAlignItems(Align.Center);
    button.setFlexShrink(1);
    add(button, text(4));
    const badge = add(row, node());
    badge.setWidth(40); badge.setHeight(16); badge.setMargin(Yoga.EDGE_LEFT, 6);
  }
  return { root, leaf };
}

function checksum(n) {
  const l = n.getComputedLayout();
  let s = l.left + l.top + l.width + l.height;
  for (let i = 0; i < n.getChildCount(); ++i) s += checksum(n.getChild(i));
  return s;
}

const lay = (t) => t.root.calculateLayout(1000, undefined, Direction.LTR);
let cold = Infinity, sum = 0;
for (let r = 0; r < 10; ++r) {
  const t = build();
  const t0 = performance.now();
  lay(t);
  cold = Math.min(cold, performance.now() - t0);
  sum = checksum(t.root);
  t.root.freeRecursive();
}
console.log(`window,cold,${cold.toFixed(6)},${sum.toFixed(3)}`);
const t = build();
lay(t);
let same = Infinity;
for (let k = 0; k < 200; ++k) {
  const t0 = performance.now();
  lay(t);
  same = Math.min(same, performance.now() - t0);
}
console.log(`window,unchanged,${same.toFixed(6)},${checksum(t.root).toFixed(3)}`);
let leaf = Infinity;
for (let k = 0; k < 200; ++k) {
  t.leaf.setWidth(k % 2 ? 24 : 25);
  const t0 = performance.now();
  lay(t);
  leaf = Math.min(leaf, performance.now() - t0);
}
t.leaf.setWidth(24);
lay(t);
console.log(`window,leaf,${leaf.toFixed(6)},${checksum(t.root).toFixed(3)}`);
t.root.freeRecursive();
