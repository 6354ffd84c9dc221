// Text field edits: keys and host input over emoji, combining marks, CJK and right-to-left
// text, undo grouping, composition, insert limits, handlers that remove their field, and a
// 1 MB single line.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "field/field_window.h"
#include "field/text_field.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

// Drives text fields with keys and host edits, then checks the text, the anchor and the caret,
// which all count UTF-16 units. Most tests set a TextField's members directly and call key, edit
// or key_edit. Those about focus, removal or host reports go through a FieldWindow, which finds a
// field by its node id. Times are plain millisecond numbers passed in by the test, so undo
// grouping never depends on the real clock. The fixture installs a test host before each test, and
// tests swap its slots to fake word lookup or the clipboard.
class FieldEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.platform.value = 3;
    host->slots.glyph_atlas_size.value = 2048;
    reset_text_engine();
  }
  std::shared_ptr<testing::TestHost> host;
};

constexpr int32_t Shift = mods::Shift, Ctrl = mods::Ctrl;

// Anchor and caret are UTF-16 unit indices, so an emoji counts as two or more. In "a😀b" caret 3
// stands right after the emoji; Backspace removes units 1 and 2 and leaves "ab" with the caret at
// 1. An anchor above the caret is a backward selection. The code column mixes named keys with bare
// action numbers such as 21, 32 and 34.
struct KeyCase {
  const char* name;
  String text;
  int32_t anchor, caret;
  int32_t code, modifiers;
  String want;
  int32_t want_anchor, want_caret;
};

// With a selection, plain Left only collapses it, while Ctrl+Left moves on from its start: in "ab
// cd ef" with anchor 7 and caret 4 the search begins at 4 and lands on 3, the start of "cd". No
// case lays the field out, so line moves here work from hard breaks alone.
TEST_F(FieldEditTest, KeysMoveSelectAndDeleteByClusterWordAndLine) {
  const KeyCase cases[] = {
      {"backspace takes a whole surrogate pair", u"a😀b", 3, 3, key::Backspace, 0, u"ab", 1, 1},
      {"backspace takes a whole emoji sequence", u"x👨‍👩‍👧", 9, 9, key::Backspace, 0,
       u"x", 1, 1},
      {"delete takes a letter with its combining mark", u"e\u0301x", 0, 0, key::Delete, 0, u"x", 0,
       0},
      {"left steps over a combining mark", u"e\u0301x", 2, 2, key::ArrowLeft, 0, u"e\u0301x", 0, 0},
      {"right steps over a flag", u"🇨🇳a", 0, 0, key::ArrowRight, 0, u"🇨🇳a", 4, 4},
      {"shift+left extends by one cluster", u"a😀", 3, 3, key::ArrowLeft, Shift, u"a😀", 3, 1},
      {"left collapses a selection to its start", u"abcd", 1, 4, key::ArrowLeft, 0, u"abcd", 1, 1},
      {"ctrl+left starts from the selection start", u"ab cd ef", 7, 4, key::ArrowLeft, Ctrl,
       u"ab cd ef", 3, 3},
      {"ctrl+backspace deletes the word before", u"hello world", 11, 11, key::Backspace, Ctrl,
       u"hello ", 6, 6},
      {"ctrl+backspace takes one ideograph", u"中文abc", 2, 2, key::Backspace, Ctrl, u"中abc", 1,
       1},
      {"ctrl+delete deletes to the next word start", u"ab cd", 0, 0, key::Delete, Ctrl, u"cd", 0,
       0},
      {"ctrl+right stops at the next word start", u"ab cd", 0, 0, key::ArrowRight, Ctrl, u"ab cd",
       3, 3},
      {"word forward from a separator ends the next word", u"ab cd", 2, 2, 21, 0, u"ab cd", 5, 5},
      {"word forward over CJK takes one ideograph", u"中文", 0, 0, 21, 0, u"中文", 1, 1},
      {"backspace in right-to-left text is logical", u"אבג", 3, 3, key::Backspace, 0, u"אב", 2, 2},
      {"ctrl+backspace in Hebrew takes the host's word", u"ab אבג", 6, 6, key::Backspace, Ctrl,
       u"ab ", 3, 3},
      {"home goes to the hard line start without a layout", u"ab\ncd", 4, 4, key::Home, 0,
       u"ab\ncd", 3, 3},
      {"shift+end selects to the line end", u"ab\ncd", 0, 0, key::End, Shift, u"ab\ncd", 0, 2},
      {"delete to the line start", u"ab\ncd", 5, 5, 32, 0, u"ab\n", 3, 3},
      {"delete to the hard line start at a line start takes the break", u"ab\ncd", 3, 3, 34, 0,
       u"abcd", 2, 2},
      {"delete with a selection removes only the selection", u"a😀bc", 1, 3, key::Delete, 0, u"abc",
       1, 1},
      {"select all", u"中a😀", 1, 1, key::SelectAll, 0, u"中a😀", 0, 4},
      {"cut removes the selection", u"abcd", 1, 3, key::Cut, 0, u"ad", 1, 1},
      {"escape never reaches the text", u"ab", 1, 1, key::Escape, 0, u"ab", 1, 1},
  };
  // Words of scripts the scan does not group come from the host.
  host->slots.word_range.fn = [](const String& t, int32_t i) {
    // Hebrew letters sit at units 3 to 5, so the host gives one word, [3, 6), for them. For all
    // other text it answers -1, -1, which leaves the field's own scan to find the word.
    return t == u"ab אבג" && i >= 3 ? WordRange{3, 6} : WordRange{-1, -1};
  };
  for (const KeyCase& c : cases) {
    TextField f;
    f.text = c.text;
    f.anchor = c.anchor;
    f.caret = c.caret;
    f.key(c.code, c.modifiers, 0);
    EXPECT_EQ(f.text, c.want) << c.name;
    EXPECT_EQ(f.anchor, c.want_anchor) << c.name;
    EXPECT_EQ(f.caret, c.want_caret) << c.name;
  }
}

