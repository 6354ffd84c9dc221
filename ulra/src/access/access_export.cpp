// The accessibility export: records of the view tree, their change detection, the tree text
// and the actions that come back.
#include "access/access_export.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "input/input_window.h"
#include "json/json.h"
#include "runtime/app.h"
#include "runtime/host_said.h"
#include "runtime/system.h"
#include "view/access_records.h"
#include "view/node_queries.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"
#include "window_input/focus_ring.h"
#include "window_input/node_actions.h"
#include "window_input/role_names.h"

namespace ulra {

namespace {

// Turns the view tree into flat records, sends them as text when something changed, and runs the
// actions that come back. The installed frame hook fills an AccessFrame, and
// export_accessibility_frame walks its tree and keeps the records that differ from those in the
// shared AccessExportState. access_diff then folds these into the state and names the ids that
// left, before the text goes out. An action comes back as JSON with a record id, or as "resend",
// which makes the next export a full one.
constexpr char16_t kSep = u'\x1f';
constexpr int32_t kIdSpan = 1 << 29;
constexpr int32_t kStableBase = -2000000000;

}  // namespace

// A lower-case letter says the state applies, a capital after it which way it stands. Values other
// than 0 and 1, such as -1, add nothing for expanded, selected and pressed. Checked 1, expanded 0
// and disabled give "cCed".
String access_state_letters(std::optional<int32_t> checked, int32_t expanded, int32_t selected,
                            int32_t pressed, bool disabled, bool modal) {
  String s;
  if (checked) s += *checked == 0 ? u"c" : *checked == 1 ? u"cC" : u"cM";
  if (expanded == 1) s += u"eE";
  if (expanded == 0) s += u"e";
  if (selected == 1) s += u"s";
  if (pressed == 1) s += u"pP";
  if (pressed == 0) s += u"p";
  if (disabled) s += u"d";
  if (modal) s += u"m";
  return s;
}

// The kind is the index into the letters, so their order must follow the action numbers: kinds 0
// and 3 give "ae". A kind outside 0 to 7 is dropped.
String access_action_letters(const std::vector<int32_t>& kinds) {
  static constexpr char16_t letters[] = u"aidecxft";
  String s;
  for (int32_t k : kinds) {
    if (k >= 0 && k < 8) s += letters[k];
  }
  return s;
}

// Rounds to three decimals, halves upward: 0.0625 becomes 0.063 and -0.0625 becomes -0.062. From
// 2^52 on a double has no fraction left, so such values, infinities and NaN come back as they are.
double access_round(double v) {
  double t = v * 1000;
  if (std::isnan(t) || std::fabs(t) >= 4503599627370496.0) return v;
  return std::floor(t + 0.5) / 1000;
}

String access_number(double v) {
  if (std::isnan(v)) return u"NaN";
  // Also catches negative zero, which would otherwise be written with a sign when it is a double.
  if (v == 0) return u"0";
  char buf[64];
  std::to_chars_result r{};
  // Whole numbers go through an integer because to_chars picks the shortest form of a double:
  // 100000 would come out as "1e+05". Below 2^53 the cast is exact.
  if (std::fabs(v) < 9007199254740992.0 && v == std::trunc(v)) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
  } else {
    r = std::to_chars(buf, buf + sizeof buf, v);
  }
  return String(buf, r.ptr);
}

// A newline ends a record and kSep ends a field, so either one inside a name, value or description
// would shift what follows it.
String access_clean(String s) {
  for (char16_t& c : s) {
    if (c == u'\n' || c == kSep) c = u' ';
  }
  return s;
}

String access_record_text(const AccessExportNode& r) {
  String s;
  s.reserve(64 + r.name.size());
  auto field = [&](const String& f) {
    s += kSep;
    s += f;
  };
  s += u"N";
  field(access_number(r.id));
  field(r.role);
  field(r.states);
  field(access_number(r.x));
  field(access_number(r.y));
  field(access_number(r.w));
  field(access_number(r.h));
  field(r.name);
  field(r.value);
  field(r.description);
  // Without a range, three empty fields are still written, so the actions and the node id keep
  // their positions.
  for (int i = 0; i < 3; ++i) field(r.range ? access_number(access_round((*r.range)[i])) : u"");
  field(r.actions);
  field(access_number(r.node_id));
  s += kSep;
  for (size_t i = 0; i < r.children.size(); ++i) {
    if (i) s += u',';
    s += access_number(r.children[i]);
  }
  return s;
}

