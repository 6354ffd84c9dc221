#pragma once
// The login entry that starts the recorder in the background: a desktop entry in the user's
// autostart folder, there while autostart is on.

#include <string>

namespace rovel {

// $XDG_CONFIG_HOME/autostart (default <home>/.config/autostart) and the entry's name; empty
// without a home.
std::string autostart_entry_path();
// The entry's text for the recorder at `program`; empty when the path cannot be written in
// an Exec line (a line break or another control character).
std::string autostart_entry_text(const std::string& program);
// Writes or removes the entry; false when that failed.
bool write_autostart_entry(bool on);

}  // namespace rovel
