// Keys on a focused field: the window's key handler for text, the field's key operation, the
// units of caret motion and the word ranges they use.
#include <algorithm>
#include <set>

#include "field/field_window.h"
#include "hostapi/facades.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "signals/graph.h"
#include "text/grapheme.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

// Stepping back from i + 1 first finds the start of the cluster holding i, so an index inside a
// cluster still gives that cluster's end. With a surrogate pair at 3 and 4, i = 4 goes back to 3
// and then on to 5.
int64_t cluster_end_at(const String& t, int64_t i) {
  if (i >= int64_t(t.size())) return int64_t(t.size());
  return grapheme_next(t, grapheme_prev(t, i + 1));
}

bool sep_at(const String& t, int64_t i) { return is_word_separator(t[size_t(i)]); }

// The variable is read on the first call and kept in the static, where -1 stands for not yet read;
// a later change to the environment goes unnoticed.
bool text_record_on() {
  static int on = -1;
  if (on < 0) on = host_env(u"ULRA_TEXT_RECORD") == u"1" ? 1 : 0;
  return on == 1;
}

}  // namespace

// Covers LF, VT, FF and CR as one run, then NEL and the Unicode line and paragraph separators.
bool is_hard_break(char16_t u) {
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Class 1 is what word_scan_at joins into runs. Class 2 holds ideographs, kana and Hangul
// syllables, which that scan takes one unit at a time, as it does class 0. The multiplication and
// division signs, 0xD7 and 0xF7, are cut out of the Latin letter range.
int32_t word_class(char16_t u) {
  if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
      (u >= 0x3040 && u <= 0x30FF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF))
    return 2;
  if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
      (u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7) || (u >= 0x370 && u <= 0x52F))
    return 1;
  return 0;
}

// Finds a word without the host, by growing a run of class 1 units both ways from i. In "ab_1 c",
// index 2 gives {0, 4}. The range is half-open and is empty just for empty text.
std::pair<int32_t, int32_t> word_scan_at(const String& t, int32_t i) {
  int32_t n = int32_t(t.size());
  if (n == 0) return {0, 0};
  i = int32_t(clamp_text_index(t, i));
  char16_t u = t[size_t(i)];
  if (word_class(u) == 1) {
    int32_t a = i, b = i + 1;
    while (a > 0 && word_class(t[size_t(a - 1)]) == 1) --a;
    while (b < n && word_class(t[size_t(b)]) == 1) ++b;
    return {a, b};
  }
  // The high half takes the unit after it and the low half the unit before it, so either half of a
  // pair at 4 and 5 gives {4, 6} and the range doesn't cut the pair.
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) return {i, i + 2};
  if (u >= 0xDC00 && u <= 0xDFFF && i > 0) return {i - 1, i + 1};
  return {i, i + 1};
}

// Passes on the host's answer unchecked; word_range_at does the checking. With recording on, a
// question and its answer are also logged as JSON.
std::pair<int32_t, int32_t> word_bounds(const String& t, int32_t i) {
  WordRange r = host_word_range(t, i);
  if (text_record_on()) {
    // Remembers the questions already logged, so repeated lookups of the same text and index write
    // one line. It grows for the life of the process while recording is on.
    static std::set<std::string> asked;
    std::string q = "[";
    write_json_string(q, host_text::to_utf8(t));
    q += "," + std::to_string(i) + "]";
    if (asked.insert("wa|" + q).second)
      host_log_line(host_text::from_utf8("TEXTREC {\"wa\":" + q + ",\"r\":[" +
                                         std::to_string(r.start) + "," + std::to_string(r.end) +
                                         "]}"));
  }
  return {r.start, r.end};
}

// For non-empty text the result is a non-empty range inside the text that contains the clamped
// index, which lets target_of use either end directly.
std::pair<int32_t, int32_t> word_range_at(const String& t, int32_t i) {
  if (t.empty()) return {0, 0};
  i = int32_t(clamp_text_index(t, i));
  auto [c, d] = word_bounds(t, i);
  // The host's answer is outside input: one that leaves the text falls back to the scan.
  if (c < 0 || c >= d || i < c || i >= d || d > int32_t(t.size())) return word_scan_at(t, i);
  bool blank = true;
  for (int32_t k = c; k < d && blank; ++k) {
    char16_t u = t[size_t(k)];
    blank = u == ' ' || u == '\t' || is_hard_break(u) || u == 0xA0 || u == 0x3000;
  }
  // A range made up of blanks shrinks to the single unit at i. If the host gives {1, 4} for the
  // spaces in "a   b", index 2 yields {2, 3}.
  if (blank) return {i, i + 1};
  return {c, d};
}

