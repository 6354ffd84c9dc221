// Paste snapshots and file picks of the Linux host.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "host/image/images.h"
#include "host/shell/file_chooser.h"
#include "host/shell/file_slots.h"
#include "host/shell/linux_host.h"
#include "host/window/clip_owner.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

PasteSlots& pastes() {
  static PasteSlots p;
  return p;
}
PickJobs& picks() {
  static PickJobs p;
  return p;
}

std::string clipboard_text() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

}  // namespace

std::vector<uint8_t> bmp_file_of_png(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> dib = image::png_to_dib(png.data(), png.size());
  if (dib.size() < 40) return {};
  // File header: "BM", file size, two reserved words, offset of the pixels (after both
  // headers; 32-bit bitmaps here carry no colour table).
  uint32_t header = dib[0] | (dib[1] << 8) | (dib[2] << 16) | (uint32_t(dib[3]) << 24);
  uint32_t size = static_cast<uint32_t>(14 + dib.size()), offset = 14 + header;
  std::vector<uint8_t> out{'B', 'M'};
  for (uint32_t v : {size, 0u, offset})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

namespace {

constexpr size_t kPictureCap = size_t(1) << 30;

bool is_png(const std::vector<uint8_t>& b) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= 8 && std::equal(sig, sig + 8, b.begin());
}

// The slow half of a paste, on a thread of its own: the forms offered, then the text, a file
// list (as text or as addresses) and, without files, a picture, each asked of the owner.
void finish_paste(int32_t id) {
  std::vector<std::string> paths;
  std::string text;
  int32_t state = 0;
  Bytes png;
  std::vector<std::string> targets = clip_read_targets(1000);
  auto offered = [&](const char* name) {
    return std::find(targets.begin(), targets.end(), name) != targets.end();
  };
  // A program that holds only a picture is not asked for text (some would send the picture).
  for (const char* form : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
    if (!offered(form)) continue;
    ClipRead r = clip_read(form, 2000, 64 << 20);
    if (r.ok) text.assign(r.bytes.begin(), r.bytes.end());
    break;
  }
  paths = clipboard_file_list(text);
  if (paths.empty() && offered("text/uri-list")) {
    ClipRead r = clip_read("text/uri-list", 1000, 16 << 20);
    if (r.ok) paths = clipboard_file_list(std::string(r.bytes.begin(), r.bytes.end()));
  }
  if (paths.empty() && offered("x-special/gnome-copied-files")) {
    ClipRead r = clip_read("x-special/gnome-copied-files", 1000, 16 << 20);
    std::string list(r.bytes.begin(), r.bytes.end());
    size_t nl = list.find('\n');  // "copy" or "cut" first
    if (r.ok && nl != std::string::npos) paths = clipboard_file_list(list.substr(nl + 1));
  }
  if (paths.empty()) {
    if (offered("image/png")) {
      ClipRead r = clip_read("image/png", 10000, kPictureCap);
      state = r.too_large ? 2 : r.ok && is_png(r.bytes) ? 1 : 3;
      if (state == 1) png = std::move(r.bytes);
    } else if (offered("image/bmp")) {
      ClipRead r = clip_read("image/bmp", 10000, kPictureCap);
      std::vector<uint8_t> made;
      // A BMP file is the packed bitmap after a 14-byte file header.
      if (r.too_large)
        state = 2;
      else if (r.ok && r.bytes.size() > 14 && r.bytes[0] == 'B' && r.bytes[1] == 'M' &&
               image::dib_to_png(r.bytes.data() + 14, r.bytes.size() - 14, made))
        state = made.size() <= kPictureCap ? 1 : 2;
      else
        state = 3;
      if (state == 1) png = std::move(made);
    }
  }
  if (pastes().finish(id, text, paths, state, std::move(png))) shell().post_completion(9, id);
}

bool window_owns_clipboard();

}  // namespace

int32_t LinuxHost::paste_begin() {
  // Our own window's copy is SDL's to give, at once; any other owner is asked on a thread, as
  // it may be slow (or be this very thread, through SDL).
  if (!SDL_WasInit(SDL_INIT_VIDEO) || window_owns_clipboard()) {
    std::string text = clipboard_text();
    int32_t id = pastes().begin(text, clipboard_file_list(text));
    if (id != 0) shell().post_completion(9, id);
    return id;
  }
  int32_t id = pastes().begin("", {}, true);
  if (id == 0) return 0;
  try {
    std::thread([id] { finish_paste(id); }).detach();
  } catch (const std::system_error&) {
    pastes().finish(id, {}, 0, {});
    shell().post_completion(9, id);
  }
  return id;
}
void LinuxHost::copy_text(const String& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(host_text::to_utf8(text).c_str());
}

