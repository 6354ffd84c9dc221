/*
 * Hands file removal and the window background colour on to native functions; the colour also goes
 * to a hook when one is set.
 */
#include "rovel/store/native_calls.h"

#include "native/files/files.h"

namespace rovel {

void delete_file(const String& path) { native::remove_file(native::utf8_from_wide(path)); }
std::function<void(std::uint32_t rgb)>& window_background_hook() {
  static std::function<void(std::uint32_t)> hook;
  return hook;
}

void set_window_background(std::uint32_t rgb) {
  native::set_background_colour(rgb);
  if (auto& f = window_background_hook()) f(rgb);
}

}  // namespace rovel
