// The folder pick: the test hook, else the desktop portal's file chooser, else zenity.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "native/files/files.h"

extern char** environ;

namespace rovel::native {
namespace {

// Follows links, so a link to a folder counts as one.
bool is_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -1 marks a character that is no hex digit, which path_of_file_uri also uses for an escape cut
// off by the end of the text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A local "file://" address as a path; empty for any other address.
std::string path_of_file_uri(const std::string& uri) {
  const std::string head = "file://";
  if (uri.compare(0, head.size(), head) != 0) return {};
  std::string rest = uri.substr(head.size());
  // Only this machine's files: no host, or "localhost".
  if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return {};
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out += rest[i];
      continue;
    }
    int a = i + 1 < rest.size() ? hex_value(rest[i + 1]) : -1;
    int b = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    // One broken escape voids the whole address, as a half-decoded path could name another file.
    // %00 is refused because a NUL would end the path early in the system calls.
    if (a < 0 || b < 0 || (a == 0 && b == 0)) return {};
    // "%20" has a = 2 and b = 0, giving 32, a space; i then skips the two digits.
    out += char(a * 16 + b);
    i += 2;
  }
  return out;
}

namespace {

// Adds one key with a variant value to an open "{sv}" array. libdbus takes basic values by
// address, so value points to the variable, for a string to the char pointer itself. The inner
// container has to be closed before the outer one.
void append_entry(DBusMessageIter* dict, const char* key, int type, const void* value) {
  DBusMessageIter entry, variant;
  const char sig[2] = {char(type), 0};
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, sig, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// The first address of the "uris" result of a Response signal's results dictionary.
std::string first_uri(DBusMessageIter* results) {
  if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return {};
  DBusMessageIter dict;
  dbus_message_iter_recurse(results, &dict);
  while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry, variant;
    dbus_message_iter_recurse(&dict, &entry);
    const char* key = nullptr;
    if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&entry, &key);
      // Steps from the key to its value; the type test below relies on the iterator having moved.
      dbus_message_iter_next(&entry);
      if (key && std::string(key) == "uris" &&
          dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) return {};
        DBusMessageIter list;
        dbus_message_iter_recurse(&variant, &list);
        // An empty list has no string at its start and gives an empty result.
        if (dbus_message_iter_get_arg_type(&list) != DBUS_TYPE_STRING) return {};
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&list, &uri);
        // The text belongs to the message, so it is copied into the returned string while the
        // caller still holds that message.
        return uri ? uri : "";
      }
    }
    dbus_message_iter_next(&dict);
  }
  return {};
}