// The same edit call serves each kind, and the cases show how its arguments are used: 0 inserts s,
// 3 selects from a to b, 5 replaces the whole text and then selects a to b, and 8 pastes s. The
// insert and paste cases pass zero for a and b.
struct EditCase {
  const char* name;
  String text;
  int32_t anchor, caret;
  int32_t kind;
  String s;
  int32_t a, b;
  String want;
  int32_t want_anchor, want_caret;
};

// Clamping uses the length after the edit and keeps the direction of the selection: 7 and -1 over
// the new text "xy" become anchor 2 and caret 0, not 0 and 2.
TEST_F(FieldEditTest, HostEditsReplaceTheSelectionAndClampTheirIndices) {
  const EditCase cases[] = {
      {"typing replaces the selection", u"abcd", 1, 3, 0, u"X", 0, 0, u"aXd", 2, 2},
      {"an ideograph inserted before an emoji", u"😀", 0, 0, 0, u"中", 0, 0, u"中😀", 1, 1},
      {"a Hebrew letter inserted in Latin", u"ab", 1, 1, 0, u"א", 0, 0, u"aאb", 2, 2},
      {"selection indices are clamped", u"abc", 0, 0, 3, u"", -5, 99, u"abc", 0, 3},
      {"a replacement's selection is clamped", u"abc", 0, 0, 5, u"xy", 7, -1, u"xy", 2, 0},
      {"a paste inserts like typing", u"ab", 2, 2, 8, u" cd", 0, 0, u"ab cd", 5, 5},
  };
  for (const EditCase& c : cases) {
    TextField f;
    f.text = c.text;
    f.anchor = c.anchor;
    f.caret = c.caret;
    f.edit(c.kind, c.s, c.a, c.b, 0);
    EXPECT_EQ(f.text, c.want) << c.name;
    EXPECT_EQ(f.anchor, c.want_anchor) << c.name;
    EXPECT_EQ(f.caret, c.want_caret) << c.name;
  }
}

