#pragma once
// The diagnostics report the About section copies: nine English lines about this copy, the
// system, the graphics, the recorder's encoder and sound, and the interface; and the build
// text beside the executable.
#include <functional>
#include <string>

#include "rovel/common/app_shell.h"
#include "signals/signal.h"

namespace rovel {

// "build.txt" beside the executable, trimmed of blanks, tabs and line ends; empty when missing.
String read_build_text();
String build_text_of(const String& file_text);

// "<kernel> (<distribution>)": the kernel from uname, the distribution's PRETTY_NAME from
// os-release (left out when it cannot be read).
String system_text();
String distribution_of_os_release(const String& text);

// The graphics the windows draw with (the renderer's name); "?" until one is known.
std::function<std::string()>& graphics_name_source();
// Puts UTF-8 text on the clipboard and answers whether the clipboard took it.
std::function<bool(const std::string&)>& text_clipboard();

String locale_line();
String diagnostics_text();
// The about page's last message, in the Chinese words it was made from (shown translated).
ulra::Signal<String>& about_message();
void copy_diagnostics();

}  // namespace rovel
