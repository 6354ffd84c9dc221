// Devices: key pairs, text events, composition, delete around, the queue bound and the
// clipboard's diagnostic line.
#include <string>
#include <vector>

#include "input/devices.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;

// Id 7 is both the focused id and the device's key, which is how the calls below reach this
// device. With on_event set, events arrive in `got` as short strings; the queue is used once the
// handler is cleared.
struct Devices : InputFixture {
  std::vector<std::string> got;
  Devices() {
    window_tree().focused_id = 7;
    input().devices[7].on_event = [this](const DeviceEvent& e) { got.push_back(describe(e)); };
  }
  static std::string describe(const DeviceEvent& e) {
    if (e.kind == DeviceEvent::text) {
      std::string s = "text:";
      // A carriage return is shown as ~ so that the expected strings can tell it apart; the cast
      // keeps plain ASCII only.
      for (char16_t c : e.text_value) s += c == u'\r' ? '~' : char(c);
      return s;
    }
    return std::string(e.down ? "down:" : "up:") + e.key_name + "/" + e.code_name + "/" +
           std::to_string(e.mods);
  }
};

// A code from 1000 up is 1000 plus the character, so 1032 is the space. With no modifier but 1 a
// letter is text; with 2 held it becomes a down and up pair. Modifiers 3 on A give the name A and
// device modifiers 10, while 2 alone gives a small a. The space is a pair even without modifiers,
// and ! has a name but an empty code name. Code 12 sends nothing and still counts as handled.
TEST_F(Devices, KeysBecomePairsOrText) {
  struct Case {
    int32_t code, mods;
    std::vector<std::string> want;
  } cases[] = {
      {1000 + 'A', 2, {"down:a/KeyA/2", "up:a/KeyA/2"}},
      {1000 + 'A', 3, {"down:A/KeyA/10", "up:A/KeyA/10"}},
      {1000 + 'A', 1, {"text:A"}},
      {1000 + '1', 2, {"down:1/Digit1/2", "up:1/Digit1/2"}},
      {1000 + '/', 4, {"down://Slash/1", "up://Slash/1"}},
      {1000 + '!', 2, {"down:!//2", "up:!//2"}},
      {1032, 0, {"down: /Space/0", "up: /Space/0"}},
      {1032, 8, {"down: /Space/4", "up: /Space/4"}},
      {17, 0, {"down:Escape/Escape/0", "up:Escape/Escape/0"}},
      {12, 0, {}},
  };
  for (const Case& c : cases) {
    got.clear();
    EXPECT_TRUE(device_key(c.code, c.mods));
    EXPECT_EQ(got, c.want) << c.code << " " << c.mods;
  }
  window_tree().focused_id = 0;
  // With nothing focused there is no device to take the key, so the caller is told it was not
  // handled.
  EXPECT_FALSE(device_key(1065, 2));
}

// Each bit moves by itself: 1 to 8, 2 to 2, 4 to 1 and 8 to 4. So 3 is 1 and 2 together and gives
// 8 + 2 = 10.
TEST_F(Devices, ModifierOrdersConvertAtOnePlace) {
  struct Case {
    int32_t framework, device;
  } cases[] = {{1, 8}, {2, 2}, {4, 1}, {8, 4}, {15, 15}, {3, 10}};
  for (const Case& c : cases) EXPECT_EQ(device_mods_of(c.framework), c.device) << c.framework;
}

TEST_F(Devices, TextKindsAndComposition) {
  Device& d = input().devices[7];
  // Only the line feed splits the text and becomes an Enter pair; the carriage return before it
  // stays at the end of the first piece.
  device_text(0, u"x\r\ny", 0, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"text:x~", "down:Enter/Enter/0", "up:Enter/Enter/0",
                                           "text:y"}));
  got.clear();
  device_text(0, u"\n", 0, 0);
  EXPECT_EQ(got.size(), 2u);
  got.clear();
  device_text(2, u"", 0, 0);  // commit with nothing composed
  EXPECT_TRUE(got.empty());
  device_text(1, u"abc", 0, 0);
  EXPECT_EQ(d.composition, u"abc");
  // While text is being composed, kind 4 shortens the composition and sends no keys. The count
  // before the caret, 1, takes the c off abc; the 9 after it has nothing to remove. A count of 5
  // on the two characters left just empties it.
  device_text(4, u"", 1, 9);
  EXPECT_EQ(d.composition, u"ab");
  device_text(4, u"", 5, 0);
  EXPECT_EQ(d.composition, u"");
  EXPECT_TRUE(got.empty());
  // With nothing composed the same call turns into keys: two Backspace pairs for the 2 before the
  // caret, then one Delete pair for the 1 after it.
  device_text(4, u"", 2, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"down:Backspace/Backspace/0", "up:Backspace/Backspace/0",
                                           "down:Backspace/Backspace/0", "up:Backspace/Backspace/0",
                                           "down:Delete/Delete/0", "up:Delete/Delete/0"}));
  got.clear();
  String replaced;
  d.on_replace = [&](const String& s) { replaced = s; };
  device_text(8, u"whole", 0, 0);
  EXPECT_EQ(replaced, u"whole");
}

