/*
 * Holds three timeline positions as shared signals, each created on first call and starting at 0.
 */
#include "rovel/timeline/timeline_state.h"

namespace rovel {

ulra::Signal<double>& view_offset() {
  static ulra::Signal<double> s(0.0);
  return s;
}
ulra::Signal<double>& clip_selection_start() {
  static ulra::Signal<double> s(0.0);
  return s;
}
ulra::Signal<double>& clip_selection_end() {
  static ulra::Signal<double> s(0.0);
  return s;
}

}  // namespace rovel