// The request must name an existing field, be "set_text" and carry a text. When it is taken, a
// running composition is dropped and the caret goes to the end of the new text, here unit 2.
TEST_F(FieldEditTest, ASetTextRequestReplacesTheWholeTextInOneStepAndTellsTheHandler) {
  FieldWindow w;
  TextFieldPtr f = w.make_field(4);
  f->text = u"old words";
  f->anchor = f->caret = 3;
  f->composition = u"ko";
  std::vector<String> changes;
  f->on_change = [&](const String& s) { changes.push_back(s); };
  struct Refused {
    const char* name;
    int32_t node;
    const char* request;
    std::optional<String> text;
  } refused[] = {{"not a field", 5, "set_text", u"x"},
                 {"another request", 4, "activate", u"x"},
                 {"no text", 4, "set_text", std::nullopt}};
  // Each row breaks one condition and meets the others, so a false result can be put down to that
  // condition.
  for (const Refused& r : refused) {
    EXPECT_FALSE(set_field_text(w, r.node, r.request, r.text, 100)) << r.name;
    EXPECT_EQ(f->text, u"old words") << r.name;
  }
  // This check has to come before the accepted request, which adds its own entry to the list.
  EXPECT_TRUE(changes.empty());
  ASSERT_TRUE(set_field_text(w, 4, "set_text", u"新的", 100));
  EXPECT_EQ(f->text, u"新的");
  EXPECT_TRUE(f->composition.empty());
  EXPECT_EQ(f->anchor, 2);
  EXPECT_EQ(f->caret, 2);
  EXPECT_EQ(changes, std::vector<String>{u"新的"});
  f->undo_redo(false, 200);
  EXPECT_EQ(f->text, u"old words");  // one step back
}

// Sends one insert per UTF-16 unit, as separate key presses would, so a surrogate pair would
// arrive as two halves. The clock is taken by reference and left one step past the last insert, so
// calls in a row continue on the same timeline.
void type(TextField& f, const String& s, double& t, double step = 10) {
  for (char16_t c : s) {
    f.edit(edit_kind::insert, String(1, c), 0, 0, t);
    t += step;
  }
}

TEST_F(FieldEditTest, TypingGroupsIntoWordStepsThatUndoAndRedo) {
  TextField f;
  double t = 0;
  type(f, u"ab cd", t);
  // The blank closes the step it belongs to: "ab " is one step and "cd" the other, which is why
  // the first undo leaves the blank in place.
  EXPECT_EQ(f.undo_stack.size(), 2u);
  f.undo_redo(false, t);
  EXPECT_EQ(f.text, u"ab ");
  EXPECT_EQ(f.caret, 3);
  f.undo_redo(false, t);
  EXPECT_EQ(f.text, u"");
  f.undo_redo(true, t);
  EXPECT_EQ(f.text, u"ab ");
  f.undo_redo(true, t);
  EXPECT_EQ(f.text, u"ab cd");
  EXPECT_EQ(f.caret, 5);
  // A new change empties the redo stack.
  f.undo_redo(false, t);
  type(f, u"x", t);
  EXPECT_TRUE(f.redo_stack.empty());

  // 33 units without separators make two steps (32 and 1); a pause of more than 1 s splits.
  TextField g;
  t = 0;
  type(g, String(33, u'a'), t);
  EXPECT_EQ(g.undo_stack.size(), 2u);
  g.undo_redo(false, t);
  EXPECT_EQ(g.text, String(32, u'a'));
  TextField h;
  t = 0;
  type(h, u"ab", t);
  // The last insert was at 10 and the helper left the clock at 20, so "c" arrives at 1021, a gap
  // of 1011 ms.
  t += 1001;
  type(h, u"cd", t);
  EXPECT_EQ(h.undo_stack.size(), 2u);

  // Backspace five times over one word is one step; typing after it starts another.
  TextField k;
  k.text = u"hello";
  k.caret = k.anchor = 5;
  t = 0;
  // The clock advances before each call, so the deletes come at 100 to 500 ms, close enough to
  // merge.
  for (int i = 0; i < 5; ++i) k.key_edit(key::Backspace, 0, t += 100);
  EXPECT_EQ(k.undo_stack.size(), 1u);
  // This insert has the same time as the last delete, so the new step comes from the change of
  // direction and not from a pause.
  type(k, u"x", t);
  EXPECT_EQ(k.undo_stack.size(), 2u);
  k.undo_redo(false, t);
  k.undo_redo(false, t);
  EXPECT_EQ(k.text, u"hello");
  EXPECT_EQ(k.caret, 5);

  // A paste and a cut are steps of their own.
  TextField p;
  t = 0;
  type(p, u"ab", t);
  p.edit(edit_kind::paste, u"cd", 0, 0, t += 10);
  type(p, u"e", t);
  EXPECT_EQ(p.undo_stack.size(), 3u);
  // The caret is at 5 after the typing, so anchor 0 selects the whole text and the cut empties the
  // field.
  p.anchor = 0;
  p.key_edit(key::Cut, 0, t += 10);
  EXPECT_EQ(p.undo_stack.size(), 4u);
  p.undo_redo(false, t);
  EXPECT_EQ(p.text, u"abcde");
}

