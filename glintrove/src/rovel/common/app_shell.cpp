/*
 * Keeps process-wide state that the rest of the program shares, held in function-local statics so
 * that each piece exists from its first use, whatever order the source files initialise in. Log
 * lines and image bytes go to an installed hook when there is one and otherwise to a built-in
 * fallback: standard error for the lines, a map in memory for the bytes. Counters held in signals
 * tell their readers that something changed, and translation looks texts up in a table built once.
 */
#include "rovel/common/app_shell.h"

#include "rovel/common/english_texts.h"
#include "rovel/common/image_keys.h"
#include "rovel/common/prefs.h"

#include "native/files/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

namespace rovel {

// Slashes are trimmed at the seam alone: "/a//" and "//b" give "/a/b". A name made up of slashes
// leaves an empty tail, so "/a" and "/" give "/a/".
String join_path(const String& folder, const String& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  // "/" is the one separator here: a backslash is an ordinary character of a Linux name.
  std::size_t end = folder.find_last_not_of(u'/');
  std::size_t begin = name.find_first_not_of(u'/');
  String tail = begin == String::npos ? String() : name.substr(begin);
  if (end == String::npos) return u"/" + tail;  // the folder is the root
  return folder.substr(0, end + 1) + u"/" + tail;
}

bool is_mac() { return false; }

String env_get(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? native::wide_from_utf8z(v) : String();
}

std::function<void(const String&)>& log_line_sink() {
  static std::function<void(const String&)> sink;
  return sink;
}

void log_line(const String& text) {
  if (const auto& sink = log_line_sink()) {
    sink(text);
    return;
  }
  std::string line = native::utf8_from_wide(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace {
const std::unordered_map<std::u16string_view, std::u16string_view>& translations() {
  static const auto table = [] {
    std::unordered_map<std::u16string_view, std::u16string_view> t;
    t.reserve(kEnglishTextCount);
    // The map holds views, not copies, so the texts behind kEnglishTexts must live as long as it
    // does. For a Chinese text listed twice, emplace keeps the first entry.
    for (const EnglishText& e : kEnglishTexts) t.emplace(e.chinese, e.english);
    return t;
  }();
  return table;
}
}  // namespace

void set_interface_english(bool e) { language().set(e ? u"en" : u"zh"); }
bool interface_english() { return is_english(); }

String translate_text(const String& chinese) {
  if (!is_english()) return chinese;
  auto it = translations().find(chinese);
  return it == translations().end() ? chinese : String(it->second);
}

// Placeholders are a single digit in braces: "{1}/{0}" with a and b gives "b/a". An index without
// an argument stays in the output as written, and inserted arguments are not scanned again.
String translate_format(const String& chinese, const std::vector<String>& args) {
  String t = translate_text(chinese);
  String out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'{' && i + 2 < t.size() && t[i + 1] >= u'0' && t[i + 1] <= u'9' &&
        t[i + 2] == u'}') {
      std::size_t k = std::size_t(t[i + 1] - u'0');
      if (k < args.size()) {
        out += args[k];
        i += 2;
        continue;
      }
    }
    out += t[i];
  }
  return out;
}

ulra::Signal<std::int32_t>& buffer_version() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
// The old value is read untracked, so code that bumps the counter does not become a reader of it.
void bump_buffer_version() { buffer_version().set(buffer_version().untracked() + 1); }
void watch_buffer_version() { (void)buffer_version().get(); }

ulra::Signal<std::int32_t>& status_tick() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
void bump_status_tick() { status_tick().set(status_tick().untracked() + 1); }

namespace {
std::function<double()>& view_clock() {
  static std::function<double()> clock;
  return clock;
}
}  // namespace

void set_main_view_clock(std::function<double()> clock) { view_clock() = std::move(clock); }
double main_view_now() { return view_clock() ? view_clock()() : 0; }

namespace {
ImageStoreHooks& image_hooks() {
  static ImageStoreHooks hooks;
  return hooks;
}
std::map<String, std::vector<std::uint8_t>>& plain_images() {
  static std::map<String, std::vector<std::uint8_t>> images;
  return images;
}
}  // namespace

void set_image_store_hooks(ImageStoreHooks hooks) { image_hooks() = std::move(hooks); }
bool image_has(const String& key) {
  // Each hook is tested on its own: a store that installs just some of them leaves the other
  // operations on the plain map, so the three belong together.
  if (image_hooks().has) return image_hooks().has(key);
  return plain_images().count(key) != 0;
}
void image_put_bytes(const String& key, std::vector<std::uint8_t> bytes) {
  if (image_hooks().put_bytes) return image_hooks().put_bytes(key, std::move(bytes));
  plain_images()[key] = std::move(bytes);
}
std::function<void(const String& key)>& image_forgotten_hook() {
  static std::function<void(const String& key)> hook;
  return hook;
}
void image_forget(const String& key) {
  if (image_hooks().forget) {
    image_hooks().forget(key);
  } else {
    plain_images().erase(key);
  }
  // Runs after either kind of removal, and also for a key that was not held.
  if (image_forgotten_hook()) image_forgotten_hook()(key);
}
void record_thumb_key(const String& path, const String& key) { add_segment_image(path, key); }
void forget_thumb_keys(const String& path) { forget_segment_images(path); }
std::size_t thumb_key_count(const String& path) {
  // Uses find, so that asking about an unknown path adds no entry for it.
  auto it = segment_image_keys().find(path);
  return it == segment_image_keys().end() ? 0 : it->second.size();
}

}  // namespace rovel
