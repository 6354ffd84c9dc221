/*
 * Puts two objects on the session bus, an icon item and its menu, announces the item to the
 * desktop's watcher and turns the bus answers into one tray state. Callers store the menu, texts
 * and flags first, then post the bus work to the bus thread, where the desktop's calls also arrive
 * through the two vtables. Clicks go the other way: tray_post hands them to the window's thread,
 * and tray_choose runs the matching hooks there. A mutex covers the item list and its revision,
 * which both threads use, while the flags and the state are atomics.
 */
#include "host/desktop/tray.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "host/desktop/bus.h"
#include "host/json/host_json.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemIface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuIface = "com.canonical.dbusmenu";
// parse_tray_menu stops at this many entries, so menu ids run from 1 to 16 at most.
constexpr size_t kMostItems = 16;

TrayHooks g_tray_hooks;
std::mutex g_tray_lock;  // the items and the texts, read by the bus thread
std::vector<TrayItem> g_items;
// Raised under the lock with each stored menu and sent both with the layout and in LayoutUpdated,
// so a menu reader can tell that its copy is old.
uint32_t g_revision = 1;
std::string g_id, g_title, g_service;
// g_wanted means an icon was asked for, g_shown that the watcher accepted it, and g_watching that
// the presence of a tray host is followed.
std::atomic<bool> g_shown{false}, g_wanted{false}, g_watching{false};
std::atomic<int> g_state{0};
// Keep the objects and the signal matches from being added twice. They need no lock because only
// calls running on the bus thread touch them.
bool g_exported = false, g_matched = false;  // bus thread

// Without a post hook the call runs at once on the caller's thread, which for the bus callbacks is
// the bus thread.
void tray_post(std::function<void()> fn) {
  if (g_tray_hooks.post)
    g_tray_hooks.post(std::move(fn));
  else
    fn();
}

// Told once per change, after the state is stored, so a reader asked at once agrees.
void set_state(bool shown) {
  int next = shown ? 1 : 2;
  // The exchange stores and compares in one step, so of two threads reporting the same state only
  // one goes on to the hook. The start value 0 equals neither 1 nor 2, so the first answer is told
  // even when it is "none".
  if (g_state.exchange(next) == next) return;
  if (g_tray_hooks.state_changed)
    tray_post([next] {
      if (g_tray_hooks.state_changed) g_tray_hooks.state_changed(next);
    });
}

// dbusmenu labels read '_' as the access key's mark.
std::string menu_label(const std::string& title) {
  // Doubling the mark makes it show as itself: "save_as" is sent as "save__as".
  std::string out;
  for (char c : title) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Writes one entry's property map, shared by the layout and group replies so both describe an item
// alike. A separator carries a type and no label. A negative result leaves the container open, so
// the caller must give up the reply.
int append_item_props(sd_bus_message* m, const TrayItem& item) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r < 0) return r;
  if (item.separator)
    r = sd_bus_message_append(m, "{sv}", "type", "s", "separator");
  else
    r = sd_bus_message_append(m, "{sv}", "label", "s", menu_label(item.title).c_str());
  if (r < 0) return r;
  r = sd_bus_message_append(m, "{sv}", "enabled", "b", 1);
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

