#pragma once
// Devices: nodes that take raw keys and text instead of the framework's editing. Each key
// reaches the focused device as a pair of key events (key name and code name), each piece of
// typed or composed text as a text event. Also the clipboard read and its "CLIPSAID " line.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/types.h"
#include "input/input_window.h"

namespace ulra {

// Events kept for a device without a handler; older ones are let go beyond this.
constexpr size_t device_queue_limit = 1024;
// Delete-around counts are clamped to this many units (the host's counts are outside input).
constexpr int32_t delete_around_limit = 256;

// Framework modifier bits (1 Shift, 2 Ctrl, 4 Alt, 8 Meta) to the device's (1 Alt, 2 Ctrl,
// 4 Meta, 8 Shift): the one place the two orders meet.
int32_t device_mods_of(int32_t framework_mods);
// The code name of a character ("KeyA", "Digit1", "Slash", ...), empty for others.
std::string dom_code_of(char16_t c);

Device* focused_device();
void deliver_device_event(Device& d, DeviceEvent e);
bool device_key(int32_t code, int32_t mods);
// Text kinds: 0 insert, 1 set composition, 2 commit, 4 delete around, 8 replace.
bool device_text(int32_t kind, const String& text, int32_t before, int32_t after);
void device_insert_lines(Device& d, const String& text);

// Per frame: the host's device measure into the window's record and its signal.
void device_measure_tick();
// Host calls of the text-input push, passed through unchanged.
bool can_copy();
void set_ime_mode(int32_t mode);
void capture_chords(bool on);

enum class PictureKind { none, png, too_large, unreadable };
struct PastedFile {
  String name;
  Bytes bytes;
};
struct ClipboardAnswer {
  String text;
  PictureKind picture{PictureKind::none};
  Bytes png;
  std::vector<PastedFile> files;
};
struct ClipboardRequest {
  int32_t snapshot{0};
  std::shared_ptr<bool> taken = std::make_shared<bool>(false);
};
std::optional<ClipboardRequest> read_clipboard();
std::optional<ClipboardAnswer> take_clipboard_answer(const ClipboardRequest& request);
// The diagnostic line: sizes and a hash of each part, never the clipboard's contents.
std::string clipboard_said_line(const ClipboardAnswer& answer);
void clipboard_said(const ClipboardAnswer& answer);

}  // namespace ulra
