#include "host/desktop/notices.h"

#include <spawn.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/desktop/bus.h"
#include "host/window/config.h"

extern char** environ;

namespace ulra::os {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Notice {
  std::string key, title, body, payload;
  uint64_t serial = 0;     // ours, to match the server's reply to this notice
  uint32_t system_id = 0;  // the server's id once it answered
};

std::vector<Notice> g_notices;  // window thread
uint64_t g_notice_serial = 0;
NoticeHooks g_notice_hooks;
std::mutex g_pending_lock;
std::string g_pending;
// -1 not tried, 0 unavailable, 1 ready; with markup when the server reads it.
std::atomic<int> g_server{-1};
std::atomic<bool> g_markup{false};

void notice_post(std::function<void()> call) {
  if (g_notice_hooks.post)
    g_notice_hooks.post(std::move(call));
  else
    call();
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void activate(const std::string& key, const std::string& payload) {
  {
    std::lock_guard<std::mutex> g(g_pending_lock);
    g_pending = payload;
  }
  say("NOTICE TAP " + key + "\n");
  if (g_notice_hooks.activated) g_notice_hooks.activated();
}

void close_on_server(uint32_t id) {
  if (id == 0) return;
  BusThread::session().post([id](sd_bus* bus) {
    sd_bus_call_method_async(bus, nullptr, kService, kPath, kService, "CloseNotification", nullptr,
                             nullptr, "u", id);
  });
}

bool forget(const std::string& key) {
  for (auto it = g_notices.begin(); it != g_notices.end(); ++it) {
    if (it->key != key) continue;
    close_on_server(it->system_id);
    g_notices.erase(it);
    return true;
  }
  return false;
}

int on_action(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t id = 0;
  const char* action = nullptr;
  if (sd_bus_message_read(m, "us", &id, &action) < 0 || id == 0) return 0;
  notice_post([id] {
    for (auto it = g_notices.begin(); it != g_notices.end(); ++it) {
      if (it->system_id != id) continue;
      std::string key = it->key, payload = it->payload;
      g_notices.erase(it);
      activate(key, payload);
      return;
    }
  });
  return 0;
}

// Decided once: a server answers GetCapabilities, and says whether it reads body markup.
bool server_ready() {
  int state = g_server.load();
  if (state >= 0) return state == 1;
  auto ok = std::make_shared<std::atomic<bool>>(false);
  BusThread::session().run_and_wait(
      [ok](sd_bus* bus) {
        sd_bus_message* reply = nullptr;
        sd_bus_error err = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(bus, kService, kPath, kService, "GetCapabilities", &err, &reply,
                               "") >= 0) {
          *ok = true;
          if (sd_bus_message_enter_container(reply, 'a', "s") > 0) {
            const char* cap = nullptr;
            while (sd_bus_message_read_basic(reply, 's', &cap) > 0)
              if (std::strcmp(cap, "body-markup") == 0) g_markup = true;
          }
          sd_bus_match_signal(bus, nullptr, kService, kPath, kService, "ActionInvoked", on_action,
                              nullptr);
        }
        sd_bus_error_free(&err);
        sd_bus_message_unref(reply);
      },
      1500);
  g_server = *ok ? 1 : 0;
  return *ok;
}

struct NotifyCall {
  uint64_t serial;
};

int on_notify_reply(sd_bus_message* m, void* data, sd_bus_error*) {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  const sd_bus_error* e = sd_bus_message_get_error(m);
  uint32_t id = 0;
  if (e || sd_bus_message_read(m, "u", &id) < 0) {
    int code = e ? sd_bus_message_get_errno(m) : 0;
    char line[80];
    std::snprintf(line, sizeof line, "NOTICE not shown by the system (%08lx)\n",
                  static_cast<unsigned long>(code));
    say(line);
    return 0;
  }
  uint64_t serial = call->serial;
  // Said once the window's thread knows the server's id, so a withdrawal after it finds it; a
  // notice withdrawn or replaced before the answer came is taken off the server now.
  notice_post([serial, id] {
    bool kept = false;
    for (Notice& n : g_notices)
      if (n.serial == serial) {
        n.system_id = id;
        kept = true;
      }
    if (!kept) close_on_server(id);
    say("NOTICE shown by the system\n");
  });
  return 0;
}

}  // namespace