// The header line holds the full flag and the focused record's id, then comes one line per record.
// With no records it is still valid text, which is how a change of focus alone is sent.
String access_text(bool full, int32_t focus, const std::vector<AccessExportNode>& records) {
  String s = u"T";
  s += kSep;
  s += full ? u"1" : u"0";
  s += kSep;
  s += access_number(focus);
  s += u'\n';
  for (const AccessExportNode& r : records) {
    s += access_record_text(r);
    s += u'\n';
  }
  return s;
}

// Maps a stable id into 2^29 up to 2^30 - 1: -1999999995 is 5 above the base and becomes
// 536870917. The subtraction is done in 64 bits because it can pass the int32 range, and a
// negative remainder is wrapped up into the span.
int32_t view_record_id(int32_t stable_id) {
  int64_t k = (static_cast<int64_t>(stable_id) - kStableBase) % kIdSpan;
  if (k < 0) k += kIdSpan;
  return static_cast<int32_t>(kIdSpan + k);
}

// Undoes view_record_id for stable ids in the first 2^29 from the base: 536870917 leaves 5 and
// gives -1999999995. Smaller record ids would also yield a number here, so callers must rule them
// out first.
int32_t stable_id_of_record(int32_t record_id) {
  return static_cast<int32_t>((static_cast<int64_t>(record_id) % kIdSpan) + kStableBase);
}

AccessExportState& access_export_state() {
  static AccessExportState state;
  return state;
}

// Updates the state to match the records and returns the ids that are gone. A partial update holds
// just the changed records, which is enough because a parent that loses or gains a child has
// itself changed. A full one returns every earlier id, even those that are in the new records
// again.
std::vector<int32_t> access_diff(AccessExportState& state, bool full, int32_t focus,
                                 const std::vector<AccessExportNode>& records) {
  std::vector<int32_t> removed;
  if (full) {
    for (const auto& [id, r] : state.records) removed.push_back(id);
    state.records.clear();
    state.parents.clear();
  }
  state.focus = focus;
  std::unordered_set<int32_t> listed;
  for (const AccessExportNode& r : records) listed.insert(r.children.begin(), r.children.end());
  std::vector<int32_t> dropped;
  for (const AccessExportNode& r : records) {
    auto old = state.records.find(r.id);
    if (old != state.records.end()) {
      const std::vector<int32_t>& before = old->second.children;
      // A long list is looked up through a set, so that a parent with many children does not cost
      // the product of both lengths.
      if (before.size() > 8 && !r.children.empty()) {
        std::unordered_set<int32_t> now(r.children.begin(), r.children.end());
        for (int32_t c : before) {
          if (!now.count(c)) dropped.push_back(c);
        }
      } else {
        for (int32_t c : before) {
          if (std::find(r.children.begin(), r.children.end(), c) == r.children.end())
            dropped.push_back(c);
        }
      }
    }
    // Must come after the old children were read above, as it overwrites them.
    state.records.insert_or_assign(r.id, r);
    for (int32_t c : r.children) state.parents[c] = r.id;
  }
  // The list grows while it is walked, hence the index. If A drops B, and B held C, then B is
  // taken first, adds C, and both are removed; had C moved to A, it would be listed and stay.
  for (size_t i = 0; i < dropped.size(); ++i) {
    int32_t id = dropped[i];
    if (listed.count(id)) continue;  // moved under another parent
    auto it = state.records.find(id);
    if (it == state.records.end()) continue;
    for (int32_t c : it->second.children) {
      if (!listed.count(c)) dropped.push_back(c);
    }
    state.records.erase(it);
    state.parents.erase(id);
    removed.push_back(id);
  }
  return removed;
}

namespace {

// Walks the tree depth first and appends a record for each node worth one, parents before their
// children.
struct Walk {
  Tree& t;
  double factor;
  std::vector<AccessExportNode>& out;
  int64_t& walked;
  std::unordered_map<int32_t, int32_t> stable_to_record;

