#pragma once
// The app's modal sheet and the two sheets of saving: the save sheet (summary with its
// preview, size mode, options, footer with progress) and the AV1 notice.
#include <functional>
#include <optional>

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

struct SheetSpec {
  std::function<bool()> open;
  std::function<void()> close;
  double width{560};
  std::function<void(ulra::View card)> content;
  std::function<bool()> dismissable;  // empty: always
  std::optional<double> height;
  bool bare{false};
  std::function<void(ulra::View backdrop)> extra;
  // What a screen reader calls the card, a dialog.
  std::function<String()> title;
};
// Fades in over 140 ms and out over 120 ms; the subtree stays until the fade-out ends.
void part_sheet(ulra::View parent, SheetSpec spec);

void save_summary_view(ulra::View parent);
void size_mode_view(ulra::View parent);
void save_options_view(ulra::View parent, std::int32_t mode);
void save_sheet_content(ulra::View card);
// Watches the GIF estimate and adds the save sheet, shown while `save_sheet_open` holds.
void open_save_sheet(ulra::View root);
// Shown while `av1_notice_path` is not empty.
void open_av1_notice(ulra::View root);

}  // namespace rovel
