#include "rovel/views/timeline_says.h"

#include "rovel/common/app_shell.h"
#include "rovel/model/app_state.h"
#include "rovel/model/controller.h"
#include "rovel/model/segments.h"
#include "rovel/store/text_format.h"
#include "rovel/views/timeline_view.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/access_records.h"
#include "window_input/focus_ring.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rovel {

std::shared_ptr<const ulra::SaysRecord> timeline_says_record(double playhead_ms, double span_ms,
                                                             double start_ms) {
  auto says = std::make_shared<ulra::SaysRecord>();
  says->role = ulra::kRoleSlider;
  says->label = translate_text(u"时间线");
  double span = std::max(0.0, span_ms) / 1000;
  // Whole milliseconds: one frame's step shows in the value.
  double now = std::clamp(std::round(playhead_ms) / 1000, 0.0, span);
  says->range = ulra::SaysRange{0, now, span};
  says->value_text = clock_text(start_ms + playhead_ms, false);
  says->actions = {{ulra::access_action::increment, {}}, {ulra::access_action::decrement, {}}};
  return says;
}

void timeline_says(const ulra::View& strip) {
  ulra::set_says(strip, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by([strip] {
                   watch_buffer_version();
                   return timeline_says_record(playhead_ms_at(strip), recorded_span(),
                                               buffer_start());
                 }));
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  auto& step = ulra::view_action_hooks().step;
  step = [before = std::move(step)](ulra::Tree& tree, ulra::NodeId node, std::int32_t delta) {
    const std::optional<ulra::View>& shown = timeline_strip_view();
    if (shown && shown->tree == &tree && shown->id() == node) {
      tree.run_event(shown->tree_now(), [delta] { step_frame(delta > 0 ? 1 : -1); });
      return true;
    }
    return before && before(tree, node, delta);
  };
}

}  // namespace rovel