void set_notice_hooks(NoticeHooks hooks) { g_notice_hooks = std::move(hooks); }

std::string notice_markup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

void show_notice(const std::string& key, const std::string& title, const std::string& body,
                 const std::string& payload) {
  Notice n{key, title, body, payload, ++g_notice_serial, 0};
  forget(key);
  say("NOTICE " + key + "\t" + title + "\t" + body + "\n");
  if (!app_id().empty() && server_ready()) {
    std::string app = app_name("");
    std::string entry = app_id();
    std::string text = g_markup ? notice_markup(body) : body;
    uint64_t serial = n.serial;
    BusThread::session().post([serial, app, entry, title, text](sd_bus* bus) {
      sd_bus_message* m = nullptr;
      if (sd_bus_message_new_method_call(bus, &m, kService, kPath, kService, "Notify") < 0) return;
      // The default action is what a click on the notice itself sends.
      bool ok =
          sd_bus_message_append(m, "susss", app.c_str(), 0u, "", title.c_str(), text.c_str()) >=
              0 &&
          sd_bus_message_append(m, "as", 2, "default", app.empty() ? "Open" : app.c_str()) >= 0 &&
          sd_bus_message_append(m, "a{sv}", 1, "desktop-entry", "s", entry.c_str()) >= 0 &&
          sd_bus_message_append(m, "i", -1) >= 0;
      auto* call = new NotifyCall{serial};
      if (!ok || sd_bus_call_async(bus, nullptr, m, on_notify_reply, call, 0) < 0) {
        delete call;
        say("NOTICE not shown by the system (ffffffff)\n");
      }
      sd_bus_message_unref(m);
    });
  }
  g_notices.push_back(std::move(n));
}

void withdraw_notice(const std::string& key) { forget(key); }

std::string take_notice_activation(int32_t flag) {
  if (flag != 0) return {};
  std::lock_guard<std::mutex> g(g_pending_lock);
  std::string out;
  out.swap(g_pending);
  return out;
}

int32_t notices_op(int32_t op) {
  switch (op) {
    case 0:
      return !app_id().empty() && server_ready() ? 1 : 0;
    case 2:
      return -1;
    case 3: {
      char prog[] = "gnome-control-center";
      char page[] = "notifications";
      char* argv[] = {prog, page, nullptr};
      pid_t pid = 0;
      return posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) == 0 ? 1 : 0;
    }
    default:
      return 0;
  }
}

int32_t notice_test_find(bool act, const std::string& given) {
  std::string text = given.substr(0, given.find('\0'));
  auto match = g_notices.end();
  for (auto it = g_notices.begin(); it != g_notices.end() && match == g_notices.end(); ++it)
    if (it->title.find(text) != std::string::npos) match = it;
  for (auto it = g_notices.begin(); it != g_notices.end() && match == g_notices.end(); ++it)
    if (it->body.find(text) != std::string::npos) match = it;
  if (match == g_notices.end()) return 0;
  if (!act) return 1;
  std::string key = match->key, payload = match->payload;
  forget(key);
  activate(key, payload);
  return 1;
}

size_t notice_count() { return g_notices.size(); }

void set_launcher_badge(int32_t count) {
  if (count < 1) count = 0;
  std::string id = app_id();
  if (id.empty()) return;
  std::string uri = "application://" + id + ".desktop";
  BusThread::session().post([uri, count](sd_bus* bus) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(bus, &m, "/com/canonical/unity/launcherentry/ulra",
                                  "com.canonical.Unity.LauncherEntry", "Update") < 0)
      return;
    if (sd_bus_message_append(m, "sa{sv}", uri.c_str(), 2, "count", "x", int64_t{count},
                              "count-visible", "b", count > 0 ? 1 : 0) >= 0)
      sd_bus_send(bus, m, nullptr);
    sd_bus_message_unref(m);
  });
}

}  // namespace ulra::os
