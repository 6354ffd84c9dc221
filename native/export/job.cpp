/*
 * Turns the app's segment and crop text into an ExportJob, and cuts a shorter job out of a longer
 * one. parse_export_job settles size, mode and scale first, because the crop rows are scaled as
 * they are read. It then moves the segments onto a timeline that starts at 0 and takes the
 * duration from them. Times arrive in milliseconds and are 100 ns ticks from then on.
 */
#include "native/export/job.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace rovel::native {
namespace {

// The views point into text, which must outlive them. Text that ends in a newline yields one more,
// empty line.
std::vector<std::string_view> lines_of(const std::string& text) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.emplace_back(text.data() + at, nl - at);
    at = nl + 1;
  }
  return out;
}

// Reads whitespace and one finite decimal number, as "%lf" after a tab would.
bool read_number(const char*& p, const char* end, double& v) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  if (p == end) return false;
  // strtod needs a terminated string, which a view is not; the copy also keeps it from reading on
  // into the next line.
  std::string part(p, static_cast<size_t>(std::min<ptrdiff_t>(end - p, 64)));
  char* stop = nullptr;
  v = std::strtod(part.c_str(), &stop);
  if (stop == part.c_str() || !std::isfinite(v)) return false;
  p += stop - part.c_str();
  return true;
}

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// 1.5 ms gives 15000. The clamp comes before the cast because converting a double outside the
// int64 range is undefined.
int64_t ticks(double ms) {
  double t = ms * 10000.0;
  if (t >= 9.2e18) return INT64_MAX;
  if (t <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(t);
}

int32_t rounded(double v) {
  double r = std::floor(v + 0.5);
  return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(r);
}

}  // namespace

// Appends to out, so on false the lines read before the bad one are still in it.
bool parse_segment_lines(const std::string& text, std::vector<JobSegment>& out) {
  for (std::string_view line : lines_of(text)) {
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || tab > kMaxJobPath) return false;
    const char* p = line.data() + tab;
    const char* end = line.data() + line.size();
    double v[3];
    for (double& x : v)
      if (!read_number(p, end, x)) return false;
    JobSegment s;
    s.path.assign(line.data(), tab);
    s.position = ticks(v[0]);
    s.in = ticks(v[1]);
    s.out = ticks(v[2]);
    out.push_back(std::move(s));
  }
  return true;
}

bool parse_export_job(ExportJob& job, const std::string& segments_text,
                      const std::string& crop_text, int32_t width, int32_t height, int32_t fps,
                      int32_t bitrate, int32_t mode, double scale) {
  // Clearing the low bit keeps both sides even, as 4:2:0 chroma needs; a side of 1 becomes 0 and
  // is refused below.
  job.width = width & ~1;
  job.height = height & ~1;
  job.fps = fps > 0 ? fps : 30;
  job.bitrate = bitrate > 0 ? bitrate : 8000000;
  job.av1_fell_back = false;
  // The AV1 encoder refuses pictures under 64 pixels on either side.
  if (mode == kModeAv1 && (job.width < 64 || job.height < 64)) {
    mode = kModeH264;
    job.av1_fell_back = true;
  }
  if (mode == kModeAv1)
    job.bitrate = static_cast<int32_t>(static_cast<int64_t>(job.bitrate) * 98 / 100);
  else if (static_cast<uint32_t>(mode) > 3)
    mode = kModeH264;
  job.mode = mode;
  job.scale = scale > 0 && scale < 1 ? scale : 1.0;

  job.crop_keys.clear();
  for (std::string_view line : lines_of(crop_text)) {
    if (blank(line)) continue;
    const char* p = line.data();
    const char* end = p + line.size();
    double v[5];
    for (double& x : v)
      if (!read_number(p, end, x)) return false;
    if (v[3] < 0 || v[4] < 0) continue;
    CropKey k;
    k.time = ticks(v[0]);
    k.x = rounded(v[1]);
    k.y = rounded(v[2]);
    k.w = rounded(v[3]);
    k.h = rounded(v[4]);
    // Scaled from the unrounded value so two roundings do not add up: 2.6 at scale 0.5 gives 1,
    // where rounding first would give 2.
    k.sx = rounded(job.scale * v[1]);
    k.sy = rounded(job.scale * v[2]);
    k.sw = rounded(job.scale * v[3]);
    k.sh = rounded(job.scale * v[4]);
    job.crop_keys.push_back(k);
  }

  job.segments.clear();
  if (!parse_segment_lines(segments_text, job.segments)) return false;
  if (job.segments.empty() || job.width < 2 || job.height < 2) return false;

  int64_t f = job.segments.front().in;
  for (JobSegment& s : job.segments)
    if (s.position != 0) s.position -= f;
  job.segments.front().position = 0;
  int64_t d = 0;
  for (const JobSegment& s : job.segments) d = std::max(d, s.out - s.in + s.position);
  job.duration = std::max<int64_t>(d, 1);
  return true;
}

// A time before the first key gets the first key. The search keeps the last match in list order,
// so the keys must be sorted by time.
const CropKey& ExportJob::crop_key_at(int64_t t) const {
  static const CropKey none{};
  if (crop_keys.empty()) return none;
  const CropKey* found = &crop_keys.front();
  for (const CropKey& k : crop_keys)
    if (k.time <= t) found = &k;
  return *found;
}

ExportJob job_sub_range(const ExportJob& job, int64_t s, int64_t length) {
  ExportJob out = job;
  out.segments.clear();
  // a and b are the overlap on the output timeline. A segment at 10 s playing 3 s to 8 s, cut from
  // 12 s for 2 s, lands at 0 and plays 5 s to 7 s.
  for (const JobSegment& g : job.segments) {
    int64_t a = std::max(s, g.position);
    int64_t b = std::min(g.position + g.out - g.in, s + length);
    if (a >= b) continue;
    out.segments.push_back({g.path, a - s, a + (g.in - g.position), b + (g.in - g.position)});
  }
  out.crop_keys = job.crop_keys;
  // Keys before the cut all land on 0; the stable sort keeps their order, so crop_key_at still
  // finds the latest of them.
  for (CropKey& k : out.crop_keys) k.time = std::max<int64_t>(0, k.time - s);
  std::stable_sort(out.crop_keys.begin(), out.crop_keys.end(),
                   [](const CropKey& a, const CropKey& b) { return a.time < b.time; });
  out.duration = length;
  return out;
}

}  // namespace rovel::native
