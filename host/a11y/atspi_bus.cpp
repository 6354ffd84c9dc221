// The accessibility bus side: objects for the application, the window and each element, the
// registry join, the desktop's on/off switch, and the signals of each raise.
#include "host/a11y/atspi_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "host/a11y/access_answers.h"

namespace ulra::os::a11y {

namespace {

// Path prefix shared by the objects that stand for the application, the window and the elements.
// The fallback vtables are registered on it, and id_of_path accepts only one further segment after
// it, either "root" or a decimal id.
constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kAppPath = "/org/a11y/atspi/accessible/root";
// The path AT-SPI uses for "no object"; append_null_ref pairs it with an empty bus name.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
// Stands for the application, which has no record in the element table. The window is id 0,
// elements are above 0, and -2 is kept for "no object", so none of these may overlap. encode also
// relies on -1 being the lowest id it is given.
constexpr int32_t kApp = -1;

}  // namespace

// What the bus thread works on. Other threads reach it through set_place and raise, which touch
// place and queue under mu and the wake descriptor, fixed before the thread starts. The
// connections, names and switches below have no lock because only the bus thread uses them once it
// runs.
struct AtspiBridge::State {
  // Held by reference, so the tree must outlive the bus thread. It has its own lock, separate from
  // mu.
  AccessTree& tree;
  Hooks hooks;
  // The bridge's own flag, written by the bus thread in update_listening, hence atomic.
  std::atomic<bool>& listening;
  std::string app_name;
  // An eventfd that raise writes to and the poll in run waits on. It is -1 until start succeeds,
  // which raise takes as "not started".
  int wake_fd = -1;
  // The session bus, used to read the desktop's switch and to ask for the accessibility bus
  // address. The objects are not served here but on the second connection, which stays null until
  // connect_bus succeeds.
  sd_bus* session = nullptr;
  sd_bus* bus = nullptr;
  // This connection's name on the accessibility bus. It goes into each reference to one of our own
  // objects, since a client needs the name as well as the path.
  std::string unique_name;
  // The reference the registry returned when the application joined. It is the parent of the
  // application object and stays empty until then.
  std::string desktop_name, desktop_path;
  bool enabled = false;
  // Set once the registry has accepted the application and not cleared when the switch goes off,
  // so switching on again needs no second join.
  bool joined = false;
  int32_t app_id = 0;
  std::mutex mu;  // guards place and queue
  WindowPlace place;
  // Raises in the order they were made, waiting for the bus thread to send them.
  std::deque<RaisedEvents> queue;

  State(AccessTree& t, Hooks h, std::atomic<bool>& l)
      : tree(t), hooks(std::move(h)), listening(l) {}
};

namespace {

// The sd-bus callbacks get an element id as their user data, so they reach the shared state
// through this pointer.
AtspiBridge::State* g_state = nullptr;  // the bus thread's; set before it starts

std::string path_of(int32_t id) {
  if (id == kApp) return kAppPath;
  return std::string(kPrefix) + "/" + std::to_string(id);
}

// Packs an id into the pointer sd-bus carries from a find callback to the handler; it is never
// dereferenced. The shift by 2 keeps it from being null: the application (-1) becomes 1, the
// window (0) becomes 2, element 5 becomes 7. decode must undo exactly the same shift.
void* encode(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id) + 2); }
int32_t decode(void* p) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(p) - 2); }

// The element id a path names: kApp for the application, -2 for none.
int32_t id_of_path(const char* path) {
  size_t n = std::strlen(kPrefix);
  // A match over the whole prefix means the path has at least n characters, so path[n] can be
  // read. The slash test turns away the bare prefix and longer names that merely begin with it.
  if (std::strncmp(path, kPrefix, n) != 0 || path[n] != '/') return -2;
  const char* rest = path + n + 1;
  if (std::strcmp(rest, "root") == 0) return kApp;
  if (*rest == 0) return -2;
  int64_t v = 0;
  for (const char* p = rest; *p; ++p) {
    // The range test comes before the multiplication, so v stays far below the 64-bit limit
    // however many digits follow. Any other character, a further slash included, makes the path
    // name nothing: "42" gives 42, "42/1" gives -2.
    if (*p < '0' || *p > '9' || v > 0x7fffffff) return -2;
    v = v * 10 + (*p - '0');
  }
  // The last digit is added after the loop's own range test, so the result is tested once more:
  // "2147483647" is accepted, "2147483648" gives -2.
  return v > 0x7fffffff ? -2 : static_cast<int32_t>(v);
}

// Returns a copy made under the lock, so a caller works with one consistent position, scale and
// title while the window's thread may be setting the next.
WindowPlace place_now() {
  std::lock_guard lock(g_state->mu);
  return g_state->place;
}

// Writes a reference to one of our objects and marks the element as handed out, which is what
// makes the tree raise its later changes. Replies should therefore name an element through this
// function; writing the pair by hand would leave the client without events for it.
int append_ref(sd_bus_message* m, int32_t id) {
  g_state->tree.hand_out(id);
  return sd_bus_message_append(m, "(so)", g_state->unique_name.c_str(), path_of(id).c_str());
}

int append_null_ref(sd_bus_message* m) { return sd_bus_message_append(m, "(so)", "", kNullPath); }

// Children as clients see them: the application holds the window, the window the flattened
// children of the root record.
std::vector<int32_t> client_children(int32_t id) {
  if (id == kApp) return {0};
  return g_state->tree.children_of(id);
}

