/*
 * Answers the app's questions about the host, some by asking it directly and some through a host
 * cell or signal, so that a reader can follow later changes.
 */
#include "runtime/host_questions.h"

#include "hostapi/facades.h"
#include "hostapi/plain_facades.h"
#include "runtime/host_said.h"
#include "runtime/system.h"

namespace ulra {

namespace {
// A cell that is not made yet (no host installed) answers the host at once.
template <class Cell, class Ask>
bool cell_or_host(const Cell& cell, Ask ask) {
  // With a cell, get() is a tracked read that refreshes first when no frame is running; ask runs
  // only for a null pointer.
  return cell ? cell->get() : ask();
}
}  // namespace

bool host_has_av1() { return host_decodes_av1(); }
bool host_has_h265() { return host_decodes_h265(); }
bool host_has_h264() {
  return cell_or_host(host_cells().h264, [] { return host_decodes_h264(); });
}
bool host_has_video_layer() { return cell_or_host(host_cells().video_layer, read_video_layer); }
bool video_layer_is_plain() { return host_video_layer_is_layer(); }
bool host_has_audio() { return host_sound_mode(); }
bool window_is_maximized() {
  return cell_or_host(host_cells().maximized, [] { return host_is_maximized(); });
}
int32_t tray_state() { return tray_state_said().get(); }
void window_action(int32_t command) { host_window_command(command); }

}  // namespace ulra
