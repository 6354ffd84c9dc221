#pragma once
// Style tokens: closed vocabularies in place of free numbers. Every token is a tag
// (the variant, in its fixed declaration order: tables and conversions index by it)
// and, for the variants that carry one, a payload. Plain words are plain values and
// allocate nothing; nested tokens are held by shared reference.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ulra {

// Spacing: tags 0-36 are the named steps, 37 is Exact(x).
struct Space {
  enum Tag : uint8_t {
    S0,
    SPx,
    S0_5,
    S1,
    S1_25,
    S1_5,
    S2,
    S2_5,
    S3,
    S3_5,
    S4,
    S4_5,
    S5,
    S6,
    S7,
    S8,
    S9,
    S10,
    S11,
    S12,
    S14,
    S16,
    S20,
    S24,
    S28,
    S32,
    S36,
    S40,
    S44,
    S48,
    S52,
    S56,
    S60,
    S64,
    S72,
    S80,
    S96,
    Exact,
  };
  static constexpr int step_count = 37;

  Tag tag = S0;
  double x = 0;

  constexpr Space() = default;
  constexpr Space(Tag t) : tag(t) {}
  static constexpr Space exact(double v) {
    Space s(Exact);
    s.x = v;
    return s;
  }

  // Pixels of a padding or gap: Exact below 0 (or NaN) is a broken rule.
  double px() const;
  // Pixels of a margin: Exact may be negative, only NaN is refused.
  double margin_px() const;

  friend bool operator==(const Space& a, const Space& b) {
    return a.tag == b.tag && (a.tag != Exact || a.x == b.x);
  }
};

// The pixels of each named spacing step, by tag.
double space_step_px(int step);
// The text of each named spacing step ("S0", "SPx", "S0_5", ...), by tag.
const char* space_step_name(int step);

// The layout kinds a resolved size becomes, in this order.
struct NodeSize {
  enum Kind : uint8_t { Auto, Points, Grow, Cut, Percent };
  Kind kind = Auto;
  double value = 0;
  friend bool operator==(const NodeSize&, const NodeSize&) = default;
};

// Box size along one axis. Tags 7-43 are the Space steps, in Space order.
struct Len {
  enum Tag : uint8_t {
    Hug,
    Cut,
    Full,
    Grow,
    Fixed,
    Pct,
    Within,
    S0,
    SPx,
    S0_5,
    S1,
    S1_25,
    S1_5,
    S2,
    S2_5,
    S3,
    S3_5,
    S4,
    S4_5,
    S5,
    S6,
    S7,
    S8,
    S9,
    S10,
    S11,
    S12,
    S14,
    S16,
    S20,
    S24,
    S28,
    S32,
    S36,
    S40,
    S44,
    S48,
    S52,
    S56,
    S60,
    S64,
    S72,
    S80,
    S96,
  };
  static constexpr int first_step = S0;

  Tag tag = Hug;
  double x = 0;

  constexpr Len() = default;
  constexpr Len(Tag t) : tag(t) {}
  static constexpr Len grow(double f) {
    Len l(Grow);
    l.x = f;
    return l;
  }
  static constexpr Len fixed(double v) {
    Len l(Fixed);
    l.x = v;
    return l;
  }
  static constexpr Len pct(double p) {
    Len l(Pct);
    l.x = p;
    return l;
  }
  static constexpr Len within(double v) {
    Len l(Within);
    l.x = v;
    return l;
  }
  static constexpr Len step(Space::Tag s) { return Len(Tag(first_step + int(s))); }

  bool has_number() const { return tag >= Grow && tag <= Within; }

  std::optional<double> points() const;
  std::optional<Space> as_space() const;
  double bound_px(double fallback) const;
  NodeSize node_size() const;

  friend bool operator==(const Len& a, const Len& b) {
    return a.tag == b.tag && (!a.has_number() || a.x == b.x);
  }
};

// The text form of a length: "Hug", "S4", "Grow(2)", ...
void len_show(const Len& l, std::string& sink);
std::string len_show(const Len& l);

