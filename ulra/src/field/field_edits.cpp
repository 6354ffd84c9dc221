// How a field's text changes, how the changes group into undo steps, and how they are undone.
#include <algorithm>
#include <functional>
#include <string_view>

#include "field/field_window.h"
#include "signals/graph.h"

namespace ulra {

bool is_word_separator(char16_t u) {
  if (u < 128)
    return !((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
             u == '_');
  return (u >= 0x80 && u <= 0xBF) || u == 0xD7 || u == 0xF7 || (u >= 0x2000 && u <= 0x206F) ||
         (u >= 0x3000 && u <= 0x303F) || (u >= 0xFE30 && u <= 0xFE6F) ||
         (u >= 0xFF00 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) ||
         (u >= 0xFF3B && u <= 0xFF40) || (u >= 0xFF5B && u <= 0xFF65);
}

namespace {

size_t text_hash(const String& s) { return std::hash<std::u16string_view>{}(s); }

}  // namespace

void TextField::edit(int32_t kind, const String& s, int32_t a, int32_t b, double now_ms) {
  // The buffer is reused from edit to edit; an edit made by a handler finds it taken.
  String t0 = std::move(old_text_);
  t0.assign(text);
  int32_t a0 = anchor, c0 = caret;
  bool before = !composition.empty();
  apply_edit(kind, s, a, b, now_ms);
  bool after = !composition.empty();
  bool mergeable = kind != edit_kind::paste;
  if (before) {
    note_change(t0, a0, c0, mergeable, now_ms, true);
    if (composition.empty()) last_change.reset();
  } else if (after) {
    last_change.reset();
    note_change(t0, a0, c0, mergeable, now_ms, true);
  } else {
    note_change(t0, a0, c0, mergeable, now_ms, false);
  }
  publish();
  notify_change(t0, a0, c0, kind == edit_kind::paste ? 1 : 0);
  if (old_text_.capacity() < t0.capacity()) old_text_ = std::move(t0);
}

void TextField::apply_edit(int32_t kind, const String& s, int32_t a, int32_t b, double now_ms) {
  last_activity_ms = now_ms;
  desired_x = -1;
  if (kind != edit_kind::mark) {
    caret_handle_wanted = menu_wanted = selection_handles_wanted = false;
    caret_side = -1;
  }
  switch (kind) {
    case edit_kind::insert:
    case edit_kind::paste:
      if (insert_limit > 0 && int64_t(s.size()) >= insert_limit) {
        pending_insert = s;
        // The input method already shows the text: the next caret report puts it right.
        pending_refused = true;
      } else {
        insert(s);
      }
      break;
    case edit_kind::compose: {
      delete_selection();
      composition = s;
      int32_t n = int32_t(s.size());
      int32_t ca = std::clamp(a, 0, n);
      composition_cursor = {ca, std::clamp(b, ca, n)};
      break;
    }
    case edit_kind::commit:
      commit_composition(now_ms);
      break;
    case edit_kind::select:
      anchor = std::clamp(a, 0, length());
      caret = std::clamp(b, 0, length());
      break;
    case edit_kind::replace:
      replace_all(s, a, b);
      break;
    case edit_kind::mark:
      marked_range = {a, b};
      break;
    default:
      break;
  }
}

void TextField::commit_composition(double) {
  String c = std::move(composition);
  composition.clear();
  insert(c);
}

void TextField::replace_all(const String& s, int32_t a, int32_t b) {
  auto [d, e] = marked_range;
  marked_range = {-1, -1};
  int32_t f = int32_t(composed_text().size());
  int32_t c = int32_t(s.size());
  a = std::clamp(a, 0, c);
  b = std::clamp(b, 0, c);
  int32_t growth = c - f;
  if (insert_limit > 0 && growth >= insert_limit && a == b && a >= growth) {
    pending_insert = s.substr(size_t(a - growth), size_t(growth));
    pending_refused = true;
    return;
  }
  if (d < 0 || d >= e || e > c || a != b || a < d || a > e) {
    text = s;
    anchor = a;
    caret = b;
    composition.clear();
    return;
  }
  text = s.substr(0, size_t(d)) + s.substr(size_t(e));
  caret = anchor = d;
  composition = s.substr(size_t(d), size_t(e - d));
  composition_cursor = {a - d, a - d};
}

void TextField::insert(const String& s) {
  delete_selection();
  int32_t c = std::clamp(caret, 0, length());
  text.insert(size_t(c), s);
  caret = anchor = c + int32_t(s.size());
  composition.clear();
}

bool TextField::delete_selection() {
  auto [s, e] = selection_range();
  s = std::clamp(s, 0, length());
  e = std::clamp(e, s, length());
  if (s >= e) return false;
  text.erase(size_t(s), size_t(e - s));
  caret = anchor = s;
  return true;
}

void TextField::push_undo(UndoEdit edit) {
  undo_bytes += edit.bytes();
  undo_stack.push_back(std::move(edit));
  // Keep the step count, and bound the memory: a field's history never holds more than
  // kUndoBytes, the newest step always kept.
  size_t drop = 0;
  size_t bytes = undo_bytes;
  while (undo_stack.size() - drop > 1 &&
         (undo_stack.size() - drop > kUndoSteps || bytes > kUndoBytes)) {
    bytes -= undo_stack[drop].bytes();
    ++drop;
  }
  if (drop) {
    undo_stack.erase(undo_stack.begin(), undo_stack.begin() + ptrdiff_t(drop));
    undo_bytes = bytes;
  }
}

void TextField::note_change(const String& t0, int32_t a0, int32_t c0, bool mergeable, double now,
                            bool composing) {
  if (text == t0) return;
  const int32_t n0 = int32_t(t0.size()), n1 = length();
  int32_t p = 0;
  while (p < n0 && p < n1 && t0[size_t(p)] == text[size_t(p)]) ++p;
  int32_t q = 0;
  while (q < n0 - p && q < n1 - p && t0[size_t(n0 - 1 - q)] == text[size_t(n1 - 1 - q)]) ++q;
  int32_t start = p, old_end = n0 - q, new_end = n1 - q;
  bool deletion = !composing && start < old_end && start == new_end;
  uint8_t kind = deletion ? 1 : composing ? 2 : 0;
  const String& from = deletion ? t0 : text;
  int32_t range_end = deletion ? old_end : new_end;
  int32_t units = range_end - start;
  bool starts_sep = units > 0 && is_word_separator(from[size_t(start)]);
  bool ends_sep = units > 0 && is_word_separator(from[size_t(range_end - 1)]);
  const LastChange* L = last_change ? &*last_change : nullptr;
  bool continuing = mergeable && L && L->text_length == n0 && L->text_hash == text_hash(t0) &&
                    L->anchor == a0 && L->caret == c0 && L->kind == kind && !undo_stack.empty() &&
                    undo_depth == undo_stack.size();
  bool merge = false;
  int32_t total = units;
  if (continuing) {
    total = L->units + units;
    if (kind == 2)
      merge = true;
    else if (now >= L->time && now - L->time <= 1000 && total <= 32)
      merge = starts_sep || !L->ends_with_separator;
  }
  if (merge) {
    // The newest step grows to bring back the state before the whole group.
    UndoEdit& r = undo_stack.back();
    int32_t a = std::min(r.start, start), b = std::max(r.start + r.length, old_end);
    String back = t0.substr(size_t(a), size_t(r.start - a));
    back += r.text;
    back.append(t0, size_t(r.start + r.length), size_t(b - (r.start + r.length)));
    undo_bytes -= r.bytes();
    r.length = (b - a) - (old_end - start) + (new_end - start);
    r.start = a;
    r.text = std::move(back);
    undo_bytes += r.bytes();
  } else {
    push_undo({start, new_end - start, t0.substr(size_t(start), size_t(old_end - start)), a0, c0});
  }
  redo_stack.clear();
  if (mergeable) {
    last_change =
        LastChange{text_hash(text), n1, anchor, caret, kind, now, merge ? total : units, ends_sep};
    undo_depth = undo_stack.size();
  } else {
    last_change.reset();
  }
}

void TextField::undo_step(bool redo, double now) {
  if (!composition.empty()) return;
  std::vector<UndoEdit>& source = redo ? redo_stack : undo_stack;
  if (source.empty()) return;
  UndoEdit r = std::move(source.back());
  source.pop_back();
  if (!redo) undo_bytes -= r.bytes();
  int32_t start = std::clamp(r.start, 0, length());
  int32_t len = std::clamp(r.length, 0, length() - start);
  UndoEdit inverse{start, int32_t(r.text.size()), text.substr(size_t(start), size_t(len)), anchor,
                   caret};
  text.replace(size_t(start), size_t(len), r.text);
  if (redo) {
    undo_bytes += inverse.bytes();
    undo_stack.push_back(std::move(inverse));
  } else {
    redo_stack.push_back(std::move(inverse));
  }
  anchor = std::clamp(r.anchor, 0, length());
  caret = std::clamp(r.caret, 0, length());
  last_change.reset();
  last_activity_ms = now;
  desired_x = -1;
  caret_handle_wanted = menu_wanted = selection_handles_wanted = false;
  caret_side = -1;
}

void TextField::undo_redo(bool redo, double now) {
  String t0 = text;
  int32_t a0 = anchor, c0 = caret;
  undo_step(redo, now);
  publish();
  notify_change(t0, a0, c0, 2);
}

void TextField::notify_change(const String& t0, int32_t a0, int32_t c0, int32_t origin) {
  if (text == t0 && anchor == a0 && caret == c0) return;
  // A handler may remove the field: keep it alive until the handlers are done, and read each
  // handler again after the one before (a removed field has dropped its handlers).
  std::shared_ptr<TextField> keep = weak_from_this().lock();
  if (!on_change && !on_edit) return;
  TextChange change{t0, {a0, c0}, text, {anchor, caret}, origin};
  bool changed = text != t0;
  batch([&] {
    ReactiveNode* prev = detach_observer();
    if (changed && on_change) {
      auto fn = on_change;
      fn(change.new_text);
    }
    if (on_edit) {
      auto fn = on_edit;
      fn(change);
    }
    swap_observer(prev);
  });
}

void run_reporting_selection(FieldWindow& w, const std::function<void()>& work) {
  struct Seen {
    int32_t id;
    std::weak_ptr<TextField> field;
    String text;
    int32_t anchor, caret;
  };
  std::vector<Seen> seen;
  for (const auto& [id, f] : w.fields) seen.push_back({id, f, f->text, f->anchor, f->caret});
  work();
  for (const Seen& s : seen) {
    TextFieldPtr f = s.field.lock();
    if (!f || w.field(s.id) != f.get() || f->text != s.text) continue;
    f->notify_change(s.text, s.anchor, s.caret, 3);
  }
}

}  // namespace ulra
