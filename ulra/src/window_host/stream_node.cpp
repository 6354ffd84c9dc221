/*
 * Pushes one instance showing a stream's picture, cut to the node's box and the clip in force, and
 * notes in the stream's record where it was drawn. The tests all come before the push, so a false
 * answer means no instance was added. The drawn window is compared with the shared stream_windows
 * state to keep a stream in one open window at a time.
 */
#include "window_host/stream_node.h"

#include <algorithm>
#include <cmath>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "window/window_tree.h"

namespace ulra {

StreamWindows& stream_windows() {
  static StreamWindows w;
  return w;
}

double stream_picture_id(int32_t host_stream_id) { return kStreamPictureBase + host_stream_id; }

bool stream_node_paint(WindowTree& window, StreamShown& st, double x, double y, double w, double h,
                       std::optional<StreamCrop> crop, const std::array<double, 4>& radii) {
  StreamWindows& wins = stream_windows();
  if (st.closed || st.host_stream_id == 0) return false;
  // A claim by a window that is no longer open doesn't count, so the stream can move to the
  // current one.
  if (st.drawn_in_window > 0 && st.drawn_in_window != wins.current &&
      wins.is_open(st.drawn_in_window))
    return false;
  double px = x, py = y, pw = w, ph = h;
  if (crop) {
    px = x + crop->x;
    py = y + crop->y;
    pw = crop->w;
    ph = crop->h;
  }
  const std::vector<double>& cs = clip_stack().numbers;
  double cl = -kUnboundedClip, ct = -kUnboundedClip, cr = kUnboundedClip, cb = kUnboundedClip;
  if (cs.size() >= kClipEntry) {
    const double* c = cs.data() + cs.size() - kClipEntry;
    cl = c[0], ct = c[1], cr = c[2], cb = c[3];
  }
  double vl = std::max(x, cl), vt = std::max(y, ct), vr = std::min(x + w, cr),
         vb = std::min(y + h, cb);
  // Written as negated comparisons so that NaN bounds are refused too. A zero drawn width records
  // that nothing is visible.
  if (!(vr > vl) || !(vb > vt)) {
    st.drawn_rect[2] = 0;
    return false;
  }
  double s = window.scale;
  auto snap = [s](double v) { return std::floor(v * s + 0.5) / s; };
  double B = snap(std::max(px, vl)), D = snap(std::max(py, vt));
  double F = snap(std::min(px + pw, vr)), H = snap(std::min(py + ph, vb));
  double J = snap(px), L = snap(py);
  // Sizes are differences of snapped edges, so both edges land on device pixels. At scale 2, 10.3
  // snaps to 10.5.
  double O = snap(px + pw) - J, P = snap(py + ph) - L;
  if (!(F > B && H > D && O > 0 && P > 0)) {
    st.drawn_rect[2] = 0;
    return false;
  }
  double R = std::max({radii[0], radii[1], radii[2], radii[3]});
  // With rounded corners the whole picture rectangle is pushed, so the corners stay at its own
  // edges. Otherwise only the visible part is: a picture from 0 to 200 seen from 50 to 150 gets
  // texture start 0.25 and width 0.5.
  double rx = R > 0 ? J : B, ry = R > 0 ? L : D;
  double rw = R > 0 ? O : F - B, rh = R > 0 ? P : H - D;
  push_inst(window.instances, rx, ry, rw, rh, R, static_cast<double>(InstanceKind::stream), 0, 0,
            0xffffffffu, 1.0, (rx - J) / O, (ry - L) / P, rw / O, rh / P);
  set_inst_corners(window.instances, window.instances.count - 1, radii[0], radii[1], radii[2],
                   radii[3]);
  // Slot 20 follows the one picture-id table (a stream's picture is 4194304 + its id).
  window.instances.last()[slot::texture] = stream_picture_id(st.host_stream_id);
  st.drawn_rect = {rx, ry, rw, rh};
  st.drawn_in_window = wins.current;
  if (!wins.pass_running) st.hit_count_at_paint = static_cast<int32_t>(window.hit_ids_next.size());
  st.collecting_old_view = 0;
  st.placement = {J, L, O, P, vl, vt, vr, vb, radii[0], radii[1], radii[2], radii[3]};
  return true;
}

}  // namespace ulra
