/*
 * Plans a re-encoding save from the save sheet's signals, the selection and the recording, and
 * estimates the size of the result. The choices are first reduced to an effective format and size
 * mode; export_options() then takes the GIF, cropped, by-size or plain path, and the estimate is
 * worked out from that plan, or from the recorded files when the save is as is. GIF sizes come
 * from a service instead: a text key sums up the request, a watch notices when it changes, and a
 * generation number retires timers of older keys. The planning reads signals tracked, so a caller
 * inside a watch is run again when a choice changes.
 */
#include "rovel/model/export_options.h"

#include "hostapi/plain_facades.h"
#include "native/export/engine.h"
#include "native/mp4/box_reader.h"
#include "rovel/common/save_timers.h"
#include "rovel/model/player_state.h"
#include "rovel/model/region.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/segments.h"
#include "rovel/model/selection.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/settings.h"
#include "rovel/store/status.h"
#include "runtime/host_questions.h"
#include "signals/graph.h"
#include "signals/watch.h"

#include <algorithm>
#include <cmath>

namespace rovel {

// Each accessor holds a function-local static, built on its first call, so it can be used during
// start-up in whatever order the files are initialised.
#define ROVEL_INT_SIGNAL(name, initial)           \
  ulra::Signal<std::int32_t>& name() {            \
    static ulra::Signal<std::int32_t> s(initial); \
    return s;                                     \
  }
ROVEL_INT_SIGNAL(size_mode, 0)
ROVEL_INT_SIGNAL(size_target_index, 1)
ROVEL_INT_SIGNAL(export_format_pref, 0)
ROVEL_INT_SIGNAL(resolution_limit, 0)
ROVEL_INT_SIGNAL(fps_limit, 0)
ROVEL_INT_SIGNAL(gif_fps, 15)
ROVEL_INT_SIGNAL(export_quality, 2)
#undef ROVEL_INT_SIGNAL

ulra::Signal<double>& gif_estimate() {
  // -1 means no figure yet: gif_key_check() puts it back for a new key, and polling does not store
  // it.
  static ulra::Signal<double> s(-1.0);
  return s;
}

namespace {
Av1Probe& av1_probe() {
  static Av1Probe p{[] { return rovel::native::has_hardware_av1_encoder() == 1; },
                    [] { return ulra::host_has_av1(); }};
  return p;
}
constexpr double kQualityFactors[3] = {0.5, 0.75, 1.0};
// The share of the H.264 bit rate given to the same picture: two thirds for H.265 and half for
// AV1.
double codec_factor(std::int32_t format) {
  if (format == 1) return 0.6666666666666666;
  if (format == 2) return 0.5;
  return 1.0;
}
// The clamp keeps a stored choice outside the table from reading past its ends.
double quality_factor() { return kQualityFactors[std::clamp(export_quality().get(), 0, 2)]; }
double size_target_mb() { return size_targets_mb[std::clamp(size_target_index().get(), 0, 7)]; }
// The frame rate H.264 level 5.2 allows for the picture, as 90, 60 or 30.
std::int32_t capped_step(std::int32_t c) { return c >= 90 ? 90 : c >= 60 ? 60 : 30; }
}  // namespace

void set_av1_probe(Av1Probe probe) { av1_probe() = std::move(probe); }

// The host's answer first: it is cheap, while the encoder's answer may run a trial encode.
bool av1_offered() { return av1_probe().host_decodes() && av1_probe().has_encoder(); }

bool export_is_cropped() {
  // A chosen window crops in or out of clip mode; a custom area counts only in clip mode.
  if (export_window_id().get() != 0) return true;
  return clip_mode().get() && export_region().get().has_value();
}

std::int32_t export_format() {
  std::int32_t p = export_format_pref().get();
  // By-size saves are H.264 whatever was chosen, GIF included. The preference itself is left
  // untouched, so it applies again once the mode or the AV1 answer changes.
  if (size_mode().get() == 1) return 0;
  if (p == 2 && !av1_offered()) return 0;
  return p;
}

std::int32_t effective_size_mode() {
  std::int32_t m = size_mode().get();
  // A crop cannot be saved as is, so that mode then counts as custom.
  if (m == 0 && export_is_cropped()) return 2;
  return m;
}

String format_name(std::int32_t format) {
  switch (format) {
    case 1:
      return u"H.265";
    case 2:
      return u"AV1";
    case 3:
      return u"GIF";
    default:
      return u"H.264";
  }
}

double bitrate_for(double w, double h, std::int32_t fps) {
  double w2 = std::max(2.0, w), h2 = std::max(2.0, h), f = std::max(1, fps);
  // Both powers are below one, so the rate grows more slowly than pixels or frames. 1920x1080 at
  // 30 gives about 8.06 Mbit/s, and at 60 about 12.2.
  double r = 3000000 * std::pow(w2 * h2 / 1000000, 0.8) * std::pow(f / 30, 0.6) * 1.5;
  return std::clamp(r, 1000000.0, 150000000.0);
}

std::int32_t h264_fps_cap(std::int32_t format, std::int32_t w, std::int32_t h, std::int32_t fps) {
  if (format != 0) return fps;
  // Counts 16x16 blocks, rounded up, against 2073600 blocks a second. 3840x2160 has 240 * 135 =
  // 32400 blocks, which allows 64 frames: 60 passes unchanged, and 120 is cut to 60.
  std::int64_t m = std::int64_t{(w + 15) / 16} * ((h + 15) / 16);
  if (m <= 0) return fps;
  std::int64_t c = 2073600 / m;
  if (fps <= c) return fps;
  return capped_step(static_cast<std::int32_t>(c));
}

SourceInfo source_info() {
  SourceInfo s;
  // Read only to be tracked: the player's width and height are plain fields, and this signal is
  // what makes a watching caller run again for a new picture.
  picture_aspect().get();
  double w = 0, h = 0;
  if (NativePlayer* p = main_player()) {
    w = p->picture_width;
    h = p->picture_height;
  }
  // Written as a negated test so that NaN also falls back. Each side falls back by itself, first
  // to the recorder's status, then to 1920 or 1080.
  if (!(w > 0) || !(h > 0)) {
    RecorderStatus status = read_recorder_status();
    if (!(w > 0)) w = status.width > 0 ? status.width : 1920;
    if (!(h > 0)) h = status.height > 0 ? status.height : 1080;
  }
  s.width = w;
  s.height = h;
  double fps = 0;
  // The rate comes from the segment under the in point; without one, or without a rate in it, the
  // settings decide.
  if (auto i = segment_at(buffer_start() + clip_in().get())) fps = segment_list()[*i].fps;
  if (!(fps > 0)) fps = current_settings().fps;
  s.fps = normalise_fps(fps);
  return s;
}

ExportCrop region_crop(const Rect& r) {
  CropRow row = region_crop_row(r);
  ExportCrop c;
  c.rows = row.text;
  c.width = static_cast<std::int32_t>(row.w);
  c.height = static_cast<std::int32_t>(row.h);
  return c;
}

ExportCrop export_crop(double source_width, double source_height) {
  if (auto region = active_region()) return region_crop(*region);
  return window_crop_track(source_width, source_height);
}

double size_budget(double seconds) {
  // 25 MB over 60 s gives 209715200 bits, 95% of which is 3320490 a second, less 128000 for sound:
  // about 3.19 Mbit/s. The floor keeps long recordings from reaching zero or below. The length
  // must be above zero.
  return std::max(250000.0, size_target_mb() * 1048576 * 8 * 0.95 / seconds - kSoundAllowance);
}

ExportOptions export_options() {
  SourceInfo s = source_info();
  double W = s.width, H = s.height;
  std::int32_t F = s.fps;
  // At least one second, so an empty selection does not divide the budget by zero.
  double T = std::max(1.0, selection_recorded_ms() / 1000);
  double q = quality_factor();
  std::int32_t fmt = export_format();
  bool cropped = export_is_cropped();
  std::int32_t mode = size_mode().get();
  ExportOptions o;
  if (fmt == 3) {
    if (cropped) {
      ExportCrop c = export_crop(W, H);
      W = c.width;
      H = c.height;
    }
    // Only shrinks: 1920x1080 becomes 960x540, while a picture of 960 or narrower keeps its size.
    double k = W > kGifWidthLimit ? kGifWidthLimit / W : 1;
    o.width = static_cast<std::int32_t>(even_size(k * W));
    o.height = static_cast<std::int32_t>(even_size(k * H));
    o.fps = std::min(gif_fps().get(), F);
    o.bitrate = 0;
    o.format = 3;
    return o;
  }
  if (cropped) {
    ExportCrop c = export_crop(W, H);
    // By-size saves ignore the frame rate limit, and below also the quality and format factors;
    // the budget may lower the usual rate but does not raise it.
    if (mode != 1 && fps_limit().get() > 0) F = std::min(fps_limit().get(), F);
    if (mode == 1)
      o.bitrate = std::min(size_budget(T), bitrate_for(c.width, c.height, F));
    else
      o.bitrate = bitrate_for(c.width, c.height, F) * q * codec_factor(fmt);
    o.width = c.width;
    o.height = c.height;
    o.fps = h264_fps_cap(fmt, c.width, c.height, F);
    o.format = fmt;
    return o;
  }
  if (mode == 1) {
    double budget = size_budget(T);
    double v = 480;
    // Takes the first height that leaves 0.04 bits per pixel, without going above the source. For
    // 1920x1080 at 60 and 3.19 Mbit/s, 1080 lines get 0.026 and 720 lines get 0.058, so 720 wins.
    // If none fits, 480 stays.
    for (double rung : {H, 1440.0, 1080.0, 720.0}) {
      if (H >= rung && budget / ((rung * W / H) * rung * F) >= 0.04) {
        v = rung;
        break;
      }
    }
    // The min keeps a source lower than 480 lines at its own height.
    double th = std::min(H, v), tw = th * W / H;
    o.width = static_cast<std::int32_t>(even_size(tw));
    o.height = static_cast<std::int32_t>(even_size(th));
    std::int64_t m = std::int64_t{(o.width + 15) / 16} * ((o.height + 15) / 16);
    if (m > 0 && F > 2073600 / m) F = capped_step(static_cast<std::int32_t>(2073600 / m));
    o.fps = F;
    o.bitrate = std::min(bitrate_for(tw, th, F), budget);
    o.format = 0;
    return o;
  }
  // A limit of 0, or one not below the source height, changes nothing; 2560x1440 limited to 720
  // gives 1280x720.
  double th =
      resolution_limit().get() > 0 && H > resolution_limit().get() ? resolution_limit().get() : H;
  double tw = th * W / H;
  std::int32_t F2 = fps_limit().get() > 0 ? std::min(fps_limit().get(), F) : F;
  o.width = static_cast<std::int32_t>(even_size(tw));
  o.height = static_cast<std::int32_t>(even_size(th));
  o.fps = h264_fps_cap(fmt, o.width, o.height, F2);
  // Uses the capped frame rate, so o.fps has to be set first.
  o.bitrate = bitrate_for(tw, th, o.fps) * q * codec_factor(fmt);
  o.format = fmt;
  return o;
}

std::vector<String> selection_codec_names() {
  std::vector<String> names;
  double s0 = buffer_start(), in = clip_in().get(), out = clip_out().get();
  for (const Segment& seg : segment_list()) {
    double s = seg.startMs - s0, e = s + seg.durationMs;
    // A segment that only touches the selection's edge does not count.
    if (in >= e || out <= s) continue;
    auto& cache = segment_codec_cache();
    std::string name;
    if (auto it = cache.find(seg.path); it != cache.end()) {
      name = it->second;
    } else {
      name = rovel::native::codec_display_name(rovel::native::probe_video_codec(to_utf8(seg.path)));
      // An empty name is not cached, so a failed probe is tried again at the next call.
      if (!name.empty()) cache[seg.path] = name;
    }
    String n = from_utf8(name);
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  if (names.empty()) {
    if (read_recorder_status().codec == u"H264")
      names.push_back(u"H.264");
    else
      names.push_back(current_settings().codec == u"h264" ? u"H.264" : u"H.265");
  }
  return names;
}

double estimate_export_size() {
  // Recorded time only: a folded gap or a filtered-out stretch is not saved, so neither
  // its size nor its length counts.
  double in = clip_in().get(), out = clip_out().get();
  // An as-is save takes each file's bytes in proportion to the overlap: 4 s of a 10 s segment of
  // 5000000 bytes adds 2000000.
  if (!export_is_cropped() && size_mode().get() == 0) {
    watch_buffer_version();
    double s0 = buffer_start(), sum = 0;
    for (const auto& [p0, p1] : recorded_pieces(in, out)) {
      for (const Segment& seg : segment_list()) {
        double d = seg.durationMs;
        if (!(d > 0)) continue;
        double s = seg.startMs - s0;
        double overlap = std::min(p1, s + d) - std::max(p0, s);
        if (overlap > 0) sum += overlap * seg.sizeBytes / d;
      }
    }
    return sum;
  }
  if (export_format() == 3) return gif_estimate().get();
  double D = selection_recorded_ms() / 1000;
  ExportOptions o = export_options();
  // Bits to bytes, plus 5% except for AV1. The 25 MB example over 60 s comes to 24903680 bytes, or
  // 26148864 with the 5%, just under 26214400.
  double bytes = (o.bitrate + kSoundAllowance) * D / 8;
  return o.format == 2 ? bytes : bytes * 1.05;
}

GifCrop gif_crop() {
  GifCrop g;
  if (!export_is_cropped()) return g;
  SourceInfo s = source_info();
  ExportCrop c = export_crop(s.width, s.height);
  g.rows = c.rows;
  g.scale = c.width > kGifWidthLimit ? kGifWidthLimit / c.width : 1;
  return g;
}

String gif_estimate_key() {
  // An empty key means that no GIF figure is wanted, and gif_key_check() then starts no request.
  if (!clip_mode().get() || effective_size_mode() != 2 || export_format() != 3) return {};
  ExportOptions o = export_options();
  GifCrop g = gif_crop();
  // Everything the request depends on has to be in this text; a value left out could change
  // without a new estimate being asked for.
  std::string head = job_number_text(o.width) + "x" + job_number_text(o.height) + "@" +
                     job_number_text(o.fps) + " " + job_number_text(g.scale) + "\n";
  return from_utf8(head) + g.rows + u"\n" + export_segments_text(clip_in().get(), clip_out().get());
}

namespace {
struct GifWatch {
  ulra::Watch watch;
  String key;
  std::int32_t generation{0};
  bool queued{false};
};
GifWatch*& gif_watch() {
  static GifWatch* w = nullptr;
  return w;
}

void poll_gif_estimate(std::int32_t generation) {
  GifWatch* w = gif_watch();
  // Polling ends when the watch is gone, a newer generation has begun, the key has changed or the
  // result is settled.
  if (!w || w->generation != generation) return;
  if (ulra::untracked([] { return gif_estimate_key(); }) != w->key) return;
  // Read settled first: a final figure stored after it was read is taken at the next poll.
  bool settled = rovel::native::gif_estimate_settled();
  double r = rovel::native::gif_estimate_result();
  if (r != -1.0) gif_estimate().set(r);
  if (settled) return;
  save_after(100, [generation] { poll_gif_estimate(generation); });
}

void run_gif_estimate(std::int32_t generation) {
  GifWatch* w = gif_watch();
  if (!w || w->generation != generation) return;
  ulra::untracked([&] {
    if (gif_estimate_key() != w->key) return;
    ExportOptions o = export_options();
    GifCrop g = gif_crop();
    String segments = export_segments_text(clip_in().get(), clip_out().get());
    rovel::native::request_gif_estimate(to_utf8(segments), o.width, o.height, o.fps,
                                        to_utf8(g.rows), g.scale);
  });
  poll_gif_estimate(generation);
}

void gif_key_check() {
  GifWatch* w = gif_watch();
  if (!w) return;
  // Cleared before the key is read again, so a later change can queue another check. Reading
  // inside run() also renews what the watch follows.
  w->queued = false;
  String key = w->watch.run([] { return gif_estimate_key(); });
  if (key == w->key) return;
  w->key = key;
  // A newer key makes the runs and polls of the older one end by themselves.
  std::int32_t generation = ++w->generation;
  if (key.empty()) return;
  gif_estimate().set(-1.0);
  bool open = save_sheet_open().untracked();
  save_after(open ? 0 : 600, [generation] { run_gif_estimate(generation); });
}
}  // namespace

void watch_gif_estimate() {
  if (gif_watch()) return;
  auto* w = new GifWatch;
  gif_watch() = w;
  w->watch = ulra::Watch([] {
    GifWatch* g = gif_watch();
    if (!g || g->queued) return;
    g->queued = true;
    // Several changes before the flush lead to one check, because queued stays true until that
    // check starts.
    ulra::run_after_flush(gif_key_check);
  });
  // The first check makes the watch follow the key's signals; gif_watch() must already be set, or
  // the check returns at once.
  gif_key_check();
}

void stop_gif_estimate_watch() {
  GifWatch* w = gif_watch();
  if (!w) return;
  // Cleared before the watch is disposed of and deleted, so a check or timer that runs later finds
  // null instead of a freed object.
  gif_watch() = nullptr;
  w->watch.dispose();
  delete w;
}

}  // namespace rovel
