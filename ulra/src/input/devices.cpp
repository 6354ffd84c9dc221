/*
 * Keyboard, text and clipboard traffic for focused devices, meaning nodes that take raw key and
 * text events, passes through here. Input is looked up against the focused id, turned into key
 * pairs or text events, and handed to the device's callback or kept in its bounded queue. Text
 * still being composed is held apart on the device and becomes events only when committed. A
 * clipboard read takes a snapshot from the host, polls until it is ready, copies it out once and
 * frees it; the log gets lengths and hashes instead of the content.
 */
#include "input/devices.h"

#include <algorithm>
#include <cstdio>

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "json/json.h"
#include "paint/utilities.h"
#include "window/draw_log.h"

namespace ulra {

// Repacks the host's modifier bits into the device's own layout, so the two must not be mixed:
// ctrl with shift gives 2 | 8 = 10.
int32_t device_mods_of(int32_t m) {
  int32_t out = 0;
  if (m & modifier::alt) out |= 1;
  if (m & modifier::ctrl) out |= 2;
  if (m & modifier::meta) out |= 4;
  if (m & modifier::shift) out |= 8;
  return out;
}

// Names the physical key as on a US keyboard, working back from the character: both 'a' and 'A'
// give "KeyA", and '7' gives "Digit7". Characters outside the table, such as '!', give an empty
// name.
std::string dom_code_of(char16_t c) {
  if (c >= u'a' && c <= u'z') return std::string("Key") + char(c - u'a' + 'A');
  if (c >= u'A' && c <= u'Z') return std::string("Key") + char(c);
  if (c >= u'0' && c <= u'9') return std::string("Digit") + char(c);
  switch (c) {
    case u' ':
      return "Space";
    case u'-':
      return "Minus";
    case u'=':
      return "Equal";
    case u'[':
      return "BracketLeft";
    case u']':
      return "BracketRight";
    case u'\\':
      return "Backslash";
    case u';':
      return "Semicolon";
    case u'\'':
      return "Quote";
    case u',':
      return "Comma";
    case u'.':
      return "Period";
    case u'/':
      return "Slash";
    case u'`':
      return "Backquote";
    default:
      return "";
  }
}

// The pointer leads into the device table, so it must not be kept past a change that removes the
// device.
Device* focused_device() {
  auto& devices = input().devices;
  int32_t id = window_tree().focused_id;
  if (id == 0) return nullptr;
  auto it = devices.find(id);
  return it == devices.end() ? nullptr : &it->second;
}

void deliver_device_event(Device& d, DeviceEvent e) {
  // A device with a callback never queues. Without one, a full queue loses its oldest event, and
  // `dropped` counts the losses for the reader.
  if (d.on_event) {
    d.on_event(e);
    return;
  }
  if (d.queue.size() >= device_queue_limit) {
    d.queue.pop_front();
    ++d.dropped;
  }
  d.queue.push_back(std::move(e));
}

namespace {

// Down and up are sent together, so a device never sees a key held. The first delivery gets a copy
// because the same event is reused for the up.
void key_pair(Device& d, const std::string& key, const std::string& code, int32_t mods) {
  DeviceEvent e;
  e.kind = DeviceEvent::key;
  e.down = true;
  e.key_name = key;
  e.code_name = code;
  e.mods = mods;
  deliver_device_event(d, e);
  e.down = false;
  deliver_device_event(d, std::move(e));
}

void named_pair(Device& d, int32_t code) {
  // The result is used without a test, so `code` must be one that `key_names_of` knows.
  auto names = key_names_of(code);
  key_pair(d, std::string(names->first), std::string(names->second), 0);
}

void text_event(Device& d, String text) {
  DeviceEvent e;
  e.kind = DeviceEvent::text;
  e.text_value = std::move(text);
  deliver_device_event(d, std::move(e));
}

void set_composition(Device& d, const String& s) {
  // An unchanged composition stops here, so the signal fires only on a real change.
  if (d.composition == s) return;
  d.composition = s;
  if (d.composition_signal) d.composition_signal(s);
}

}  // namespace

bool device_key(int32_t code, int32_t mods) {
  Device* d = focused_device();
  if (d == nullptr) return false;
  input().key_log.push_back({code, mods, 1});
  int32_t dm = device_mods_of(mods);
  if (auto names = key_names_of(code)) {
    // Codes above 1000 carry a character: 1097 is 'a'. The upper bound keeps it within one UTF-16
    // unit.
    key_pair(*d, std::string(names->first), std::string(names->second), dm);
  } else if (code > 1000 && code - 1000 <= 0xffff) {
    char16_t c = static_cast<char16_t>(code - 1000);
    // With ctrl, alt or meta the character is a chord and goes out as a key pair; otherwise it is
    // plain text. Shift alone therefore still types text.
    if (mods & (modifier::ctrl | modifier::alt | modifier::meta)) {
      // Letter case is rebuilt from the shift bit, whatever case the code came in: 1065 ('A') with
      // ctrl gives "a", and with ctrl and shift "A".
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      std::string code_name = dom_code_of(c);
      String key(1, c);
      if ((mods & modifier::shift) && c >= u'a' && c <= u'z')
        key = String(1, static_cast<char16_t>(c - u'a' + u'A'));
      key_pair(*d, host_text::to_utf8(key), code_name, dm);
    } else {
      text_event(*d, String(1, c));
    }
  }
  // The key counts as used whenever a device has the focus, even if the code produced no event.
  return true;
}

// Line breaks become Enter presses and the pieces between them text events: "a\n\nb" gives a,
// Enter, Enter, b. A trailing break ends in Enter, and empty text sends nothing.
void device_insert_lines(Device& d, const String& text) {
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t nl = text.find(u'\n', start);
    String piece = text.substr(start, nl == String::npos ? String::npos : nl - start);
    if (!first) named_pair(d, key_code::enter);
    first = false;
    if (!piece.empty()) text_event(d, std::move(piece));
    if (nl == String::npos) break;
    start = nl + 1;
  }
}

