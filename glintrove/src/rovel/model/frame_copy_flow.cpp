#include "rovel/model/frame_copy_flow.h"

#include <algorithm>
#include <iterator>

#include "hostapi/plain_facades.h"
#include "native/frames/frame_copy.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/main_timers.h"
#include "rovel/common/player_stream.h"
#include "rovel/model/native_player.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/store/data_folder.h"

namespace rovel {

std::optional<FrameSource> frame_source_at(double t) {
  const auto& list = segment_list();
  if (list.empty()) return std::nullopt;
  double a = buffer_start() + t;
  if (std::optional<std::int32_t> i = segment_at(a))
    return FrameSource{*i, a - list[static_cast<std::size_t>(*i)].startMs};
  auto after = std::upper_bound(list.begin(), list.end(), a,
                                [](double v, const Segment& s) { return v < s.startMs; });
  if (after == list.begin()) return FrameSource{0, 0};
  const Segment& before = *std::prev(after);
  // The playhead at the live end sits exactly on the last segment's end: its last frame.
  double frame = before.fps > 0 ? 1000.0 / before.fps : 1;
  return FrameSource{static_cast<std::int32_t>(std::prev(after) - list.begin()),
                     std::max(0.0, before.durationMs - frame)};
}

void copy_frame_from_file(double t) {
  std::optional<FrameSource> source = frame_source_at(t);
  if (!source) {
    show_toast(translate_text(u"没能复制到剪贴板"), u"info");
    return;
  }
  const Segment& seg = segment_list()[static_cast<std::size_t>(source->segment)];
  if (!native::copy_frame_to_clipboard(to_utf8(seg.path), source->at_ms)) return;
  poll_frame_copy();
}

void copy_frame(double t, bool prefer_shown) {
  // The picture on screen is what the user means to copy; the file's frame is the fallback.
  if (prefer_shown) {
    if (NativePlayer* player = main_player()) {
      auto* host = dynamic_cast<HostStream*>(&player->stream());
      if (host && host->id() > 0 && host->presented() &&
          native::copy_shown_frame_to_clipboard(host->id())) {
        poll_frame_copy();
        return;
      }
    }
  }
  copy_frame_from_file(t);
}

void poll_frame_copy() {
  std::int32_t s = native::copy_frame_state();
  if (s == native::kCopyDone) {
    native::CopiedFrame frame = native::take_copied_frame();
    // Under the test switch the picture went to a file and nothing is held here.
    if (!frame.png.empty()) ulra::host_copy_png(ulra::Bytes(frame.png.begin(), frame.png.end()));
    show_toast(translate_text(u"已复制当前帧"), u"check-circle");
    return;
  }
  if (s == native::kCopyFailed) {
    show_toast(translate_text(u"没能复制到剪贴板"), u"info");
    return;
  }
  if (!has_main_view()) return;
  (void)main_view_at(main_view_now() + 8, [] { poll_frame_copy(); });
}

}  // namespace rovel