// Opacity: tags 0-20 are O0..O100 by fives, 21 is Exact(x).
struct Opacity {
  enum Tag : uint8_t {
    O0,
    O5,
    O10,
    O15,
    O20,
    O25,
    O30,
    O35,
    O40,
    O45,
    O50,
    O55,
    O60,
    O65,
    O70,
    O75,
    O80,
    O85,
    O90,
    O95,
    O100,
    Exact,
  };
  Tag tag = O100;
  double x = 0;

  constexpr Opacity() = default;
  constexpr Opacity(Tag t) : tag(t) {}
  static constexpr Opacity exact(double v) {
    Opacity o(Exact);
    o.x = v;
    return o;
  }

  double value() const;

  friend bool operator==(const Opacity& a, const Opacity& b) {
    return a.tag == b.tag && (a.tag != Exact || a.x == b.x);
  }
};

// Border width.
struct Stroke {
  enum Tag : uint8_t { B0, B0_5, B1, B1_5, B2, B4, B8 };
  Tag tag = B0;
  constexpr Stroke() = default;
  constexpr Stroke(Tag t) : tag(t) {}
  double px() const;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

enum class Align : uint8_t { AStart, ACenter, AEnd, AStretch, AFirstLine, ABaseline };
enum class Justify : uint8_t { JStart, JCenter, JEnd, JBetween };

struct ColorArgs;

// A colour role of the theme (tags 0-41) or a computed colour.
struct Color {
  enum Tag : uint8_t {
    Clear,
    Bg,
    Surface,
    Raised,
    Card,
    Fg,
    Muted,
    Subtle,
    Faint,
    Line,
    Border,
    Accent,
    AccentText,
    AccentBg,
    OnAccent,
    Primary,
    OnPrimary,
    Positive,
    Danger,
    DangerBg,
    OnDanger,
    Neutral,
    Hover,
    Selected,
    Focus,
    Scrim,
    Link,
    ShadowC,
    Warn,
    WarnInk,
    Tint,
    TintStrong,
    Floating,
    Veil,
    VeilDeep,
    OnVeil,
    Theater,
    Lifted,
    Wash,
    Sidebar,
    ListGround,
    FieldHover,
    A,
    Over,
    Exact,
    Data,
  };
  static constexpr int role_count = 42;

  Tag tag = Clear;
  int64_t n = 0;                          // Exact, Data: the colour word
  std::shared_ptr<const ColorArgs> args;  // A, Over

  Color() = default;
  Color(Tag t) : tag(t) {}
  static Color alpha(const Color& c, const Opacity& o);      // A(c, o)
  static Color over(const Color& back, const Color& front);  // Over(a, b)
  static Color exact(int64_t rgba) {
    Color c(Exact);
    c.n = rgba;
    return c;
  }
  static Color data(int64_t rgba) {
    Color c(Data);
    c.n = rgba;
    return c;
  }

  friend bool operator==(const Color& a, const Color& b);
};

struct ColorArgs {
  Color a;    // A: the colour; Over: the back
  Color b;    // Over: the front
  Opacity o;  // A: the opacity
};

// A corner that follows another rounded shape.
struct CornerExpr {
  enum Tag : uint8_t { Window, Fixed, Inset };
  Tag tag = Window;
  double x = 0;                             // Fixed: the radius; Inset: the inset
  double fallback = 0;                      // Inset
  std::shared_ptr<const CornerExpr> outer;  // Inset

  CornerExpr() = default;
  CornerExpr(Tag t) : tag(t) {}
  static CornerExpr fixed(double v) {
    CornerExpr e(Fixed);
    e.x = v;
    return e;
  }
  static CornerExpr inset(const CornerExpr& outer, double inset, double fallback);

  friend bool operator==(const CornerExpr& a, const CornerExpr& b);
};

struct RadiusArgs;

// Corner radius. Tags 15-17 are built by code only, never by a class string.
struct Radius {
  enum Tag : uint8_t {
    Sharp,
    Sm,
    Base,
    Md,
    Lg,
    Xl,
    Xl1_5,
    Xl2,
    Xl3,
    Xl4,
    Full,
    Inner,
    InnerOr,
    Around,
    Exact,
    Corners,
    Follow,
    FollowCorners,
  };
  static constexpr double full_px = 1000000;

  Tag tag = Sharp;
  double x = 0;                            // Exact
  std::shared_ptr<const RadiusArgs> args;  // InnerOr, Corners, Follow, FollowCorners

