/*
 * Gathers the laid text of the rich nodes under each watched node into one record per key and
 * tells readers when it changed. watch_words compares the new records with last frame's, raises
 * versions and marks the layout dirty for keys that were read. words_of and words_shape_of hand
 * out records and note the key, which the next pass looks at. A record pointer is good only until
 * the next watch_words, which empties the list.
 */
#include "words/watch_words.h"

#include <algorithm>
#include <set>

#include "view/tree.h"

namespace ulra {

namespace {

std::string utf8_of(const String& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600, written as four bytes.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 63));
      out += char(0x80 | (c & 63));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 63));
      out += char(0x80 | ((c >> 6) & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}

std::string place_label(const std::source_location& p) {
  return std::string(p.file_name()) + ":" + std::to_string(p.line());
}

}  // namespace

const WordsRecord* WordsWatchState::record(const String& key) const {
  for (const auto& [k, r] : words_records)
    if (k == key) return &r;
  return nullptr;
}

std::optional<int32_t> WordsWatchState::version_of(const String& key) const {
  auto it = versions.find(key);
  if (it == versions.end()) return std::nullopt;
  return it->second;
}

namespace {

// try_emplace keeps what the first noted read of a key found; later reads do not change it.
// Versions start at 1, so on_read hears 0 for a key without one.
const WordsRecord* read_words(WordsWatchState& st, const String& key, bool shape) {
  const WordsRecord* r = st.record(key);
  (shape ? st.words_shape_of_reads : st.words_of_reads).try_emplace(key, r != nullptr);
  if (st.on_read) {
    std::optional<int32_t> v = st.version_of(key);
    st.on_read(key, v ? *v : 0, shape);
  }
  return r;
}

}  // namespace

const WordsRecord* words_of(WordsWatchState& state, const String& key) {
  return read_words(state, key, false);
}

const WordsRecord* words_shape_of(WordsWatchState& state, const String& key) {
  return read_words(state, key, true);
}

void rich_nodes_under(const std::vector<WatchTreeNode>& nodes, int32_t index,
                      std::vector<int32_t>& out) {
  if (index < 0 || size_t(index) >= nodes.size()) return;
  std::vector<int32_t> stack{index};
  while (!stack.empty()) {
    int32_t i = stack.back();
    stack.pop_back();
    if (i < 0 || size_t(i) >= nodes.size()) continue;
    const WatchTreeNode& n = nodes[size_t(i)];
    if (n.kind == kRichNodeKind) {
      out.push_back(i);
      continue;
    }
    // Pushed last to first so that the first child is popped first; the order of the parts and
    // their text offsets follows from this.
    for (size_t c = n.children.size(); c-- > 0;) stack.push_back(n.children[c]);
  }
}

// Compares places, sizes and offsets exactly but not the layouts, so callers compare the text
// themselves.
bool words_parts_same(const std::vector<WordsPart>& a, const std::vector<WordsPart>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width ||
        a[i].height != b[i].height || a[i].offset != b[i].offset)
      return false;
  return true;
}

// Leaves out x and y: a part that only moves from y 10 to y 40 keeps its shape.
bool words_parts_same_shape(const std::vector<WordsPart>& a, const std::vector<WordsPart>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    size_t la = a[i].laid ? a[i].laid->line_count() : 0;
    size_t lb = b[i].laid ? b[i].laid->line_count() : 0;
    if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].offset != b[i].offset ||
        la != lb)
      return false;
  }
  return true;
}

void watch_words(WordsWatchState& st, const std::vector<WatchTreeNode>& nodes,
                 std::source_location place) {
  st.words_selection.clear();
  std::vector<int32_t> watches;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].watch) watches.push_back(int32_t(i));
  if (watches.empty()) {
    // last_version is kept, so a key watched again later gets a higher number than it had before.
    st.words_records.clear();
    st.versions.clear();
    return;
  }
  // Readers compare against the last frame's records only, never against a record stored
  // earlier in this pass.
  std::vector<std::pair<String, WordsRecord>> last = std::move(st.words_records);
  // A moved-from vector has no promised contents, so it is emptied before records are added.
  st.words_records.clear();
  auto last_of = [&](const String& key) -> const WordsRecord* {
    for (const auto& [k, r] : last)
      if (k == key) return &r;
    return nullptr;
  };
  std::set<String> live;
  for (int32_t w : watches) {
    const WordsWatch& watch = *nodes[size_t(w)].watch;
    if (live.count(watch.key)) {
      report_rule("words: two nodes watch the key \"" + utf8_of(watch.key) +
                  "\"; the first is kept");
      continue;
    }
    WordsRecord rec;
    std::vector<int32_t> rich;
    rich_nodes_under(nodes, w, rich);
    std::vector<int32_t> part_node;
    for (int32_t r : rich) {
      const WatchTreeNode& n = nodes[size_t(r)];
      if (!n.laid) continue;
      // The newline goes in before the offset is taken: "ab" and "cde" get offsets 0 and 3.
      // part_node grows in step with parts.
      if (!rec.parts.empty()) rec.text += u'\n';
      WordsPart part{
          n.laid, n.x, n.y, n.laid->natural_width, n.laid->total_height, int32_t(rec.text.size())};
      rec.text += n.laid->text();
      rec.parts.push_back(std::move(part));
      part_node.push_back(r);
    }
    // Cuts the record's selection into ranges of each part's own text. For "ab" and "cde", a
    // selection from 1 to 5 gives 1 to 2 in the first, where it starts, and 0 to 2 in the second,
    // where it ends.
    if (watch.selection_start < watch.selection_end) {
      for (size_t k = 0; k < rec.parts.size(); ++k) {
        const WordsPart& part = rec.parts[k];
        int32_t n = int32_t(part.laid->text().size());
        int32_t a = std::max(0, watch.selection_start - part.offset);
        int32_t b = std::min(watch.selection_end - part.offset, n);
        if (a < b)
          st.words_selection[part_node[k]] = {a,
                                              b,
                                              watch.selection_colour,
                                              watch.selection_radius,
                                              watch.selection_start >= part.offset,
                                              part.offset + n >= watch.selection_end};
      }
    }
    const WordsRecord* old = last_of(watch.key);
    // One counter serves all keys, and a key with no record last frame counts as changed.
    if (!old || old->text != rec.text || !words_parts_same(old->parts, rec.parts))
      st.versions[watch.key] = ++st.last_version;
    if (old) {
      bool same_text = old->text == rec.text;
      // Readers of the words are looked at first, and the else keeps a key to one mark in a pass.
      // For a shape reader, changed text counts even when sizes and line counts stay the same.
      if ((!words_parts_same(old->parts, rec.parts) || !same_text) &&
          st.words_of_reads.count(watch.key)) {
        if (st.mark_layout_dirty)
          st.mark_layout_dirty("words_of \"" + utf8_of(watch.key) + "\"", place_label(place));
      } else if (!(same_text && words_parts_same_shape(old->parts, rec.parts)) &&
                 st.words_shape_of_reads.count(watch.key)) {
        if (st.mark_layout_dirty)
          st.mark_layout_dirty("words_shape_of \"" + utf8_of(watch.key) + "\"", place_label(place));
      }
    }
    st.words_records.emplace_back(watch.key, std::move(rec));
    live.insert(watch.key);
  }
  // A key no longer watched has no version: its readers see it gone.
  for (auto it = st.versions.begin(); it != st.versions.end();)
    it = live.count(it->first) ? std::next(it) : st.versions.erase(it);
}

}  // namespace ulra