// The modifiers must match exactly within the low four bits, so primary + z with one more modifier
// than Shift is no command. Ctrl + y means redo just where Ctrl is the primary modifier.
UndoCommand undo_redo_command(int32_t code, int32_t modifiers, int32_t kind) {
  int32_t primary = kind == 0 || kind == 1 ? mods::Meta : mods::Ctrl;
  int32_t m = modifiers & 15;
  if (code == key::Char + 'z') {
    if (m == primary) return UndoCommand::undo;
    if (m == (primary | mods::Shift)) return UndoCommand::redo;
  }
  if (code == key::Char + 'y' && m == mods::Ctrl && primary == mods::Ctrl) return UndoCommand::redo;
  return UndoCommand::none;
}

// Finds where a unit leads without moving the caret; move_by and delete_by share it. The bool
// matters at a soft wrap, where one index is both the end of a line and the start of the next:
// true means the end. The one state it changes is desired_x.
std::pair<int32_t, bool> TextField::target_of(int32_t from, const FieldEditCommand& unit,
                                              bool at_side) {
  const String& t = text;
  const int32_t n = length();
  from = std::clamp(from, 0, n);
  int32_t dir = unit_direction(unit);
  auto prev = [&](int64_t i) { return int32_t(grapheme_prev(t, i)); };
  switch (unit.unit) {
    case EditUnit::Grapheme:
      if (dir < 0) return {prev(from), false};
      return {from >= n ? n : int32_t(grapheme_next(t, from)), false};
    case EditUnit::Line: {
      if (!layout) return {from, false};
      auto [x, line] = layout->position_at_side(from, at_side);
      // The column is taken on the first line move and kept for the following ones, so crossing a
      // short line doesn't lose it. A negative value means none is held; move_by and delete_by
      // reset it.
      if (desired_x < 0) desired_x = x;
      int32_t target = line + dir;
      // Going above the first line lands at the start of the text, and going below the last at its
      // end.
      if (target < 0) return {0, false};
      if (size_t(target) >= layout->line_count()) return {n, false};
      auto [index, end] = layout->index_on_line(desired_x, target);
      return {std::clamp(index, 0, n), end};
    }
    case EditUnit::Word: {
      // Hidden text counts as one word, so the caret doesn't give away where its separators are.
      if (secret) return {dir < 0 ? 0 : n, false};
      int32_t i = from;
      if (dir < 0) {
        while (i > 0 && sep_at(t, prev(i))) i = prev(i);
        if (i == 0) return {0, false};
        int32_t f = prev(i);
        // Separators before the caret are skipped first, then the word is looked up at its last
        // cluster. In "foo bar  " from 9 the skip stops at 7, f is 6, and a word range of {4, 7}
        // gives 4. The min keeps the target at or before f, so the move makes progress whatever
        // range comes back.
        return {std::min(word_range_at(t, f).first, f), false};
      }
      while (i < n && sep_at(t, i)) i = int32_t(cluster_end_at(t, i));
      if (i >= n) return {n, false};
      // The word is looked up at its first cluster, not at the separator we started from.
      return {std::max(int32_t(cluster_end_at(t, i)), word_range_at(t, i).second), false};
    }
    case EditUnit::WordEnd: {  // the start of the next word
      if (secret) return {n, false};
      int32_t i = from;
      // Inside a word its rest is skipped before the separators: in "foo bar" from 1, i becomes 3
      // and then 4. From a separator just the second step runs.
      if (i < n && !sep_at(t, i))
        i = std::max(int32_t(cluster_end_at(t, i)), word_range_at(t, i).second);
      while (i < n && sep_at(t, i)) i = int32_t(cluster_end_at(t, i));
      return {i, false};
    }
    case EditUnit::VisualLineEdge:
      if (layout) {
        auto [index, end] = layout->line_edge(from, at_side, dir);
        return {std::clamp(index, 0, n), end};
      }
      return {hard_line_edge(t, from, dir), false};
    case EditUnit::HardLineEdge:
      return {hard_line_edge(t, from, dir), false};
    case EditUnit::Paragraph:
      // Stepping over one cluster before looking for the edge lets a caret that already sits on a
      // paragraph edge go on to the next one.
      if (dir < 0) return {hard_line_edge(t, prev(from), -1), false};
      return {hard_line_edge(t, int32_t(cluster_end_at(t, from)), 1), false};
    case EditUnit::TextEdge:
      return {dir < 0 ? 0 : n, false};
  }
  return {from, false};
}

