#pragma once
// Saving the clip selection: a re-encoding save through the export engine or a save as
// is through the fast save, named in the clip folder, polled every 100 ms while
// "export.busy" tells the recorder that the buffer is being read.

#include "rovel/common/app_shell.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rovel {

ulra::Signal<String>& save_busy_path();  // not empty exactly while a save runs
ulra::Signal<String>& save_status_text();
ulra::Signal<double>& save_progress();
ulra::Signal<std::int32_t>& save_copy_wanted();
ulra::Signal<String>& save_notice_text();
ulra::Signal<String>& save_notice_path();
ulra::Signal<bool>& save_sheet_open();
bool save_running();

void export_selection(std::int32_t copy);
void save_as_is(std::int32_t copy);
void open_save_panel();
void cancel_save();
String export_file_name(const String& ext);
void mark_export_busy(bool on);
// One poll of a running export; schedules the next while it runs.
void poll_export();
void finish_as_is_save(const String& final_path, const String& partial_path, double length_ms);
// The end of the running save, taken as soon as its worker has ended (window thread). The
// polls only pace the progress bar: the end waits on no frame.
void take_save_end();
// How the worker's end reaches the window's thread: `post` runs a call there between frames.
void set_save_end_poster(std::function<void(std::function<void()>)> post);

// A marker left by a save that never ended (a crash) would keep the recorder holding its
// buffer: the main window removes it when it starts with no save running, and at exit.
void save_flow_window_started();
void save_flow_exit();

// The clipboard's file copy, until the clipboard owner is wired: 1 when the clipboard took
// the file. The default answers 0.
void set_file_clipboard(std::function<std::int32_t(const std::string& path)> copy);
std::int32_t copy_file_to_clipboard(const String& path);

// The interface texts of the save and their English forms.

}  // namespace rovel
