#pragma once
// Consent before background recording: whether the sheet is asked, what an answer writes to
// "settings.json", and the notes-only form the About section opens.
#include <array>
#include <cstdint>
#include <optional>

#include "rovel/common/app_shell.h"
#include "signals/signal.h"

namespace rovel {

inline constexpr std::array<std::int32_t, 4> kConsentRetentionMinutes{30, 60, 120, 240};
inline constexpr std::array<const char16_t*, 4> kConsentRetentionLabels{u"30 分钟", u"1 小时",
                                                                        u"2 小时", u"4 小时"};
// The table's position of `minutes`; 2 (120 minutes) when it is not in the table.
std::int32_t consent_retention_index(std::int32_t minutes);

ulra::Signal<std::int32_t>& consent_open();
ulra::Signal<std::int32_t>& consent_review();
ulra::Signal<std::int32_t>& consent_retention();
ulra::Signal<std::int32_t>& consent_autostart();

void check_consent();
void answer_consent(bool accept);
void show_consent_notes();
void close_consent_notes();

// An answer the settings file did not take: kept here, put back over what the next load reads
// and written again, until a write holds it.
struct PendingConsent {
  double at{0};
  std::int32_t windowMinutes{120};
  bool autostart{false};
  bool enabled{false};
  std::int32_t maxHeight{0};
};
std::optional<PendingConsent>& pending_consent();

}  // namespace rovel
