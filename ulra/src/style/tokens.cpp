/*
 * Turns style tokens into plain numbers and builds and compares the tokens that hold nested
 * values. The conversions index fixed tables by tag, so a table and its enum must change order
 * together. Where a payload does not fit its use, the code reports it and goes on with a usable
 * value. Nested colours, radii and corner expressions sit behind shared pointers to const, filled
 * once by the factories here, and equality compares what the pointers lead to.
 */
#include "style/tokens.h"

#include <cmath>

#include "style/check.h"

namespace ulra {
namespace {

// Rows follow Space::Tag, and Len reads the same rows after subtracting first_step: Len::S4 has
// tag 17, 17 - 7 = 10, and row 10 is 16 px.
constexpr double kStepPx[Space::step_count] = {
    0,  1,  2,  4,  5,  6,   8,   10,  12,  14,  16,  18,  20,  24,  28,  32,  36,  40,  44,
    48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 256, 288, 320, 384,
};

constexpr const char* kStepName[Space::step_count] = {
    "S0",  "SPx",  "S0_5", "S1",  "S1_25", "S1_5", "S2",  "S2_5", "S3",  "S3_5",
    "S4",  "S4_5", "S5",   "S6",  "S7",    "S8",   "S9",  "S10",  "S11", "S12",
    "S14", "S16",  "S20",  "S24", "S28",   "S32",  "S36", "S40",  "S44", "S48",
    "S52", "S56",  "S60",  "S64", "S72",   "S80",  "S96",
};

}  // namespace

// There is no range check: step must be 0 to 36, so Space::Exact (37) may not be passed.
double space_step_px(int step) { return kStepPx[step]; }
const char* space_step_name(int step) { return kStepName[step]; }

double Space::px() const {
  if (tag == Exact) return style_check_nonneg(x, "Space");
  return kStepPx[tag];
}

// Negative values pass through; NaN becomes 0 because it would otherwise spread into every sum it
// enters.
double Space::margin_px() const {
  if (tag != Exact) return kStepPx[tag];
  if (std::isnan(x)) {
    style_report("style: a margin's Exact is NaN");
    return 0;
  }
  return x;
}

// Has a value just for lengths known without a parent or content. Fixed comes back as stored,
// without the check that node_size() applies.
std::optional<double> Len::points() const {
  if (tag == Fixed) return x;
  if (tag >= first_step) return kStepPx[tag - first_step];
  return std::nullopt;
}

// The cast holds because Len lists the steps in Space order. Fixed gives nothing, even when its
// number equals a step.
std::optional<Space> Len::as_space() const {
  if (tag >= first_step) return Space(Space::Tag(tag - first_step));
  return std::nullopt;
}

// Reads the length as a limit, not a size: variants without pixels of their own give the caller's
// fallback, and a share is reported first.
double Len::bound_px(double fallback) const {
  switch (tag) {
    case Hug:
    case Cut:
    case Full:
    case Grow:
      return fallback;
    case Fixed:
    case Within:
      return style_check_nonneg(x, "Len");
    case Pct:
      style_report("style: a bound is not a share (Pct(" + style_number_text(x) + "))");
      return fallback;
    default:
      return kStepPx[tag - first_step];
  }
}

NodeSize Len::node_size() const {
  switch (tag) {
    case Hug:
      return {NodeSize::Auto, 0};
    case Cut:
      return {NodeSize::Cut, 0};
    case Full:
      // Full is Grow with weight 1, so Full and grow(1) lay out alike although the tokens compare
      // unequal.
      return {NodeSize::Grow, 1};
    case Grow:
      return {NodeSize::Grow, x};
    case Fixed:
      return {NodeSize::Points, style_check_nonneg(x, "Len")};
    case Pct:
      return {NodeSize::Percent, style_check_nonneg(x, "Len Pct")};
    case Within:
      style_report("style: Within(" + style_number_text(x) +
                   ") is a least across (min_w), not a size");
      return {NodeSize::Auto, 0};
    default:
      return {NodeSize::Points, kStepPx[tag - first_step]};
  }
}

// Appends to sink without clearing it. Variants with a number break out of the switch to share the
// closing code; the others return at once.
void len_show(const Len& l, std::string& sink) {
  switch (l.tag) {
    case Len::Hug:
      sink += "Hug";
      return;
    case Len::Cut:
      sink += "Cut";
      return;
    case Len::Full:
      sink += "Full";
      return;
    case Len::Grow:
      sink += "Grow(";
      break;
    case Len::Fixed:
      sink += "Fixed(";
      break;
    case Len::Pct:
      sink += "Pct(";
      break;
    case Len::Within:
      sink += "Within(";
      break;
    default:
      sink += kStepName[l.tag - Len::first_step];
      return;
  }
  sink += style_number_text(l.x);
  sink += ')';
}

std::string len_show(const Len& l) {
  std::string s;
  len_show(l, s);
  return s;
}

double Opacity::value() const {
  // Multiplying as integers leaves a single rounding, in the division: O35 has tag 7, 7 * 5 = 35,
  // giving 0.35.
  if (tag != Exact) return double(tag * 5) / 100.0;  // the word's n / 100
  if (x >= 0 && x <= 1) return x;
  style_report("style: Opacity Exact(" + style_number_text(x) + ") is not within 0 \u2026 1");
  // NaN fails both range comparisons and arrives here. It needs its own test, since NaN < 0 is
  // false and would yield full opacity.
  if (std::isnan(x)) return 0;
  return x < 0 ? 0 : 1;
}

double Stroke::px() const {
  static constexpr double widths[] = {0, 0.5, 1, 1.5, 2, 4, 8};
  return widths[tag];
}

Color Color::alpha(const Color& c, const Opacity& o) {
  Color r(A);
  r.args = std::make_shared<const ColorArgs>(ColorArgs{c, Color(), o});
  return r;
}

Color Color::over(const Color& back, const Color& front) {
  Color r(Over);
  r.args = std::make_shared<const ColorArgs>(ColorArgs{back, front, Opacity()});
  return r;
}

// Compares just the slots a variant uses. A and Over must come from their factories, because args
// is dereferenced without a null test.
bool operator==(const Color& a, const Color& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case Color::Exact:
    case Color::Data:
      // The tags already match here, so Exact and Data holding the same word are unequal.
      return a.n == b.n;
    case Color::A:
      return a.args->a == b.args->a && a.args->o == b.args->o;
    case Color::Over:
      return a.args->a == b.args->a && a.args->b == b.args->b;
    default:
      return true;
  }
}

