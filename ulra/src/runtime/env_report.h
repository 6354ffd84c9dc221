#pragma once
// The environment a window runs in, as two reports: the "ENV " capability line of the draw
// log, written when its text changed, and the environment record handed to a listener.
#include <cstdint>
#include <functional>
#include <string>

#include "hostapi/types.h"
#include "json/json.h"

namespace ulra {

// The capability object's JSON text (without the "ENV " prefix).
std::string capability_text();
void capability_report();
// Installed by an app that wants to hear of the environment; it receives {"settings": ...}.
std::function<void(const JsonValue&)>& environment_listener();
void env_record(double width, double height, double scale);
// The input-method measure the frame stored.
extern double device_measure_value;

int32_t host_clock_values();
void host_log(const String& text);
int32_t platform_kind();
bool glass_off();
bool contrast_more();

void env_report_reset();

}  // namespace ulra