TEST_F(FieldEditTest, UndoKeepsAThousandStepsWithinBoundedMemory) {
  // A 1 MB field: every step holds only what it changed.
  TextField f;
  f.text.assign(1 << 20, u'a');
  f.caret = f.anchor = 500000;
  double t = 0;
  // One insert more than the limit, so exactly one step must fall off the old end.
  for (int i = 0; i < 1001; ++i) {
    f.edit(edit_kind::insert, u"b", 0, 0, t);
    t += 2000;  // never merged
  }
  EXPECT_EQ(f.undo_stack.size(), kUndoSteps);
  // This allows fewer than 200 bytes a step. A single copy of the text would take 2 MB, so a step
  // that stored the whole field would fail at once.
  EXPECT_LT(f.undo_bytes, size_t(200000));
  for (int i = 0; i < 1000; ++i) f.undo_step(false, t);
  EXPECT_EQ(f.text.size(), size_t((1 << 20) + 1));  // the oldest step was dropped
  // The first "b" is out of reach of undo and stays in front of the "a" that stood at 500000.
  EXPECT_EQ(f.text.substr(500000, 2), u"ba");

  // Whole-text replacements are capped by bytes, the newest step kept.
  TextField g;
  for (int i = 0; i < 40; ++i) {
    // The letters alternate so that every paste changes the text. Each inserted text alone takes 2
    // MB, so it is the byte cap and not the step count that matters here.
    g.edit(edit_kind::paste, String(1 << 20, char16_t(u'a' + i % 2)), 0, 0, t);
    // A paste leaves the caret at its end, so moving the anchor to 0 makes the next paste replace
    // everything.
    g.anchor = 0;
    t += 2000;
  }
  EXPECT_LE(g.undo_bytes, kUndoBytes);
  EXPECT_GE(g.undo_stack.size(), 1u);
  // undo_bytes is a running total. It must match the sum over the steps still held, or the cap
  // would drift as steps are merged and dropped.
  size_t bytes = 0;
  for (const UndoEdit& e : g.undo_stack) bytes += e.bytes();
  EXPECT_EQ(bytes, g.undo_bytes);
}