bool device_text(int32_t kind, const String& text, int32_t before, int32_t after) {
  Device* d = focused_device();
  if (d == nullptr) return false;
  // Negative counts become 0, and the upper limit bounds the number of key pairs one call can
  // send.
  before = std::clamp(before, 0, delete_around_limit);
  after = std::clamp(after, 0, delete_around_limit);
  switch (kind) {
    case 0:
      // The composition is cleared before the text goes out, so the device does not show the
      // composed and the committed text together.
      set_composition(*d, String());
      device_insert_lines(*d, text);
      break;
    case 1:
      set_composition(*d, text);
      break;
    case 2: {
      // Copied first, since the next call empties it. This kind commits what was being composed
      // and ignores `text`.
      String taken = d->composition;
      set_composition(*d, String());
      if (!taken.empty()) device_insert_lines(*d, taken);
      break;
    }
    case 4:
      // Deleting around the caret sends key pairs only when nothing is being composed. Otherwise
      // the composition loses `before` UTF-16 units from its end and `after` is ignored: "hello"
      // with 2 becomes "hel", and with 7 it becomes empty.
      if (d->composition.empty()) {
        for (int32_t i = 0; i < before; ++i) named_pair(*d, key_code::backspace);
        for (int32_t i = 0; i < after; ++i) named_pair(*d, key_code::del);
      } else {
        // Signed arithmetic, because an unsigned size would wrap when `before` is longer than the
        // composition.
        int64_t keep = static_cast<int64_t>(d->composition.size()) - before;
        set_composition(*d, keep > 0 ? d->composition.substr(0, size_t(keep)) : String());
      }
      break;
    case 8:
      set_composition(*d, String());
      if (!text.empty()) {
        // A device with its own replace callback gets the text whole, line breaks included.
        if (d->on_replace) {
          d->on_replace(text);
        } else {
          device_insert_lines(*d, text);
        }
      }
      break;
    default:
      break;
  }
  return true;
}

void device_measure_tick() {
  InputWindow& in = input();
  in.device_measure = host_call([](Host& h) { return h.device_measure(); });
  if (in.device_measure_signal) in.device_measure_signal(in.device_measure);
}