// Answers with the revision and the menu tree. The lock is held while the whole reply is built, so
// the revision belongs to exactly the items sent with it.
int menu_get_layout(sd_bus_message* call, void*, sd_bus_error*) {
  int32_t parent = 0, depth = 0;
  sd_bus_message_read(call, "ii", &parent, &depth);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  std::lock_guard<std::mutex> g(g_tray_lock);
  // A lambda, so that each early return on a failed append still reaches the unref below; a
  // half-built reply is dropped and not sent.
  auto layout = [&]() -> int {
    int q = sd_bus_message_append(reply, "u", g_revision);
    if (q < 0) return q;
    q = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (q < 0) return q;
    // The menu is one level deep, so an entry has no children of its own. With three items, parent
    // 2 returns entry 2 alone, while 0 or 7 falls through to the root.
    if (parent > 0 && static_cast<size_t>(parent) <= g_items.size()) {
      q = sd_bus_message_append(reply, "i", parent);
      if (q >= 0) q = append_item_props(reply, g_items[static_cast<size_t>(parent) - 1]);
      if (q >= 0) q = sd_bus_message_append(reply, "av", 0);
      if (q < 0) return q;
      return sd_bus_message_close_container(reply);
    }
    q = sd_bus_message_append(reply, "ia{sv}", 0, 1, "children-display", "s", "submenu");
    if (q < 0) return q;
    q = sd_bus_message_open_container(reply, 'a', "v");
    if (q < 0) return q;
    // Depth 0 gives the root without its entries; any other value, -1 included, lists them all.
    for (size_t i = 0; i < g_items.size() && depth != 0; ++i) {
      q = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
      if (q >= 0) q = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
      // Ids are positions counted from 1, since 0 is the root; the other handlers subtract 1 to
      // get back to the list.
      if (q >= 0) q = sd_bus_message_append(reply, "i", static_cast<int32_t>(i + 1));
      if (q >= 0) q = append_item_props(reply, g_items[i]);
      if (q >= 0) q = sd_bus_message_append(reply, "av", 0);
      if (q >= 0) q = sd_bus_message_close_container(reply);
      if (q >= 0) q = sd_bus_message_close_container(reply);
      if (q < 0) return q;
    }
    q = sd_bus_message_close_container(reply);
    if (q < 0) return q;
    return sd_bus_message_close_container(reply);
  };
  r = layout();
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Sends the properties of the asked ids in one reply. The ids are read out before the lock is
// taken, which then covers only the lookup and the answer.
int menu_group_properties(sd_bus_message* call, void*, sd_bus_error*) {
  std::vector<int32_t> ids;
  if (sd_bus_message_enter_container(call, 'a', "i") > 0) {
    int32_t id;
    while (sd_bus_message_read_basic(call, 'i', &id) > 0) ids.push_back(id);
    sd_bus_message_exit_container(call);
  }
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(call, &reply);
  if (r < 0) return r;
  std::lock_guard<std::mutex> g(g_tray_lock);
  r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (int32_t id : ids) {
    // Ids outside the list are left out of the answer. After a failed append the remaining rounds
    // write nothing, and r keeps the first error.
    if (r < 0 || id < 1 || static_cast<size_t>(id) > g_items.size()) continue;
    r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", id);
    if (r >= 0) r = append_item_props(reply, g_items[static_cast<size_t>(id) - 1]);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Unlike the group call, an id outside the list is answered with an error, and so is a name other
// than label or type.
int menu_get_property(sd_bus_message* call, void*, sd_bus_error* error) {
  int32_t id = 0;
  const char* name = nullptr;
  if (sd_bus_message_read(call, "is", &id, &name) < 0) return -EINVAL;
  std::lock_guard<std::mutex> g(g_tray_lock);
  if (id < 1 || static_cast<size_t>(id) > g_items.size())
    return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "no such item");
  const TrayItem& item = g_items[static_cast<size_t>(id) - 1];
  if (std::strcmp(name, "label") == 0)
    return sd_bus_reply_method_return(call, "v", "s", menu_label(item.title).c_str());
  if (std::strcmp(name, "type") == 0)
    return sd_bus_reply_method_return(call, "v", "s", item.separator ? "separator" : "standard");
  return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "no such property");
}

// Called on the bus thread; the number is looked up in the list only when tray_choose runs.
void clicked(int32_t id) {
  tray_post([id] { tray_choose(id); });
}

// Other event kinds, such as hovering, are ignored but still answered, because the caller may be
// waiting for the reply.
int menu_event(sd_bus_message* call, void*, sd_bus_error*) {
  int32_t id = 0;
  const char* kind = nullptr;
  if (sd_bus_message_read(call, "is", &id, &kind) >= 0 && std::strcmp(kind, "clicked") == 0)
    clicked(id);
  return sd_bus_reply_method_return(call, "");
}

// Takes several events in one call and handles each as menu_event does. The empty array in the
// reply reports no unknown ids.
int menu_event_group(sd_bus_message* call, void*, sd_bus_error*) {
  if (sd_bus_message_enter_container(call, 'a', "(isvu)") > 0) {
    while (sd_bus_message_enter_container(call, 'r', "isvu") > 0) {
      int32_t id = 0;
      const char* kind = nullptr;
      if (sd_bus_message_read(call, "is", &id, &kind) >= 0 && std::strcmp(kind, "clicked") == 0)
        clicked(id);
      // The event's data and timestamp are unused but must be passed over, as sd-bus refuses to
      // leave a container that still has unread members.
      sd_bus_message_skip(call, "vu");
      sd_bus_message_exit_container(call);
    }
  }
  return sd_bus_reply_method_return(call, "ai", 0);
}

// Says that no refresh is needed before opening, since set_tray_menu announces changes itself.
int menu_about_to_show(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "b", 0);
}