// The counterpart of client_children: the element's visible parent, then the window (0), then the
// application, then -2 for the desktop, which lives in another process. m_index_in_parent needs
// both functions to describe the same hierarchy.
int32_t client_parent(int32_t id) {
  if (id == kApp) return -2;  // the desktop
  if (id == 0) return kApp;
  return g_state->tree.visible_parent(id);
}

// Copies the element out of the table, so the caller can read it without the tree's lock while a
// push replaces the original. It is false for the application, so handlers that also serve the
// application test for kApp first.
bool element_of(int32_t id, AccessElement& e) {
  if (id == kApp) return false;
  if (g_state->tree.element(id, e)) return true;
  if (id == 0) {  // the window before the first push
    // The window must answer even with an empty table, so it gets a blank record: no role, no
    // actions and a size of zero.
    e = AccessElement{};
    return true;
  }
  return false;
}

// -- finding objects --

int find_any(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  // A find callback tells sd-bus whether an object exists at the path: 0 for no, 1 with the user
  // data filled in for yes. The element may disappear between this check and the handler, so most
  // handlers look it up again and answer with gone.
  int32_t id = id_of_path(path);
  if (id == -2) return 0;
  AccessElement e;
  if (id != kApp && !element_of(id, e)) return 0;
  *found = encode(id);
  return 1;
}

int find_element(sd_bus* b, const char* path, const char* i, void* u, void** found,
                 sd_bus_error* err) {
  // The application has no place on the screen, so it does not get the Component interface that
  // uses this lookup.
  if (id_of_path(path) == kApp) return 0;
  return find_any(b, path, i, u, found, err);
}

int find_app(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  // The Application interface exists on the root object alone.
  if (id_of_path(path) != kApp) return 0;
  *found = encode(kApp);
  return 1;
}

int find_action(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  int32_t id = id_of_path(path);
  AccessElement e;
  // The interface appears only while the element has an action to offer. The test id < 0 covers
  // both the application and a path that names nothing. m_interfaces lists interfaces by the same
  // conditions as this and the next two lookups, so a change here belongs there too.
  if (id < 0 || !element_of(id, e) || actions_of(e).empty()) return 0;
  *found = encode(id);
  return 1;
}

int find_value(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  int32_t id = id_of_path(path);
  AccessElement e;
  if (id < 0 || !element_of(id, e) || !e.has_range) return 0;
  *found = encode(id);
  return 1;
}

int find_editable(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  int32_t id = id_of_path(path);
  AccessElement e;
  if (id < 0 || !element_of(id, e) || !(e.role == "TextField" || e.role == "Combobox")) return 0;
  *found = encode(id);
  return 1;
}

// sd_bus_error_set returns a negative code for the error it stores, so a handler can return this
// directly and sd-bus sends the error reply.
int gone(sd_bus_error* err) {
  return sd_bus_error_set(err, "org.freedesktop.DBus.Error.UnknownObject", "The element is gone");
}

// -- Accessible --

std::string name_of(int32_t id, const AccessElement& e) {
  // The application and the window take their names from outside the element table: the configured
  // name or the window title for the first, the title for the second. The record e is read only
  // for ids above 0.
  if (id == kApp) {
    // Without a configured name the application is called what its main window is titled.
    if (!g_state->app_name.empty()) return g_state->app_name;
    std::string title = place_now().title;
    return title.empty() ? std::string("ulra") : title;
  }
  if (id == 0) return place_now().title;
  return e.name;
}

int prop_name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
              sd_bus_error* err) {
  int32_t id = decode(u);
  AccessElement e;
  if (id != kApp && !element_of(id, e)) return gone(err);
  return sd_bus_message_append(reply, "s", name_of(id, e).c_str());
}

int prop_description(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                     sd_bus_error* err) {
  int32_t id = decode(u);
  AccessElement e;
  // For the application the record stays at its defaults, so the description is empty. The
  // HelpText property shares this getter.
  if (id != kApp && !element_of(id, e)) return gone(err);
  return sd_bus_message_append(reply, "s", e.description.c_str());
}

int prop_parent(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                sd_bus_error*) {
  int32_t p = client_parent(decode(u));
  if (p == -2) {
    // The desktop belongs to the registry's connection, so its reference carries that bus name;
    // append_ref would write ours. Before the join there is no such reference and the null one is
    // sent.
    if (g_state->desktop_name.empty()) return append_null_ref(reply);
    return sd_bus_message_append(reply, "(so)", g_state->desktop_name.c_str(),
                                 g_state->desktop_path.c_str());
  }
  return append_ref(reply, p);
}

int prop_child_count(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                     sd_bus_error*) {
  // Counts the same flattened list that m_child_at indexes, so for an unchanged tree the valid
  // indexes run from 0 to this count minus 1.
  return sd_bus_message_append(reply, "i", static_cast<int32_t>(client_children(decode(u)).size()));
}

int prop_empty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "");
}

int prop_accessible_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                       void* u, sd_bus_error*) {
  AccessElement e;
  int32_t id = decode(u);
  std::string text;
  // The framework's node id as text, or an empty string for the application, the window and
  // elements whose node_id is 0.
  if (id > 0 && element_of(id, e) && e.node_id != 0) text = std::to_string(e.node_id);
  return sd_bus_message_append(reply, "s", text.c_str());
}