namespace {

// A picture goes on the clipboard through the owner thread: PNG as given, and a BMP file
// made only when a program asks for it.
void offer_png(const Bytes& png) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(png.begin(), png.end());
  std::vector<ClipTarget> targets;
  targets.push_back({"image/png", [bytes] { return *bytes; }});
  targets.push_back({"image/bmp", [bytes] { return bmp_file_of_png(*bytes); }});
  (void)clip_owner_offer(std::move(targets));
}

}  // namespace

void LinuxHost::copy_png_or_text(const String& text, const Bytes& png, Object) {
  if (!png.empty())
    offer_png(png);
  else
    copy_text(text);
}

void LinuxHost::copy_png(const Bytes& png) {
  if (is_png(png)) offer_png(png);
}

int32_t LinuxHost::paste_ready(int32_t snap) { return pastes().ready(snap); }
int32_t LinuxHost::paste_picture_state(int32_t snap) { return pastes().picture_state(snap); }
String LinuxHost::paste_text(int32_t snap) { return pastes().text(snap); }
Bytes LinuxHost::paste_png(int32_t snap) { return pastes().png(snap); }
int32_t LinuxHost::paste_file_count(int32_t snap) { return pastes().file_count(snap); }
String LinuxHost::paste_file_name(int32_t snap, int32_t i) { return pastes().file_name(snap, i); }
Bytes LinuxHost::paste_file_bytes(int32_t snap, int32_t i) { return pastes().file_bytes(snap, i); }
void LinuxHost::paste_free(int32_t snap) { pastes().free(snap); }

int32_t LinuxHost::pick_files(int32_t kind) {
  const int32_t mode = kind & 15;
  if (mode != 1 && mode != 2) return 0;
  // Tests name the files instead of a dialog.
  const char* list = std::getenv("ULRA_PICK_FILES");
  if (list && *list) {
    int32_t id = picks().start(split_pick_list(list));
    shell().post_completion(3, id);
    return id;
  }
  const int32_t id = picks().open();
  auto dialog = [id, mode] {
    picks().finish(id, choose_files(mode));
    shell().post_completion(3, id);
  };
  try {
    std::thread(dialog).detach();
  } catch (const std::system_error&) {
    // No thread for the dialog: a pick that found nothing.
    picks().finish(id, {});
    shell().post_completion(3, id);
  }
  return id;
}
int32_t LinuxHost::pick_count(int32_t job) { return picks().count(job); }
int32_t LinuxHost::pick_state(int32_t job) { return picks().state(job); }
String LinuxHost::picked_name(int32_t job, int32_t i) { return picks().name(job, i); }
Bytes LinuxHost::picked_bytes(int32_t job, int32_t i) { return picks().bytes(job, i); }
String LinuxHost::picked_path(int32_t job, int32_t i) { return picks().path(job, i); }
void LinuxHost::pick_free(int32_t job) { picks().free(job); }

namespace {

// Whether one of our own windows owns the clipboard through SDL: asking it from this thread
// would wait for an answer only this thread can give.
bool window_owns_clipboard() {
  unsigned long owner = clip_selection_owner();
  if (owner == 0) return false;
  for (int i = 0; i < kSlots; ++i) {
    SDL_Window* w = shell().slot(i).window;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.window == owner)
      return true;
  }
  return false;
}

// Ctrl+V: files or a picture on the clipboard go to the framework as the shortcut (it takes a
// snapshot); plain text is typed in.
void paste_key(int32_t mods) {
  bool rich = clip_owner_holds();
  if (!rich && !window_owns_clipboard()) {
    for (const std::string& t : clip_read_targets(300))
      rich = rich || t == "text/uri-list" || t == "x-special/gnome-copied-files" ||
             t == "image/png" || t == "image/bmp";
  }
  Shell& s = shell();
  if (rich) {
    s.call_key(1118, mods);
    return;
  }
  if (!s.current().text_input) return;
  std::string text = clipboard_text();
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  if (!lf.empty()) s.call_text(8, host_text::from_utf8(lf), 0);
}

}  // namespace

void install_paste_key() { shell().paste = paste_key; }

void install_drop_watch() {
  shell().set_drop_watch([](int slot, const Shell::DroppedItems& items) {
    if (!items.files.empty()) {
      // The pick holds the regular files by path; the message lists every dropped path.
      int32_t pick = picks().start(items.files);
      shell().post_host_event("ulra.drop", drop_message(items.x, items.y, pick, slot, items.files));
      shell().post_completion(3, pick);
    } else {
      shell().post_host_event("ulra.drop", words_drop_message(items.x, items.y, slot, items.text));
    }
  });
}

}  // namespace ulra::os
