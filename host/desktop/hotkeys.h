#pragma once
// System-wide hot keys: the accelerator grammar ("Ctrl+Shift+K"), a table of 64 slots keyed by
// the app's id text, and the grabs on the X root window, held by a thread with its own display
// connection so that a press reaches us while another program has the focus.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ulra::os {

// Modifier bits: 1 command (the super key here), 2 control, 4 alt, 8 shift, 16 super.
int parse_accelerator(std::string_view word, bool command_key);
// The key's virtual key code (letters and digits as their upper-case codes, F1-F12 0x70-0x7B,
// space, return, tab, escape and the arrows); 0 when the text names no key.
int parse_key_name(std::string_view text);
struct Accelerator {
  int modifiers = 0;
  int key = 0;
};
std::optional<Accelerator> parse_hotkey(std::string_view text);
// The "ulra.hotkey" event text for an id: {"id":"..."}.
std::string hotkey_event_text(std::u16string_view id);

class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  virtual bool grab(int system_id, Accelerator a) = 0;
  virtual void ungrab(int system_id) = 0;
};

class HotkeyTable {
 public:
  static constexpr int kSlots = 64;
  explicit HotkeyTable(HotkeyGrabber& grabber) : grabber_(grabber) {}
  bool add(const std::string& id, std::string_view accelerator);
  void remove(const std::string& id);
  void clear();
  // The app's id of a system id; nothing when no slot holds it.
  std::optional<std::string> id_of(int system_id) const;
  int slot_of(const std::string& id) const;  // -1 when none

 private:
  struct Slot {
    bool used = false;
    int system_id = 0;
    std::string id;
  };
  HotkeyGrabber& grabber_;
  Slot slots_[kSlots];
  int next_ = 0x4D00;
};

// The X grabber; each press calls pressed with the system id on the grabber's thread. Nothing
// when no X display can be opened.
HotkeyGrabber* x_hotkey_grabber(std::function<void(int system_id)> pressed);

}  // namespace ulra::os
