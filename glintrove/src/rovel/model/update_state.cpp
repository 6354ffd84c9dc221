/*
 * Turns the recorder's update.json into the state, button label and changelog choice shown for
 * updates, going back to the file on every read. The display functions read
 * update_status_version() first, so a bump makes their watchers run again and fetch the new state.
 * The poll supplies those bumps while a section is counted as shown.
 */
#include "rovel/model/update_state.h"

#include <cmath>
#include <string>

#include "native/files/files.h"
#include "rovel/common/prefs.h"
#include "rovel/store/data_folder.h"

namespace rovel {

String app_version() { return kAppVersion; }

// The cells outlive the trees that end at exit: their readers let go of them then.
ulra::Signal<std::int32_t>& update_status_version() {
  static auto* s = new ulra::Signal<std::int32_t>(0);
  return *s;
}

// The old count is read untracked, so a watcher that bumps does not come to depend on the counter
// it changes.
void bump_update_status() { update_status_version().set(update_status_version().untracked() + 1); }

ulra::Signal<std::int32_t>& about_sections_shown() {
  static auto* s = new ulra::Signal<std::int32_t>(0);
  return *s;
}

namespace {

// A share outside 0 to 100 is no download's: unknown, so the line shows no figure.
std::int32_t percent_of(double n) {
  // The negated test also sends NaN to -1, since NaN fails both comparisons; 99.9 passes and
  // becomes 99.
  if (!(n >= 0 && n <= 100)) return -1;
  return static_cast<std::int32_t>(std::trunc(n));
}

String string_member(const ulra::JsonValue& v, const char* key) {
  const ulra::JsonValue* m = v.find(key);
  return m && m->is_string() ? from_utf8(m->text) : String{};
}

}  // namespace

bool update_state_busy(const String& s) {
  return s == u"checking" || s == u"fetching" || s == u"installing";
}

UpdateStatus parse_update_status(const String& text) {
  UpdateStatus u;
  auto v = parse_json_text(text);
  if (!v || !v->is_object()) return u;
  // An object without a text "state" replaces the default "unasked" with an empty string; both end
  // in the last label, the offer to check.
  u.state = string_member(*v, "state");
  u.version = string_member(*v, "version");
  if (const ulra::JsonValue* b = v->find("byHand")) u.byHand = b->is_bool() && b->boolean;
  if (const ulra::JsonValue* p = v->find("percent"); p && p->is_number())
    u.percent = percent_of(p->number);
  u.error = string_member(*v, "error");
  return u;
}

UpdateStatus read_update_status() {
  String path = join_path(data_root(), u"update.json");
  String text = read_text_file(path);
  if (!text.empty()) {
    // Parsed here just to note a broken file; empty text passes without a note and gives the
    // defaults.
    auto v = parse_json_text(text);
    if (!v || !v->is_object()) note_unreadable(path, "not a JSON object; no update state is shown");
  }
  return parse_update_status(text);
}

bool update_busy() {
  (void)update_status_version().get();
  return update_state_busy(read_update_status().state);
}

bool update_shows_changelog() {
  (void)update_status_version().get();
  String s = read_update_status().state;
  return s == u"found" || s == u"fetching" || s == u"ready";
}

String update_button_label() {
  (void)update_status_version().get();
  UpdateStatus u = read_update_status();
  const String& s = u.state;
  if (s == u"checking") return translate_text(u"检查中…");
  // With byHand set, update_action() opens the site and leaves no request, hence the other label.
  if (s == u"found") return translate_text(u.byHand ? u"前往下载" : u"立即更新");
  if (s == u"fetching") return translate_text(u"下载中…");
  if (s == u"ready") return translate_text(u"重启并更新");
  if (s == u"installing") return translate_text(u"正在更新…");
  return translate_text(u"检查更新");
}

bool update_poll_step() {
  if (about_sections_shown().untracked() <= 0 || native::is_packaged()) return false;
  bump_update_status();
  return true;
}

}  // namespace rovel