bool can_copy() {
  return host_call([](Host& h) { return h.can_copy(); });
}
void set_ime_mode(int32_t mode) {
  host_call([mode](Host& h) {
    h.set_ime_mode(mode);
    return 0;
  });
}
void capture_chords(bool on) {
  host_call([on](Host& h) {
    h.capture_chords(on);
    return 0;
  });
}

// A snapshot number of 0 means there is nothing to read. Any other stays with the host until
// `take_clipboard_answer` frees it, so the request has to be polled to its end.
std::optional<ClipboardRequest> read_clipboard() {
  int32_t snap = host_call([](Host& h) { return h.paste_begin(); });
  if (snap == 0) return std::nullopt;
  ClipboardRequest r;
  r.snapshot = snap;
  return r;
}

// Meant to be asked repeatedly: empty means either not ready yet or already taken. A request gives
// its answer once, because the snapshot is freed with it.
std::optional<ClipboardAnswer> take_clipboard_answer(const ClipboardRequest& request) {
  if (*request.taken) return std::nullopt;
  int32_t snap = request.snapshot;
  if (host_call([&](Host& h) { return h.paste_ready(snap); }) == 0) return std::nullopt;
  ClipboardAnswer a;
  host_call([&](Host& h) {
    a.text = h.paste_text(snap);
    int32_t kind = h.paste_picture_state(snap);
    a.picture = kind == 1   ? PictureKind::png
                : kind == 2 ? PictureKind::too_large
                : kind == 3 ? PictureKind::unreadable
                            : PictureKind::none;
    if (a.picture == PictureKind::png) a.png = h.paste_png(snap);
    // A negative count from the host is treated as no files.
    int32_t n = std::max(0, h.paste_file_count(snap));
    for (int32_t i = 0; i < n; ++i)
      a.files.push_back({h.paste_file_name(snap, i), h.paste_file_bytes(snap, i)});
    // Freed only after text, picture and files have been copied; the number must not be used after
    // this.
    h.paste_free(snap);
    return 0;
  });
  *request.taken = true;
  clipboard_said(a);
  return a;
}

namespace {

// FNV-1a over the bytes, as 16 hexadecimal digits: enough to tell two pastes apart in a log.
std::string hash_text(const uint8_t* p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  // Sixteen digits and the closing zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

void sized(std::string& out, const char* key, const uint8_t* p, size_t n) {
  out += '"';
  out += key;
  out += "_length\":";
  write_json_number(out, static_cast<double>(n));
  out += ",\"";
  out += key;
  out += "_hash\":\"";
  out += hash_text(p, n);
  out += '"';
}

}  // namespace

std::string clipboard_said_line(const ClipboardAnswer& a) {
  // Indexed by the value of `PictureKind`, so the order here must follow that enum.
  static const char* const kinds[] = {"none", "png", "too_large", "unreadable"};
  // Lengths and hashes are of the UTF-8 form, not of UTF-16 units: a single "é" is logged with
  // length 2.
  std::string text = host_text::to_utf8(a.text);
  std::string out = "CLIPSAID {";
  sized(out, "text", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  out += ",\"picture\":\"";
  out += kinds[static_cast<int>(a.picture)];
  out += "\",";
  sized(out, "png", a.png.data(), a.picture == PictureKind::png ? a.png.size() : 0);
  if (!a.files.empty()) {
    out += ",\"files\":[";
    for (size_t i = 0; i < a.files.size(); ++i) {
      if (i) out += ',';
      std::string name = host_text::to_utf8(a.files[i].name);
      out += '{';
      sized(out, "name", reinterpret_cast<const uint8_t*>(name.data()), name.size());
      out += ',';
      sized(out, "bytes", a.files[i].bytes.data(), a.files[i].bytes.size());
      out += '}';
    }
    out += ']';
  }
  out += '}';
  return out;
}

void clipboard_said(const ClipboardAnswer& answer) {
  // Tested first, so nothing is converted or hashed while the log is off.
  if (!draw_log_wanted()) return;
  draw_log_line(host_text::from_utf8(clipboard_said_line(answer)));
}

}  // namespace ulra
