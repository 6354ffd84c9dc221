// Any bytes as the recorder's "note.json" or "update.json": a note is read only from a JSON
// object; text that is no JSON leaves the update state as never asked.
#include "rovel/model/note_request.h"
#include "rovel/model/update_state.h"
#include "rovel/store/data_folder.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the file; the rest is its text.
  if (size == 0) return 0;
  rovel::String text =
      rovel::from_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (data[0] & 1) {
    rovel::UpdateStatus u = rovel::parse_update_status(text);
    if (!rovel::parse_json_text(text) && (u.state != u"unasked" || u.percent != -1)) std::abort();
  } else if (std::optional<rovel::NoteRequest> r = rovel::NoteRequest::from_text(text)) {
    if (!rovel::parse_json_text(text.starts_with(u'\uFEFF') ? text.substr(1) : text)) std::abort();
    (void)r->height();
    (void)r->saving();
  }
  return 0;
}
