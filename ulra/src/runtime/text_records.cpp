/*
 * Keeps a JSON record for each picture until its size is known, then adds the size and logs it.
 */
#include "runtime/text_records.h"

#include <map>
#include <optional>

#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "paint/image_requests.h"
#include "runtime/hostcall.h"
#include "window/window_tree.h"
#include "window_host/host_utilities.h"

namespace ulra {

// Picture records are keyed by their whole text.
void text_record_log(const std::string& json) { text_record_line(json, json); }

void text_record_add(int32_t id, const std::string& json) {
  if (!text_record_enabled()) return;
  window_tree().text_records[id] = json;
}

void text_record_image(int32_t id, const std::array<double, 4>& info) {
  if (!text_record_enabled()) return;
  std::map<int32_t, std::string>& records = window_tree().text_records;
  auto it = records.find(id);
  if (it == records.end()) return;
  // The text is moved out before the erase destroys its node. With the record gone, a second
  // report for the same id finds nothing and writes nothing.
  std::string json = std::move(it->second);
  records.erase(it);
  std::optional<JsonValue> parsed = parse_json(json);
  // A record that is not a JSON object is still logged, unchanged and without "r".
  if (parsed && parsed->is_object()) {
    parsed->set("r", json_number_array(info, int32_t(info.size())));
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
  // Both hook sets share text_record_image; whichever calls first for an id uses up its record.
  HostSaidHooks& said = host_said_hooks();
  said.text_records_on = text_record_enabled;
  said.text_record_image = text_record_image;
}

void text_records_reset() { text_record_forget(); }

}  // namespace ulra