  Radius() = default;
  Radius(Tag t) : tag(t) {}
  static Radius inner_or(const Radius& r);
  static Radius exact(double v) {
    Radius r(Exact);
    r.x = v;
    return r;
  }
  static Radius corners(double a, double b, double c, double d);
  static Radius follow(const CornerExpr& e);
  static Radius follow_corners(const CornerExpr& e1, const CornerExpr& e2, const CornerExpr& e3,
                               const CornerExpr& e4);

  // The four corners of Corners and FollowCorners (InnerOr is looked through).
  std::optional<std::array<double, 4>> corner_px() const;
  std::optional<std::array<CornerExpr, 4>> corner_exprs() const;

  friend bool operator==(const Radius& a, const Radius& b);
};

struct RadiusArgs {
  Radius inner;                 // InnerOr: the fallback radius
  std::array<double, 4> px{};   // Corners
  std::array<CornerExpr, 4> e;  // Follow (e[0]) and FollowCorners
};

// Blur (standard deviation, px) and downward offset of a drop shadow.
struct ShadowSpec {
  double blur = 0;
  double offset = -1;
  friend bool operator==(const ShadowSpec&, const ShadowSpec&) = default;
};

struct Shadow {
  enum Tag : uint8_t { NoShadow, Sm, Base, Md, Lg, Xl, Cast };
  Tag tag = NoShadow;
  double a = 0, b = 0;  // Cast: blur, offset
  int64_t c = 0;        // Cast: the colour word

  constexpr Shadow() = default;
  constexpr Shadow(Tag t) : tag(t) {}
  static constexpr Shadow cast(double blur, double offset, int64_t rgba) {
    Shadow s(Cast);
    s.a = blur;
    s.b = offset;
    s.c = rgba;
    return s;
  }

  ShadowSpec spec() const;
  ShadowSpec to_value() const { return spec(); }

  friend bool operator==(const Shadow& l, const Shadow& r) {
    return l.tag == r.tag && (l.tag != Cast || (l.a == r.a && l.b == r.b && l.c == r.c));
  }
};

// Line height: 0 none, 1-9 the theme's leading table, 10 Exact(x).
struct Leading {
  static constexpr uint8_t None = 0, Exact = 10;
  uint8_t tag = None;
  double x = 0;
  static constexpr Leading step(int i) {
    Leading l;
    l.tag = uint8_t(i);
    return l;
  }
  static constexpr Leading exact(double v) {
    Leading l;
    l.tag = Exact;
    l.x = v;
    return l;
  }
  friend bool operator==(const Leading& a, const Leading& b) {
    return a.tag == b.tag && (a.tag != Exact || a.x == b.x);
  }
};

// Font size with its line height: 0-19 the theme's text-size table, 20 Exact.
struct TextSize {
  static constexpr uint8_t Exact = 20;
  uint8_t tag = 0;
  double size = 0, leading = 0;
  static constexpr TextSize step(int i) {
    TextSize t;
    t.tag = uint8_t(i);
    return t;
  }
  static constexpr TextSize exact(double s, double l) {
    TextSize t;
    t.tag = Exact;
    t.size = s;
    t.leading = l;
    return t;
  }
  friend bool operator==(const TextSize& a, const TextSize& b) {
    return a.tag == b.tag && (a.tag != Exact || (a.size == b.size && a.leading == b.leading));
  }
};

// Letter spacing relative to the font size.
struct Tracking {
  enum Tag : uint8_t { Tighter, Tight, Normal, Wide, Wider, Widest, Exact };
  Tag tag = Normal;
  double x = 0;
  constexpr Tracking() = default;
  constexpr Tracking(Tag t) : tag(t) {}
  static constexpr Tracking exact(double px) {
    Tracking t(Exact);
    t.x = px;
    return t;
  }
  double px(double font_size) const;
  friend bool operator==(const Tracking& a, const Tracking& b) {
    return a.tag == b.tag && (a.tag != Exact || a.x == b.x);
  }
};

struct Weight {
  enum Tag : uint8_t { Regular, Medium, Semibold, Bold };
  Tag tag = Regular;
  constexpr Weight() = default;
  constexpr Weight(Tag t) : tag(t) {}
  int value() const;
  friend bool operator==(const Weight&, const Weight&) = default;
};

}  // namespace ulra
