#pragma once
// Why a file could not be written or a save failed, in the user's words: a full disk, no
// permission, a folder that is gone, a file in use. Never a bare error number.

#include "rovel/common/app_shell.h"

#include <cstdint>

namespace rovel {

// The reason behind an errno value, translated ("磁盘已满" / "disk full").
String errno_words(int err);
// The reason behind a result code of the native save functions (an error number in the file
// code space, a negated errno value from the media library, or one of their own codes).
String result_words(std::int32_t code);

}  // namespace rovel
