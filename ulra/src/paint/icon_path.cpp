/*
 * Turns path-data text into polylines and provides the colour tinting for icons. path_parse walks
 * the text with a PathReader and hands each command's points to a Builder, which holds the cursor,
 * the subpath start and the last control point. Curves and arcs are split into straight pieces,
 * their number chosen by curve_segments from the drawing scale. The points stay in the path's own
 * units until icon_path_flatten scales and offsets them. Malformed text raises no error: stray
 * characters are skipped and missing numbers read as 0.
 */
#include "paint/icon_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulra {

namespace {

bool is_separator(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u',';
}
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The state of one parse: (cx, cy) is the cursor, (sx, sy) the point a close returns to, and (kx,
// ky) the last curve's control point, which smooth commands mirror.
struct Builder {
  double scale;
  double cx{0}, cy{0}, sx{0}, sy{0}, kx{0}, ky{0};
  std::vector<double> current;
  std::vector<PathPolyline> result;

  // After a close the next command may draw without a move, and its polyline then has to begin at
  // the cursor.
  void start_if_empty() {
    if (current.empty()) {
      current.push_back(cx);
      current.push_back(cy);
    }
  }
  void add(double x, double y) {
    current.push_back(x);
    current.push_back(y);
  }
  void flush(bool closed) {
    if (!current.empty()) result.push_back({std::move(current), closed});
    // A moved-from vector has no promised contents, so it is cleared before the next subpath uses
    // it.
    current.clear();
  }
};

double dist(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

bool finite_all(std::initializer_list<double> v) {
  for (double d : v)
    if (!std::isfinite(d)) return false;
  return true;
}

// Adds points from i = 1 because the start point is already in the polyline. The control polygon
// is never shorter than the curve, so its length is a cheap upper estimate for the segment count.
void quad_points(Builder& b, double x0, double y0, double qx, double qy, double x1, double y1) {
  int32_t n = curve_segments(dist(x0, y0, qx, qy) + dist(qx, qy, x1, y1), b.scale);
  for (int32_t i = 1; i <= n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    b.add(u * u * x0 + 2 * u * t * qx + t * t * x1, u * u * y0 + 2 * u * t * qy + t * t * y1);
  }
}

void cubic_points(Builder& b, double x0, double y0, double x1, double y1, double x2, double y2,
                  double x3, double y3) {
  double length = dist(x0, y0, x1, y1) + dist(x1, y1, x2, y2) + dist(x2, y2, x3, y3);
  int32_t n = curve_segments(length, b.scale);
  for (int32_t i = 1; i <= n; ++i) {
    double t = static_cast<double>(i) / n, u = 1 - t;
    double a = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, d = t * t * t;
    b.add(a * x0 + c1 * x1 + c2 * x2 + d * x3, a * y0 + c1 * y1 + c2 * y2 + d * y3);
  }
}

// Converts an arc given by its two endpoints into a centre, a start angle and a sweep, then
// samples it. From (1, 0) to (0, 1) with radii 1, large off and sweep on, factor is 1, the centre
// is (0, 0), start is 0 and delta is pi / 2.
void arc_points(Builder& b, double x1, double y1, double rx, double ry, double rotation, bool large,
                bool sweep, double x2, double y2) {
  // A zero radius would divide by zero below, so the arc becomes a straight line.
  if (rx == 0 || ry == 0) {
    b.add(x2, y2);
    return;
  }
  if (x1 == x2 && y1 == y2) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  double phi = rotation * std::numbers::pi / 180;
  double cp = std::cos(phi), sp = std::sin(phi);
  double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
  double x1p = cp * hx + sp * hy, y1p = -sp * hx + cp * hy;
  double lam = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // Radii too small to span the endpoints are enlarged just enough to reach. Endpoints 4 apart
  // with radii 1 give lam = 4, so both radii become 2.
  if (lam > 1) {
    double k = std::sqrt(lam);
    rx *= k;
    ry *= k;
  }
  double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // Rounding can push num slightly below zero when the ellipse only just spans the endpoints; the
  // centre then lies midway between them.
  double factor = (den != 0 && num / den > 0) ? std::sqrt(num / den) : 0;
  // Two ellipses pass through both endpoints, and the two flags together pick which centre is
  // used.
  if (large == sweep) factor = -factor;
  double cxp = factor * rx * y1p / ry, cyp = -factor * ry * x1p / rx;
  double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
  double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  double start = std::atan2(uy, ux);
  double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  // atan2 gives the shorter way round, so a full turn is added or taken off when the sweep flag
  // asks for the other direction.
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  int32_t n = curve_segments(std::max(rx, ry) * std::fabs(delta), b.scale);
  for (int32_t i = 1; i <= n; ++i) {
    double a = start + delta * i / n;
    double ex = rx * std::cos(a), ey = ry * std::sin(a);
    b.add(cp * ex - sp * ey + cx, sp * ex + cp * ey + cy);
  }
}

}  // namespace

void path_skip_separators(PathReader& r) {
  while (r.pos < r.text.size() && is_separator(r.text[r.pos])) ++r.pos;
}

bool path_number_ahead(PathReader& r) {
  path_skip_separators(r);
  if (r.pos >= r.text.size()) return false;
  char16_t c = r.text[r.pos];
  return is_digit(c) || c == u'+' || c == u'-' || c == u'.';
}

// Takes exactly one character, so flags may be written without separators: in 0150 the flags are 0
// and 1, and 50 is left for the next number.
bool path_read_flag(PathReader& r) {
  path_skip_separators(r);
  if (r.pos >= r.text.size()) return false;
  return r.text[r.pos++] == u'1';
}

// Stops at the first character that cannot continue the number, so 10-5 reads as 10 and -5, and
// 1.5.5 as 1.5 and .5. With nothing to read it returns 0 and takes no digits.
double path_read_number(PathReader& r) {
  path_skip_separators(r);
  const auto& t = r.text;
  bool negative = false;
  if (r.pos < t.size() && (t[r.pos] == u'-' || t[r.pos] == u'+')) negative = t[r.pos++] == u'-';
  double value = 0;
  while (r.pos < t.size() && is_digit(t[r.pos])) value = value * 10 + (t[r.pos++] - u'0');
  if (r.pos < t.size() && t[r.pos] == u'.') {
    ++r.pos;
    double weight = 0.1;
    while (r.pos < t.size() && is_digit(t[r.pos])) {
      value += (t[r.pos++] - u'0') * weight;
      weight /= 10;
    }
  }
  if (r.pos < t.size() && (t[r.pos] == u'e' || t[r.pos] == u'E')) {
    // The position moves past the e only once a digit is found behind it, so an e without an
    // exponent is left in the text.
    size_t at = r.pos + 1;
    bool neg_exp = false;
    if (at < t.size() && (t[at] == u'-' || t[at] == u'+')) neg_exp = t[at++] == u'-';
    if (at < t.size() && is_digit(t[at])) {
      // Exponent digits are gathered with a ceiling so a long run cannot overflow the count.
      int32_t e = 0;
      while (at < t.size() && is_digit(t[at])) {
        e = std::min(e * 10 + (t[at++] - u'0'), 100000);
      }
      r.pos = at;
      double p = std::pow(10.0, e);
      value = neg_exp ? value / p : value * p;
    }
  }
  return negative ? -value : value;
}

// About one segment for every 3 device units, kept between 4 and 64: length 30 at scale 2 gives
// 20. NaN is caught first because clamp would let it through to an undefined cast.
int32_t curve_segments(double length, double scale) {
  double n = std::ceil(length * scale / 3);
  if (std::isnan(n)) return 4;
  return static_cast<int32_t>(std::clamp(n, 4.0, 64.0));
}

std::vector<PathPolyline> path_parse(std::u16string_view data, double scale) {
  PathReader r{data, 0};
  Builder b;
  b.scale = scale;
  char16_t command = 0;  // the command to repeat; 0 before the first
  char16_t previous = 0;
  path_skip_separators(r);
  while (r.pos < data.size()) {
    char16_t c = data[r.pos];
    // An e belongs to a number's exponent and is not taken as a command; a stray one is skipped
    // below.
    if (is_letter(c) && c != u'e' && c != u'E') {
      ++r.pos;
      if (c == u'Z' || c == u'z') {
        b.flush(true);
        b.cx = b.sx;
        b.cy = b.sy;
        previous = c;
        command = c;
        path_skip_separators(r);
        continue;
      }
      // The command stays in force, so further numbers without a letter repeat it.
      command = c;
    } else if (!path_number_ahead(r)) {
      // Steps over the character, since the loop would otherwise never get past it.
      ++r.pos;
      path_skip_separators(r);
      continue;
    }
    if (command == 0 || command == u'Z' || command == u'z') {
      path_read_number(r);  // numbers with no command to take them
      path_skip_separators(r);
      continue;
    }
    bool rel = command >= u'a';
    double ox = rel ? b.cx : 0, oy = rel ? b.cy : 0;
    char16_t upper = rel ? static_cast<char16_t>(command - 32) : command;
    // Kept apart because a move changes command below, while previous must name what was actually
    // run.
    const char16_t executed = command;
    // A point that is not a finite number is dropped with its command, so no curve or band
    // is built from it.
    switch (upper) {
      case u'M': {
        double x = path_read_number(r) + ox, y = path_read_number(r) + oy;
        if (finite_all({x, y})) {
          // Ends the open subpath unclosed. A move with nothing drawn after it still leaves a
          // polyline of one point.
          b.flush(false);
          b.sx = b.cx = x;
          b.sy = b.cy = y;
          b.add(x, y);
        }
        // Further pairs after a move are lines, so M0 0 10 10 draws from (0, 0) to (10, 10).
        command = rel ? u'l' : u'L';
        break;
      }
      case u'L': {
        double x = path_read_number(r) + ox, y = path_read_number(r) + oy;
        if (finite_all({x, y})) {
          b.start_if_empty();
          b.add(x, y);
          b.cx = x;
          b.cy = y;
        }
        break;
      }
      case u'H': {
        double x = path_read_number(r) + ox;
        if (finite_all({x})) {
          b.start_if_empty();
          b.add(x, b.cy);
          b.cx = x;
        }
        break;
      }
      case u'V': {
        double y = path_read_number(r) + oy;
        if (finite_all({y})) {
          b.start_if_empty();
          b.add(b.cx, y);
          b.cy = y;
        }
        break;
      }
      case u'C':
      case u'S': {
        double x1, y1;
        if (upper == u'C') {
          x1 = path_read_number(r) + ox;
          y1 = path_read_number(r) + oy;
        } else {
          bool smooth =
              previous == u'C' || previous == u'c' || previous == u'S' || previous == u's';
          // The previous control point is mirrored through the cursor: cursor 10 and control 7
          // give 13. After a command of another kind kx and ky do not apply, so the cursor itself
          // is used.
          x1 = smooth ? 2 * b.cx - b.kx : b.cx;
          y1 = smooth ? 2 * b.cy - b.ky : b.cy;
        }
        double x2 = path_read_number(r) + ox, y2 = path_read_number(r) + oy;
        double x = path_read_number(r) + ox, y = path_read_number(r) + oy;
        if (finite_all({x1, y1, x2, y2, x, y})) {
          b.start_if_empty();
          cubic_points(b, b.cx, b.cy, x1, y1, x2, y2, x, y);
          b.kx = x2;
          b.ky = y2;
          b.cx = x;
          b.cy = y;
        }
        break;
      }
      case u'Q':
      case u'T': {
        double qx, qy;
        if (upper == u'Q') {
          qx = path_read_number(r) + ox;
          qy = path_read_number(r) + oy;
        } else {
          bool smooth =
              previous == u'Q' || previous == u'q' || previous == u'T' || previous == u't';
          qx = smooth ? 2 * b.cx - b.kx : b.cx;
          qy = smooth ? 2 * b.cy - b.ky : b.cy;
        }
        double x = path_read_number(r) + ox, y = path_read_number(r) + oy;
        if (finite_all({qx, qy, x, y})) {
          b.start_if_empty();
          quad_points(b, b.cx, b.cy, qx, qy, x, y);
          b.kx = qx;
          b.ky = qy;
          b.cx = x;
          b.cy = y;
        }
        break;
      }
      case u'A': {
        double rx = path_read_number(r), ry = path_read_number(r);
        double rotation = path_read_number(r);
        bool large = path_read_flag(r), sweep = path_read_flag(r);
        double x = path_read_number(r) + ox, y = path_read_number(r) + oy;
        if (finite_all({rx, ry, rotation, x, y})) {
          b.start_if_empty();
          arc_points(b, b.cx, b.cy, rx, ry, rotation, large, sweep, x, y);
          // The cursor takes the endpoint as written, not the last sampled point, so rounding in
          // the arc does not carry into later commands.
          b.cx = x;
          b.cy = y;
        }
        break;
      }
      default:
        path_read_number(r);  // a letter that is no command takes one number per repeat
        break;
    }
    previous = executed;
    path_skip_separators(r);
  }
  b.flush(false);
  return b.result;
}

std::vector<PathPolyline> icon_path_flatten(const IconPath& path, double size_factor,
                                            double device_scale) {
  // The more stretched axis decides, so curves are fine enough in both directions. Factor 2 with
  // scales 1 and 3 on a device scale of 2 gives 12.
  double scale = std::max(size_factor * path.scale_x, size_factor * path.scale_y) * device_scale;
  auto lines = path_parse(path.data, scale);
  for (auto& line : lines)
    for (size_t i = 0; i + 1 < line.points.size(); i += 2) {
      // The offset is added before the size factor, so it grows with the icon: 10 at scale 1 with
      // offset 2 and factor 2 lands at 24.
      line.points[i] = (line.points[i] * path.scale_x + path.offset_x) * size_factor;
      line.points[i + 1] = (line.points[i + 1] * path.scale_y + path.offset_y) * size_factor;
    }
  return lines;
}

// Takes the tint's colour and multiplies the two alphas, held in the low byte: 128 and 128 give
// 64. Without a tint the colour is unchanged.
uint32_t tint_colour(uint32_t colour, std::optional<uint32_t> tint) {
  if (!tint) return colour;
  uint32_t a = static_cast<uint32_t>(
      std::floor((*tint & 0xFF) * static_cast<double>(colour & 0xFF) / 255 + 0.5));
  return (*tint & 0xFFFFFF00u) | a;
}

}  // namespace ulra