int m_child_at(sd_bus_message* m, void* u, sd_bus_error*) {
  int32_t index = 0;
  int r = sd_bus_message_read(m, "i", &index);
  if (r < 0) return r;
  std::vector<int32_t> kids = client_children(decode(u));
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  // An index outside the list answers with the null reference and not with an error. With three
  // children, 0 to 2 name a child while -1 and 3 give the null reference.
  if (index >= 0 && index < static_cast<int32_t>(kids.size())) {
    append_ref(reply, kids[index]);
  } else {
    append_null_ref(reply);
  }
  // With a null bus, sd_bus_send uses the connection the message belongs to. It keeps its own
  // reference while the message is queued, so ours is dropped right after.
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Each child written here is also handed out by append_ref, so one call of this method subscribes
// the client to the changes of the whole list.
int m_children(sd_bus_message* m, void* u, sd_bus_error*) {
  std::vector<int32_t> kids = client_children(decode(u));
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  sd_bus_message_open_container(reply, 'a', "(so)");
  for (int32_t k : kids) append_ref(reply, k);
  sd_bus_message_close_container(reply);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int m_index_in_parent(sd_bus_message* m, void* u, sd_bus_error*) {
  int32_t id = decode(u);
  int32_t p = client_parent(id);
  // The application has the desktop as its parent, whose child list is not held here, so its index
  // is reported as -1. For the others the index is the position in the parent's flattened list, or
  // -1 when a push has meanwhile taken the element out of it.
  int32_t index = id == kApp ? -1 : 0;
  if (p != -2) {
    std::vector<int32_t> kids = client_children(p);
    index = -1;
    for (size_t i = 0; i < kids.size(); ++i) {
      if (kids[i] == id) index = static_cast<int32_t>(i);
    }
  }
  return sd_bus_reply_method_return(m, "i", index);
}

int m_relations(sd_bus_message* m, void*, sd_bus_error*) {
  // The 0 is the array's length, so an empty array is sent and no further arguments are read.
  return sd_bus_reply_method_return(m, "a(ua(so))", 0);
}

// The application and the window have fixed roles; only elements above 0 go by the role text the
// framework sent. GetRole and GetRoleName both use this, so the number and the text agree.
uint32_t client_role(int32_t id, const AccessElement& e) {
  if (id == kApp) return role::Application;
  if (id == 0) return role::Frame;
  return role_of(e.role);
}

int m_role(sd_bus_message* m, void* u, sd_bus_error* err) {
  int32_t id = decode(u);
  AccessElement e;
  if (id != kApp && !element_of(id, e)) return gone(err);
  return sd_bus_reply_method_return(m, "u", client_role(id, e));
}

int m_role_name(sd_bus_message* m, void* u, sd_bus_error* err) {
  int32_t id = decode(u);
  AccessElement e;
  if (id != kApp && !element_of(id, e)) return gone(err);
  return sd_bus_reply_method_return(m, "s", role_text(client_role(id, e)));
}

int m_state(sd_bus_message* m, void* u, sd_bus_error* err) {
  int32_t id = decode(u);
  AccessElement e;
  // The state set is sent as two 32-bit words, with each state a bit position. The states set
  // directly below all sit in the first word.
  std::array<uint32_t, 2> w{0, 0};
  if (id == kApp) {
    w[0] =
        1u << state::Enabled | 1u << state::Sensitive | 1u << state::Visible | 1u << state::Showing;
  } else {
    if (!element_of(id, e)) return gone(err);
    if (id == 0) {
      w[0] = 1u << state::Enabled | 1u << state::Sensitive | 1u << state::Visible |
             1u << state::Showing | 1u << state::Active;
    } else {
      // Focus is not read from the element's record but compared with the tree's last focused id,
      // so at most one element is reported as focused.
      w = state_words(e, id == g_state->tree.last_focus());
    }
  }
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  // The size is in bytes, not elements: two 32-bit words make 8.
  sd_bus_message_append_array(reply, 'u', w.data(), sizeof w);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int m_attributes(sd_bus_message* m, void* u, sd_bus_error*) {
  AccessElement e;
  int32_t id = decode(u);
  // The window and the application skip the role tests and get only the toolkit entry. In the
  // replies below, the number after the signature counts dictionary entries, so 2 must be followed
  // by four strings.
  if (id > 0 && element_of(id, e)) {
    // A heading is of the second level; a status is read out politely; landmarks say which.
    if (e.role == "Heading")
      return sd_bus_reply_method_return(m, "a{ss}", 2, "toolkit", "ulra", "level", "2");
    if (e.role == "Status")
      return sd_bus_reply_method_return(m, "a{ss}", 2, "toolkit", "ulra", "live", "polite");
    if (e.role == "Navigation")
      return sd_bus_reply_method_return(m, "a{ss}", 2, "toolkit", "ulra", "xml-roles",
                                        "navigation");
    if (e.role == "Form")
      return sd_bus_reply_method_return(m, "a{ss}", 2, "toolkit", "ulra", "xml-roles", "form");
  }
  return sd_bus_reply_method_return(m, "a{ss}", 1, "toolkit", "ulra");
}

int m_application(sd_bus_message* m, void*, sd_bus_error*) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  append_ref(reply, kApp);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Tells clients which interfaces to use on this object. The conditions repeat those of
// find_action, find_value and find_editable; if they drifted apart, a client would be promised an
// interface whose calls fail, or never learn of one that works.
int m_interfaces(sd_bus_message* m, void* u, sd_bus_error* err) {
  int32_t id = decode(u);
  AccessElement e;
  if (id != kApp && !element_of(id, e)) return gone(err);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  sd_bus_message_open_container(reply, 'a', "s");
  sd_bus_message_append(reply, "s", "org.a11y.atspi.Accessible");
  if (id == kApp) {
    sd_bus_message_append(reply, "s", "org.a11y.atspi.Application");
  } else {
    sd_bus_message_append(reply, "s", "org.a11y.atspi.Component");
    if (!actions_of(e).empty()) sd_bus_message_append(reply, "s", "org.a11y.atspi.Action");
    if (e.has_range) sd_bus_message_append(reply, "s", "org.a11y.atspi.Value");
    if (e.role == "TextField" || e.role == "Combobox")
      sd_bus_message_append(reply, "s", "org.a11y.atspi.EditableText");
  }
  sd_bus_message_close_container(reply);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// The trailing 0 of each property is an offset sd-bus adds to the user data pointer. As that
// pointer is really an encoded id, another offset would make the handler read a different element.
// SD_BUS_VTABLE_UNPRIVILEGED lifts sd-bus's own privilege check on the caller.
const sd_bus_vtable accessible_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", prop_name, 0, 0),
    SD_BUS_PROPERTY("Description", "s", prop_description, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", prop_parent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", prop_child_count, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", prop_empty, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", prop_accessible_id, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", prop_description, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", m_child_at, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", m_children, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", m_index_in_parent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", m_relations, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", m_role, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", m_role_name, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", m_role_name, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", m_state, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", m_attributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", m_application, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", m_interfaces, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// -- Application --

int prop_toolkit(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "ulra");
}
int prop_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "1.0");
}
int prop_atspi_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                       sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "2.1");
}
int prop_app_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "i", g_state->app_id);
}
// Stores the number written by the other side so that it can be read back. Both accessors run on
// the bus thread, so app_id needs no lock.
int set_app_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void*,
               sd_bus_error*) {
  return sd_bus_message_read(value, "i", &g_state->app_id);
}
int m_locale(sd_bus_message* m, void*, sd_bus_error*) {
  // The category argument of the call is not read; the answer is LANG whatever is asked for, or
  // "C" when it is unset.
  const char* lang = std::getenv("LANG");
  return sd_bus_reply_method_return(m, "s", lang ? lang : "C");
}
int m_bus_address(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "s", "");
}

