#pragma once
// The app's own window glue, outside the framework's host: commands posted to the recorder's
// window, the resident window's counters, the tray panel's placement and a few system
// questions. Window thread only; the counters are atomics so a reader never sees half a value.
#include <cstdint>
#include <string>

namespace rovel::native {

// Window messages between the recorder and the viewer, numbered as on the recorder's side.
inline constexpr long kRecorderCommandMessage = 0x8051;
inline constexpr long kNoteRequestMessage = 0x8053;
inline constexpr long kTrayRequestMessage = 0x8054;
// The ClientMessage type every such message carries; data.l[0] is the message number.
inline constexpr const char* kWindowMessageAtom = "ROVEL_WINDOW_MESSAGE";

enum RecorderCommand : int32_t {
  kOpenViewer = 1,
  kOpenSettings = 2,
  kOpenClipsFolder = 3,
  kMarkMoment = 4,
  kSaveLastSeconds = 5,
  kPause15Minutes = 6,
  kPause1Hour = 7,
  kResumeRecording = 8,
  kBackgroundOff = 9,
  kBackgroundOn = 10,
  kQuitRecorder = 11,
};

// Parses "ROVEL_RECORDER_HWND" (1 to 31 hexadecimal characters, "0x" allowed); 0 when invalid.
uint32_t recorder_window_id(const char* text);
// Sends one command message to the recorder's window. False when the variable is missing or
// bad, no X server answers, the window does not exist, or the server refused the send.
bool post_to_recorder(int32_t command);

// Starts "Glintrove" from the viewer's own folder with "--background" (an argument vector,
// never a shell). False when the path is too long or the start failed.
bool launch_recorder();

// The window messages the recorder sends, as the host hands them over.
void note_window_message(long message, long a, long b);
int32_t note_request_count();
int32_t tray_request_count();
int32_t tray_request_x();
int32_t tray_request_y();
// Counts kept by the resident main window's close and show handling.
void count_put_away();
void count_wake();
// ((put-aways << 16) & 0x7FFFFFFF) | (wakes & 0xFFFF).
int32_t resident_counters();

struct WorkArea {
  int32_t left = 0, top = 0, right = 1920, bottom = 1080;
};
struct PanelPlace {
  int32_t left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const PanelPlace&, const PanelPlace&) = default;
};
// Logical points to device pixels at the window's scale (96 per inch is 1).
int32_t logical_to_pixels(double size, double scale);
// The panel's bottom-right corner sits at the point when it fits, else it is kept inside the
// work area.
PanelPlace place_panel(int32_t cx, int32_t cy, int32_t x, int32_t y, const WorkArea& area);

// Kept windows out of screen captures is not available on X11: the flag is only kept.
void set_capture_exclusion(int32_t flag);
int32_t last_capture_flag();

// The interface language: LANGUAGE, LC_ALL, LC_MESSAGES or LANG, the first one set, starts
// with "zh".
bool ui_language_is_chinese();

}  // namespace rovel::native
