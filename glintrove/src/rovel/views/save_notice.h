#pragma once
// The notice card over the main window's page after a save: the outcome in one line, or the
// saved clip with its play, copy and folder buttons. Shown while the save flow's notice text is
// not empty; it keeps its last content while it fades out.
#include <utility>

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

struct SaveNotice {
  String text, path;
  friend bool operator==(const SaveNotice&, const SaveNotice&) = default;
};
// The notice the card shows: the current one while the text is not empty, else the last.
SaveNotice latest_save_notice();
// Whether a notice text without a path takes the warning look: it begins with "没能" (looked up
// in the table first; the table has no entry, so English failures never do).
bool save_notice_warns(const String& text);

// A saved clip's text as its title and what the save adds ("已保存 0:10 的片段 · 跳过了…"): the
// title ends at the first " · "; no title holds one.
std::pair<String, String> save_notice_parts(const String& text);
// The notice's "show in folder": when nothing can show the folder, the notice says so.
void show_in_folder_or_say(const String& path);

// How long the notice's copy button says "Copied" after the last copy.
inline constexpr double kNoticeCopiedMs = 1600;

void save_notice(ulra::View body);
void dismiss_save_notice();

}  // namespace rovel
