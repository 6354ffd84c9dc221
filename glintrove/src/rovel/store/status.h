#pragma once
// The recorder's status file, read at most once per status tick.

#include "json/json.h"
#include "rovel/common/app_shell.h"

#include <optional>

namespace rovel {

struct RecorderStatus {
  String codec;
  std::int32_t width{0};
  std::int32_t height{0};
  double screenWidth{0};
  double screenHeight{0};
  String audioTrouble;
  String bufferDir;
  String bufferTrouble;
  bool diskTight{false};
  String fastSync;
  std::int32_t displayHz{0};
  bool fpsFallback{false};
  bool sharedGpu{false};
  std::int32_t framesEncoded{0};
  std::int32_t framesSkipped{0};
};

struct StatusCache {
  std::int32_t tick{-1};
  std::optional<ulra::JsonValue> value;
};

const std::optional<ulra::JsonValue>& state_json_cached();
// A state read between ticks that differs from the cached one only in its time: later reads
// see it without a tick, so its age stays that of the file.
void state_json_renew(std::optional<ulra::JsonValue> value);
RecorderStatus read_recorder_status();
// How many times the status file has been read (for tests).
std::int32_t state_json_reads();

}  // namespace rovel