const sd_bus_vtable application_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", prop_toolkit, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", prop_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", prop_atspi_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", prop_app_id, set_app_id, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", m_locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", m_bus_address, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// -- Component --

struct Box {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// coord_type 0 is the screen, 1 the window, 2 the parent.
Box box_of(int32_t id, uint32_t coord_type) {
  Box b;
  AccessElement e;
  WindowPlace place = place_now();
  // The window's own corner is the zero of window coordinates, so only its size is taken from the
  // root record.
  if (id == 0) {
    AccessElement root;
    element_of(0, root);
    b.w = static_cast<int32_t>(std::lround(root.w * place.scale));
    b.h = static_cast<int32_t>(std::lround(root.h * place.scale));
  } else if (element_of(id, e)) {
    double ox = 0, oy = 0;
    // The record's x and y are not used for the position; the tree works out the origin within the
    // window instead.
    g_state->tree.origin(id, ox, oy);
    b.x = static_cast<int32_t>(std::lround(ox * place.scale));
    b.y = static_cast<int32_t>(std::lround(oy * place.scale));
    b.w = static_cast<int32_t>(std::lround(e.w * place.scale));
    b.h = static_cast<int32_t>(std::lround(e.h * place.scale));
  }
  if (coord_type == 0) {
    // The window's position is already in physical pixels, so it is added after scaling, not
    // before.
    b.x += place.x;
    b.y += place.y;
  }
  return b;
}

int m_extents(sd_bus_message* m, void* u, sd_bus_error*) {
  uint32_t coord = 0;
  int r = sd_bus_message_read(m, "u", &coord);
  if (r < 0) return r;
  Box b = box_of(decode(u), coord);
  return sd_bus_reply_method_return(m, "(iiii)", b.x, b.y, b.w, b.h);
}

int m_position(sd_bus_message* m, void* u, sd_bus_error*) {
  uint32_t coord = 0;
  int r = sd_bus_message_read(m, "u", &coord);
  if (r < 0) return r;
  Box b = box_of(decode(u), coord);
  return sd_bus_reply_method_return(m, "ii", b.x, b.y);
}

int m_size(sd_bus_message* m, void* u, sd_bus_error*) {
  // The size does not depend on the coordinate type; window coordinates merely skip the shift by
  // the window's position.
  Box b = box_of(decode(u), 1);
  return sd_bus_reply_method_return(m, "ii", b.w, b.h);
}

// The point in the window's logical pixels.
bool logical_point(int32_t x, int32_t y, uint32_t coord, double& px, double& py) {
  WindowPlace place = place_now();
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones, before the division below.
  if (!(place.scale > 0)) return false;
  if (coord == 0) {
    x -= place.x;
    y -= place.y;
  }
  px = x / place.scale;
  py = y / place.scale;
  return true;
}

int m_contains(sd_bus_message* m, void* u, sd_bus_error*) {
  int32_t x = 0, y = 0;
  uint32_t coord = 0;
  int r = sd_bus_message_read(m, "iiu", &x, &y, &coord);
  if (r < 0) return r;
  Box b = box_of(decode(u), coord);
  // The left and top edges belong to the box, the right and bottom ones do not. A box at x = 15
  // with width 50 holds 15 to 64, so adjoining boxes share no pixel and an empty box holds none.
  bool in = x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
  return sd_bus_reply_method_return(m, "b", in ? 1 : 0);
}

// The search covers the whole window, whichever object the client asks, because the user data is
// not used.
int m_at_point(sd_bus_message* m, void*, sd_bus_error*) {
  int32_t x = 0, y = 0;
  uint32_t coord = 0;
  int r = sd_bus_message_read(m, "iiu", &x, &y, &coord);
  if (r < 0) return r;
  double px = 0, py = 0;
  int32_t hit = logical_point(x, y, coord, px, py) ? g_state->tree.element_at(px, py) : -1;
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  // Neither a miss (-1) nor the window itself (0) counts as a hit; both answer with the null
  // reference.
  if (hit > 0) {
    append_ref(reply, hit);
  } else {
    append_null_ref(reply);
  }
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Turns an action into event text for the framework and passes it on through the hook, on the bus
// thread. Nothing changes in the table here; an effect becomes visible to clients only when the
// framework pushes its tree again. Without text or without a hook the action is dropped.
void post_action(const AccessElement& e, const std::string& action) {
  std::string text = action_event_text(e.node_id, action);
  if (!text.empty() && g_state->hooks.post_event) g_state->hooks.post_event(std::move(text));
}

int m_grab_focus(sd_bus_message* m, void* u, sd_bus_error* err) {
  AccessElement e;
  int32_t id = decode(u);
  if (!element_of(id, e)) return gone(err);
  // Needs the focus action and a node id for the event to address. The reply says that the request
  // was sent, not that the focus has moved.
  bool sent = e.has_action('f') && e.node_id != 0;
  if (sent) post_action(e, "focus");
  return sd_bus_reply_method_return(m, "b", sent ? 1 : 0);
}

int m_layer(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "u", 3u);  // a widget
}
int m_mdi_z(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "n", static_cast<int16_t>(0));
}
int m_alpha(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "d", 1.0);
}

