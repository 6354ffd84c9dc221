/*
 * Turns state.json into a RecorderStatus, parsing the file once per status tick and sharing the
 * result. read_recorder_status goes through state_json_cached, which reads the file only when the
 * tick has moved on, and fills in the fields key by key. Absent or unusable values become empty, 0
 * or false, so the caller gets a complete struct even without a file.
 */
#include "rovel/store/status.h"

#include "rovel/store/data_folder.h"

namespace rovel {

namespace {
constexpr double kMostPixels = 65536;
constexpr double kMostHz = 1000;
constexpr double kMostFrames = 100000;  // over the recent ten seconds
StatusCache cache;
std::int32_t reads = 0;
}  // namespace

const std::optional<ulra::JsonValue>& state_json_cached() {
  std::int32_t tick = status_tick().untracked();
  if (tick == cache.tick) return cache.value;
  ++reads;
  // Stored before the read, so a missing or broken file is remembered too and not tried again
  // until the next tick.
  cache.tick = tick;
  String path = data_file(u"state.json");
  String text = read_text_file(path);
  cache.value = parse_json_text(text);
  if (!text.empty() && !(cache.value && cache.value->is_object()))
    note_unreadable(path, "not a JSON object; the recorder's state is unknown");
  return cache.value;
}

void state_json_renew(std::optional<ulra::JsonValue> value) {
  // A value is taken only while the cache belongs to the current tick; otherwise the next read
  // fetches the file anyway and would replace it.
  if (cache.tick == status_tick().untracked()) cache.value = std::move(value);
}

std::int32_t state_json_reads() { return reads; }

RecorderStatus read_recorder_status() {
  const auto& v = state_json_cached();
  RecorderStatus s;
  if (!v || !v->is_object()) return s;
  auto text = [&](const char* key) {
    auto* t = v->find_string(key);
    return t ? from_utf8(t->text) : String();
  };
  // Sizes, rates and counts outside what a screen or ten seconds of recording can give read as
  // absent: a width of 1e300 or a count of 2^31 would only turn into absurd figures further on.
  auto whole = [&](const char* key, double most) {
    auto* n = v->find_number(key);
    // The bound is most + 1, exclusive, so 1000.5 Hz still passes and 1001 reads as 0.
    return n && n->number >= 0 && n->number < most + 1 ? clamp_to_i32(n->number) : 0;
  };
  auto number = [&](const char* key, double most) {
    auto* n = v->find_number(key);
    return n && n->number >= 0 && n->number <= most ? n->number : 0.0;
  };
  auto flag = [&](const char* key) {
    auto* b = v->find_bool(key);
    return b && b->boolean;
  };
  s.codec = text("codec");
  s.width = whole("width", kMostPixels);
  s.height = whole("height", kMostPixels);
  s.screenWidth = number("screenWidth", kMostPixels);
  s.screenHeight = number("screenHeight", kMostPixels);
  s.audioTrouble = text("audioTrouble");
  s.bufferDir = text("bufferDir");
  s.bufferTrouble = text("bufferTrouble");
  s.diskTight = flag("diskTight");
  s.fastSync = text("fastSync");
  s.displayHz = whole("displayHz", kMostHz);
  s.fpsFallback = text("fpsWhy") == u"fallback";
  s.sharedGpu = flag("sharedGpu");
  s.framesEncoded = whole("framesEncoded", kMostFrames);
  s.framesSkipped = whole("framesSkipped", kMostFrames);
  return s;
}

}  // namespace rovel