CornerExpr CornerExpr::inset(const CornerExpr& outer, double inset, double fallback) {
  CornerExpr e(Inset);
  e.x = inset;
  e.fallback = fallback;
  e.outer = std::make_shared<const CornerExpr>(outer);
  return e;
}

bool operator==(const CornerExpr& a, const CornerExpr& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case CornerExpr::Window:
      return true;
    case CornerExpr::Fixed:
      return a.x == b.x;
    case CornerExpr::Inset:
      // Recurses along the chain of outer shapes, so equal chains built separately still match.
      return a.x == b.x && a.fallback == b.fallback && *a.outer == *b.outer;
  }
  return false;
}

Radius Radius::inner_or(const Radius& r) {
  Radius out(InnerOr);
  // Filled through a non-const pointer first; once moved into out.args it is read-only and can be
  // shared by copies.
  auto args = std::make_shared<RadiusArgs>();
  args->inner = r;
  out.args = std::move(args);
  return out;
}

Radius Radius::corners(double a, double b, double c, double d) {
  Radius out(Corners);
  auto args = std::make_shared<RadiusArgs>();
  args->px = {a, b, c, d};
  out.args = std::move(args);
  return out;
}

Radius Radius::follow(const CornerExpr& e) {
  Radius out(Follow);
  auto args = std::make_shared<RadiusArgs>();
  // Filling all four slots lets corner_exprs() return e for Follow and FollowCorners alike, while
  // equality needs just e[0].
  args->e = {e, e, e, e};
  out.args = std::move(args);
  return out;
}

Radius Radius::follow_corners(const CornerExpr& e1, const CornerExpr& e2, const CornerExpr& e3,
                              const CornerExpr& e4) {
  Radius out(FollowCorners);
  auto args = std::make_shared<RadiusArgs>();
  args->e = {e1, e2, e3, e4};
  out.args = std::move(args);
  return out;
}

std::optional<std::array<CornerExpr, 4>> Radius::corner_exprs() const {
  // Walks through nested InnerOr, so inner_or(inner_or(follow(w))) yields four copies of w.
  const Radius* r = this;
  while (r->tag == InnerOr) r = &r->args->inner;
  if (r->tag == Follow || r->tag == FollowCorners) return r->args->e;
  return std::nullopt;
}

bool operator==(const Radius& a, const Radius& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case Radius::Exact:
      return a.x == b.x;
    case Radius::InnerOr:
      return a.args->inner == b.args->inner;
    case Radius::Corners:
      return a.args->px == b.args->px;
    case Radius::Follow:
      return a.args->e[0] == b.args->e[0];
    case Radius::FollowCorners:
      return a.args->e == b.args->e;
    default:
      return true;
  }
}

ShadowSpec Shadow::spec() const {
  static constexpr ShadowSpec presets[] = {{0, -1}, {2, 1}, {3, 1}, {6, 4}, {15, 10}, {25, 20}};
  // Cast must be handled before the lookup: its tag is 6 and the table ends at row 5.
  if (tag == Cast) return {a, b};
  return presets[tag];
}

// The named steps scale with the font, so Wide at 16 px gives 0.4 px; Exact ignores the font size.
double Tracking::px(double font_size) const {
  switch (tag) {
    case Tighter:
      return -0.05 * font_size;
    case Tight:
      return -0.025 * font_size;
    case Normal:
      return 0;
    case Wide:
      return 0.025 * font_size;
    case Wider:
      return 0.05 * font_size;
    case Widest:
      return 0.1 * font_size;
    case Exact:
      return x;
  }
  return 0;
}

int Weight::value() const {
  static constexpr int weights[] = {400, 500, 600, 700};
  return weights[tag];
}

}  // namespace ulra
