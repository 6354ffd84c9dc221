// Reading and merging the framework's accessibility tree text, and the raise step.
#include "host/a11y/access_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ulra::os::a11y {

namespace {

constexpr char kField = '\x1f';

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string_view> lines_of(std::string_view text) {
  if (text.empty()) return {};
  if (text.back() == '\n') text.remove_suffix(1);
  return split(text, '\n');
}

AccessElement read_element(const std::vector<std::string_view>& f) {
  AccessElement e;
  e.id = to_id(read_number(f[1]));
  e.role = std::string(f[2]);
  e.states = std::string(f[3]);
  e.x = read_number(f[4]);
  e.y = read_number(f[5]);
  e.w = read_number(f[6]);
  e.h = read_number(f[7]);
  e.name = std::string(f[8]);
  e.value = std::string(f[9]);
  e.description = std::string(f[10]);
  e.has_range = !f[12].empty();
  e.range_min = read_number(f[11]);
  e.range_now = read_number(f[12]);
  e.range_max = read_number(f[13]);
  e.actions = std::string(f[14]);
  e.node_id = to_id(read_number(f[15]));
  if (!f[16].empty()) {
    for (std::string_view piece : split(f[16], ','))
      e.children.push_back(to_id(read_number(piece)));
  }
  return e;
}

bool holds(const std::vector<int32_t>& list, int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

int32_t toggle_state(const AccessElement& e) {
  return e.has_state('C') ? 1 : e.has_state('M') ? 2 : 0;
}

}  // namespace

double read_number(std::string_view field) {
  // strtod needs a terminated string; fields are short.
  std::string s(field);
  const char* p = s.c_str();
  char* end = nullptr;
  double v = std::strtod(p, &end);
  return end == p ? 0.0 : v;
}

int32_t to_id(double v) {
  if (std::isnan(v)) return 0;
  v = std::trunc(v);
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

bool AccessChange::same() const {
  switch (kind) {
    case Text:
      return old_text == new_text;
    case Integer:
    case Boolean:
      return old_int == new_int;
    default:
      return old_num == new_num;  // a NaN on either side differs
  }
}

void AccessTree::set_hooks(Hooks h) {
  std::lock_guard lock(mu_);
  hooks_ = std::move(h);
}

void AccessTree::queue_change_locked(AccessChange c) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->id != c.id || it->property != c.property || it->kind != c.kind) continue;
    it->new_text = std::move(c.new_text);
    it->new_int = c.new_int;
    it->new_num = c.new_num;
    if (it->same()) pending_.erase(it);
    return;
  }
  if (pending_.size() < kMostPendingChanges) pending_.push_back(std::move(c));
}

void AccessTree::compare_locked(const AccessElement& old, const AccessElement& now) {
  auto text = [&](int32_t property, const std::string& a, const std::string& b) {
    if (a == b) return;
    AccessChange c;
    c.id = now.id;
    c.property = property;
    c.kind = AccessChange::Text;
    c.old_text = a;
    c.new_text = b;
    queue_change_locked(std::move(c));
  };
  auto integer = [&](int32_t property, int32_t kind, int32_t a, int32_t b) {
    if (a == b) return;
    AccessChange c;
    c.id = now.id;
    c.property = property;
    c.kind = kind;
    c.old_int = a;
    c.new_int = b;
    queue_change_locked(std::move(c));
  };
  text(AccessChange::Name, old.name, now.name);
  text(AccessChange::ValueText, old.value, now.value);
  if (now.has_state('c'))
    integer(AccessChange::ToggleState, AccessChange::Integer, toggle_state(old), toggle_state(now));
  if (now.has_state('e'))
    integer(AccessChange::ExpandState, AccessChange::Integer, old.has_state('E'),
            now.has_state('E'));
  integer(AccessChange::Selected, AccessChange::Boolean, old.has_state('s'), now.has_state('s'));
  if (now.has_range && !(old.range_now == now.range_now)) {
    AccessChange c;
    c.id = now.id;
    c.property = AccessChange::RangeNow;
    c.kind = AccessChange::Number;
    c.old_num = old.range_now;
    c.new_num = now.range_now;
    queue_change_locked(std::move(c));
  }
}

