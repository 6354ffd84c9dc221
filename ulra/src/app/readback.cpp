#include "app/readback.h"

#include "hostapi/host_text.h"
#include "input/selection.h"
#include "made/made.h"
#include "paint/kept_part.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "view/view_reads.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// The live window's reads; each window keeps its own (registered with the window below).
ReadbackTables live_readback_tables;
ReadPoint g_shift{0, 0};
bool g_readback_installed = false;

std::string quoted(const String& s) { return "\"" + host_text::to_utf8(s) + "\""; }

// A read made while a kept part builds is made again, with the answer the build saw, each time
// the part is placed without building: what the part shows still rests on that answer.
template <class F>
void replay_on_reuse(F record_again) {
  if (kept_part_being_built() != nullptr) kept_part_add_reuse_step(std::move(record_again));
}

// A made node or row built now that reads a laid box or a list's info (and every one it is
// built inside) is marked, so a list never shifts such a row in place.
void note_made_read(bool info) {
  for (MadeRecord* m = made_state().current; m != nullptr; m = m->parent)
    (info ? m->info_reads : m->laid_reads) = true;
}

void apply(const std::vector<std::string>& reasons) {
  ReadbackHooks& h = readback_hooks();
  if (!h.mark_layout_dirty_for) return;
  for (const std::string& r : reasons) h.mark_layout_dirty_for(r);
}

}  // namespace

ReadbackTables& readback_tables() { return live_readback_tables; }

ReadbackHooks& readback_hooks() {
  static ReadbackHooks h;
  return h;
}

void begin_readback_pass() { live_readback_tables.pass_number += 1; }

void record_laid_rect(int32_t box, std::optional<LaidRect> v, const std::string& place) {
  note_made_read(false);
  auto record = [box, v, place] {
    live_readback_tables.watched_boxes[box] = live_readback_tables.pass_number;
    live_readback_tables.laid_rect_reads.try_emplace(
        box, ReadbackTables::Read<std::optional<LaidRect>>{v, place});
  };
  record();
  replay_on_reuse(record);
}

void record_laid_size(int32_t box, std::optional<std::pair<double, double>> v,
                      const std::string& place) {
  note_made_read(false);
  auto record = [box, v, place] {
    live_readback_tables.watched_boxes[box] = live_readback_tables.pass_number;
    live_readback_tables.laid_size_reads.try_emplace(box,
                                                     ReadbackTables::Read<decltype(v)>{v, place});
  };
  record();
  replay_on_reuse(record);
}

std::optional<LaidRect> laid_rect(int32_t box, const std::string& place) {
  ReadbackTables& t = live_readback_tables;
  // Read again in the same pass: the table has not moved since, so the first answer stands.
  if (auto again = t.laid_rect_reads.find(box); again != t.laid_rect_reads.end()) {
    note_made_read(false);
    return again->second.value;
  }
  auto it = t.laid_rects.find(box);
  std::optional<LaidRect> v;
  if (it != t.laid_rects.end()) v = it->second;
  record_laid_rect(box, v, place);
  return v;
}

std::optional<std::pair<double, double>> laid_size(int32_t box, const std::string& place) {
  ReadbackTables& t = live_readback_tables;
  if (auto again = t.laid_size_reads.find(box); again != t.laid_size_reads.end()) {
    note_made_read(false);
    return again->second.value;
  }
  auto it = t.laid_rects.find(box);
  std::optional<std::pair<double, double>> v;
  if (it != t.laid_rects.end()) v = std::make_pair(it->second.w, it->second.h);
  record_laid_size(box, v, place);
  return v;
}

void record_left_out(int32_t box, bool value, const std::string& place) {
  live_readback_tables.left_out_reads.try_emplace(box, ReadbackTables::Read<bool>{value, place});
  replay_on_reuse([box, value, place] {
    live_readback_tables.left_out_reads.try_emplace(box, ReadbackTables::Read<bool>{value, place});
  });
}

bool left_out(int32_t box, const std::string& place) {
  const bool out = live_readback_tables.left_out_boxes.count(box) != 0;
  record_left_out(box, out, place);
  return out;
}

void record_list_place(int32_t list, const String& name, std::optional<ListPlace> value) {
  live_readback_tables.list_place_reads.try_emplace(list, name, value);
}

void record_list_info(const String& name, std::function<bool()> changed) {
  note_made_read(true);
  for (const auto& c : live_readback_tables.list_info_checks)
    if (c.first == name) return;
  live_readback_tables.list_info_checks.emplace_back(name, std::move(changed));
}