const sd_bus_vtable component_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", m_contains, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", m_at_point, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", m_extents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", m_position, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", m_size, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", m_layer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", m_mdi_z, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", m_grab_focus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", m_alpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// -- Action --

int prop_n_actions(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                   sd_bus_error* err) {
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  return sd_bus_message_append(reply, "i", static_cast<int32_t>(actions_of(e).size()));
}

// One handler for both texts of an action: GetName and GetLocalizedName use the true form,
// GetDescription the false one. The list is rebuilt from the current record on each call, so an
// index refers to the element's actions at that moment.
template <bool Name>
int m_action_text(sd_bus_message* m, void* u, sd_bus_error* err) {
  int32_t index = 0;
  int r = sd_bus_message_read(m, "i", &index);
  if (r < 0) return r;
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  std::vector<ClientAction> list = actions_of(e);
  std::string text;
  // An index out of range leaves the text empty instead of raising an error.
  if (index >= 0 && index < static_cast<int32_t>(list.size()))
    text = Name ? list[index].name : list[index].description;
  return sd_bus_reply_method_return(m, "s", text.c_str());
}

int m_key_binding(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "s", "");
}

int m_actions(sd_bus_message* m, void* u, sd_bus_error* err) {
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  sd_bus_message_open_container(reply, 'a', "(sss)");
  for (const ClientAction& a : actions_of(e))
    sd_bus_message_append(reply, "(sss)", a.name.c_str(), a.description.c_str(), "");
  sd_bus_message_close_container(reply);
  r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int m_do_action(sd_bus_message* m, void* u, sd_bus_error* err) {
  int32_t index = 0;
  int r = sd_bus_message_read(m, "i", &index);
  if (r < 0) return r;
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  std::string request = action_request(e, index);
  // The request "!" means the action is refused and nothing is posted. An empty request also posts
  // nothing, yet it goes on to the reply below, which is true for an element with a node id.
  if (request == "!") return sd_bus_reply_method_return(m, "b", 0);
  if (!request.empty()) post_action(e, request);
  return sd_bus_reply_method_return(m, "b", e.node_id != 0 ? 1 : 0);
}

const sd_bus_vtable action_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", prop_n_actions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", m_action_text<false>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetName", "i", "s", m_action_text<true>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", m_action_text<true>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", m_key_binding, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", m_actions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", m_do_action, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// -- Value --

template <int Which>
int prop_range(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
               sd_bus_error* err) {
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  // Which selects the number: 0 the minimum, 1 the maximum, 2 the current value. For 3 the next
  // line replaces it with a hundredth of the span, so a range from 0 to 50 reports an increment of
  // 0.5.
  double v = Which == 0 ? e.range_min : Which == 1 ? e.range_max : e.range_now;
  if (Which == 3) v = (e.range_max - e.range_min) / 100;
  return sd_bus_message_append(reply, "d", v);
}

// Handles a write of CurrentValue by asking the framework to move; the table is left alone.
// Reading the property straight afterwards still gives the old value until a push brings the new
// one.
int set_current(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* u,
                sd_bus_error* err) {
  double wished = 0;
  int r = sd_bus_message_read(value, "d", &wished);
  if (r < 0) return r;
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  // One call is one step, whatever the distance.
  std::string request = value_request(e, wished);
  if (!request.empty()) post_action(e, request);
  // The write counts as accepted even when value_request had nothing to send.
  return 0;
}

int prop_value_text(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                    sd_bus_error* err) {
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  return sd_bus_message_append(reply, "s", e.value.c_str());
}

const sd_bus_vtable value_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", prop_range<0>, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", prop_range<1>, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", prop_range<3>, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", prop_range<2>, set_current, 0, 0),
    SD_BUS_PROPERTY("Text", "s", prop_value_text, 0, 0),
    SD_BUS_VTABLE_END};

