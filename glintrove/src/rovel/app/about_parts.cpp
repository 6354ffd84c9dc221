/*
 * Connects the consent sheet to the main window's key commands and drives the update display with
 * a timer that arms itself again. A watch on the count of shown About sections starts the chain,
 * each step asks update_poll_step whether to go on, and a flag shared by the process keeps a
 * second chain from starting beside the first.
 */
#include "rovel/app/about_parts.h"

#include "hostapi/plain_facades.h"
#include "rovel/app/main_parts.h"
#include "rovel/model/app_state.h"
#include "rovel/model/consent.h"
#include "rovel/model/update_state.h"
#include "rovel/views/consent_sheet.h"
#include "runtime/host_questions.h"
#include "view/builders.h"

namespace rovel {

namespace {

bool& poll_running() {
  static bool running = false;
  return running;
}

void poll_chain(ulra::View root) {
  view_after(root, 400, [root] {
    if (update_poll_tick()) {
      poll_chain(root);
    } else {
      poll_running() = false;
    }
  });
}

}  // namespace

void consent_sheet(ulra::View root) { open_consent_sheet(root); }

bool update_poll_tick() { return update_poll_step(); }

// The chain runs only while an About section is shown: at rest it wakes nothing.
void update_status_poll(ulra::View root) {
  // The flag outlives a root: left true by an earlier one, it would keep this root's chain from
  // starting.
  poll_running() = false;
  ulra::watch<bool>(
      root, [] { return about_sections_shown().get() > 0; },
      [root](const bool& shown) {
        if (!shown || poll_running()) return;
        poll_running() = true;
        poll_chain(root);
      });
}

void consent_surfaces(ShellSurfaces& s) {
  s.consent_open = [] { return consent_open().untracked() == 1; };
  s.consent_for_review = [] { return consent_review().untracked() == 1; };
  s.close_consent = [] { close_consent_notes(); };
  // Fills the slot if it is still empty, so a close action set earlier stays.
  if (!s.close_window) s.close_window = [] { ulra::window_action(3); };
}

}  // namespace rovel