void AccessTree::push(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.empty()) return;
  std::vector<std::string_view> head = split(lines[0], kField);
  if (head.size() < 3 || head[0] != "T") return;
  bool full = head[1] == "1";
  int32_t focus = to_id(read_number(head[2]));
  std::vector<AccessElement> records;
  records.reserve(lines.size() - 1);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> f = split(lines[i], kField);
    if (f.size() < 17 || f[0] != "N") continue;
    records.push_back(read_element(f));
  }

  std::lock_guard lock(mu_);
  ++pushes_;
  bool structure = full;
  if (full) nodes_.clear();
  std::unordered_set<int32_t> listed;
  std::vector<int32_t> removal;
  std::unordered_map<int32_t, AccessElement> snapshots;
  bool listening = hooks_.listening && hooks_.listening();
  std::vector<int32_t> pushed_ids;
  pushed_ids.reserve(records.size());
  for (AccessElement& r : records) {
    pushed_ids.push_back(r.id);
    for (int32_t c : r.children) listed.insert(c);
    auto it = nodes_.find(r.id);
    if (it != nodes_.end()) {
      AccessElement& old = it->second;
      r.parent = old.parent;
      if (old.children.size() > 8 && !r.children.empty()) {
        std::unordered_set<int32_t> now(r.children.begin(), r.children.end());
        for (int32_t c : old.children) {
          if (!now.count(c)) removal.push_back(c);
        }
      } else {
        for (int32_t c : old.children) {
          if (!holds(r.children, c)) removal.push_back(c);
        }
      }
      if (old.children != r.children) {
        structure = true;
        if (listening && (r.id == 0 || handed_.count(r.id))) {
          for (size_t i = 0; i < old.children.size(); ++i) {
            if (!holds(r.children, old.children[i]))
              pending_children_.push_back({r.id, old.children[i], static_cast<int32_t>(i), false});
          }
          for (size_t i = 0; i < r.children.size(); ++i) {
            if (!holds(old.children, r.children[i]))
              pending_children_.push_back({r.id, r.children[i], static_cast<int32_t>(i), true});
          }
        }
      }
      int32_t id = r.id;
      snapshots.insert_or_assign(id, std::move(old));
      it->second = std::move(r);
    } else {
      structure = true;
      int32_t id = r.id;
      nodes_.insert_or_assign(id, std::move(r));
    }
  }
  // Parents from this push's children lists.
  for (int32_t id : pushed_ids) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) continue;
    for (int32_t c : it->second.children) {
      auto child = nodes_.find(c);
      if (child != nodes_.end()) child->second.parent = id;
    }
  }
  size_t removed_count = 0;
  while (!removal.empty()) {
    int32_t id = removal.back();
    removal.pop_back();
    if (listed.count(id)) continue;  // moved under another parent
    auto it = nodes_.find(id);
    if (it == nodes_.end()) continue;
    removal.insert(removal.end(), it->second.children.begin(), it->second.children.end());
    nodes_.erase(it);
    ++removed_count;
  }
  bool swept = false;
  // Held elements can only have left with a full push or a removal.
  bool erased = full || removed_count > 0;
  for (auto it = handed_.begin(); erased && it != handed_.end();) {
    if (!nodes_.count(*it)) {
      it = handed_.erase(it);
      swept = true;
    } else {
      ++it;
    }
  }
  if (swept) {
    std::erase_if(pending_, [&](const AccessChange& c) { return !handed_.count(c.id); });
  }
  if (!listening) {
    last_focus_ = focus;
    pending_.clear();
    pending_children_.clear();
    structure_ = focus_changed_ = false;
    return;
  }
  // Only elements both in this push and held by a client are compared.
  for (const auto& [id, old] : snapshots) {
    if (handed_.count(id)) compare_locked(old, nodes_.at(id));
  }
  if (structure) structure_ = true;
  if (focus != last_focus_) {
    last_focus_ = focus;
    focus_changed_ = true;
  }
  bool work = !pending_.empty() || !pending_children_.empty() || structure_ || focus_changed_;
  if (work && !raise_posted_ && !raising_ && hooks_.post) {
    raise_posted_ = true;
    hooks_.post([this] { raise_events(); });
  }
}