// -- EditableText --

int m_set_text(sd_bus_message* m, void* u, sd_bus_error* err) {
  const char* text = nullptr;
  int r = sd_bus_message_read(m, "s", &text);
  if (r < 0) return r;
  AccessElement e;
  if (!element_of(decode(u), e)) return gone(err);
  // Refuses an element that has no 't' action, is in state 'd', or has no node id to address.
  // Refusal is a false reply, while a vanished element gets an error.
  if (!e.has_action('t') || e.has_state('d') || e.node_id == 0)
    return sd_bus_reply_method_return(m, "b", 0);
  // The text belongs to the message, so the event string is built from it here, before the handler
  // returns.
  std::string event = set_text_event_text(e.node_id, utf16_of(text ? text : ""));
  if (g_state->hooks.post_event) g_state->hooks.post_event(std::move(event));
  return sd_bus_reply_method_return(m, "b", 1);
}

const sd_bus_vtable editable_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetTextContents", "s", "b", m_set_text, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// -- the cache: clients ask it first; elements are read live, so it holds nothing --

int m_cache_items(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
}

const sd_bus_vtable cache_vtable[] = {SD_BUS_VTABLE_START(0),
                                      SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)",
                                                    m_cache_items, SD_BUS_VTABLE_UNPRIVILEGED),
                                      SD_BUS_VTABLE_END};

// -- signals --

void emit_object(const char* member, int32_t id, const char* detail, int32_t d1, int32_t d2,
                 const char* vsig, const void* value) {
  sd_bus_message* m = nullptr;
  std::string path = path_of(id);
  if (sd_bus_message_new_signal(g_state->bus, &m, path.c_str(), "org.a11y.atspi.Event.Object",
                                member) < 0)
    return;
  sd_bus_message_append(m, "sii", detail, d1, d2);
  sd_bus_message_open_container(m, 'v', vsig);
  if (std::strcmp(vsig, "s") == 0) {
    sd_bus_message_append(m, "s", static_cast<const char*>(value));
  } else if (std::strcmp(vsig, "d") == 0) {
    sd_bus_message_append(m, "d", *static_cast<const double*>(value));
  } else if (std::strcmp(vsig, "(so)") == 0) {
    sd_bus_message_append(m, "(so)", g_state->unique_name.c_str(), static_cast<const char*>(value));
  } else {
    sd_bus_message_append(m, "i", 0);
  }
  sd_bus_message_close_container(m);
  sd_bus_message_append(m, "a{sv}", 0);
  sd_bus_send(g_state->bus, m, nullptr);
  sd_bus_message_unref(m);
}

// Sends one raise in a fixed order: property changes first, then children, then focus. Properties
// without a case below send nothing.
void send_raise(const RaisedEvents& ev) {
  for (const AccessChange& c : ev.changes) {
    switch (c.property) {
      case AccessChange::Name:
        emit_object("PropertyChange", c.id, "accessible-name", 0, 0, "s", c.new_text.c_str());
        break;
      case AccessChange::ValueText:
        emit_object("PropertyChange", c.id, "accessible-value", 0, 0, "s", c.new_text.c_str());
        break;
      case AccessChange::RangeNow:
        emit_object("PropertyChange", c.id, "accessible-value", 0, 0, "d", &c.new_num);
        break;
      case AccessChange::ToggleState:
        // Three toggle values are spread over two states, and both are always sent so that an
        // earlier one is cleared. 2 gives checked 0 and indeterminate 1; going back to 0 then
        // turns both off.
        emit_object("StateChanged", c.id, "checked", c.new_int == 1, 0, "i", nullptr);
        emit_object("StateChanged", c.id, "indeterminate", c.new_int == 2, 0, "i", nullptr);
        break;
      case AccessChange::ExpandState:
        emit_object("StateChanged", c.id, "expanded", c.new_int, 0, "i", nullptr);
        break;
      case AccessChange::Selected:
        emit_object("StateChanged", c.id, "selected", c.new_int, 0, "i", nullptr);
        break;
      default:
        break;
    }
  }
  for (const RaisedEvents::Children& c : ev.children) {
    // Kept in a variable because emit_object takes a bare pointer that must stay valid for the
    // call.
    std::string child = path_of(c.child);
    emit_object("ChildrenChanged", c.parent, c.added ? "add" : "remove", c.index, 0, "(so)",
                child.c_str());
  }
  if (ev.focus != 0) {
    // Focus is announced twice, as a change of the focused state and as the separate Focus event,
    // so that clients following either one hear of it.
    emit_object("StateChanged", ev.focus, "focused", 1, 0, "i", nullptr);
    sd_bus_message* m = nullptr;
    std::string path = path_of(ev.focus);
    if (sd_bus_message_new_signal(g_state->bus, &m, path.c_str(), "org.a11y.atspi.Event.Focus",
                                  "Focus") >= 0) {
      sd_bus_message_append(m, "siiva{sv}", "", 0, 0, "i", 0, 0);
      sd_bus_send(g_state->bus, m, nullptr);
      sd_bus_message_unref(m);
    }
  }
}

