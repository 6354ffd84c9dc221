// Paste snapshots and file picks of the Linux host.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "host/image/images.h"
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

int32_t LinuxHost::paste_begin() {
  // SDL reads only the clipboard's text: copied files come as the text form of their list.
  std::string text = clipboard_text();
  int32_t id = pastes().begin(text, clipboard_file_list(text));
  if (id != 0) shell().post_completion(9, id);
  return id;
}
void LinuxHost::copy_text(const String& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(host_text::to_utf8(text).c_str());
}

// Offering a picture needs a selection owner of its own; the text goes on the clipboard.
void LinuxHost::copy_png_or_text(const String& text, const Bytes&, Object) { copy_text(text); }

// A picture goes on the clipboard through the owner thread: PNG as given, and a BMP file
// made only when a program asks for it.
void LinuxHost::copy_png(const Bytes& png) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(png.begin(), png.end());
  std::vector<ClipTarget> targets;
  targets.push_back({"image/png", [bytes] { return *bytes; }});
  targets.push_back({"image/bmp", [bytes] { return bmp_file_of_png(*bytes); }});
  (void)clip_owner_offer(std::move(targets));
}

int32_t LinuxHost::paste_ready(int32_t snap) { return pastes().ready(snap); }
int32_t LinuxHost::paste_picture_state(int32_t) { return 0; }
String LinuxHost::paste_text(int32_t snap) { return pastes().text(snap); }
Bytes LinuxHost::paste_png(int32_t) { return {}; }
int32_t LinuxHost::paste_file_count(int32_t snap) { return pastes().file_count(snap); }
String LinuxHost::paste_file_name(int32_t snap, int32_t i) { return pastes().file_name(snap, i); }
Bytes LinuxHost::paste_file_bytes(int32_t snap, int32_t i) { return pastes().file_bytes(snap, i); }
void LinuxHost::paste_free(int32_t snap) { pastes().free(snap); }

int32_t LinuxHost::pick_files(int32_t) {
  // Without a file dialog yet, only the test hook's list is picked; otherwise nothing is.
  const char* list = std::getenv("ULRA_PICK_FILES");
  int32_t id = picks().start(list ? split_pick_list(list) : std::vector<std::string>{});
  shell().post_completion(3, id);
  return id;
}
int32_t LinuxHost::pick_count(int32_t job) { return picks().count(job); }
int32_t LinuxHost::pick_state(int32_t job) { return picks().state(job); }
String LinuxHost::picked_name(int32_t job, int32_t i) { return picks().name(job, i); }
Bytes LinuxHost::picked_bytes(int32_t job, int32_t i) { return picks().bytes(job, i); }
String LinuxHost::picked_path(int32_t job, int32_t i) { return picks().path(job, i); }
void LinuxHost::pick_free(int32_t job) { picks().free(job); }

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
