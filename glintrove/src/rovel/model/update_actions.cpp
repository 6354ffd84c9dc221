// What the About page's update row says and does: the recorder checks and downloads, so a
// request is left for it, and started for, as a press on the status does.
#include <string>

#include "native/files/files.h"
#include "rovel/common/prefs.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/site_links.h"
#include "rovel/model/update_state.h"
#include "rovel/store/data_folder.h"

namespace rovel {

namespace {

// Set when a request was left while no recorder ran: only the recorder checks and downloads.
ulra::Signal<bool>& asked_without_recorder() {
  static auto* s = new ulra::Signal<bool>(false);
  return *s;
}

}  // namespace

String update_status_text() {
  if (native::is_packaged()) return translate_text(u"通过 Microsoft Store 自动更新");
  (void)update_status_version().get();
  UpdateStatus u = read_update_status();
  const String& s = u.state;
  // A request no recorder is there to take gets no answer: said so, in place of the version.
  if (asked_without_recorder().get() && recorder_status_code().empty() && !update_state_busy(s)) {
    if (recorder_starting()) return translate_text(u"正在启动录制程序，由它检查更新…");
    return translate_text(
        u"检查更新要靠录制程序，它现在没在运行。点标题栏的「没在录制 · 点击启动」启动它");
  }
  if (s == u"checking") return translate_text(u"正在检查更新…");
  if (s == u"latest") return translate_text(u"已是最新版本");
  if (s == u"found") return translate_format(u"发现新版本 {0}", {u.version});
  if (s == u"fetching") {
    if (u.percent >= 0)
      return translate_format(u"正在下载 {0}（{1}%）",
                              {u.version, from_utf8(std::to_string(u.percent))});
    return translate_format(u"正在下载 {0}…", {u.version});
  }
  if (s == u"ready") return translate_format(u"新版本 {0} 已下载，空闲时自动完成更新", {u.version});
  if (s == u"installing") return translate_text(u"正在重启并安装更新…");
  if (s == u"failed") {
    if (u.error == u"checksum") return translate_text(u"安装包签名或校验失败");
    if (u.error == u"install_failed") return translate_text(u"未能启动更新安装程序");
    return translate_text(u"检查或下载更新失败，请检查网络");
  }
  if (native::installed_copy_kind() == 1) return translate_format(u"当前版本 {0}", {app_version()});
  return translate_format(u"当前版本 {0} · 便携/开发构建", {app_version()});
}

void write_update_request(const char* what) {
  (void)native::write_file_atomic(to_utf8(join_path(data_root(), u"update.request")), what);
  bool absent = ulra::untracked([] { return recorder_status_code().empty(); });
  asked_without_recorder().set(absent);
  // The recorder is started for it, as a press on the status does.
  if (absent) ensure_recorder_running();
  bump_update_status();
}

void update_action() {
  UpdateStatus u = read_update_status();
  if (update_state_busy(u.state)) return;
  if (u.state == u"found" && u.byHand) {
    open_link(std::string(kSiteAddress) + (is_english() ? "?lang=en" : ""), "site");
    return;
  }
  write_update_request(u.state == u"found" || u.state == u"ready" ? "update" : "check");
}

}  // namespace rovel
