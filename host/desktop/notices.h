#pragma once
// Desktop notifications (org.freedesktop.Notifications) and the launcher's count badge
// (com.canonical.Unity.LauncherEntry). The notices list is the window thread's; replies and
// action clicks arrive on the bus thread and are handed over through the post hook.
#include <cstdint>
#include <functional>
#include <string>

namespace ulra::os {

struct NoticeHooks {
  // Runs a call on the window's thread.
  std::function<void(std::function<void()>)> post;
  // After an activation: bring the main window back and wake it (window thread).
  std::function<void()> activated;
};
void set_notice_hooks(NoticeHooks hooks);

void show_notice(const std::string& key, const std::string& title, const std::string& body,
                 const std::string& payload);
void withdraw_notice(const std::string& key);
// The payload of the notice activated last, taken once (flag 0); empty for any other flag.
std::string take_notice_activation(int32_t flag);
// 0: 1 when a notification service answers, else 0; 2: -1; 3: opens the desktop's notification
// settings (1 when started); others 0.
int32_t notices_op(int32_t op);
// The test harness's lookup: a notice whose title, else body, holds the text.
int32_t notice_test_find(bool act, const std::string& text);
size_t notice_count();
// Escapes &, < and > for servers that read markup in the body.
std::string notice_markup(const std::string& text);

// The launcher badge: counts below 1 clear it. Sent when a session bus exists.
void set_launcher_badge(int32_t count);

}  // namespace ulra::os