// Nothing when no portal answers; else the picked folder, empty when cancelled.
std::optional<std::string> portal_pick_folder() {
  DBusError err;
  dbus_error_init(&err);
  // A private connection lets the loop below pop and drop messages without taking them from other
  // users of the shared session bus connection.
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!bus) {
    dbus_error_free(&err);
    return std::nullopt;
  }
  // Bus connections end the process by default when the bus goes away; here that should only end
  // the pick.
  dbus_connection_set_exit_on_disconnect(bus, false);
  // Closes the connection on every way out. A private connection must be closed explicitly before
  // its last reference is dropped.
  struct Closer {
    DBusConnection* bus;
    ~Closer() {
      dbus_connection_close(bus);
      dbus_connection_unref(bus);
    }
  } closer{bus};

  static std::atomic<unsigned> counter{0};
  // The process id and counter give each request its own token, so an answer to one pick is not
  // taken for that of another.
  std::string token = "rovel" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  std::string sender = dbus_bus_get_unique_name(bus) ? dbus_bus_get_unique_name(bus) : "";
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  // Builds the path the portal derives from caller and token: sender ":1.42" becomes "1_42", so
  // the path ends in "/1_42/" and the token.
  std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
  auto watch_path = [&](const std::string& path) {
    std::string rule =
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + path +
        "'";
    // With no error argument the call does not wait for the bus. Messages on one connection stay
    // in order, so the rule still arrives ahead of the request.
    dbus_bus_add_match(bus, rule.c_str(), nullptr);
  };
  // Watch before asking, so a quick answer is not missed.
  watch_path(handle);

  DBusMessage* call = dbus_message_new_method_call(
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.FileChooser", "OpenFile");
  if (!call) return std::nullopt;
  const char* parent = "";
  const char* title = "Choose a folder";
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(call, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  const char* token_text = token.c_str();
  dbus_bool_t yes = true;
  append_entry(&dict, "handle_token", DBUS_TYPE_STRING, &token_text);
  append_entry(&dict, "directory", DBUS_TYPE_BOOLEAN, &yes);
  dbus_message_iter_close_container(&args, &dict);
  // The ten seconds cover only the reply that carries the request's handle, not the time the user
  // takes. No reply means no usable portal, and pick_folder then turns to zenity.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 10000, &err);
  dbus_message_unref(call);
  if (!reply) {
    dbus_error_free(&err);
    return std::nullopt;
  }
  const char* request = nullptr;
  // A portal may answer with another path than the computed one; then that one is watched as well.
  // If the reply holds no path, the computed handle stays in use.
  if (dbus_message_get_args(reply, &err, DBUS_TYPE_OBJECT_PATH, &request, DBUS_TYPE_INVALID) &&
      request && handle != request) {
    // Copied before the reply is released, since request points into it.
    handle = request;
    watch_path(handle);
  }
  dbus_error_free(&err);
  dbus_message_unref(reply);

  // The dialog is modal: wait for its answer for as long as the bus lives.
  while (dbus_connection_read_write(bus, 250)) {
    while (DBusMessage* m = dbus_connection_pop_message(bus)) {
      // The connection also receives signals meant for other purposes, so interface, member and
      // path must all match; the rest are released unread.
      bool ours = dbus_message_is_signal(m, "org.freedesktop.portal.Request", "Response") &&
                  dbus_message_get_path(m) && handle == dbus_message_get_path(m);
      if (!ours) {
        dbus_message_unref(m);
        continue;
      }
      DBusMessageIter it;
      std::string picked;
      // Starts as a non-zero value so that an answer without a readable code counts as no pick.
      // Only 0 makes the results worth reading.
      dbus_uint32_t response = 2;
      if (dbus_message_iter_init(m, &it) &&
          dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
        dbus_message_iter_get_basic(&it, &response);
        dbus_message_iter_next(&it);
        if (response == 0) picked = path_of_file_uri(first_uri(&it));
      }
      dbus_message_unref(m);
      // An empty string is still an answer, unlike nullopt: it keeps pick_folder from opening a
      // second dialog after a cancel. An address that is no local folder ends the same way.
      return is_folder(picked) ? picked : std::string();
    }
  }
  // The bus was lost after the request was accepted, so this too counts as a cancelled pick.
  return std::string();
}

// Nothing when zenity could not be started; else the picked folder, empty when cancelled or
// failed.
std::optional<std::string> zenity_pick_folder() {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the started program, while the copy made on
  // descriptor 1 stays open as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  const char* argv[] = {"zenity", "--file-selection", "--directory", nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  // Reads to the end before waiting for the exit, so the child cannot stall on a full pipe. The
  // end is seen only because this process has closed its own write end.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
    // Caps the output; the size test after the wait then rejects it instead of using a cut-off
    // path.
    if (out.size() > 65536) break;
  }
  ::close(fds[0]);
  int status = 0;
  // Reaps the child, so no zombie is left behind; a signal only restarts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.size() > 65536) return std::string();
  // One path and its line feed: a name may hold other line feeds, so only the last is dropped.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return is_folder(out) ? out : std::string();
}

}  // namespace

std::string pick_folder() {
  // Tests name the folder instead of a dialog; set but empty is a cancelled pick.
  if (const char* hook = std::getenv("ULRA_PICK_FOLDER")) return hook;
  // An empty pick is returned here as well; only a portal that gave no answer leads on to zenity.
  if (std::optional<std::string> picked = portal_pick_folder()) return *picked;
  return zenity_pick_folder().value_or(std::string());
}

}  // namespace rovel::native
