#pragma once
// The consent sheet: what is recorded, where it is kept and for how long, what the user can
// do and what the program does not do; on first run the retention and login choices with
// "暂不录制" and "开始录制", in review the notes with "知道了".
#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

// The note of the first row: what is recorded, in this build's wording.
String consent_records_text();
// The note of the third row: what the user can always do, the tray icon only where it shows.
String consent_controls_text();
// Mounts the sheet on the root (once).
void open_consent_sheet(ulra::View root);
ulra::View consent_button(ulra::View parent, const String& label, std::function<void()> action,
                          bool primary, bool dot);

}  // namespace rovel
