#include "drive/contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "drive/script_text.h"
#include "paint/instances.h"
#include "window/window_tree.h"

namespace ulra {

double relative_luminance(const Rgb& c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

double contrast_ratio(const Rgb& a, const Rgb& b) {
  double la = relative_luminance(a), lb = relative_luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

double min_text_ratio(double size, double weight) {
  return size >= 24 || (size >= 18.66 && weight >= 700) ? 3 : 4.5;
}

std::string ratio_text(double ratio) {
  int64_t h = static_cast<int64_t>(std::floor(ratio * 100 + 0.5));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(h / 100),
                static_cast<long long>(h % 100));
  return buf;
}

Rgb mix_rgb(const Rgb& a, const Rgb& b, double f) {
  return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

bool colours_alike(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) < 1.0 / 510)) return false;
  return true;
}

std::string colour_hex(const Rgb& c) {
  char buf[8];
  int v[3];
  for (int i = 0; i < 3; ++i)
    v[i] = static_cast<int>(std::floor(std::clamp(c[i], 0.0, 1.0) * 255 + 0.5));
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v[0], v[1], v[2]);
  return buf;
}

namespace {

struct Inst {
  const double* v;
  int32_t kind() const { return static_cast<int32_t>(v[slot::kind]); }
  Rgb rgb() const { return {v[slot::red], v[slot::green], v[slot::blue]}; }
  double alpha() const { return v[slot::alpha]; }
  bool in_clip(double px, double py) const {
    const double* c = v + slot::clip_a;
    if (!(c[2] > c[0]) || !(c[3] > c[1])) return true;
    return px >= c[0] && px <= c[2] && py >= c[1] && py <= c[3];
  }
  bool contains(double px, double py) const {
    return px >= v[0] && px <= v[0] + v[2] && py >= v[1] && py <= v[1] + v[3] && in_clip(px, py);
  }
};

// What an instance lays over a point: none, an opacity, or a picture (-1).
std::optional<double> cover(const Inst& in, double x, double y) {
  int32_t k = in.kind();
  if (!in.contains(x, y)) return std::nullopt;
  if (k == 0) return in.alpha() > 0.002 ? std::optional<double>(in.alpha()) : std::nullopt;
  if (k == 11)
    return in.v[slot::radius] == 0 && in.alpha() > 0.002 ? std::optional<double>(in.alpha())
                                                         : std::nullopt;
  if (k == 5 || k == 6) return in.v[slot::p15] * in.alpha();
  if (k == 4 || k == 9) return -1.0;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> contrast_audit(const WindowTree& w, double minimum) {
  std::vector<std::string> out;
  // The glyphs of one line of words report once: by their row and colours.
  std::vector<std::string> word_rows;
  const int32_t n = w.instances.count;
  const double* base = w.instances.numbers.data();
  auto at = [&](int32_t i) { return Inst{base + static_cast<size_t>(i) * kInstanceSize}; };
  const Rgb ground{w.clear_rgb[0], w.clear_rgb[1], w.clear_rgb[2]};
  for (int32_t i = 0; i < n; ++i) {
    Inst in = at(i);
    int32_t k = in.kind();
    bool words = k == 1 || k == 7;
    if (!words && k != 10 && k != 11) continue;
    double cx = in.v[0] + in.v[2] * 0.5, cy = in.v[1] + in.v[3] * 0.5;
    if (cx < 0 || cx > w.width || cy < 0 || cy > w.height || !in.in_clip(cx, cy)) continue;
    // The colour under the centre: the last opaque cover, with the see-through ones over it.
    int32_t from = -1;
    bool unknown = false;
    for (int32_t j = i - 1; j >= 0; --j) {
      std::optional<double> c = cover(at(j), cx, cy);
      if (!c) continue;
      if (*c < 0) {
        unknown = true;
        break;
      }
      if (*c >= 0.999) {
        from = j;
        break;
      }
    }
    if (unknown) continue;
    Rgb under = from >= 0 ? at(from).rgb() : ground;
    std::vector<Rgb> along{under};
    for (int32_t j = from + 1; j < i; ++j) {
      std::optional<double> c = cover(at(j), cx, cy);
      if (c && *c >= 0) {
        under = mix_rgb(under, at(j).rgb(), *c);
        along.push_back(at(j).rgb());
      }
    }
    // Something painted later over the item hides it.
    bool hidden = false;
    for (int32_t j = i + 1; j < n && !hidden; ++j) {
      std::optional<double> c = cover(at(j), cx, cy);
      hidden = c && (*c < 0 || *c >= 0.999);
    }
    if (hidden) continue;
    Rgb seen = mix_rgb(under, in.rgb(), in.alpha());
    double need = minimum;
    std::string label;
    if (words) {
      need = min_text_ratio(14, 400);
      label = "words";
    } else {
      if (colours_alike(seen, under)) continue;
      bool same = false;
      for (const Rgb& c : along) same = same || colours_alike(c, in.rgb());
      if (in.alpha() >= 0.999 && same) continue;
      bool icon = k == 11 && in.v[2] <= 48 && in.v[3] <= 48;
      need = icon ? 3 : minimum;
      label = icon ? "icon" : "line";
    }
    double ratio = contrast_ratio(seen, under);
    if (!(ratio < need - 0.005)) continue;
    if (words) {
      std::string row =
          whole_text(std::floor(in.v[1] + 0.5)) + colour_hex(seen) + colour_hex(under);
      bool known = false;
      for (const std::string& r : word_rows) known = known || r == row;
      if (known) continue;
      word_rows.push_back(row);
    }
    char need_text[32];
    std::snprintf(need_text, sizeof need_text, "%g", need);
    std::string line = label + " at " + whole_text(std::floor(in.v[0] + 0.5)) + "," +
                       whole_text(std::floor(in.v[1] + 0.5)) + ": " + colour_hex(seen) + " on " +
                       colour_hex(under) + " " + ratio_text(ratio) + ":1, under " + need_text;
    bool seen_before = false;
    for (const std::string& l : out) seen_before = seen_before || l == line;
    if (!seen_before) out.push_back(line);
  }
  return out;
}

}  // namespace ulra
