#include "runtime/text_records.h"

#include <map>
#include <optional>
#include <set>

#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "paint/image_requests.h"
#include "runtime/hostcall.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

int g_on = -1;  // -1: not read yet
std::set<std::string> g_written;

}  // namespace

bool text_record_enabled() {
  if (g_on < 0) g_on = host_env(u"ULRA_TEXT_RECORD") == u"1" ? 1 : 0;
  return g_on == 1;
}

void text_record_log(const std::string& json) {
  if (!g_written.insert(json).second) return;
  host_log_line(host_text::from_utf8("TEXTREC " + json));
}

void text_record_add(int32_t id, const std::string& json) {
  if (!text_record_enabled()) return;
  window_tree().text_records[id] = json;
}

void text_record_image(int32_t id, const std::array<double, 4>& info) {
  if (!text_record_enabled()) return;
  std::map<int32_t, std::string>& records = window_tree().text_records;
  auto it = records.find(id);
  if (it == records.end()) return;
  std::string json = std::move(it->second);
  records.erase(it);
  std::optional<JsonValue> parsed = parse_json(json);
  if (parsed && parsed->is_object()) {
    JsonValue r = JsonValue::array();
    for (double v : info) r.items.push_back(JsonValue::of_number(v));
    parsed->set("r", std::move(r));
    json = write_json(*parsed);
  }
  text_record_log(json);
}

void install_text_records() {
  ImageTextRecord r;
  r.enabled = text_record_enabled;
  r.add = text_record_add;
  r.image = text_record_image;
  set_image_text_record(std::move(r));
  HostSaidHooks& said = host_said_hooks();
  said.text_records_on = text_record_enabled;
  said.text_record_image = text_record_image;
}

void text_records_reset() {
  g_on = -1;
  g_written.clear();
}

}  // namespace ulra
