#include "rovel/model/consent.h"

#include <cerrno>
#include <cmath>

#include "native/files/files.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/settings_state.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "rovel/store/status.h"
#include "signals/graph.h"

namespace rovel {

namespace {

// The cells outlive the trees that end at exit, whose readers let go of them then.
ulra::Signal<std::int32_t>& int_cell(int which) {
  static auto* cells = new ulra::Signal<std::int32_t>[4] {
    ulra::Signal<std::int32_t>(0), ulra::Signal<std::int32_t>(0), ulra::Signal<std::int32_t>(0),
        ulra::Signal<std::int32_t>(0)
  };
  return cells[which];
}

// Whether the file now holds the consent given at `at`.
bool file_holds_consent(double at) {
  auto v = parse_json_text(read_text_file(settings_path()));
  if (!v || !v->is_object()) return false;
  const ulra::JsonValue* c = v->find("consent");
  if (!c || !c->is_object()) return false;
  const ulra::JsonValue* ver = c->find("version");
  const ulra::JsonValue* when = c->find("at");
  return ver && ver->is_number() && ver->number >= 1 && when && when->is_number() &&
         when->number == std::trunc(at);
}

void apply_pending(const PendingConsent& p) {
  RecorderSettings& s = recorder_settings();
  s.consent_version = 1;
  s.consent_time = p.at;
  s.windowMinutes = p.windowMinutes;
  s.autostart = p.autostart;
  s.enabled = p.enabled;
  if (p.maxHeight > 0) s.maxHeight = p.maxHeight;
}

// Saves the record; an answer the file did not take stays pending and the user is told.
void save_consent(const PendingConsent& answer) {
  std::int32_t result = save_settings();
  apply_autostart();
  if (file_holds_consent(answer.at)) {
    pending_consent().reset();
    return;
  }
  pending_consent() = answer;
  tell_settings_not_saved(result != 0 ? result : EIO);
}

}  // namespace

std::int32_t consent_retention_index(std::int32_t minutes) {
  for (std::size_t i = 0; i < kConsentRetentionMinutes.size(); ++i)
    if (kConsentRetentionMinutes[i] == minutes) return static_cast<std::int32_t>(i);
  return 2;
}

ulra::Signal<std::int32_t>& consent_open() { return int_cell(0); }
ulra::Signal<std::int32_t>& consent_review() { return int_cell(1); }
ulra::Signal<std::int32_t>& consent_retention() { return int_cell(2); }
ulra::Signal<std::int32_t>& consent_autostart() { return int_cell(3); }

std::optional<PendingConsent>& pending_consent() {
  static std::optional<PendingConsent> p;
  return p;
}

void check_consent() {
  load_settings();
  RecorderSettings& s = recorder_settings();
  // An answer not yet on disk is given again over what was read, never asked again.
  if (pending_consent()) {
    PendingConsent p = *pending_consent();
    if (file_holds_consent(p.at)) {
      pending_consent().reset();
      return;
    }
    apply_pending(p);
    save_settings();
    apply_autostart();
    if (file_holds_consent(p.at)) pending_consent().reset();
    return;
  }
  if (s.consent_version > 0) return;
  if (has_segments()) {
    // The consent is taken from the recordings, not asked: a file that could not be read is
    // left as it is rather than replaced by the defaults.
    if (settings_file_unreadable()) return;
    s.consent_version = 1;
    s.consent_time = native::wall_clock_ms();
    save_settings();
    apply_autostart();
    return;
  }
  // Recordings that could not be read are no first run: the empty state says which folder.
  (void)buffer_dirs();
  if (folder_trouble_found().kind != FolderTroubleKind::none) return;
  consent_retention().set(kConsentRetentionMinutes[consent_retention_index(s.windowMinutes)]);
  consent_autostart().set(0);
  consent_review().set(0);
  consent_open().set(1);
}

void answer_consent(bool accept) {
  bool was_empty = read_text_file(settings_path()).empty();
  load_settings();
  RecorderSettings& s = recorder_settings();
  // A first start on integrated graphics records at 1440p at most.
  if (was_empty && s.maxHeight == 0 && read_recorder_status().sharedGpu) s.maxHeight = 1440;
  PendingConsent answer;
  answer.at = native::wall_clock_ms();
  answer.windowMinutes = consent_retention().untracked();
  answer.autostart = consent_autostart().untracked() != 0;
  answer.enabled = accept;
  answer.maxHeight = s.maxHeight;
  apply_pending(answer);
  save_consent(answer);
  consent_open().set(0);
  if (accept) {
    if (recorder_status_code().empty()) {
      ensure_recorder_running();
      return;
    }
    expect_recorder_status(u"recording", translate_text(u"录制中"));
  } else {
    expect_recorder_status(u"disabled", translate_text(u"后台录制已关闭"));
  }
}

void show_consent_notes() {
  consent_review().set(1);
  consent_open().set(1);
}

void close_consent_notes() {
  if (consent_review().untracked() == 1) consent_open().set(0);
}

}  // namespace rovel
