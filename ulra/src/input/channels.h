#pragma once
// Input channels: every input is noted on its named channel before it is routed, the frame is
// told that input arrived, and with the draw log on one "INPUT " line is written. Touch
// contacts become pointer kinds here through a two-finger state machine; the caret blink
// phase is worked out here too.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "signals/signal.h"

namespace ulra {

void note_input(const std::string& channel, double time, const std::vector<double>& payload,
                const std::optional<std::string>& target, int32_t focus_id);
void input_log(const std::string& channel, double time, const std::vector<double>& payload,
               const std::optional<std::string>& target);
// The "INPUT " line itself (without the switch test).
std::string input_log_line(const std::string& channel, double time,
                           const std::vector<double>& payload,
                           const std::optional<std::string>& target);

// Touch kinds: 0 down, 1 move, 2 up, 3 cancel, 4 move of a coalesced history sample.
void on_touch(int32_t kind, int32_t touch_id, double x, double y);
void cancel_touch();
void reset_touch();

}  // namespace ulra