// -- the desktop's switch and the registry --

bool read_switch(sd_bus* session) {
  // Plain int and not bool: for type 'b' sd-bus writes a whole int through the pointer.
  int on = 0, reader = 0;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  int r = sd_bus_get_property_trivial(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                      "IsEnabled", &err, 'b', &on);
  // Freeing also resets the error, so the same variable can serve the second call.
  sd_bus_error_free(&err);
  // A property that cannot be read counts as off, so a desktop without the accessibility service
  // leaves the bridge idle.
  if (r < 0) on = 0;
  r = sd_bus_get_property_trivial(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                  "ScreenReaderEnabled", &err, 'b', &reader);
  sd_bus_error_free(&err);
  if (r < 0) reader = 0;
  return on || reader;
}

std::string bus_address(sd_bus* session) {
  // The environment variable takes precedence over asking the session bus; set but empty, it
  // counts as unset.
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return env;
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string out;
  if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                         &err, &reply, "") >= 0) {
    const char* a = nullptr;
    // The string lies inside the reply and must be copied before the reply is released below.
    if (sd_bus_message_read(reply, "s", &a) >= 0 && a) out = a;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&err);
  return out;
}

// Opens the accessibility bus connection and registers the objects on it, once; later calls return
// at the first line. s.bus is set only at the very end, so a failed attempt leaves it null and the
// next switch change can try again.
bool connect_bus(AtspiBridge::State& s) {
  if (s.bus) return true;
  std::string address = bus_address(s.session);
  if (address.empty()) return false;
  sd_bus* b = nullptr;
  if (sd_bus_new(&b) < 0) return false;
  // Marking the connection as a bus client must come before the start, since it makes sd-bus say
  // hello to the bus and thereby get a unique name.
  if (sd_bus_set_address(b, address.c_str()) < 0 || sd_bus_set_bus_client(b, 1) < 0 ||
      sd_bus_start(b) < 0) {
    sd_bus_unref(b);
    return false;
  }
  const char* unique = nullptr;
  sd_bus_get_unique_name(b, &unique);
  s.unique_name = unique ? unique : "";
  // Fallback vtables serve every path under the prefix, and the find callback of each decides per
  // call whether the object has that interface. Elements thus need no registration as they come
  // and go. All of this precedes join_registry, so the objects are in place once the registry
  // knows the application.
  sd_bus_add_fallback_vtable(b, nullptr, kPrefix, "org.a11y.atspi.Accessible", accessible_vtable,
                             find_any, nullptr);
  sd_bus_add_fallback_vtable(b, nullptr, kPrefix, "org.a11y.atspi.Application", application_vtable,
                             find_app, nullptr);
  sd_bus_add_fallback_vtable(b, nullptr, kPrefix, "org.a11y.atspi.Component", component_vtable,
                             find_element, nullptr);
  sd_bus_add_fallback_vtable(b, nullptr, kPrefix, "org.a11y.atspi.Action", action_vtable,
                             find_action, nullptr);
  sd_bus_add_fallback_vtable(b, nullptr, kPrefix, "org.a11y.atspi.Value", value_vtable, find_value,
                             nullptr);
  sd_bus_add_fallback_vtable(b, nullptr, kPrefix, "org.a11y.atspi.EditableText", editable_vtable,
                             find_editable, nullptr);
  sd_bus_add_object_vtable(b, nullptr, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache",
                           cache_vtable, nullptr);
  s.bus = b;
  return true;
}

// Joins the registry: without one no client can find the application.
bool join_registry(AtspiBridge::State& s) {
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  bool ok = false;
  // Embed passes our root object and returns the desktop's, which prop_parent then reports as the
  // application's parent.
  if (sd_bus_call_method(s.bus, "org.a11y.atspi.Registry", kAppPath, "org.a11y.atspi.Socket",
                         "Embed", &err, &reply, "(so)", s.unique_name.c_str(), kAppPath) >= 0) {
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(reply, "(so)", &name, &path) >= 0) {
      s.desktop_name = name ? name : "";
      s.desktop_path = path ? path : "";
      ok = true;
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&err);
  return ok;
}

// Brings the connection and the listening flag in line with the switch. Switching off only clears
// the flag; connection and membership stay. If the join fails, the connection is kept and the next
// switch change retries just the join.
void update_listening(AtspiBridge::State& s) {
  bool was = s.listening.load();
  if (s.enabled && !s.joined && connect_bus(s)) s.joined = join_registry(s);
  bool now = s.enabled && s.joined;
  s.listening.store(now, std::memory_order_release);
  // Only a change from not listening to listening calls the hook, so repeated switch signals do
  // not.
  if (now && !was && s.hooks.wake) s.hooks.wake();
}

int on_switch(sd_bus_message*, void*, sd_bus_error*) {
  // The signal says only that some property changed, so both switches are read afresh instead of
  // being taken from its content.
  g_state->enabled = read_switch(g_state->session);
  update_listening(*g_state);
  return 0;
}

