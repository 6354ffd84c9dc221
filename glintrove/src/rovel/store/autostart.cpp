/*
 * Builds the path and text of the login entry, then writes or removes it; an empty path or text
 * means it cannot be made, and the write stops there.
 */
#include "rovel/store/autostart.h"

#include <cstdlib>

#include "native/files/files.h"

namespace rovel {

std::string autostart_entry_path() {
  std::string base;
  // An empty or relative XDG_CONFIG_HOME is passed over for the home folder.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/') {
    base = c;
  } else {
    std::string home = native::home_folder();
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/autostart/glintrove-recorder.desktop";
}

std::string autostart_entry_text(const std::string& program) {
  // An Exec argument in double quotes: '"', '`', '$' and '\' take a backslash there, and the
  // file's own string escaping doubles every backslash again; '%' is a field code unless
  // written twice.
  std::string quoted = "\"";
  for (char c : program) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control
    // characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return {};
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // Four backslashes reach the file: reading the string leaves two, and unquoting the argument
      // leaves one.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return "[Desktop Entry]\nType=Application\nName=Glintrove\nExec=" + quoted +
         " --background\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
}

bool write_autostart_entry(bool on) {
  std::string path = autostart_entry_path();
  if (path.empty()) return false;
  if (!on) {
    native::remove_file(path);
    // Judged by whether the file still has a size, so turning off an entry that was never there
    // succeeds.
    return native::file_size(path) < 0;
  }
  std::string folder = native::exe_folder();
  if (folder.empty()) return false;
  std::string text = autostart_entry_text(folder + "/Glintrove");
  if (text.empty()) return false;
  if (!native::make_dirs(path.substr(0, path.rfind('/')))) return false;
  return native::write_file_atomic(path, text);
}

}  // namespace rovel
