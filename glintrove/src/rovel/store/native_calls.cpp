#include "rovel/store/native_calls.h"

#include "native/files/files.h"

namespace rovel {

void delete_file(const String& path) { native::remove_file(native::utf8_from_wide(path)); }
void set_window_background(std::uint32_t rgb) { native::set_background_colour(rgb); }

}  // namespace rovel
