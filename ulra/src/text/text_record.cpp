/*
 * Logs the host's text answers as JSON lines, one per distinct question, when the environment
 * switch is on. The entry points build a key and a question and pass them with the answer through
 * write_record to text_record_line, which drops repeats. The switch state and the set of seen keys
 * are shared by them all, until text_record_forget clears both.
 */
#include "text/text_record.h"

#include <algorithm>
#include <unordered_set>

#include "hostapi/plain_facades.h"
#include "json/json.h"

namespace ulra {

namespace {

int g_on = -1;  // -1: not asked yet
std::unordered_set<std::string> g_seen;

std::string number_text(double v) { return write_json(JsonValue::of_number(v)); }

// Takes at most n values and never more than the span holds, so a short buffer gives a shorter
// array.
JsonValue numbers(std::span<const double> values, size_t n) {
  JsonValue a = JsonValue::array();
  n = std::min(n, values.size());
  for (size_t i = 0; i < n; ++i) a.items.push_back(JsonValue::of_number(values[i]));
  return a;
}

// {"<kind>": question, "r": answer}, the two members in that order.
void write_record(const std::string& key, const char* kind, JsonValue question, JsonValue answer) {
  // Looks without inserting, just to save writing the JSON; text_record_line does the insert.
  // Marking the key here would make that call drop the line.
  if (g_seen.count(key) != 0) return;
  JsonValue record = JsonValue::object();
  record.members.emplace_back(kind, std::move(question));
  record.members.emplace_back("r", std::move(answer));
  text_record_line(key, write_json(record));
}

JsonValue size_question(double size, int32_t a, int32_t b) {
  JsonValue q = JsonValue::array();
  q.items.push_back(JsonValue::of_number(size));
  q.items.push_back(JsonValue::of_number(a));
  q.items.push_back(JsonValue::of_number(b));
  return q;
}

}  // namespace

bool text_record_enabled() {
  // The environment is asked once and the answer kept; any value but "1" counts as off.
  if (g_on < 0) g_on = host_env(u"ULRA_TEXT_RECORD") == u"1" ? 1 : 0;
  return g_on == 1;
}

void text_record_line(const std::string& key, const std::string& json) {
  // The first answer to a question stays the recorded one, even if a later answer differs.
  if (!g_seen.insert(key).second) return;
  host_log_line(host_text::from_utf8("TEXTREC " + json));
}

// For size 16 with 400 and 0 this gives "16|400|0". Callers put a kind letter in front, so that
// equal numbers of different kinds don't collide in the one set.
std::string text_record_key(double size, int32_t a, int32_t b) {
  return number_text(size) + "|" + std::to_string(a) + "|" + std::to_string(b);
}

void text_record_glyph(int32_t glyph_key, std::span<const double> out) {
  if (!text_record_enabled()) return;
  write_record("g" + std::to_string(glyph_key), "g", JsonValue::of_number(glyph_key),
               numbers(out, 7));
}

void text_record_run_id(const String& text, double size, int32_t a, int32_t b, int32_t id) {
  if (!text_record_enabled()) return;
  std::string utf8 = host_text::to_utf8(text);
  JsonValue q = size_question(size, a, b);
  q.items.push_back(JsonValue::of_text(utf8));
  // The text comes last in the key, so a "|" inside it can't be taken for a separator.
  write_record("k" + text_record_key(size, a, b) + "|" + utf8, "k", std::move(q),
               JsonValue::of_number(id));
}

void text_record_metrics(double size, int32_t a, int32_t b, std::span<const double> out) {
  if (!text_record_enabled()) return;
  write_record("m" + text_record_key(size, a, b), "m", size_question(size, a, b), numbers(out, 6));
}

void text_record_shape(const String& text, double size, int32_t a, int32_t b,
                       std::span<const double> out, int32_t glyphs) {
  if (!text_record_enabled()) return;
  std::string utf8 = host_text::to_utf8(text);
  JsonValue q = size_question(size, a, b);
  q.items.push_back(JsonValue::of_text(utf8));
  // Four numbers are kept per glyph, so 3 glyphs give up to 12. A zero or negative count still
  // records the question, with an empty answer.
  size_t n = glyphs > 0 ? static_cast<size_t>(glyphs) * 4 : 0;
  write_record("s" + text_record_key(size, a, b) + "|" + utf8, "s", std::move(q), numbers(out, n));
}

// The next call reads the environment again, and questions logged before can be logged once more.
void text_record_forget() {
  g_on = -1;
  g_seen.clear();
}

}  // namespace ulra
