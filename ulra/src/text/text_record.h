#pragma once
// The text record ("ULRA_TEXT_RECORD" is "1"): one "TEXTREC " line of compact JSON for each
// distinct text question asked of the host, with the host's answer, so that the same answers
// can be given again without it. The text, paint and runtime code write their kinds through
// the same line writer.
#include <cstdint>
#include <span>
#include <string>

#include "hostapi/host_text.h"

namespace ulra {

// Asked of the host once, then kept: on only when the value is exactly "1".
bool text_record_enabled();
// Writes "TEXTREC " and the JSON text unless a line of that key was written before.
void text_record_line(const std::string& key, const std::string& json);
// The size, a and b as "size|a|b".
std::string text_record_key(double size, int32_t a, int32_t b);

// The four text questions, each written right after its host call while records are on.
void text_record_glyph(int32_t glyph_key, std::span<const double> out);
void text_record_run_id(const String& text, double size, int32_t a, int32_t b, int32_t id);
void text_record_metrics(double size, int32_t a, int32_t b, std::span<const double> out);
void text_record_shape(const String& text, double size, int32_t a, int32_t b,
                       std::span<const double> out, int32_t glyphs);

// Forgets the kept switch and the keys written (tests, and a host installed anew).
void text_record_forget();

}  // namespace ulra