  // `parent` is an index into `out`, not a reference, since appending can move the records. `ax`
  // and `ay` are the unrounded window position of that nearest recorded ancestor.
  void visit(int32_t s, size_t parent, double ax, double ay) {
    const Node& n = t.node(s);
    ++walked;
    // Leaves out the whole subtree, not just this node.
    if (!n.alive || n.hides || n.not_shown || n.layout.style.display == 1) return;
    size_t below = parent;
    double bx = ax, by = ay;
    if (s > 0 && !n.cold_read().says && n.scroll_content >= 0 && t.in_top_layer(s, true)) {
      // A scroll box only groups what it shows: readers list its children in its place.
      PlacedBox b = t.window_rect(s, true);
      double x = b.x * factor, y = b.y * factor;
      AccessExportNode r;
      r.id = view_record_id(stable_id_of(NodeId{s, n.generation}));
      r.role = role_to_string(33);
      r.states = u"v";
      // Positions are relative to the recorded ancestor: a box at 130 under one at 100 gets 30.
      // The unrounded position is what goes down to the children, so rounding does not add up with
      // depth.
      r.x = access_round(x - ax);
      r.y = access_round(y - ay);
      r.w = access_round(n.placed_width * b.scale * factor);
      r.h = access_round(n.placed_height * b.scale * factor);
      out[parent].children.push_back(r.id);
      // The index this record gets once it is appended below.
      below = out.size();
      bx = x;
      by = y;
      out.push_back(std::move(r));
    } else if (s > 0 && is_exported_element(t, s, std::numeric_limits<int32_t>::min())) {
      NodeId node{s, n.generation};
      int32_t stable = stable_id_of(node);
      PlacedBox b = t.window_rect(s, true);
      double x = b.x * factor, y = b.y * factor;
      AccessExportNode r;
      r.id = view_record_id(stable);
      r.x = access_round(x - ax);
      r.y = access_round(y - ay);
      r.w = access_round(n.placed_width * b.scale * factor);
      r.h = access_round(n.placed_height * b.scale * factor);
      bool blocked = t.is_blocked(s);
      bool pressable = static_cast<bool>(n.cold_read().press_handler);
      bool focusable = n.focusable && !blocked;
      std::vector<int32_t> kinds;
      // Keeps the first of equal kinds, since a press handler and the node's own actions can both
      // bring activate.
      auto add = [&](int32_t k) {
        if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
      };
      if (!blocked && pressable) add(access_action::activate);
      if (n.cold_read().says) {
        const SaysRecord& say = *n.cold_read().says;
        r.role = role_to_string(say.role);
        r.states = access_state_letters(say.checked, say.expanded, say.selected, say.pressed,
                                        blocked, false);
        // A blocked node is still exported, marked disabled, but offers no actions.
        if (!blocked) {
          for (const SaysAction& a : say.actions) {
            if (a.kind >= 0 && a.kind < 8) add(a.kind);
          }
        }
        r.value = access_clean(say.value_text);
        r.description = access_clean(say.description);
        if (say.range)
          r.range = std::array<double, 3>{say.range->min, say.range->now, say.range->max};
        String name = say.label;
        // The words inside the node stand in for a missing label, except for table roles.
        if (name.empty() && role_is_not_table(say.role)) subtree_text(t, s, name, nullptr);
        r.name = access_clean(std::move(name));
      } else {
        // A child whose words name its parent.
        r.role = role_to_string(0);
        r.states = access_state_letters(std::nullopt, -1, -1, -1, blocked, false);
        String name;
        subtree_text(t, s, name, nullptr);
        r.name = access_clean(std::move(name));
      }
      if (focusable) add(access_action::focus);
      r.actions = access_action_letters(kinds);
      r.node_id = stable;
      out[parent].children.push_back(r.id);
      // Lets the caller turn the focused node's stable id into a record id.
      stable_to_record[stable] = r.id;
      below = out.size();
      bx = x;
      by = y;
      out.push_back(std::move(r));
    }
    // A node without a record passes its own parent and origin on, so its children hang under the
    // nearest recorded ancestor.
    for (int32_t c : t.children_of(s)) visit(c, below, bx, by);
  }
};

}  // namespace

// Fills `out` with a root record first, even when there is no tree, and returns the focused node's
// record id, or 0 if the walk entered none for it. `walked` is added to, not reset.
int32_t tree_access_records(Tree* tree, double factor, double width, double height,
                            int32_t focused_stable_id, std::vector<AccessExportNode>& out,
                            int64_t& walked) {
  out.clear();
  AccessExportNode root;
  root.role = u"Group";
  root.w = access_round(width);
  root.h = access_round(height);
  out.push_back(std::move(root));
  if (!tree || tree->nodes.empty()) return 0;
  Walk w{*tree, factor, out, walked, {}};
  w.visit(0, 0, 0, 0);
  auto it = w.stable_to_record.find(focused_stable_id);
  return it == w.stable_to_record.end() ? 0 : it->second;
}