int menu_about_to_show_group(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "aiai", 0, 0);
}

// Picks the value by the property's name, so one getter serves several rows of both vtables. The
// lock is for g_id and g_title, which tray_icon_add may be replacing on another thread.
int prop_string(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                void*, sd_bus_error*) {
  std::lock_guard<std::mutex> g(g_tray_lock);
  if (std::strcmp(property, "Category") == 0)
    return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (std::strcmp(property, "Id") == 0) return sd_bus_message_append(reply, "s", g_id.c_str());
  if (std::strcmp(property, "Title") == 0)
    return sd_bus_message_append(reply, "s", g_title.c_str());
  if (std::strcmp(property, "Status") == 0) return sd_bus_message_append(reply, "s", "Active");
  if (std::strcmp(property, "IconName") == 0)
    return sd_bus_message_append(reply, "s", "application-x-executable");
  if (std::strcmp(property, "TextDirection") == 0) return sd_bus_message_append(reply, "s", "ltr");
  return sd_bus_message_append(reply, "s", "normal");
}

// The fields are icon name, icon pixmaps, title and text; the 0 is the length of an empty pixmap
// array, and only the title is filled.
int prop_tooltip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  std::lock_guard<std::mutex> g(g_tray_lock);
  return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, g_title.c_str(), "");
}

// As ItemIsMenu, false tells the desktop that a plain click should call Activate and not open the
// menu.
int prop_false(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 0);
}

int prop_menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  return sd_bus_message_append(reply, "o", kMenuPath);
}

int prop_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 3u);
}

int prop_theme_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}

// Serves both the primary and the secondary click. The click's coordinates are left unread, and
// the reply does not wait for the window's thread.
int item_activate(sd_bus_message* call, void*, sd_bus_error*) {
  tray_post([] {
    if (g_tray_hooks.bring_back) g_tray_hooks.bring_back();
  });
  return sd_bus_reply_method_return(call, "");
}

int item_nothing(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "");
}

// Each row ties a member name and its D-Bus signature to a handler, and the signature must match
// what that handler reads or appends. sd-bus keeps using the table after registration, so it has
// static lifetime.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", prop_tooltip, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", prop_false, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", prop_menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", item_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", item_nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", prop_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", prop_string, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", prop_theme_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", menu_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", menu_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", menu_get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", menu_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menu_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menu_about_to_show_group,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_VTABLE_END};

// The watcher's answer to register_with_watcher; an error also arrives here when nobody owns the
// watcher's name.
int on_registered(sd_bus_message* m, void*, sd_bus_error*) {
  bool ok = !sd_bus_message_is_method_error(m, nullptr);
  // The icon may have been removed while the call was under way; then g_wanted is already false
  // and a late success does not mark it shown.
  g_shown = ok && g_wanted;
  std::printf(ok ? "win: tray icon added\n" : "win: no tray icon (no notification area)\n");
  std::fflush(stdout);
  set_state(g_shown);
  return 0;
}

// The property comes wrapped in a variant holding a boolean. An error or another type counts as no
// host.
int on_host_answer(sd_bus_message* m, void*, sd_bus_error*) {
  int there = 0;
  if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "v", "b", &there) < 0)
    there = 0;
  set_state(there != 0);
  return 0;
}

void ask_for_host(sd_bus* bus) {
  int r = sd_bus_call_method_async(bus, nullptr, kWatcher, "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties", "Get", on_host_answer,
                                   nullptr, "ss", kWatcher, "IsStatusNotifierHostRegistered");
  // A negative result means the call was never sent, so on_host_answer will not run and the state
  // is settled here.
  if (r < 0) set_state(false);
}