// Outside counts and a device nobody reads cannot grow without bound.
TEST_F(Devices, DeleteAroundAndTheQueueAreBounded) {
  // The huge count is cut to delete_around_limit and the negative one counts as none. Each
  // deletion is a down and an up, hence twice the limit.
  device_text(4, u"", 1 << 30, -5);
  EXPECT_EQ(got.size(), size_t(2 * delete_around_limit));
  Device& d = input().devices[7];
  d.on_event = nullptr;
  // Each unmodified letter is one text event, so 3000 calls make 3000 events; those past the limit
  // are counted in `dropped`.
  for (int i = 0; i < 3000; ++i) device_key(1000 + 'a', 0);
  EXPECT_EQ(d.queue.size(), device_queue_limit);
  EXPECT_EQ(d.dropped, 3000 - device_queue_limit);
  d.queue.clear();
  device_key(1000 + 'q', 0);
  device_key(7, 0);
  // Three entries from two calls: q is a single text event, key 7 a down followed by an up.
  ASSERT_EQ(d.queue.size(), 3u);
  EXPECT_EQ(d.queue[0].text_value, u"q");
  EXPECT_TRUE(d.queue[1].down);
  EXPECT_FALSE(d.queue[2].down);
}

TEST_F(Devices, ClipboardLineCarriesSizesAndHashesOnly) {
  ClipboardAnswer a;
  a.text = u"hunter2 secret";
  EXPECT_EQ(clipboard_said_line(a),
            "CLIPSAID "
            "{\"text_length\":14,\"text_hash\":\"3a38630d326408ad\",\"picture\":\"none\",\"png_"
            "length\":0,\"png_hash\":\"cbf29ce484222325\"}");
  a.picture = PictureKind::png;
  a.png = {0x89, 'P', 'N', 'G'};
  a.files.push_back({u"notes.txt", {'a', 'b'}});
  std::string line = clipboard_said_line(a);
  // Neither the text, the file's name nor the picture's bytes in hex may show up in the log line;
  // sizes may, as the 9 characters of notes.txt do.
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
  EXPECT_EQ(line.find("notes"), std::string::npos);
  EXPECT_EQ(line.find("89504e47"), std::string::npos);
  EXPECT_NE(line.find("\"png_length\":4"), std::string::npos);
  EXPECT_NE(line.find("\"files\":[{\"name_length\":9"), std::string::npos);
  ClipboardAnswer b = a;
  // Both texts have 14 characters, so the lines can differ only through the text's hash.
  b.text = u"hunter3 secret";
  EXPECT_NE(clipboard_said_line(a), clipboard_said_line(b));
}

TEST_F(Devices, ClipboardRequestIsAnsweredOnce) {
  // A paste_begin of 0 means no request was started, so there is nothing to wait for; the 5 below
  // starts one.
  host->slots.paste_begin.value = 0;
  EXPECT_FALSE(read_clipboard().has_value());
  host->slots.paste_begin.value = 5;
  host->slots.paste_ready.value = 0;
  std::optional<ClipboardRequest> r = read_clipboard();
  ASSERT_TRUE(r.has_value());
  // Asking before the host is ready gives nothing and does not use the request up: the same one is
  // answered further down.
  EXPECT_FALSE(take_clipboard_answer(*r).has_value());
  host->slots.paste_ready.value = 1;
  host->slots.paste_text.value = u"hi";
  std::vector<String> lines;
  draw_log_capture(&lines);
  std::optional<ClipboardAnswer> a = take_clipboard_answer(*r);
  draw_log_capture(nullptr);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->text, u"hi");
  // The answer has been taken, so asking again gives nothing although paste_ready is still 1. The
  // single log line shows that only the successful take was logged.
  EXPECT_FALSE(take_clipboard_answer(*r).has_value());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find(u"hi\""), String::npos);
}

}  // namespace
}  // namespace ulra
