#pragma once
// Text records ("ULRA_TEXT_RECORD" is "1"): what each picture request asked for, kept under
// its image id in the window tree, and written out with the picture's size once it is ready.
#include <array>
#include <cstdint>
#include <string>

#include "text/text_record.h"

namespace ulra {

// Writes "TEXTREC " and the JSON text, at most once for each distinct text.
void text_record_log(const std::string& json);
// Keeps the record under the image id (replacing an earlier one) while records are on.
void text_record_add(int32_t id, const std::string& json);
// The picture is ready: its kept record, with "r" holding the four numbers, is written out.
void text_record_image(int32_t id, const std::array<double, 4>& info);
// Hands the three to the picture requests and the completion dispatcher.
void install_text_records();
// Forgets the kept switch and the texts written (tests, and a host installed anew).
void text_records_reset();

}  // namespace ulra