void export_accessibility_frame(AccessExportState& state, const AccessFrame& frame,
                                const std::function<void(const String&)>& send) {
  // Forgetting the records makes the first frame after listening starts again a full export.
  if (!frame.listening) {
    if (!state.records.empty()) {
      state.records.clear();
      state.parents.clear();
    }
    return;
  }
  // The scale is part of no record, so comparing records would not notice that it changed.
  bool full = state.records.empty() || state.resend || frame.scale != state.scale;
  state.resend = false;
  state.scale = frame.scale;
  std::vector<AccessExportNode> records;
  int32_t focus = tree_access_records(frame.tree, frame.factor, frame.width, frame.height,
                                      frame.focused_stable_id, records, state.nodes_walked);
  if (!full) {
    // Records are moved out of the list here, which is then replaced as a whole or not used again.
    std::vector<AccessExportNode> changed;
    for (AccessExportNode& r : records) {
      auto old = state.records.find(r.id);
      if (old == state.records.end() || !(old->second == r)) changed.push_back(std::move(r));
    }
    if (changed.empty() && focus == state.focus) return;
    records = std::move(changed);
  }
  for (int32_t id : access_diff(state, full, focus, records)) {
    // Ids below the span do not come from view_record_id and have no stable id to look up.
    if (id < kIdSpan) continue;
    // A node that left the tree needs its stable id no more.
    auto it = node_by_stable_id.find(stable_id_of_record(id));
    // Leaving the export is not leaving the tree: a node that is just hidden, or listed again by a
    // full export, is still live and keeps its stable id.
    if (it == node_by_stable_id.end() || (frame.tree && frame.tree->is_live(it->second))) continue;
    stable_ids.remove(it->second);
    node_by_stable_id.erase(it);
  }
  ++state.exports;
  if (send) send(access_text(full, focus, records));
}

void on_access_action(const String& json_text) {
  std::optional<JsonValue> v = parse_json(host_text::to_utf8(json_text));
  if (!v || !v->is_object()) return;
  const JsonValue* action = v->find_string("action");
  if (action && action->text == "resend") {
    access_export_state().resend = true;
    // The flag is read by the next export, and that runs in a frame, so one is asked for.
    host_request_frame();
    return;
  }
  const JsonValue* id_value = v->find_number("id");
  if (!id_value || !action) return;
  double d = id_value->number;
  int32_t id = 0;
  // Casting a double outside the int32 range is undefined, so it is cut to whole and clamped
  // first: 12.9 gives 12, 1e12 gives 2147483647. NaN leaves 0.
  if (!std::isnan(d)) {
    d = std::trunc(d);
    id = d >= std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
         : d <= std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                    : static_cast<int32_t>(d);
  }
  static const std::pair<const char*, int32_t> names[] = {
      {"activate", access_action::activate},   {"increment", access_action::increment},
      {"decrement", access_action::decrement}, {"expand", access_action::expand},
      {"collapse", access_action::collapse},   {"dismiss", access_action::dismiss},
      {"focus", access_action::focus},         {"set_text", access_action::set_text},
  };
  int32_t kind = -1;
  for (const auto& [name, k] : names) {
    if (action->text == name) kind = k;
  }
  if (kind < 0) return;
  String text;
  if (kind == access_action::set_text) {
    const JsonValue* t = v->find_string("text");
    if (!t) return;
    text = host_text::from_utf8(t->text);
  }
  // Only a text carries more than the id and the kind; every other action goes the window's
  // way, which hands view nodes theirs and keeps the rest for the window tree's next pass.
  if (kind == access_action::set_text && deliver_view_action(id, kind, text)) return;
  run_node_action(id, kind);
}

void access_export_install() {
  frame_step_hooks().export_accessibility = [](WindowTree& window) {
    // Only the main window is offered; the others never listen and keep no export.
    if (!current_is_main_window) return;
    AccessFrame f;
    const auto& cell = host_cells().a11y_listening;
    // The cell decides when there is one; otherwise the host is asked.
    f.listening = cell ? cell->signal.untracked() : host_accessibility_listening();
    if (!f.listening) {
      // Called even when nobody listens, so that the kept records are cleared.
      export_accessibility_frame(access_export_state(), f, nullptr);
      return;
    }
    f.tree = current_view_tree.get();
    f.factor = ui_zoom();
    f.width = window.width;
    f.height = window.height;
    f.scale = window.scale;
    f.focused_stable_id = window.focused_id;
    export_accessibility_frame(access_export_state(), f,
                               [](const String& text) { host_set_accessibility_tree(text); });
  };
  access_action_handler() = on_access_action;
}

}  // namespace ulra
