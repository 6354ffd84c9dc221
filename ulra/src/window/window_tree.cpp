/*
 * Builds a window's record list anew in each build pass while reusing the record objects of the
 * pass before. index_records_by_key opens a pass: it advances build_number and enters the standing
 * records in record_by_key. Each take_pooled_entry then fills the slot at node_count, and
 * key_record derives a key from the parent, the seed and the position or explicit key, bringing
 * the object that carried that key into the slot. with_scope and with_key_index set the parent and
 * the seed that this derivation reads. The index, the build counters and the free pool are globals
 * beside the current tree, so they have to belong to the same window as that tree.
 */
#include "window/window_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "field/text_field.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"

namespace ulra {

// Defined before record_by_key and so destroyed after it at exit. Records still held by this tree
// then die with key_index_live already false, and their destructor leaves the index alone.
std::shared_ptr<WindowTree> current_window_tree = window_tree_default();
RecordKeyIndex record_by_key;
int32_t build_number = 0;
int32_t previous_record_count = 0;
std::vector<std::unique_ptr<UiNode>> free_records;
std::optional<NodeId> current_old_view;
uint32_t side_table_epoch = 0;

namespace {

// Constant-initialised, so it stays readable while globals are destroyed.
bool key_index_live = true;

constexpr uint32_t kM = 0x5bd1e995u;
constexpr uint32_t kP = 0x27d4eb2du;

// A result of 0 becomes 1, because key 0 means an unkeyed record and marks an empty cell in the
// index.
uint32_t fold(uint32_t h) {
  uint32_t v = h ^ asr(h, 13);
  return v == 0 ? 1u : v;
}
uint32_t mix(uint32_t h) { return (h ^ asr(h, 15)) * kP; }

[[noreturn]] void bad_index(const char* what, int32_t index) {
  std::fprintf(stderr, "window tree: %s: record index %d is outside the records\n", what, index);
  std::abort();
}

}  // namespace

namespace {
// Every record handed out for a build counts one more (UiNode::made_count).
uint64_t records_made = 0;
}  // namespace

// A pooled record comes back with its old key and contents. The caller has to key and reset it, as
// take_pooled_entry does.
std::unique_ptr<UiNode> take_free_record() {
  std::unique_ptr<UiNode> r;
  if (free_records.empty()) {
    r = ui_node_new();
  } else {
    r = std::move(free_records.back());
    free_records.pop_back();
  }
  r->made_count = ++records_made;
  return r;
}

WindowTree& window_tree() { return *current_window_tree; }

namespace {
// Constant-initialised, so it is ready when the initialiser of current_window_tree further up runs
// the WindowTree constructor.
uint64_t g_window_serials = 0;
}

WindowTree::WindowTree() : serial(++g_window_serials) {
  instances.numbers.assign(static_cast<size_t>(4096) * kInstanceSize, 0.0);
}

std::shared_ptr<WindowTree> window_tree_default() {
  std::shared_ptr<WindowTree> w = WindowTree::make();
  w->theme = theme_light();
  w->corner_radius = 0;
  w->corner_radii = {0, 0, 0, 0};
  // The array itself is made at its start-up size (4,096 instances) with the tree.
  w->instances.count.unmark(0);
  return w;
}

UiNode::~UiNode() {
  // At exit the index may be gone before the records; a copy never stands in the index.
  if (!key_index_live) return;
  // Both keys are tried, since the key a record carries can differ from the one it was entered
  // under. The comparison with this spares an entry that another record holds under an equal key.
  for (const uint32_t k : {key, registered_key})
    if (k != 0 && record_by_key.find(k) == this) record_by_key.erase(k);
}

// Key, slot, tree links, laid position and layout caches are left alone, so a reused record
// carries them from build to build.
void UiNode::reset_box() {
  width.reset();
  height.reset();
  width_rule = height_rule = BoxSize::hug();
  min_width = min_height = 0;
  max_width = max_height = 1e9;
  padding = {0, 0, 0, 0};
  margin = {0, 0, 0, 0};
  gap = 0;
  align = 3;
  direction = 46;
  flex = -1.0;
  scale = 1.0;
  look.reset();
  hover_look.reset();
  press_look.reset();
  visible = 1;
  overlay = false;
  sticky_top = kNaN;
  row_index = -1;
  height_moving = false;
  drawn = Drawn{};
}

FieldBox UiNode::field_box() const {
  FieldBox b;
  // Keys use all 32 bits, so the id can be negative: key 0x80000000 becomes -2147483648.
  b.node_id = static_cast<int32_t>(key);
  b.x = x;
  b.y = y;
  b.w = laid_width;
  b.h = laid_height;
  b.inset_left = padding[0];
  b.inset_top = padding[1];
  b.inset_right = padding[2];
  b.inset_bottom = padding[3];
  b.text_size = font_size;
  b.weight = static_cast<int32_t>(font_weight);
  // The two further text-style numbers are the line height and the exact-overflow flag, as
  // the words leaves pass them to line layout.
  b.line_height = text_extra_a;
  b.exact_overflow = text_flag_a ? 1 : 0;
  b.wrap = multiline;
  // The record's own text is passed as the placeholder, not as the field's content.
  b.placeholder = text;
  b.placeholder_shorter = shorter_texts;
  return b;
}

void UiNode::reset_text() {
  text.clear();
  static const String kDefaultFace = u"Noto Sans";
  if (font_face != kDefaultFace) font_face = kDefaultFace;
  font_size = 14.0;
  font_weight = 400;
  text_alpha = 255;
  multiline = true;
  max_lines = 0;
  line_height = letter_spacing = 0;
  text_align = wrap = 0;
}

std::unique_ptr<UiNode> ui_node_new() { return std::make_unique<UiNode>(); }

void reset_window_node(UiNode& record) {
  record.reset_box();
  record.reset_text();
}

// -- Key index --

namespace {
uint32_t key_index_epochs = 0;
}

// Epochs start at 1, so a new record, whose registered_epoch is 0, claims no place in any index.
RecordKeyIndex::RecordKeyIndex() : epoch_(++key_index_epochs) {}

RecordKeyIndex::~RecordKeyIndex() {
  // Only the end of the global index turns the flag off; other RecordKeyIndex objects may come and
  // go while records still need to leave the global one.
  if (this == &record_by_key) key_index_live = false;
}

// Linear probing from the key's home cell. The mask needs a power-of-two table, and the loop ends
// because cell_for keeps at least half the cells empty. With 1,024 cells, keys 1 and 1025 both
// have home 433, so the one entered second goes to the next free cell, 434 if that is empty.
UiNode* RecordKeyIndex::find(uint32_t key) const {
  if (cells_.empty() || key == 0) return nullptr;
  size_t mask = cells_.size() - 1;
  for (size_t i = (key * 0x9e3779b1u) & mask;; i = (i + 1) & mask) {
    const Cell& c = cells_[i];
    if (c.key == key) return c.record;
    if (c.key == 0) return nullptr;
  }
}

void RecordKeyIndex::grow() {
  std::vector<Cell> old;
  old.swap(cells_);
  cells_.assign(old.empty() ? 1024 : old.size() * 2, Cell{});
  // put counts each key again through cell_for, so the size has to restart at 0. It also writes to
  // every record held, so all of them must still be alive here.
  size_ = 0;
  for (const Cell& c : old) {
    if (c.key != 0) put(c.key, c.record);
  }
}

RecordKeyIndex::Cell& RecordKeyIndex::cell_for(uint32_t key) {
  // Keeps the table at most half full: 1,024 cells take 512 keys, and the next call doubles them
  // to 2,048. Growing moves the cells, so a Cell reference from an earlier call must not be kept
  // across this one.
  if ((size_ + 1) * 2 > cells_.size()) grow();
  size_t mask = cells_.size() - 1;
  for (size_t i = (key * 0x9e3779b1u) & mask;; i = (i + 1) & mask) {
    Cell& c = cells_[i];
    if (c.key == key) return c;
    if (c.key == 0) {
      c.key = key;
      c.record = nullptr;
      ++size_;
      return c;
    }
  }
}

// The record must not be null. A record pushed out of the cell loses its claim, so holds_own stops
// answering true for it; the epoch test leaves alone a claim made on another index.
void RecordKeyIndex::put(uint32_t key, UiNode* record) {
  if (key == 0) return;
  Cell& c = cell_for(key);
  if (c.record != nullptr && c.record != record && c.record->registered_epoch == epoch_ &&
      c.record->registered_key == key) {
    c.record->registered_key = 0;
  }
  c.record = record;
  record->registered_key = key;
  record->registered_epoch = epoch_;
}

void RecordKeyIndex::erase(uint32_t key) {
  if (cells_.empty() || key == 0) return;
  size_t mask = cells_.size() - 1;
  size_t i = (key * 0x9e3779b1u) & mask;
  while (cells_[i].key != key) {
    if (cells_[i].key == 0) return;
    i = (i + 1) & mask;
  }
  UiNode* held = cells_[i].record;
  if (held != nullptr && held->registered_epoch == epoch_ && held->registered_key == key) {
    held->registered_key = 0;
  }
  // Backward-shift deletion keeps every probe run unbroken without tombstones.
  size_t hole = i;
  for (size_t j = (i + 1) & mask; cells_[j].key != 0; j = (j + 1) & mask) {
    size_t home = (cells_[j].key * 0x9e3779b1u) & mask;
    // An entry may move back only if the hole lies on its probe path from home to j. With hole 5
    // and j 6, home 5 moves and home 6 stays. The second form covers a run that wraps past the
    // end: with hole 1023 and j 0, home 1023 moves and home 0 stays.
    bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (movable) {
      cells_[hole] = cells_[j];
      hole = j;
    }
  }
  cells_[hole] = Cell{};
  --size_;
}

void RecordKeyIndex::clear() {
  for (Cell& c : cells_) c = Cell{};
  size_ = 0;
  epoch_ = ++key_index_epochs;  // no record keeps a claim on the emptied index
}

// -- Records --

UiNode& WindowTree::node(int32_t index) {
  // Links use -1 for none, and that stops the program here too, so callers test a link before
  // following it.
  if (index < 0 || static_cast<size_t>(index) >= nodes.size()) bad_index("node", index);
  return *nodes[static_cast<size_t>(index)];
}

int32_t WindowTree::take_pooled_entry(int32_t kind, bool reset_box, bool reset_text, uint32_t key) {
  int32_t i = node_count;
  if (static_cast<size_t>(i) < nodes.size()) {
    // Keying comes first because it may put a different object into slot i. The resets therefore
    // look the slot up again afterwards and act on the object that stays.
    key_record(i, kind, key);
    if (reset_box) nodes[static_cast<size_t>(i)]->reset_box();
    if (reset_text) nodes[static_cast<size_t>(i)]->reset_text();
  } else {
    // The record may come from the pool with old contents, so it is reset in full whatever the two
    // flags say.
    nodes.push_back(take_free_record());
    nodes.back()->slot = i;
    key_record(i, kind, key);
    reset_window_node(*nodes[static_cast<size_t>(i)]);
  }
  node_count = i + 1;
  UiNode& r = *nodes[static_cast<size_t>(i)];
  r.made_count = ++records_made;
  r.kind = kind;
  r.in_wrap = wrap_depth > 0;
  r.view_node = scope_lock != 0 ? std::nullopt : current_old_view;
  r.tag = record_tag;
  r.parent = open_parent;
  // A reused object still holds the links of the last build. They are cleared before it is
  // appended, because append_child_record relies on a new last child having no next sibling.
  r.first_child = r.last_child = r.next_sibling = -1;
  if (open_parent >= 0) append_child_record(open_parent, i);
  return i;
}

void WindowTree::append_child_record(int32_t parent, int32_t child) {
  UiNode& p = node(parent);
  if (p.first_child < 0)
    p.first_child = child;
  else
    node(p.last_child).next_sibling = child;
  p.last_child = child;
}

// Expects open_parent, key_seed and build_number to be set for the record being made. It works in
// three steps: derive the key, bring the object that carried it into the slot, then settle who
// owns the key in the index. Without an open parent the explicit key is not used, so two such
// records of equal kind and seed collide, and the later one keeps its own object.
void WindowTree::key_record(int32_t index, int32_t kind, uint32_t key) {
  if (index < 0 || static_cast<size_t>(index) >= nodes.size()) bad_index("key_record", index);
  uint32_t k = static_cast<uint32_t>(kind);
  uint32_t v;
  if (open_parent < 0) {
    uint32_t t = mix((k + 1) ^ kM);
    v = (key_seed * kM) ^ fold(t);
  } else {
    UiNode& p = node(open_parent);
    uint32_t b;
    // An unchanged seed since the parent was keyed means the parent's key is the base. Inside
    // with_key_index the seed differs, so children are based on the seed alone.
    if (key_seed == p.key_base) {
      b = p.key;
    } else {
      b = fold(mix(key_seed ^ 0x73bccc30u));
    }
    if (key != 0) {
      uint32_t e = fold(mix(((k + 1) * kM) ^ b));
      v = (key * kM) ^ e;
    } else {
      // Only children without an explicit key are counted, so adding a keyed sibling does not
      // renumber them. The counter returns to 0 whenever the parent is keyed, which gives the
      // first such child number 1 in each build. Using ~k here and k + 1 above keeps position 1
      // apart from explicit key 1.
      uint32_t n = static_cast<uint32_t>(++p.child_counter);
      uint32_t e = fold(mix((~k * kM) ^ b));
      v = (n * kM) ^ e;
    }
  }
  uint32_t c = fold(mix(v));

  size_t at = static_cast<size_t>(index);
  {
    // A steady build: the record at the index carried this key in the last build and the
    // key index pass just confirmed it, so no lookup is needed.
    UiNode* cur = nodes[at].get();
    if (cur->key == c && cur->index_stamp == build_number && cur->serial != build_number) {
      cur->positional = key == 0 && open_parent >= 0;
      cur->key_base = key_seed;
      cur->slot = index;
      cur->child_counter = 0;
      cur->serial = build_number;
      return;
    }
  }
  UiNode* r = record_by_key.find(c);
  bool placed = false;
  // The slot is checked against nodes because the indexed record may be in the free pool or held
  // outside the list.
  if (r != nullptr && r->slot >= 0 && static_cast<size_t>(r->slot) < nodes.size() &&
      nodes[static_cast<size_t>(r->slot)].get() == r) {
    if (r->slot == index) {
      // Only a later record not yet keyed in this build may be pulled forward. Taking one from an
      // earlier slot would break a record already handed out.
      placed = true;
    } else if (r->slot > index && r->serial != build_number) {
      size_t from = static_cast<size_t>(r->slot);
      std::swap(nodes[at], nodes[from]);
      nodes[from]->slot = static_cast<int32_t>(from);
      placed = true;
    }
  }
  // Limits how far held-back records can lengthen the list: after a build of 100 records this
  // stops once there are 456. Past the limit the object in the slot is reused for the new key and
  // its old key is dropped below.
  if (!placed &&
      nodes.size() < static_cast<size_t>(2) * static_cast<size_t>(previous_record_count) + 256) {
    UiNode* cur = nodes[at].get();
    if (cur->key != 0 && cur->serial != build_number && record_by_key.find(cur->key) == cur) {
      // Held back: a later record of this build may still claim its key.
      cur->slot = static_cast<int32_t>(nodes.size());
      nodes.push_back(std::move(nodes[at]));
      nodes[at] = take_free_record();
    }
  }

  UiNode* rec = nodes[at].get();
  // The object is about to change keys, so its old entry must go, or a later lookup of the old key
  // would find it.
  if (rec->key != c && rec->key != 0 && record_by_key.find(rec->key) == rec) {
    record_by_key.erase(rec->key);
  }
  // The common case: the record that carried the key sits at the index already.
  if (rec == r) {
    rec->positional = key == 0 && open_parent >= 0;
    rec->key_base = key_seed;
    rec->slot = index;
    rec->child_counter = 0;
    rec->serial = build_number;
    return;
  }
  UiNode* holder = record_by_key.find(c);
  bool keep_holder = false;
  if (holder != nullptr && holder != rec) {
    bool in_place = holder->slot >= 0 && static_cast<size_t>(holder->slot) < nodes.size() &&
                    nodes[static_cast<size_t>(holder->slot)].get() == holder;
    if (!in_place) {
      holder->layout.reset();
    } else if (holder->serial == build_number) {
      // Keyed earlier in this build: a colliding record keeps its own object and never
      // takes the key over, so the first record keeps its state from build to build.
      keep_holder = true;
    }
  }
  if (!keep_holder) record_by_key.put(c, rec);
  rec->key = c;
  rec->positional = key == 0 && open_parent >= 0;
  rec->key_base = key_seed;
  rec->slot = index;
  rec->child_counter = 0;
  rec->serial = build_number;
}

void WindowTree::set_record_paint(int32_t index, std::function<std::pair<double, double>()> paint) {
  UiNode& r = node(index);
  r.paint = std::move(paint);
  r.paint_new = true;
}

std::vector<std::string> WindowTree::key_contexts(int32_t id) const {
  auto it = id_map.find(id);
  if (it == id_map.end()) return {};
  if (it->second.text.empty()) return {"Field", "FieldEmpty"};
  return {"Field"};
}

// Has to run before node_count is rewound for the new build, since it reads the last build's
// count. Raising build_number makes every serial stale, which lets key_record claim those records
// again. Held-back records beyond node_count are not stamped, but their index entries still lead
// to them.
void index_records_by_key() {
  WindowTree& w = window_tree();
  ++build_number;
  previous_record_count = w.node_count;
  for (int32_t i = 0; i < w.node_count; ++i) {
    UiNode* r = w.nodes[static_cast<size_t>(i)].get();
    r->slot = i;
    if (r->key == 0) continue;
    if (record_by_key.holds_own(r)) {
      // Its entry is its own, and no earlier record of this pass took the key over.
      r->index_stamp = build_number;
      continue;
    }
    // The first record of a key wins: an equal key later in the build keeps its own object.
    UiNode* held = record_by_key.find(r->key);
    if (held != nullptr && held != r && held->index_stamp == build_number) continue;
    r->index_stamp = build_number;
    record_by_key.put(r->key, r);
  }
}

void give_back_record(std::unique_ptr<UiNode> record) {
  WindowTree& w = window_tree();
  if (w.nodes.size() < static_cast<size_t>(2) * static_cast<size_t>(previous_record_count) + 256) {
    // The slot lies beyond the records in use, where key_record can still find the record by key
    // and swap it forward in the next build.
    record->slot = static_cast<int32_t>(w.nodes.size());
    w.nodes.push_back(std::move(record));
  } else {
    // With slot -1 the record fails key_record's slot check, so it cannot be pulled out of the
    // pool by key.
    record->slot = -1;
    free_records.push_back(std::move(record));
  }
}

void with_scope(int32_t record, const std::function<void()>& fn) {
  WindowTree& w = window_tree();
  int32_t saved = w.open_parent;
  w.open_parent = record;
  // The destructor restores the parent even when fn throws, and does so on the tree taken at
  // entry, even if fn makes another tree current.
  struct Restore {
    WindowTree& w;
    int32_t saved;
    ~Restore() { w.open_parent = saved; }
  } restore{w, saved};
  fn();
}

void with_key_index(int32_t index, const std::function<void()>& fn) {
  WindowTree& w = window_tree();
  w.key_seed_stack.push_back(w.key_seed);
  // Adding 1 lets index 0 change the seed too. The old seed is mixed in, so nested calls give
  // different seeds for the same inner index under different outer ones.
  uint32_t h = ((static_cast<uint32_t>(index) + 1) * 1540483477u) ^ w.key_seed;
  h ^= asr(h, 15);
  h *= 668265261u;
  h ^= asr(h, 13);
  w.key_seed = h == 0 ? 1u : h;
  struct Restore {
    WindowTree& w;
    ~Restore() {
      w.key_seed = w.key_seed_stack.back();
      w.key_seed_stack.pop_back();
    }
  } restore{w};
  fn();
}

void want_frame(const std::string& reason) {
  WindowTree& w = window_tree();
  w.frame_wanted = true;
  if (!w.building) request_frame_if_idle();
  if (w.next_frame_reason.empty()) w.next_frame_reason = reason;
}

// -- Small functions --

namespace {
bool is_wide_script(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xD840 && c <= 0xD87F) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}
}  // namespace

// Answers how far to shift text so that its assumed middle, m above the baseline, meets the middle
// of the box, limited to 0.18 of the size either way. One wide character selects the wide middle
// for the whole text. For size 20, baseline 19 and height 28, narrow text gives 14 - (19 - 7.15) =
// 2.15 and wide text 14 - (19 - 7.6) = 2.6, both within 3.6. The negated tests also send NaN to 0.
double text_optical_offset(const String& text, double size, double baseline, double box_height) {
  if (!(size > 0) || !(box_height > 0)) return 0;
  bool wide = false;
  for (char16_t c : text) {
    if (is_wide_script(c)) {
      wide = true;
      break;
    }
  }
  double m = wide ? size * 0.38 : size * 0.715 * 0.5;
  double c = box_height * 0.5 - (baseline - m);
  double lim = 0.18 * size;
  return c < -lim ? -lim : (c > lim ? lim : c);
}

// Converting NaN or an out-of-range double to int is undefined in C++, so those cases are settled
// before the cast. The cast drops the fraction: -2.7 gives -2.
int32_t clamp_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace ulra