// The composition is kept outside the text until it is committed, so text stays "ab" while
// composed_text puts the composition in at caret 1. Each compose edit replaces the one before it:
// "zh" then "zho" shows "azhob", not "azhzhob".
TEST_F(FieldEditTest, CompositionIsShownAtTheCaretAndCommittedAsOneStep) {
  TextField f;
  f.text = u"ab";
  f.caret = f.anchor = 1;
  double t = 0;
  f.edit(edit_kind::compose, u"zh", 2, 2, t += 10);
  f.edit(edit_kind::compose, u"zho", 3, 3, t += 10);
  EXPECT_EQ(f.text, u"ab");
  EXPECT_EQ(f.composed_text(), u"azhob");
  EXPECT_EQ(f.display_text(), u"azhob");
  // Undo while composing does nothing.
  f.undo_redo(false, t);
  EXPECT_EQ(f.composed_text(), u"azhob");
  // Host cursor indices past the composition are clamped.
  f.edit(edit_kind::compose, u"中", 7, 9, t += 10);
  EXPECT_EQ(f.composition_cursor, std::make_pair(1, 1));
  // Committing moves the composition into the text at caret 1 and leaves the caret after it, at 2.
  f.edit(edit_kind::commit, u"", 0, 0, t += 10);
  EXPECT_EQ(f.text, u"a中b");
  EXPECT_EQ(f.caret, 2);
  EXPECT_TRUE(f.composition.empty());
  // This comes only 10 ms after the commit and still gets its own step. The first undo therefore
  // takes just "c", and the second takes the whole composition, however many compose edits built
  // it.
  f.edit(edit_kind::insert, u"c", 0, 0, t += 10);
  f.undo_redo(false, t);
  EXPECT_EQ(f.text, u"a中b");
  f.undo_redo(false, t);
  EXPECT_EQ(f.text, u"ab");
  // A marked range turns a whole-text replacement into a composition.
  TextField m;
  // The mark must come before the replacement it applies to. Units 2 to 4 of "abcdef" become the
  // composition "cd", the rest "abef" is the text, and the cursor 3 is counted from the start of
  // the mark: 3 - 2 = 1.
  m.edit(edit_kind::mark, u"", 2, 4, t);
  m.edit(edit_kind::replace, u"abcdef", 3, 3, t);
  EXPECT_EQ(m.text, u"abef");
  EXPECT_EQ(m.composition, u"cd");
  EXPECT_EQ(m.caret, 2);
  EXPECT_EQ(m.composition_cursor, std::make_pair(1, 1));
  // Enter in a submitting field while composing only commits.
  TextField s;
  s.enter_submits = true;
  s.edit(edit_kind::compose, u"ni", 2, 2, t);
  // The first Enter is used up by the commit, so the second is the one that submits. Shift+Enter
  // puts in a line break even though the field submits on Enter.
  s.key_edit(key::Enter, 0, t);
  EXPECT_EQ(s.text, u"ni");
  EXPECT_FALSE(s.submitted_text);
  s.key_edit(key::Enter, 0, t);
  EXPECT_EQ(s.submitted_text, u"ni");
  s.key_edit(key::Enter, Shift, t);
  EXPECT_EQ(s.text, u"ni\n");
}

// A styler sees the text without the composition, so its spans must be clamped to that text first
// and then shifted or grown by the length of the composition.
TEST_F(FieldEditTest, ComposedSpansFollowTheCompositionAndStayInsideTheText) {
  TextField f;
  f.text = u"abcdef";
  f.span_styler = [](const String& s) {
    return StyledText{s, {{2, 5, nullptr}, {4, 99, nullptr}, {5, 3, nullptr}, {-4, 1, nullptr}}};
  };
  f.caret = 3;
  f.composition = u"xy";
  auto [t, spans] = f.composed_spans();
  EXPECT_EQ(t, u"abcxydef");
  // [2, 5) around the caret grows; [4, 99) is cut at the text end and moves; the inverted
  // span is dropped; [-4, 1) becomes [0, 1).
  ASSERT_EQ(spans.size(), 3u);
  // The caret 3 lies inside [2, 5), so its end grows by the two composed units to 7. The second
  // span is first cut to [4, 6) and then moved by 2.
  EXPECT_EQ(std::make_pair(spans[0].start, spans[0].end), std::make_pair(2, 7));
  EXPECT_EQ(std::make_pair(spans[1].start, spans[1].end), std::make_pair(6, 8));
  EXPECT_EQ(std::make_pair(spans[2].start, spans[2].end), std::make_pair(0, 1));
  // A span that ends exactly at the caret does not take in the composition.
  f.caret = 5;
  spans = f.composed_spans().second;
  EXPECT_EQ(std::make_pair(spans[0].start, spans[0].end), std::make_pair(2, 5));
  // A span that starts at the caret moves past the composition as a whole, so [2, 5) becomes [4,
  // 7).
  f.caret = 2;
  spans = f.composed_spans().second;
  EXPECT_EQ(std::make_pair(spans[0].start, spans[0].end), std::make_pair(4, 7));
  // A styler that shortens the text: its spans apply to the given text, clamped to it.
  f.composition.clear();
  // The text is the same as before, so the cached spans are cleared to make the next call use the
  // new styler.
  f.span_cache.reset();
  f.span_styler = [](const String&) { return StyledText{u"ab", {{1, 30, nullptr}}}; };
  auto [t2, s2] = f.composed_spans();
  EXPECT_EQ(t2, u"abcdef");
  ASSERT_EQ(s2.size(), 1u);
  // The end 30 is cut to 6, the length of the field's text, and not to the 2 units the styler
  // returned.
  EXPECT_EQ(s2[0].end, 6);
}

