#include "rovel/model/selection.h"

#include "json/json.h"
#include "rovel/model/segments.h"
#include "rovel/store/data_folder.h"
#include "signals/graph.h"
#include "signals/signal.h"

#include <algorithm>
#include <cmath>

namespace rovel {

Pieces recorded_pieces(double in, double out) {
  Pieces result;
  if (auto folded = folded_pieces()) {
    for (const auto& [s, e] : *folded) {
      double a = std::max(in, s), b = std::min(out, e);
      if (a < b) result.emplace_back(a, b);
    }
  }
  if (result.empty()) result.emplace_back(in, out);
  return result;
}

double selection_recorded_ms() {
  double sum = 0;
  for (const auto& [a, b] : recorded_pieces(clip_in().get(), clip_out().get())) sum += b - a;
  return sum;
}

double recorded_ms_before(double t) {
  double sum = 0;
  for (const auto& [a, b] : recorded_pieces(clip_in().get(), clip_out().get())) {
    if (!(a < t)) break;
    if (b > t) return sum + (t - a);
    sum += b - a;
  }
  return sum;
}

std::string job_number_text(double x) {
  if (x == 0) return "0";
  return ulra::json_number_text(x);
}

String export_segments_text(double in, double out) {
  const double s0 = buffer_start();
  Pieces pieces = ulra::untracked([&] { return recorded_pieces(in, out); });
  double base = 0, first = 0;
  bool any = false;
  std::string text;
  for (const auto& [p0, p1] : pieces) {
    double reach = base;
    bool anchored = false;
    double anchor = 0;
    for (const Segment& seg : segment_list()) {
      double s = seg.startMs - s0, d = seg.durationMs;
      if (!(p0 < s + d && s < p1)) continue;
      double a = std::max(0.0, p0 - s), b = std::min(p1 - s, d);
      if (!(a < b)) continue;
      if (!anchored) {
        anchor = a + s;
        anchored = true;
      }
      double pos = (a + s - anchor) + base;
      if (any) text += '\n';
      text += to_utf8(seg.path);
      if (!any) {
        first = a;
        text += "\t0\t";
      } else {
        text += "\t" + job_number_text(pos + first) + "\t";
      }
      text += job_number_text(a) + "\t" + job_number_text(b);
      any = true;
      reach = std::max(reach, pos + (b - a));
    }
    base = reach;
  }
  return from_utf8(text);
}

}  // namespace rovel