void record_list_row_height(int32_t list, int32_t row, const String& name,
                            std::optional<double> value) {
  live_readback_tables.list_row_height_reads.try_emplace({list, row}, name, value);
}

void record_words_of(const String& text, int32_t version, bool shape) {
  (shape ? live_readback_tables.words_shape_of_reads : live_readback_tables.words_of_reads)
      .try_emplace(text, version);
}

void record_selection_end(std::optional<ReadPoint> value, const std::string& place) {
  auto record = [value, place] {
    if (!live_readback_tables.selection_end_read)
      live_readback_tables.selection_end_read =
          ReadbackTables::Read<std::optional<ReadPoint>>{value, place};
  };
  record();
  replay_on_reuse(record);
}

std::optional<ReadPoint> selection_end_offset(std::optional<ReadPoint> p) {
  if (!p) return p;
  return ReadPoint{p->first + g_shift.first, p->second + g_shift.second};
}

std::vector<std::string> readback_left_out() {
  ReadbackTables& t = live_readback_tables;
  ReadbackHooks& h = readback_hooks();
  t.left_out_boxes.clear();
  std::vector<ReadbackNode> nodes = h.nodes ? h.nodes() : std::vector<ReadbackNode>{};
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ReadbackNode& n = nodes[i];
    if (!n.has_parent || n.laid || !n.parent_leaves_out) continue;
    if (h.mark_not_laid) h.mark_not_laid(static_cast<int32_t>(i));
    if (n.key != 0) t.left_out_boxes.insert(n.key);
  }
  std::vector<std::string> reasons;
  for (const auto& [box, read] : t.left_out_reads)
    if (read.value != (t.left_out_boxes.count(box) != 0))
      reasons.push_back("left_out of box " + std::to_string(box) + ", read at " + read.place);
  t.left_out_reads.clear();
  apply(reasons);
  return reasons;
}

std::vector<std::string> readback_value() {
  ReadbackTables& t = live_readback_tables;
  ReadbackHooks& h = readback_hooks();
  std::vector<ReadbackNode> nodes;
  bool have_nodes = false;
  auto all_nodes = [&]() -> const std::vector<ReadbackNode>& {
    if (!have_nodes && h.nodes) nodes = h.nodes();
    have_nodes = true;
    return nodes;
  };
  if (t.keep_heights_asked || !t.kept_heights.empty()) {
    for (const ReadbackNode& n : all_nodes()) {
      if (!n.keeps_height || n.key == 0) continue;
      auto it = t.kept_heights.find(n.key);
      double kept = it == t.kept_heights.end() ? 0 : it->second;
      if (n.rect.h > kept) t.kept_heights[n.key] = n.rect.h;
    }
    t.keep_heights_asked = false;
  }
  if (!t.watched_boxes.empty()) {
    for (auto it = t.watched_boxes.begin(); it != t.watched_boxes.end();) {
      if (it->second < t.pass_number) {
        t.laid_rects.erase(it->first);
        t.view_boxes.erase(it->first);
        it = t.watched_boxes.erase(it);
      } else {
        ++it;
      }
    }
    if (t.view_boxes.size() < t.watched_boxes.size())
      for (const ReadbackNode& n : all_nodes())
        if (n.key != 0 && t.watched_boxes.count(n.key)) t.laid_rects[n.key] = n.rect;
    for (const auto& [box, view] : t.view_boxes) {
      if (std::optional<Rect> r = laid_rect_unread(view))
        t.laid_rects[box] = LaidRect{r->x, r->y, r->width, r->height};
      else
        t.laid_rects.erase(box);
    }
  }
  std::vector<std::string> reasons;
  if (t.selection_end_read) {
    g_shift = h.selection_end_shift ? h.selection_end_shift() : ReadPoint{0, 0};
    std::optional<ReadPoint> now =
        selection_end_offset(h.selection_end_now ? h.selection_end_now() : std::nullopt);
    if (now != t.selection_end_read->value)
      reasons.push_back("selection_end, read at " + t.selection_end_read->place);
    t.selection_end_read.reset();
  }
  for (const auto& [box, read] : t.laid_rect_reads) {
    auto it = t.laid_rects.find(box);
    std::optional<LaidRect> now;
    if (it != t.laid_rects.end()) now = it->second;
    if (now != read.value)
      reasons.push_back("laid_rect of box " + std::to_string(box) + ", read at " + read.place);
  }
  for (const auto& [box, read] : t.laid_size_reads) {
    auto it = t.laid_rects.find(box);
    std::optional<std::pair<double, double>> now;
    if (it != t.laid_rects.end()) now = std::make_pair(it->second.w, it->second.h);
    if (now != read.value)
      reasons.push_back("laid_size of box " + std::to_string(box) + ", read at " + read.place);
  }
  for (const auto& [list, read] : t.list_place_reads) {
    std::optional<ListPlace> now = h.list_place_now ? h.list_place_now(list) : std::nullopt;
    if (now != read.second) reasons.push_back("list_place " + quoted(read.first));
  }
  for (const auto& [name, changed] : t.list_info_checks)
    if (changed && changed()) reasons.push_back("list_info " + quoted(name));
  for (const auto& [key, read] : t.list_row_height_reads) {
    std::optional<double> now =
        h.list_row_height_now ? h.list_row_height_now(key.first, key.second) : std::nullopt;
    if (now != read.second)
      reasons.push_back("list_row_height " + quoted(read.first) + " " + std::to_string(key.second));
  }
  for (int shape = 0; shape < 2; ++shape) {
    const auto& table = shape ? t.words_shape_of_reads : t.words_of_reads;
    for (const auto& [text, version] : table) {
      std::optional<int32_t> now = h.words_version ? h.words_version(text) : std::nullopt;
      if (!now || *now != version)
        reasons.push_back(std::string(shape ? "words_shape_of " : "words_of ") + quoted(text) +
                          " (laid out or gone)");
    }
  }
  if (h.dump_reads) h.dump_reads(t);
  t.laid_rect_reads.clear();
  t.laid_size_reads.clear();
  t.list_place_reads.clear();
  t.list_info_checks.clear();
  t.list_row_height_reads.clear();
  t.words_of_reads.clear();
  t.words_shape_of_reads.clear();
  apply(reasons);
  return reasons;
}

