#pragma once
// The app shell's services that the recording store relies on: paths, interface texts,
// the buffer version and status tick, the main window's clock, and the
// registry of thumbnail image keys.

#include "signals/signal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rovel {

using String = std::u16string;

// Folder, one "/" and the name, however many separators stood at the seam; an empty side
// gives the other.
String join_path(const String& folder, const String& name);
bool is_mac();
// The environment variable's value, the empty text when unset.
String env_get(std::string_view name);
// One line to the program's log (standard error).
// Where log lines go; empty: standard error. The viewer hands them to the host's log (its file,
// and standard output), so standard error stays quiet in normal use.
std::function<void(const String&)>& log_line_sink();
void log_line(const String& text);

// Interface texts are written in Chinese; the table gives their English forms, shown while the
// effective language is English (a tracked read). Setting it fixes the language preference.
void set_interface_english(bool english);
bool interface_english();
String translate_text(const String& chinese);
String translate_format(const String& chinese, const std::vector<String>& args);

// The buffer version: views of segments, markers, application samples and the windows
// log read it; the store bumps it after each change.
ulra::Signal<std::int32_t>& buffer_version();
void bump_buffer_version();
void watch_buffer_version();
// Bumped by the shell's polls; the status file is read again only when it moved.
ulra::Signal<std::int32_t>& status_tick();
void bump_status_tick();

// The main window's frame clock (0 without a main window); the shell installs it.
void set_main_view_clock(std::function<double()> clock);
double main_view_now();

// Image keys made for a segment's thumbnails, so they can be forgotten with it.
struct ImageStoreHooks {
  std::function<bool(const String& key)> has;
  std::function<void(const String& key, std::vector<std::uint8_t> bytes)> put_bytes;
  std::function<void(const String& key)> forget;
};
// Until the image store is installed, a plain map in the shell keeps the bytes.
void set_image_store_hooks(ImageStoreHooks hooks);
bool image_has(const String& key);
void image_put_bytes(const String& key, std::vector<std::uint8_t> bytes);
void image_forget(const String& key);
// Told after each forget, so copies the app keeps of a key's bytes go with it.
std::function<void(const String& key)>& image_forgotten_hook();
void record_thumb_key(const String& segment_path, const String& key);
void forget_thumb_keys(const String& segment_path);
std::size_t thumb_key_count(const String& segment_path);

}  // namespace rovel
