/*
 * Turns the note file's JSON text into a request, caches the result and decides what a poll does
 * with it. A call to note_request compares the file's time and size with the cached ones, reads
 * the text if they don't settle the matter, and parses only when something differs. note_take then
 * weighs that result against the request on show, and note_close_delay gives its lifetime. The
 * cache and the shared signals and ids are function-local statics, created on first use and living
 * until the process ends.
 */
#include "rovel/model/note_request.h"

#include <chrono>
#include <cmath>

#include "native/files/files.h"
#include "rovel/store/data_folder.h"

namespace rovel {

double NoteRequest::height() const {
  return mode == u"saved" && !path.empty() ? kNoteTallHeight : kNoteShortHeight;
}

std::optional<NoteRequest> NoteRequest::from_text(const String& text) {
  // A leading byte order mark is not JSON, so one is cut off before parsing.
  bool mark = !text.empty() && text[0] == u'\uFEFF';
  std::optional<ulra::JsonValue> value = parse_json_text(mark ? text.substr(1) : text);
  if (!value || !value->is_object()) return std::nullopt;
  NoteRequest r;
  // A missing or mistyped field keeps its default. An id left at -1 is never taken by note_take,
  // since -1 is not below -1.
  if (const ulra::JsonValue* id = value->find_number("id")) r.id = clamp_to_i32(id->number);
  auto text_of = [&](std::string_view key) {
    const ulra::JsonValue* v = value->find_string(key);
    return v ? from_utf8(v->text) : String{};
  };
  r.mode = text_of("mode");
  r.path = text_of("path");
  r.text = text_of("text");
  const ulra::JsonValue* warn = value->find_bool("warn");
  r.warn = warn && warn->boolean;
  return r;
}

std::optional<NoteRequest> NoteRequest::from_file(const String& path) {
  String text = read_text_file(path);
  std::optional<NoteRequest> r = from_text(text);
  // Empty text gives no request and no report, so only text that fails to parse is noted.
  if (!r && !text.empty()) note_unreadable(path, "not a JSON object; no note is shown");
  return r;
}

namespace {

struct NoteCache {
  double time{-2}, size{-2};
  double read_at{0};  // the wall clock in the file times' units when the file was last read
  String text;
  std::optional<NoteRequest> request;
  std::int32_t parses{0};
};
NoteCache& note_cache() {
  static NoteCache c;
  return c;
}

// File times move in the kernel's clock steps: two writes of one size a few milliseconds apart
// can leave the same time. Until the time is this far behind the last read, the words are
// compared as well.
constexpr double kFileClockStepMs = 50;

double now_in_file_time() {
  using namespace std::chrono;
  return static_cast<double>(
             duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) +
         11644473600000.0;
}

}  // namespace

std::optional<NoteRequest> note_request() {
  NoteCache& c = note_cache();
  String file = data_file(u"note.json");
  std::string where = to_utf8(file);
  double time = file.empty() ? -1 : native::file_mtime(where);
  double size = file.empty() ? -1 : native::file_size(where);
  // A negative time means no file and never counts as the same, so a cached request is dropped
  // once its file is gone.
  bool same = time == c.time && size == c.size && time >= 0;
  // With read_at 1000, a file time of 940 is trusted at once, while 960 is not below 950 and has
  // its text compared.
  if (same && time < c.read_at - kFileClockStepMs) return c.request;
  // Taken before the read, so that a write landing during it is not mistaken for an old one.
  double read_at = now_in_file_time();
  String text = file.empty() || time < 0 ? String{} : read_text_file(file);
  c.read_at = read_at;
  if (same && text == c.text) return c.request;
  c.time = time;
  c.size = size;
  c.text = text;
  // Read again to be parsed: the words changed, and a note file is a few hundred bytes.
  c.request = file.empty() || time < 0 ? std::nullopt : NoteRequest::from_file(file);
  ++c.parses;
  return c.request;
}

void reset_note_request_cache() { note_cache() = NoteCache{}; }
std::int32_t note_request_parses() { return note_cache().parses; }

String note_card_mode() { return env_get("ROVEL_NOTE"); }

double note_card_height() {
  return note_card_mode() == u"saved" && !env_get("ROVEL_NOTE_PATH").empty() ? kNoteTallHeight
                                                                             : kNoteShortHeight;
}

ulra::Signal<std::optional<NoteRequest>>& current_note_request() {
  static ulra::Signal<std::optional<NoteRequest>> s{std::nullopt};
  return s;
}

ulra::Signal<String>& copied_clip_path() {
  static ulra::Signal<String> s{String{}};
  return s;
}

ulra::Signal<String>& unopened_folder_path() {
  static ulra::Signal<String> s{String{}};
  return s;
}

std::int32_t& note_window_id() {
  static std::int32_t id = 0;
  return id;
}

std::int32_t& dismissed_note_id() {
  static std::int32_t id = -1;
  return id;
}

std::optional<double> note_close_delay(const NoteRequest& r) {
  // Must come before the "saved" test, because a saving request has that mode too.
  if (r.saving()) return std::nullopt;
  if (r.mode == u"saved") return 8000;
  return r.warn ? 7000 : 4000;
}

NoteTake note_take(const std::optional<NoteRequest>& current,
                   const std::optional<NoteRequest>& file) {
  if (!file || file->mode.empty()) return NoteTake::none;
  std::int32_t id = current ? current->id : -1;
  // With id 5 on show, a file with id 6 replaces it and id 4 is ignored; id 5 with a new path
  // grows it.
  if (id < file->id) return NoteTake::replace;
  if (current && id == file->id && !current->mode.empty() && current->path != file->path)
    return NoteTake::grow;
  return NoteTake::none;
}

}  // namespace rovel
