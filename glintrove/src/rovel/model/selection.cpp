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

namespace {

// One stretch of one file that goes into the clip, at its place on the clip's timeline.
struct SavedLine {
  const Segment* seg;
  double a, b;  // in and out within the file
  double pos;   // where it starts in the clip
};

// The files' stretches inside the pieces, laid end to end: time no file covers (a gap, folded
// or not) is not saved, so the clip's length is the recorded time it holds. A stretch two
// files both cover is taken once.
template <typename F>
void each_saved_line(double in, double out, F&& emit) {
  const double s0 = buffer_start();
  Pieces pieces = ulra::untracked([&] { return recorded_pieces(in, out); });
  double pos = 0;
  for (const auto& [p0, p1] : pieces) {
    double covered = p0;
    for (const Segment& seg : segment_list()) {
      double s = seg.startMs - s0, d = seg.durationMs;
      if (!(p0 < s + d && s < p1)) continue;
      double a = std::max({0.0, p0 - s, covered - s}), b = std::min(p1 - s, d);
      if (!(a < b)) continue;
      emit(SavedLine{&seg, a, b, pos});
      pos += b - a;
      covered = s + b;
    }
  }
}

}  // namespace

double selection_recorded_ms() {
  watch_buffer_version();
  double sum = 0;
  each_saved_line(clip_in().get(), clip_out().get(), [&](const SavedLine& l) { sum += l.b - l.a; });
  return sum;
}

double recorded_ms_before(double t) {
  watch_buffer_version();
  const double s0 = buffer_start();
  double result = -1, end = 0;
  each_saved_line(clip_in().get(), clip_out().get(), [&](const SavedLine& l) {
    if (result >= 0) return;
    double from = l.seg->startMs - s0 + l.a, to = l.seg->startMs - s0 + l.b;
    end = l.pos + (l.b - l.a);
    if (t < from)
      result = l.pos;  // inside a gap: where the next recorded stretch starts
    else if (t < to)
      result = l.pos + (t - from);
  });
  return result >= 0 ? result : end;
}

std::string job_number_text(double x) {
  if (x == 0) return "0";
  return ulra::json_number_text(x);
}

String export_segments_text(double in, double out) {
  double first = 0;
  bool any = false;
  std::string text;
  each_saved_line(in, out, [&](const SavedLine& l) {
    if (any) text += '\n';
    text += to_utf8(l.seg->path);
    if (!any) {
      first = l.a;
      text += "\t0\t";
    } else {
      text += "\t" + job_number_text(l.pos + first) + "\t";
    }
    text += job_number_text(l.a) + "\t" + job_number_text(l.b);
    any = true;
  });
  return from_utf8(text);
}

}  // namespace rovel