// Without extend, a selection collapses first. For 3..7, a grapheme move back stops at 3 without a
// further step, while a word move starts from 3 and goes on.
void TextField::move_by(const FieldEditCommand& unit, bool extend, bool at_side) {
  auto [s, e] = selection_range();
  int32_t dir = unit_direction(unit);
  int32_t from = caret;
  bool done = false;
  if (!extend && s != e) {
    from = dir < 0 ? s : e;
    if (unit.unit == EditUnit::Grapheme) {
      caret = anchor = from;
      done = true;
    }
  }
  if (!done) {
    // The side belongs to the caret's own index, so it is dropped when the move starts from the
    // anchor's end of the selection.
    auto [index, at_end] = target_of(from, unit, at_side && from == caret);
    caret = index;
    if (!extend) anchor = caret;
    // Stored just for a line-end landing; key has already cleared the old side, so other moves
    // leave none.
    if (at_end) caret_side = caret;
  }
  if (unit.unit != EditUnit::Line) desired_x = -1;
}

// A selection is deleted in place of the unit, whatever the unit is.
void TextField::delete_by(const FieldEditCommand& unit, bool at_side) {
  desired_x = -1;
  if (delete_selection()) return;
  int32_t t = target_of(caret, unit, at_side).first;
  // A unit that leads nowhere falls back to one grapheme, so deleting to the line start from a
  // line start can still remove the break before it. At the edge of the text that finds nothing
  // either, and a equals b.
  if (t == caret) {
    FieldEditCommand one{FieldEditCommand::Delete, EditUnit::Grapheme,
                         int8_t(unit_direction(unit))};
    t = target_of(caret, one, false).first;
  }
  int32_t a = std::min(t, caret), b = std::max(t, caret);
  if (a < b) text.erase(size_t(a), size_t(b - a));
  caret = anchor = a;
}

// Applies a key to the field's state but calls no submit handler: the text to submit is left in
// submitted_text, which edit_keys picks up.
void TextField::key(int32_t code, int32_t modifiers, double now) {
  // Keys on this list are ignored when pressed without modifiers, before activity time, handles or
  // caret side are touched.
  if ((modifiers & 15) == 0 &&
      std::find(passed_keys.begin(), passed_keys.end(), code) != passed_keys.end())
    return;
  // Both values must be read before the flags are cleared below, since select-all and copy depend
  // on what was showing.
  bool handles_before = selection_handles_wanted;
  bool handles_or_menu = selection_handles_wanted || menu_wanted;
  int32_t c0 = caret;
  last_activity_ms = now;
  caret_handle_wanted = selection_handles_wanted = menu_wanted = false;
  // Has to be worked out before caret_side is cleared on the next line. During composition the
  // side is ignored.
  bool at_side = caret == caret_side && composition.empty();
  caret_side = -1;
  int32_t a0 = anchor;
  String t0 = text;
  int32_t shortcut = host_shortcut_platform();
  if (auto command = field_key_command(code, modifiers, shortcut)) {
    if (command->kind == FieldEditCommand::Delete)
      delete_by(*command, at_side);
    else
      move_by(*command, (modifiers & mods::Shift) != 0, at_side);
  } else if (code == key::SelectAll) {
    anchor = 0;
    caret = length();
    if (handles_or_menu) selection_handles_wanted = menu_wanted = !text.empty();
  } else if (code == key::Copy || code == key::Cut) {
    auto [s, e] = selection_range();
    // Secret text is neither copied nor cut.
    if (s < e && !secret) {
      host_copy_text(text.substr(size_t(s), size_t(e - s)));
      if (code == key::Cut)
        delete_selection();
      else if (handles_before)
        caret = anchor = e;
    }
  } else if (code == key::Enter) {
    int32_t submit = shortcut == 0 ? mods::Meta : mods::Ctrl;
    // Shift is tested first, so Shift + Enter inserts a break even in a field where Enter submits.
    if (modifiers & mods::Shift) {
      if (!composition.empty()) commit_composition(now);
      insert(u"\n");
    } else if (enter_submits || (primary_enter_submits && (modifiers & submit))) {
      // With a composition open, Enter commits it and submits nothing; submitting takes another
      // press.
      if (composition.empty())
        submitted_text = text;
      else
        commit_composition(now);
    } else {
      if (!composition.empty()) commit_composition(now);
      insert(u"\n");
    }
  }
  note_change(t0, a0, c0, code != key::Cut, now, false);
}