// With an icon wanted, the state follows the answer to its registration, so a new host changes it
// only when merely watching.
int on_host_registered(sd_bus_message*, void*, sd_bus_error*) {
  if (g_watching && !g_wanted) set_state(true);
  return 0;
}

void register_with_watcher(sd_bus* bus) {
  int r = sd_bus_call_method_async(bus, nullptr, kWatcher, "/StatusNotifierWatcher", kWatcher,
                                   "RegisterStatusNotifierItem", on_registered, nullptr, "s",
                                   g_service.c_str());
  if (r < 0) set_state(false);
}

// Runs for each name on the bus that changes owner, hence the comparison with the watcher's name.
// An empty new owner means the name was given up.
int on_watcher_owner(sd_bus_message* m, void*, sd_bus_error*) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (std::strcmp(name, kWatcher) != 0) return 0;
  // A restarted panel: the icon is announced again.
  if (new_owner && *new_owner && g_wanted) {
    register_with_watcher(sd_bus_message_get_bus(m));
  } else if (new_owner && *new_owner && g_watching) {
    ask_for_host(sd_bus_message_get_bus(m));
  } else if (!new_owner || !*new_owner) {
    // Clearing g_shown also stops set_tray_menu from sending layout signals until a registration
    // succeeds again.
    g_shown = false;
    set_state(false);
  }
  return 0;
}

// Both callers run this before putting their question to the watcher, so a watcher that starts or
// restarts afterwards is noticed.
void match_watcher(sd_bus* bus) {
  if (g_matched) return;
  g_matched = true;
  sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus", "NameOwnerChanged", on_watcher_owner, nullptr);
  sd_bus_match_signal(bus, nullptr, nullptr, "/StatusNotifierWatcher", kWatcher,
                      "StatusNotifierHostRegistered", on_host_registered, nullptr);
}

}  // namespace

bool parse_tray_menu(const std::string& json, const std::string& app_name,
                     std::vector<TrayItem>& items) {
  JsonValue top;
  if (!json_parse_text(json, top) || top.kind != 'a') return false;
  // The first object whose role is "tray" decides the result; if its items member is not an array,
  // the search ends with false.
  for (const JsonValue& e : top.children) {
    if (e.kind != 'o' || e.string_member("role").value_or("") != "tray") continue;
    const JsonValue* list = e.member("items");
    if (!list || list->kind != 'a') return false;
    // Filled aside and moved over at the end, which is what keeps the caller's list untouched on
    // failure.
    std::vector<TrayItem> out;
    for (const JsonValue& it : list->children) {
      // Elements that are not objects are skipped and do not count towards the limit.
      if (it.kind != 'o') continue;
      if (out.size() >= kMostItems) break;
      TrayItem item;
      const JsonValue* sep = it.member("separator");
      item.separator = sep && sep->kind == 't';
      item.title = it.string_member("title").value_or("");
      // Only the first "{app}" is replaced. In "Quit {app}" it is found at 5, and the 5 characters
      // from there give way to the app's name.
      if (size_t at = item.title.find("{app}"); at != std::string::npos)
        item.title.replace(at, 5, app_name);
      item.role = it.string_member("role").value_or("").substr(0, 15);
      item.action = it.string_member("action").value_or("");
      out.push_back(std::move(item));
    }
    items = std::move(out);
    return true;
  }
  return false;
}

std::string tray_menu_event(const std::string& action) {
  char buf[400];
  size_t pos = 0;
  static const char head[] = "{\"menu\":\"";
  for (const char* p = head; *p; ++p) buf[pos++] = *p;
  String wide = host_text::from_utf8(action);
  // Caps the action at 128 UTF-16 units before escaping, which can make the text longer.
  if (wide.size() > 128) wide.resize(128);
  // The limit passed is 397 of the 400 bytes, so the closing quote and brace still have room.
  pos = to_narrow_escaped(buf, pos, sizeof buf - 3, wide);
  buf[pos++] = '"';
  buf[pos++] = '}';
  return std::string(buf, pos);
}