void drain_queue(AtspiBridge::State& s) {
  uint64_t n = 0;
  // One read resets the eventfd to zero, however many raises added to it. It must come before the
  // queue is taken: a raise arriving in between then leaves at worst a wake with nothing to do.
  // The other way round, its wake could be consumed while its events stayed in the queue.
  [[maybe_unused]] ssize_t got = read(s.wake_fd, &n, sizeof n);
  std::deque<RaisedEvents> taken;
  {
    std::lock_guard lock(s.mu);
    // Swapping keeps the lock short, so a thread calling raise does not wait while signals are
    // sent.
    taken.swap(s.queue);
  }
  // Without an accessibility bus there is nobody to tell, and the events taken are dropped.
  if (!s.bus) return;
  for (const RaisedEvents& ev : taken) send_raise(ev);
}

void pump(sd_bus* b) {
  if (!b) return;
  // Each call handles at most one step and returns a positive number while there was work, so it
  // is repeated until nothing is left or an error comes back.
  while (sd_bus_process(b, nullptr) > 0) {
  }
}

// Until the next timeout either bus keeps; none: the thread sleeps until something arrives.
int poll_timeout_ms(const AtspiBridge::State& s) {
  // sd-bus gives its timeouts as absolute times of the monotonic clock in microseconds, with
  // UINT64_MAX for none. That is why the same clock is read below.
  uint64_t soonest = UINT64_MAX;
  for (sd_bus* b : {s.session, s.bus}) {
    uint64_t t = UINT64_MAX;
    if (b && sd_bus_get_timeout(b, &t) >= 0) soonest = std::min(soonest, t);
  }
  if (soonest == UINT64_MAX) return -1;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t now =
      static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
  if (soonest <= now) return 0;
  // Rounds up to whole milliseconds: 1500 microseconds left give 2. Rounding down would turn the
  // last part of a millisecond into 0 and make the loop spin until the time came. The cap of one
  // minute keeps the value within int, and waking early only costs one more round.
  return static_cast<int>(std::min<uint64_t>((soonest - now + 999) / 1000, 60000));
}

void run(AtspiBridge::State& s) {
  if (sd_bus_open_user(&s.session) < 0) return;  // no session bus: nothing listens
  // Subscribed before the switch is first read, so a change between the two steps still arrives as
  // a signal.
  sd_bus_match_signal(s.session, nullptr, "org.a11y.Bus", "/org/a11y/bus",
                      "org.freedesktop.DBus.Properties", "PropertiesChanged", on_switch, nullptr);
  s.enabled = read_switch(s.session);
  update_listening(s);
  for (;;) {
    // Both connections are worked off before sleeping, because sd-bus may already hold messages in
    // memory that poll on the descriptor would not report. This also processes what the last
    // round's signals left to be written.
    pump(s.session);
    pump(s.bus);
    // Built anew each round: the second connection can appear while the thread runs, and the
    // events each bus waits for change. The wake descriptor stays first, since it is tested by
    // position after the poll.
    pollfd fds[3];
    int n = 0;
    fds[n++] = {s.wake_fd, POLLIN, 0};
    fds[n++] = {sd_bus_get_fd(s.session), static_cast<short>(sd_bus_get_events(s.session)), 0};
    if (s.bus) fds[n++] = {sd_bus_get_fd(s.bus), static_cast<short>(sd_bus_get_events(s.bus)), 0};
    // An interrupted poll simply starts another round; any other failure ends the thread.
    if (poll(fds, n, poll_timeout_ms(s)) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) drain_queue(s);
  }
}

}  // namespace

// The state keeps references to the tree and to listening_, so what the bus thread stores there is
// visible through the bridge's own flag.
AtspiBridge::AtspiBridge(AccessTree& tree, Hooks hooks)
    : s_(std::make_unique<State>(tree, std::move(hooks), listening_)) {}

// The bus thread lives as long as the process; a bridge is made once and never destroyed
// while the thread runs.
AtspiBridge::~AtspiBridge() = default;

// Starts the bus thread once per process: g_state is shared, so a further call does nothing, even
// on another bridge. The name, the wake descriptor and g_state must all be set before the thread
// is created, as it reads them without a lock.
void AtspiBridge::start(std::string app_name) {
  if (g_state) return;
  s_->app_name = std::move(app_name);
  s_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without a descriptor the bridge stays off: no thread starts, and raise returns at once.
  if (s_->wake_fd < 0) return;
  g_state = s_.get();
  std::thread([state = s_.get()] { run(*state); }).detach();
}

// Replaces the window's position, scale and title as a whole under the lock, so the bus thread
// never sees half of a move. It needs no running thread and can come before start.
void AtspiBridge::set_place(WindowPlace place) {
  std::lock_guard lock(s_->mu);
  s_->place = std::move(place);
}

void AtspiBridge::raise(RaisedEvents events) {
  // Before a successful start nothing would empty the queue, so the events are dropped.
  if (s_->wake_fd < 0) return;
  {
    std::lock_guard lock(s_->mu);
    s_->queue.push_back(std::move(events));
  }
  // The events are queued before the wake is written, so the thread finds them when it looks. The
  // counter adds up, and several raises in a row may be handled by one wake.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t put = write(s_->wake_fd, &one, sizeof one);
}

}  // namespace ulra::os::a11y
