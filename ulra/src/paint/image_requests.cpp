/*
 * Starts image loads on the host and keeps track of the ones still awaiting completion. A load
 * gets its id from the host, is optionally written to a text record, and is noted as pending under
 * its channel and id. host_request_done clears that note and runs the closure left by
 * await_picture_reply; the two may arrive in either order. The state is shared by the whole
 * process and is not locked.
 */
#include "paint/image_requests.h"

#include <cstdio>
#include <map>
#include <set>

#include "hostapi/host.h"
#include "json/json.h"

namespace ulra {

namespace {

using RequestKey = std::pair<int32_t, int32_t>;

struct Requests {
  std::map<RequestKey, std::string> pending;
  std::map<RequestKey, std::function<bool()>> replies;
  // Completions that arrived before a closure was registered; await_picture_reply uses them up.
  std::set<RequestKey> completed_early;
  bool delivers{true};
};

Requests& requests() {
  static Requests r;
  return r;
}

ImageTextRecord& text_record() {
  static ImageTextRecord r;
  return r;
}

// Also confirms that add is set, so callers may call it unchecked; the image and document
// callbacks need their own test.
bool recording() { return text_record().enabled && text_record().add && text_record().enabled(); }

std::string utf8_of(const String& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // Joins a surrogate pair into one code point: D83D and DE00 give 1F600, written as F0 9F 98
    // 80. An unpaired surrogate falls through and is written as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// Accepts digits alone, without sign or spaces. 2147483647 passes and 2147483648 gives none;
// testing inside the loop also keeps a long run of digits from overflowing value.
std::optional<int32_t> parse_decimal(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > INT32_MAX) return std::nullopt;  // beyond a whole number of the host calls
  }
  return static_cast<int32_t>(value);
}

std::string fnv1a_hex(const Bytes& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    // The byte is mixed in before the multiplication, which is what sets FNV-1a apart from FNV-1.
    // The unsigned product wraps by design.
    h ^= b;
    h *= 0x100000001b3ull;
  }
  // Sixteen hex digits and the terminator.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

void set_image_text_record(ImageTextRecord record) { text_record() = std::move(record); }

void set_host_delivers_completions(bool delivers) { requests().delivers = delivers; }

void reset_host_requests() {
  // Whether the host delivers completions is a setting, not a request, so it survives the reset.
  bool delivers = requests().delivers;
  requests() = Requests{};
  requests().delivers = delivers;
}

void picture_request_notice(int32_t channel, int32_t id, const std::string& label) {
  if (id <= 0) return;
  // A host that does not deliver completions has to be polled; if the channel refuses, the request
  // is not noted as pending.
  if (!requests().delivers && !host().poll_channel(channel)) return;
  requests().pending[{channel, id}] = label;
}

bool host_request_pending(int32_t channel, int32_t id) {
  return requests().pending.count({channel, id}) != 0;
}

std::optional<std::string> host_request_label(int32_t channel, int32_t id) {
  auto it = requests().pending.find({channel, id});
  if (it == requests().pending.end()) return std::nullopt;
  return it->second;
}

size_t host_request_count() { return requests().pending.size(); }

void host_request_done(int32_t channel, int32_t id) {
  RequestKey key{channel, id};
  // Cleared before the closure runs, so the closure no longer sees its own request as pending.
  requests().pending.erase(key);
  auto it = requests().replies.find(key);
  if (it == requests().replies.end()) {
    requests().completed_early.insert(key);
    return;
  }
  // Called through a copy, because the closure may change the replies map and destroy the stored
  // one while it runs.
  auto closure = it->second;
  // True means the closure is finished; otherwise it stays for the next completion with this key.
  if (closure()) requests().replies.erase(key);
}

void await_picture_reply(int32_t channel, int32_t id, std::function<bool()> closure) {
  RequestKey key{channel, id};
  auto& r = requests();
  // An early completion is used up here and answered at once. If the closure wants more, it is
  // stored like any other.
  if (r.completed_early.erase(key)) {
    if (closure()) return;
  }
  r.replies[key] = std::move(closure);
}

int32_t host_image_info(int32_t id, std::array<double, 4>& info) {
  int32_t state = host().image_info(id, std::span<double>(info.data(), info.size()));
  if (state == 1 && text_record().image && recording()) text_record().image(id, info);
  return state;
}

void host_drop_image(int32_t id) {
  requests().pending.erase({kImageChannel, id});
  host().drop_image(id);
}

int32_t load_image_from(const String& source, int32_t largest_side) {
  int32_t id = host().load_image(source, largest_side);
  // Recorded before the state is asked for, because host_image_info may record the image's details
  // under the same id.
  if (recording()) {
    std::string json = "{\"is\":[";
    write_json_string(json, utf8_of(source));
    text_record().add(id, json + "," + std::to_string(largest_side) + "]}");
  }
  std::array<double, 4> scratch{};
  int32_t state = host_image_info(id, scratch);
  if (state == 0 || state == 1)
    picture_request_notice(kImageChannel, id,
                           "image " + std::to_string(id) + " " + utf8_of(source));
  return id;
}

int32_t load_image_from_bytes(const Bytes& bytes, int32_t largest_side, const std::string& name) {
  int32_t id = host().load_image_bytes(bytes, largest_side);
  // The record identifies the data by hash and length and does not contain the bytes themselves.
  if (recording())
    text_record().add(id, "{\"ib\":[\"" + fnv1a_hex(bytes) + "\"," + std::to_string(bytes.size()) +
                              "," + std::to_string(largest_side) + "]}");
  // A load the host refused at once would otherwise wait for a completion that never comes.
  std::array<double, 4> scratch{};
  if (id > 0 && host_image_info(id, scratch) == -1) return id;
  picture_request_notice(
      kImageChannel, id,
      "image " + std::to_string(id) + " (" + std::to_string(bytes.size()) + " bytes) " + name);
  return id;
}

int32_t render_pdf_page_image(int32_t document, int32_t page, int32_t largest_side) {
  int32_t id = host().render_pdf_page(document, page, largest_side);
  if (recording() && text_record().document) {
    // A page is recorded through its document's own entry; without one, the page is still rendered
    // but not recorded.
    if (auto doc = text_record().document(document)) {
      std::string json = "{\"pi\":[";
      write_json_string(json, doc->first);
      json += ",";
      write_json_number(json, doc->second);
      text_record().add(
          id, json + "," + std::to_string(page) + "," + std::to_string(largest_side) + "]}");
    }
  }
  picture_request_notice(kImageChannel, id,
                         "image " + std::to_string(id) + " (PDF " + std::to_string(document) +
                             ", page " + std::to_string(page) + ")");
  return id;
}

// Reads keys such as pdf:3/12 as document 3, page 12. Other forms return 0 without calling the
// host, including a missing number or a second slash.
int32_t load_pdf_page_source(const String& key, int32_t largest_side) {
  if (key.size() < 4 || key.compare(0, 4, u"pdf:") != 0) return 0;
  std::u16string_view rest(key);
  rest.remove_prefix(4);
  size_t slash = rest.find(u'/');
  if (slash == std::u16string_view::npos) return 0;
  std::u16string_view first = rest.substr(0, slash), second = rest.substr(slash + 1);
  if (second.find(u'/') != std::u16string_view::npos) return 0;
  auto document = parse_decimal(first), page = parse_decimal(second);
  if (!document || !page) return 0;
  return render_pdf_page_image(*document, *page, largest_side);
}

}  // namespace ulra