// Takes the old text, anchor and caret before the key runs, as notify_change compares against
// them. The signals are published first, so change handlers read the new text from them.
void TextField::key_edit(int32_t code, int32_t modifiers, double now) {
  String t0 = text;
  int32_t a0 = anchor, c0 = caret;
  key(code, modifiers, now);
  publish();
  notify_change(t0, a0, c0, 0);
}

// Routes a key in order: the device hook, paste, undo and redo, the focused field, and the
// window's own handler when no field has focus.
void edit_keys(FieldWindow& w, int32_t code, int32_t modifiers, double now) {
  if (w.device_key && w.device_key(code, modifiers)) return;
  const int32_t id = w.focused_id;
  TextField* f = id != 0 ? w.field(id) : nullptr;
  bool blocked = f && w.focus_blocked && w.focus_blocked(id);
  UndoCommand undo =
      f ? undo_redo_command(code, modifiers, host_shortcut_platform()) : UndoCommand::none;
  bool for_field = f && (undo != UndoCommand::none ||
                         (code != 17 && code != 18 && code != 19 && code <= key::LastCommand));
  // The note is sent even when focus is blocked, so it must stay ahead of that return.
  if (w.note_key) w.note_key(code, for_field);
  if (blocked) return;
  if (f && code == key::Char + 'v' && (modifiers & (mods::Ctrl | mods::Meta))) {
    // This just starts the read and records which field asked; the pasted text is not applied
    // here.
    if (auto read = host_paste_begin()) {
      // Only the newest paste is applied: a replaced snapshot gives its host slot back.
      if (w.pending_paste && w.pending_paste->read != *read) {
        int32_t old = w.pending_paste->read;
        host_call([old](Host& h) {
          h.paste_free(old);
          return 0;
        });
      }
      w.pending_paste = PendingPaste{id, *read};
    }
  }
  if (f && undo != UndoCommand::none) {
    // The shared pointer keeps the field alive while its handlers run, since one of them may
    // remove it from the window.
    TextFieldPtr keep = w.fields[id];
    keep->undo_redo(undo == UndoCommand::redo, now);
    return;
  }
  if (code == 17 || code == 18 || code == 19 || code > key::LastCommand) return;
  if (f) {
    TextFieldPtr keep = w.fields[id];
    keep->key_edit(code, modifiers, now);
    // The handlers may have removed the field: look it up again.
    TextField* again = w.field(id);
    if (again && again->submitted_text) {
      // The text is moved out and reset before the handler is called, so a key handled from inside
      // it can't submit the same text again.
      String submitted = std::move(*again->submitted_text);
      again->submitted_text.reset();
      if (again->on_submit) {
        // A copy is called because the handler may drop the field's handlers, which would destroy
        // the function while it runs.
        auto fn = again->on_submit;
        batch([&] {
          // With the observer detached, signals read by the handler don't become dependencies of
          // whatever is running now; it is put back afterwards.
          ReactiveNode* prev = detach_observer();
          fn(submitted);
          swap_observer(prev);
        });
      }
    }
    return;
  }
  if (w.window_keys) w.window_keys(code, modifiers);
}

}  // namespace ulra

namespace ulra {

bool set_field_text(FieldWindow& w, int32_t node, std::string_view request,
                    const std::optional<String>& text, double now_ms) {
  TextField* f = w.field(node);
  if (f == nullptr || request != "set_text" || !text) return false;
  TextFieldPtr keep = w.fields[node];
  // An open composition is discarded, not committed. Anchor 0 and caret at the length then select
  // the whole text, so the insert replaces it.
  f->composition.clear();
  f->anchor = 0;
  f->caret = f->length();
  f->edit(edit_kind::insert, *text, 0, 0, now_ms);
  fields_changed(w);
  return true;
}

}  // namespace ulra