// Ctrl+C puts the selected text on the clipboard and the field keeps it; Ctrl+X puts it there
// and the field loses it. Without a selection neither touches the clipboard.
TEST_F(FieldEditTest, CopyAndCutPutTheSelectionOnTheClipboard) {
  std::vector<String> clipboard;
  host->slots.copy_text.fn = [&](const String& t) { clipboard.push_back(t); };
  // The selection runs between the lower and the higher index whichever is the caret: anchor 11
  // with caret 0 copies units 0 to 10, "hello wörld".
  struct Case {
    const char* name;
    int32_t code, anchor, caret;
    std::vector<String> copied;
    String left;
  } cases[] = {
      {"ctrl+c", key::Copy, 6, 11, {u"wörld"}, u"hello wörld, bye"},
      {"ctrl+c, selected backwards", key::Copy, 11, 6, {u"wörld"}, u"hello wörld, bye"},
      {"ctrl+x", key::Cut, 6, 11, {u"wörld"}, u"hello , bye"},
      {"ctrl+x, selected backwards", key::Cut, 11, 0, {u"hello wörld"}, u", bye"},
      {"ctrl+c without a selection", key::Copy, 3, 3, {}, u"hello wörld, bye"},
      {"ctrl+x without a selection", key::Cut, 3, 3, {}, u"hello wörld, bye"},
  };
  for (const Case& c : cases) {
    clipboard.clear();
    TextField f;
    f.text = u"hello wörld, bye";
    f.anchor = c.anchor;
    f.caret = c.caret;
    f.key(c.code, mods::Ctrl, 0);
    EXPECT_EQ(clipboard, c.copied) << c.name;
    EXPECT_EQ(f.text, c.left) << c.name;
  }
  // The callback holds a reference to the local clipboard vector, while the host belongs to the
  // fixture and outlives this function.
  host->slots.copy_text.fn = nullptr;
}

// There is one bullet per UTF-16 unit and not per visible character, so "a😀" shows three and
// indices into the shown text match those of the real one. Composed text is hidden in the same
// way.
TEST_F(FieldEditTest, SecretFieldsShowBulletsAndNeverCopy) {
  TextField f;
  f.secret = true;
  f.text = u"a😀";
  EXPECT_EQ(f.display_text(), String(3, u'\u2022'));
  f.composition = u"b";
  EXPECT_EQ(f.display_text(), String(4, u'\u2022'));
  f.composition.clear();
  f.anchor = 0;
  f.caret = 1;
  // The actions are bits: 4 for paste and 8 for select all give 12. A selection normally adds 1
  // and 2 for cut and copy, which a secret field withholds.
  EXPECT_EQ(f.edit_actions(), 12);
  f.key(key::Copy, 0, 0);
  f.key(key::Cut, 0, 0);
  EXPECT_EQ(host->calls("copy_text"), 0);
  EXPECT_EQ(f.text, u"a😀");
  TextField e;
  EXPECT_EQ(e.edit_actions(), 4);
  e.text = u"ab";
  e.caret = 2;
  // The anchor is still 0, so all of "ab" is selected: 1 + 2 + 4 = 7, and select all is left out
  // as it would change nothing.
  EXPECT_EQ(e.edit_actions(), 7);
}