// Stored without a lock while bus callbacks read the hooks, so call it before tray_icon_add or
// tray_watch_host.
void set_tray_hooks(TrayHooks hooks) { g_tray_hooks = std::move(hooks); }

void set_tray_menu(const std::string& json, const std::string& app_name) {
  {
    std::lock_guard<std::mutex> g(g_tray_lock);
    // Parses straight into the shared list under the lock. When parsing fails, the old menu and
    // its revision stay as they were.
    if (!parse_tray_menu(json, app_name, g_items)) return;
    ++g_revision;
  }
  if (!g_shown) return;
  BusThread::session().post([](sd_bus* bus) {
    uint32_t revision;
    {
      std::lock_guard<std::mutex> g(g_tray_lock);
      // Read when the posted call runs, so after two quick changes the signal may already carry
      // the newer number. The 0 sent with it names the root, meaning the whole menu changed.
      revision = g_revision;
    }
    sd_bus_emit_signal(bus, kMenuPath, kMenuIface, "LayoutUpdated", "ui", revision, 0);
  });
}

// An empty app_id does nothing. The texts and g_wanted are set before the post, since the bus
// calls and on_registered rely on them.
void tray_icon_add(const std::string& app_id, const std::string& title) {
  if (app_id.empty()) return;
  {
    std::lock_guard<std::mutex> g(g_tray_lock);
    g_id = app_id;
    g_title = title.substr(0, 127);
    // The process id keeps names of different programs apart: process 4242 asks for
    // "org.kde.StatusNotifierItem-4242-1".
    g_service = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  }
  g_wanted = true;
  bool posted = BusThread::session().post([](sd_bus* bus) {
    // The objects go up before the watcher is told, so a host that reads the item right away finds
    // it and its menu.
    if (!g_exported) {
      g_exported = true;
      sd_bus_add_object_vtable(bus, nullptr, kItemPath, kItemIface, kItemVtable, nullptr);
      sd_bus_add_object_vtable(bus, nullptr, kMenuPath, kMenuIface, kMenuVtable, nullptr);
      sd_bus_request_name(bus, g_service.c_str(), 0);
    }
    match_watcher(bus);
    register_with_watcher(bus);
  });
  // No session bus: no watcher can ever answer.
  if (!posted) set_state(false);
}

// Only asks and listens: nothing is exported and no name is requested.
void tray_watch_host() {
  g_watching = true;
  bool posted = BusThread::session().post([](sd_bus* bus) {
    match_watcher(bus);
    ask_for_host(bus);
  });
  if (!posted) set_state(false);
}

int tray_state() { return g_state; }

void tray_icon_remove() {
  // Both flags fall before the bus work is posted, so neither a pending registration answer nor a
  // restarted watcher brings the icon back.
  g_wanted = false;
  g_shown = false;
  set_state(false);
  BusThread::session().post([](sd_bus* bus) {
    if (g_exported) sd_bus_release_name(bus, g_service.c_str());
  });
}

bool tray_icon_shown() { return g_shown; }

void tray_choose(int n) {
  TrayItem item;
  {
    std::lock_guard<std::mutex> g(g_tray_lock);
    if (n < 1 || static_cast<size_t>(n) > g_items.size()) return;
    // Copied so that the lock is released before the hooks run; a hook that calls set_tray_menu or
    // tray_item_count would otherwise block on the same mutex.
    item = g_items[static_cast<size_t>(n) - 1];
  }
  if (item.separator) return;
  // The role is tested before the action, so an entry with role "quit" or "show" never sends its
  // action. An entry with neither a known role nor an action does nothing.
  if (item.role == "quit") {
    if (g_tray_hooks.quit) g_tray_hooks.quit();
  } else if (item.role == "show") {
    if (g_tray_hooks.bring_back) g_tray_hooks.bring_back();
  } else if (!item.action.empty()) {
    // The window is brought back first, then the app gets the event.
    if (g_tray_hooks.bring_back) g_tray_hooks.bring_back();
    if (g_tray_hooks.system_event) g_tray_hooks.system_event(tray_menu_event(item.action));
  }
}

size_t tray_item_count() {
  std::lock_guard<std::mutex> g(g_tray_lock);
  return g_items.size();
}

}  // namespace ulra::os