void AccessTree::raise_events() {
  RaisedEvents out;
  std::function<void(RaisedEvents)> raise;
  {
    std::lock_guard lock(mu_);
    raise_posted_ = false;
    if (raising_) return;
    if (!(hooks_.listening && hooks_.listening())) {
      pending_.clear();
      pending_children_.clear();
      structure_ = focus_changed_ = false;
      return;
    }
    for (AccessChange& c : pending_) {
      if (handed_.count(c.id)) out.changes.push_back(std::move(c));
    }
    pending_.clear();
    for (const RaisedEvents::Children& c : pending_children_) {
      if (c.parent == 0 || handed_.count(c.parent)) out.children.push_back(c);
    }
    pending_children_.clear();
    out.structure = structure_;
    if (focus_changed_ && last_focus_ != 0 && nodes_.count(last_focus_)) {
      out.focus = last_focus_;
      handed_.insert(last_focus_);
    }
    structure_ = focus_changed_ = false;
    raising_ = true;
    raise = hooks_.raise;
  }
  if (raise) raise(std::move(out));
  std::lock_guard lock(mu_);
  raising_ = false;
  bool work = !pending_.empty() || !pending_children_.empty() || structure_ || focus_changed_;
  if (work && !raise_posted_ && hooks_.listening && hooks_.listening() && hooks_.post) {
    raise_posted_ = true;
    hooks_.post([this] { raise_events(); });
  }
}

bool AccessTree::element(int32_t id, AccessElement& out) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return false;
  out = it->second;
  return true;
}

int32_t AccessTree::last_focus() const {
  std::lock_guard lock(mu_);
  return last_focus_;
}

size_t AccessTree::size() const {
  std::lock_guard lock(mu_);
  return nodes_.size();
}

void AccessTree::hand_out(int32_t id) {
  std::lock_guard lock(mu_);
  if (id != 0 && nodes_.count(id)) handed_.insert(id);
}

bool AccessTree::handed(int32_t id) const {
  std::lock_guard lock(mu_);
  return handed_.count(id) != 0;
}

size_t AccessTree::pending_changes() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

uint64_t AccessTree::pushes() const {
  std::lock_guard lock(mu_);
  return pushes_;
}

std::vector<int32_t> AccessTree::children_locked(int32_t id, size_t depth) const {
  std::vector<int32_t> out;
  if (depth >= nodes_.size()) return out;
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return out;
  for (int32_t c : it->second.children) {
    auto child = nodes_.find(c);
    if (child == nodes_.end()) continue;
    if (child->second.transparent()) {
      std::vector<int32_t> inner = children_locked(c, depth + 1);
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<int32_t> AccessTree::children_of(int32_t id) const {
  std::lock_guard lock(mu_);
  return children_locked(id, 0);
}

int32_t AccessTree::visible_parent_locked(const AccessElement& e) const {
  auto it = nodes_.find(e.parent);
  if (it == nodes_.end()) return 0;
  size_t steps = 0;
  while (it->second.id != 0 && it->second.transparent() && steps < nodes_.size()) {
    it = nodes_.find(it->second.parent);
    if (it == nodes_.end()) return 0;
    ++steps;
  }
  return it->second.transparent() ? 0 : it->second.id;
}

int32_t AccessTree::visible_parent(int32_t id) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(id);
  return it == nodes_.end() ? 0 : visible_parent_locked(it->second);
}

void AccessTree::origin_locked(const AccessElement& e, double& x, double& y) const {
  x = e.x;
  y = e.y;
  auto it = nodes_.find(e.parent);
  size_t steps = 0;
  while (it != nodes_.end() && it->second.id != 0 && steps < nodes_.size()) {
    x += it->second.x;
    y += it->second.y;
    it = nodes_.find(it->second.parent);
    ++steps;
  }
}

bool AccessTree::origin(int32_t id, double& x, double& y) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return false;
  origin_locked(it->second, x, y);
  return true;
}

int32_t AccessTree::element_at(double px, double py) const {
  std::lock_guard lock(mu_);
  int32_t best = -1;
  double best_area = 0;
  for (const auto& [id, e] : nodes_) {
    if (id == 0 || e.transparent()) continue;
    double ox = 0, oy = 0;
    origin_locked(e, ox, oy);
    if (!(ox <= px && px < ox + e.w && oy <= py && py < oy + e.h)) continue;
    double area = e.w * e.h;
    if (best < 0 || area < best_area) {
      best = id;
      best_area = area;
    }
  }
  return best;
}

}  // namespace ulra::os::a11y