// Three units against a limit of 3 are already refused. The text goes to pending_insert, the field
// stays as it was and the change handler is not called.
TEST_F(FieldEditTest, AnInsertRefusedAtTheLimitIsKeptAndReportedAsRefused) {
  FieldWindow w;
  TextFieldPtr f = w.make_field(5);
  w.focused_id = 5;
  f->insert_limit = 3;
  int changes = 0;
  f->on_change = [&](const String&) { ++changes; };
  FieldBox box;
  box.node_id = 5;
  box.w = 200;
  box.h = 40;
  box.text_size = 20;
  lay_out_field(*f, box);
  // This first report sets the baseline. Without it the later count could rise merely because
  // nothing had been sent yet.
  push_text_caret(w);
  int sent = host->calls("set_text_caret");
  f->edit(edit_kind::insert, u"abc", 0, 0, 0);
  EXPECT_EQ(f->text, u"");
  EXPECT_EQ(f->pending_insert, u"abc");
  EXPECT_EQ(changes, 0);
  // The input method showed the text: the next report puts it right though nothing changed.
  push_text_caret(w);
  EXPECT_EQ(host->calls("set_text_caret"), sent + 1);
  // The forced report happens once; after it an unchanged caret is again not sent.
  push_text_caret(w);
  EXPECT_EQ(host->calls("set_text_caret"), sent + 1);
}

// The change handler runs first and takes the field out of its window, so the edit and submit
// handlers that would follow must stay silent.
TEST_F(FieldEditTest, AHandlerThatRemovesItsFieldEndsTheEdit) {
  FieldWindow w;
  TextFieldPtr f = w.make_field(7);
  w.focused_id = 7;
  f->enter_submits = true;
  int edits = 0, submits = 0;
  f->on_change = [&](const String&) { w.remove_field(7); };
  f->on_edit = [&](const TextChange&) { ++edits; };
  f->on_submit = [&](const String&) { ++submits; };
  std::weak_ptr<TextField> weak = f;
  // The window must be the only owner left, or the weak pointer could not expire below.
  f.reset();
  // If this key changed the text, the change handler would remove the field and the next line
  // would dereference null.
  edit_keys(w, key::Char + 'z', 0, 0);  // not a key of the field's text
  w.field(7)->text = u"ab";
  w.field(7)->caret = 2;
  edit_keys(w, key::Backspace, 0, 0);
  EXPECT_EQ(w.field(7), nullptr);
  EXPECT_EQ(edits, 0);
  // Whatever kept the field alive while its handlers ran must have let go by the time edit_keys
  // returns.
  EXPECT_TRUE(weak.expired());
  // Pointer work that removes a field reports nothing for it.
  TextFieldPtr g = w.make_field(8);
  g->on_edit = [&](const TextChange&) { ++edits; };
  // Here g still owns the field, so the object is alive with a moved caret. The report is left out
  // because the window no longer has the field, not because the object is gone.
  run_reporting_selection(w, [&] {
    w.field(8)->caret = 0;
    w.remove_field(8);
  });
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(submits, 0);
}