std::optional<ListPlace> list_place_now(int32_t list) {
  if (!current_window_tree) return std::nullopt;
  const ListState* l = list_by_id(*current_window_tree, list);
  if (l == nullptr || l->anchor_row < 0 || l->anchor_row >= static_cast<int32_t>(l->heights.size()))
    return std::nullopt;
  return ListPlace{l->anchor_row, l->anchor_offset, l->heights[static_cast<size_t>(l->anchor_row)]};
}

std::optional<double> list_row_height_now(int32_t list, int32_t row) {
  if (!current_window_tree) return std::nullopt;
  const ListState* l = list_by_id(*current_window_tree, list);
  if (l == nullptr || row < 0 || row >= static_cast<int32_t>(l->heights.size()))
    return std::nullopt;
  const double h = l->heights[static_cast<size_t>(row)];
  if (h < 0) return std::nullopt;  // not measured yet
  return h;
}

void readback_install() {
  if (!g_readback_installed) {
    g_readback_installed = true;
    register_window_state(
        state_entry_new<ReadbackTables>(live_readback_tables, [] { return ReadbackTables{}; }));
  }
  // The view tree's reads are checked like the window tree's, keyed by the node's stable id.
  ViewReadHooks& views = view_read_hooks();
  if (!views.laid_rect)
    views.laid_rect = [](View v, const std::optional<Rect>& r, const std::string& place) {
      const int32_t box = stable_id_of(v.id());
      live_readback_tables.view_boxes.insert_or_assign(box, v);
      std::optional<LaidRect> value;
      if (r) value = LaidRect{r->x, r->y, r->width, r->height};
      record_laid_rect(box, value, place);
    };
  if (!views.laid_size)
    views.laid_size = [](View v, const std::optional<LaidSize>& s, const std::string& place) {
      const int32_t box = stable_id_of(v.id());
      live_readback_tables.view_boxes.insert_or_assign(box, v);
      std::optional<std::pair<double, double>> value;
      if (s) value = std::make_pair(s->width, s->height);
      record_laid_size(box, value, place);
    };
  // What the checks compare with, again after a reset; hooks a test set are kept.
  ReadbackHooks& h = readback_hooks();
  if (!h.list_place_now) h.list_place_now = list_place_now;
  if (!h.list_row_height_now) h.list_row_height_now = list_row_height_now;
  if (!h.selection_end_now)
    h.selection_end_now = []() -> std::optional<ReadPoint> {
      const SelectionSources& src = selection_window().sources;
      if (!src.view_boxes) return std::nullopt;
      std::optional<SelectionEnd> end = selection_end(src.view_boxes(false));
      if (!end) return std::nullopt;
      return ReadPoint{end->x, end->y};
    };
}

void readback_reset() {
  live_readback_tables = ReadbackTables{};
  g_shift = {0, 0};
  readback_hooks() = ReadbackHooks{};
  view_read_hooks() = ViewReadHooks{};
}

}  // namespace ulra