// The last argument is the platform kind. With 3 the modifier is Ctrl and both Ctrl+Y and
// Ctrl+Shift+Z redo; with 1 it is Meta, and Ctrl+Z is no command; with 0 Ctrl+Y is none either.
TEST_F(FieldEditTest, UndoAndRedoKeysFollowThePrimaryModifier) {
  EXPECT_EQ(undo_redo_command(key::Char + 'z', Ctrl, 3), UndoCommand::undo);
  EXPECT_EQ(undo_redo_command(key::Char + 'z', Ctrl | Shift, 3), UndoCommand::redo);
  EXPECT_EQ(undo_redo_command(key::Char + 'y', Ctrl, 3), UndoCommand::redo);
  EXPECT_EQ(undo_redo_command(key::Char + 'y', Ctrl, 0), UndoCommand::none);
  EXPECT_EQ(undo_redo_command(key::Char + 'z', mods::Meta | Shift, 1), UndoCommand::redo);
  EXPECT_EQ(undo_redo_command(key::Char + 'z', Ctrl, 1), UndoCommand::none);
  FieldWindow w;
  TextFieldPtr f = w.make_field(3);
  w.focused_id = 3;
  edit_keys(w, key::Char + 'a', 0, 0);  // codes above 35 never reach a field
  f->edit(edit_kind::insert, u"ab", 0, 0, 0);
  edit_keys(w, key::Char + 'z', Ctrl, 10);
  EXPECT_EQ(f->text, u"");
  edit_keys(w, key::Char + 'y', Ctrl, 20);
  EXPECT_EQ(f->text, u"ab");
}

// A host range is used only if it fits the text. [0, 50) over five units is thrown away, and the
// scan gives [0, 2) for index 1.
TEST_F(FieldEditTest, WordRangesDistrustTheHost) {
  // The host answers a range past the text's end: the scan decides.
  host->slots.word_range.fn = [](const String&, int32_t) { return WordRange{0, 50}; };
  EXPECT_EQ(word_range_at(u"ab cd", 1), std::make_pair(0, 2));
  host->slots.word_range.fn = [](const String&, int32_t) { return WordRange{2, 3}; };
  EXPECT_EQ(word_range_at(u"ab cd", 2), std::make_pair(2, 3));  // blank: one unit
  host->slots.word_range.fn = [](const String&, int32_t) { return WordRange{3, 5}; };
  EXPECT_EQ(word_range_at(u"ab cd", 4), std::make_pair(3, 5));
  host->slots.word_range.reset();
  // Asked at the text length, the last unit is looked at.
  EXPECT_EQ(word_range_at(u"ab cd", 5), std::make_pair(3, 5));
  // Index 2 falls between the halves of the emoji, and the range widens to the whole pair.
  EXPECT_EQ(word_range_at(u"a😀", 2), std::make_pair(1, 3));
  EXPECT_EQ(word_range_at(u"", 0), std::make_pair(0, 0));
}

TEST_F(FieldEditTest, AMegabyteSingleLineEditsAndLaysOutWithoutStalling) {
  TextField f;
  String big;
  // 131072 copies of 8 units make 1048576 units without a line break.
  for (int i = 0; i < (1 << 20) / 8; ++i) big += u"abc def ";
  f.text = big;
  f.caret = f.anchor = int32_t(big.size() / 2);
  FieldBox box;
  box.node_id = 1;
  box.w = 400;
  box.h = 40;
  box.text_size = 15;
  // The first layout of the whole line is done before the timing starts, so the loop measures an
  // edit and the layout after it.
  lay_out_field(f, box);
  // One edit and its layout may take a while on a loaded machine, but never grow with the
  // square of the length (that would be hours here).
  double worst = 0;
  double t = 0;
  for (int i = 0; i < 8; ++i) {
    auto start = std::chrono::steady_clock::now();
    atlas_frame_start();
    // Rounds 3 and 7 delete and the other six insert, so the text ends 6 - 2 = 4 units longer.
    if (i % 4 == 3)
      f.key_edit(key::Backspace, 0, t += 50);
    else
      f.edit(edit_kind::insert, u"x", 0, 0, t += 50);
    lay_out_field(f, box);
    f.caret_box(f.caret);
    worst = std::max(
        worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count());
  }
  EXPECT_LT(worst, 15000.0);
  EXPECT_EQ(f.layout->line_count(), 1u);
  EXPECT_EQ(f.text.size(), big.size() + 4);
  // The shape cache may pass its limit by no more than two copies of the line, so old versions of
  // it cannot pile up from edit to edit.
  EXPECT_LE(text_engine().cached_units, kShapeCacheUnits + int64_t(2 * big.size()));
}

}  // namespace
}  // namespace ulra
