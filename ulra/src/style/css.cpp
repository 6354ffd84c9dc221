/*
 * Parses a class string such as row w=Full hovered{bg=Hover} into a StyleSet, going left to right
 * with no step back. css calls parse_class_string, which calls parse_style_block; that reads a
 * name, looks it up in a word table and lets read_property call the parser for the property's
 * value. They share a CssCursor, whose pos moves forward as text is taken, and a CssError, which
 * the failing step fills before it returns false and the callers pass on at once. The parse_
 * functions set out only on success, so a failed parse leaves the caller's value as it was.
 */
#include "style/css.h"

#include <cstdio>
#include <cstdlib>

namespace ulra {
namespace {

// 2^53: a double holds every whole number up to here exactly.
constexpr int64_t kTwo53 = 9007199254740992;

// A carriage return is no space here, so a text holding one fails to parse.
bool is_space(char16_t ch) { return ch == u' ' || ch == u'\t' || ch == u'\n'; }
bool is_digit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }
bool is_name_unit(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || is_digit(ch) || ch == u'_';
}
bool at_end(const CssCursor& c) { return size_t(c.pos) >= c.text.size(); }

void append_ascii(String& out, std::string_view s) {
  for (char ch : s) out.push_back(char16_t(static_cast<unsigned char>(ch)));
}

// For the text p=S13 the result is: css: no Space S13 at 5 in "p=S13". The position is where the
// cursor stands, which for an unknown value word is just after it.
CssError error_text(const CssCursor& c, std::u16string_view before, std::string_view message,
                    std::u16string_view after) {
  CssError e;
  String& t = e.text;
  t.reserve(c.text.size() + before.size() + message.size() + after.size() + 24);
  append_ascii(t, "css: ");
  t += before;
  append_ascii(t, message);
  t += after;
  append_ascii(t, " at ");
  append_ascii(t, std::to_string(c.pos));
  append_ascii(t, " in \"");
  t += c.text;
  t.push_back(u'"');
  return e;
}

// Words are compared by length first, then code unit by code unit.
bool word_is(std::u16string_view name, std::string_view word) {
  // Equal lengths also keep name[i] within the name below, and stop S1 from matching S1_5.
  if (name.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (name[i] != char16_t(word[i])) return false;
  return true;
}

// Callers use the index as an enum value or an array position, so the order of a table's words is
// part of its meaning: a word put in the middle shifts those after it.
template <size_t N>
int word_index(std::u16string_view name, const char* const (&words)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (word_is(name, words[i])) return int(i);
  return -1;
}

// Positions are Space::Tag values, used by parse_space and, for a Len given as a step, by
// parse_len. Exact is absent because it takes a number and parse_space handles it apart.
constexpr const char* kSpaceWords[] = {
    "S0",  "SPx",  "S0_5", "S1",  "S1_25", "S1_5", "S2",  "S2_5", "S3",  "S3_5",
    "S4",  "S4_5", "S5",   "S6",  "S7",    "S8",   "S9",  "S10",  "S11", "S12",
    "S14", "S16",  "S20",  "S24", "S28",   "S32",  "S36", "S40",  "S44", "S48",
    "S52", "S56",  "S60",  "S64", "S72",   "S80",  "S96",
};
constexpr const char* kLenWords[] = {"Hug", "Cut", "Full", "Grow", "Fixed", "Pct", "Within"};
// Positions are Color::Tag values. A, Over, Exact and Data take arguments in parentheses;
// parse_color reads the others as bare words.
constexpr const char* kColorWords[] = {
    "Clear",    "Bg",      "Surface",   "Raised",     "Card",     "Fg",         "Muted",
    "Subtle",   "Faint",   "Line",      "Border",     "Accent",   "AccentText", "AccentBg",
    "OnAccent", "Primary", "OnPrimary", "Positive",   "Danger",   "DangerBg",   "OnDanger",
    "Neutral",  "Hover",   "Selected",  "Focus",      "Scrim",    "Link",       "ShadowC",
    "Warn",     "WarnInk", "Tint",      "TintStrong", "Floating", "Veil",       "VeilDeep",
    "OnVeil",   "Theater", "Lifted",    "Wash",       "Sidebar",  "ListGround", "FieldHover",
    "A",        "Over",    "Exact",     "Data",
};
constexpr const char* kRadiusWords[] = {
    "Sharp", "Sm",  "Base", "Md",    "Lg",      "Xl",     "Xl1_5", "Xl2",
    "Xl3",   "Xl4", "Full", "Inner", "InnerOr", "Around", "Exact",
};
constexpr const char* kShadowWords[] = {"NoShadow", "Sm", "Base", "Md", "Lg", "Xl", "Cast"};
constexpr const char* kStrokeWords[] = {"B0", "B0_5", "B1", "B1_5", "B2", "B4", "B8"};
constexpr const char* kOpacityWords[] = {
    "O0",  "O5",  "O10", "O15", "O20", "O25", "O30", "O35", "O40", "O45",  "O50",
    "O55", "O60", "O65", "O70", "O75", "O80", "O85", "O90", "O95", "O100", "Exact",
};
constexpr const char* kAlignWords[] = {"AStart",   "ACenter",    "AEnd",
                                       "AStretch", "AFirstLine", "ABaseline"};
constexpr const char* kJustifyWords[] = {"JStart", "JCenter", "JEnd", "JBetween"};
// A word's position is its slot in the array of states, so the count of words may not exceed
// style_state_count.
constexpr const char* kStateWords[] = {"narrow",  "dark",    "selected", "hovered",
                                       "focused", "pressed", "disabled"};

// The properties in the record's field order.
enum Prop {
  P_row,
  P_w,
  P_h,
  P_min_w,
  P_max_w,
  P_min_h,
  P_max_h,
  P_p,
  P_px,
  P_py,
  P_pl,
  P_pr,
  P_pt,
  P_pb,
  P_m,
  P_mx,
  P_my,
  P_ml,
  P_mr,
  P_mt,
  P_mb,
  P_gap,
  P_align,
  P_justify,
  P_bg,
  P_radius,
  P_border,
  P_border_color,
  P_dashed,
  P_shadow,
  P_clip,
  P_opacity,
};
// Must run in step with Prop, because a word's position is passed to read_property as its Prop:
// gap is word 21, counted from 0, and P_gap is 21.
constexpr const char* kPropWords[] = {
    "row", "w",      "h",      "min_w",        "max_w",  "min_h",  "max_h", "p",
    "px",  "py",     "pl",     "pr",           "pt",     "pb",     "m",     "mx",
    "my",  "ml",     "mr",     "mt",           "mb",     "gap",    "align", "justify",
    "bg",  "radius", "border", "border_color", "dashed", "shadow", "clip",  "opacity",
};

// A word of the vocabulary, or the vocabulary's message after the word.
template <size_t N>
bool read_word(CssCursor& c, const char* const (&words)[N], std::string_view message, int& index,
               std::u16string_view& name, CssError& err) {
  if (!css_name(c, name, err)) return false;
  index = word_index(name, words);
  if (index < 0) {
    err = css_error(c, message, name);
    return false;
  }
  return true;
}

bool read_len_value(CssCursor& c, std::optional<Len>& field, CssError& err) {
  Len v;
  if (!parse_len(c, v, err)) return false;
  field = v;
  return true;
}

bool read_space_value(CssCursor& c, std::optional<Space>& field, CssError& err) {
  Space v;
  if (!parse_space(c, v, err)) return false;
  field = v;
  return true;
}

bool read_flag_value(CssCursor& c, int8_t& field, CssError& err) {
  bool v = false;
  if (!parse_bool(c, v, err)) return false;
  field = v ? 1 : 0;
  return true;
}

// Called with the cursor just past the = sign. Spaces there are accepted, since the value parsers
// start with css_name, which skips them. A property given twice is overwritten, so in p=S2 p=S4
// the last one, S4, holds.
bool read_property(CssCursor& c, int prop, StyleRecord& r, CssError& err) {
  switch (prop) {
    case P_row:
      return read_flag_value(c, r.row, err);
    case P_w:
      return read_len_value(c, r.w, err);
    case P_h:
      return read_len_value(c, r.h, err);
    case P_min_w:
      return read_len_value(c, r.min_w, err);
    case P_max_w:
      return read_len_value(c, r.max_w, err);
    case P_min_h:
      return read_len_value(c, r.min_h, err);
    case P_max_h:
      return read_len_value(c, r.max_h, err);
    case P_p:
      return read_space_value(c, r.p, err);
    case P_px:
      return read_space_value(c, r.px, err);
    case P_py:
      return read_space_value(c, r.py, err);
    case P_pl:
      return read_space_value(c, r.pl, err);
    case P_pr:
      return read_space_value(c, r.pr, err);
    case P_pt:
      return read_space_value(c, r.pt, err);
    case P_pb:
      return read_space_value(c, r.pb, err);
    case P_m:
      return read_space_value(c, r.m, err);
    case P_mx:
      return read_space_value(c, r.mx, err);
    case P_my:
      return read_space_value(c, r.my, err);
    case P_ml:
      return read_space_value(c, r.ml, err);
    case P_mr:
      return read_space_value(c, r.mr, err);
    case P_mt:
      return read_space_value(c, r.mt, err);
    case P_mb:
      return read_space_value(c, r.mb, err);
    case P_gap:
      return read_space_value(c, r.gap, err);
    case P_align: {
      Align v;
      if (!parse_align(c, v, err)) return false;
      r.align = v;
      return true;
    }
    case P_justify: {
      Justify v;
      if (!parse_justify(c, v, err)) return false;
      r.justify = v;
      return true;
    }
    case P_bg:
    case P_border_color: {
      Color v;
      if (!parse_color(c, v, err)) return false;
      (prop == P_bg ? r.bg : r.border_color) = std::move(v);
      return true;
    }
    case P_radius: {
      Radius v;
      if (!parse_radius(c, v, err)) return false;
      r.radius = std::move(v);
      return true;
    }
    case P_border: {
      Stroke v;
      if (!parse_stroke(c, v, err)) return false;
      r.border = v;
      return true;
    }
    case P_dashed:
      return read_flag_value(c, r.dashed, err);
    case P_shadow: {
      Shadow v;
      if (!parse_shadow(c, v, err)) return false;
      r.shadow = v;
      return true;
    }
    case P_clip:
      return read_flag_value(c, r.clip, err);
    case P_opacity: {
      Opacity v;
      if (!parse_opacity(c, v, err)) return false;
      r.opacity = v;
      return true;
    }
  }
  return false;
}

}  // namespace

// A NUL may also stand in the text, so callers test at_end as well to tell the end apart.
char16_t css_peek(const CssCursor& c) { return at_end(c) ? u'\0' : c.text[size_t(c.pos)]; }

void css_skip_space(CssCursor& c) {
  while (!at_end(c) && is_space(c.text[size_t(c.pos)])) ++c.pos;
}

CssError css_error(const CssCursor& c, std::string_view message) {
  return error_text(c, {}, message, {});
}

CssError css_error(const CssCursor& c, std::string_view message, std::u16string_view word) {
  return error_text(c, {}, message, word);
}

// The name is a view into the cursor's text, valid as long as that text is. A digit may come
// first, so w=6 reads 6 as a name and then fails with no Len 6.
bool css_name(CssCursor& c, std::u16string_view& name, CssError& err) {
  css_skip_space(c);
  int32_t start = c.pos;
  while (!at_end(c) && is_name_unit(c.text[size_t(c.pos)])) ++c.pos;
  if (c.pos == start) {
    err = css_error(c, "a name wanted");
    return false;
  }
  name = c.text.substr(size_t(start), size_t(c.pos - start));
  return true;
}

// Skips spaces before the mark, so Exact ( 4 ) reads like Exact(4).
bool css_expect(CssCursor& c, char16_t ch, CssError& err) {
  css_skip_space(c);
  if (!at_end(c) && c.text[size_t(c.pos)] == ch) {
    ++c.pos;
    return true;
  }
  char msg[] = {char(ch), ' ', 'w', 'a', 'n', 't', 'e', 'd', '\0'};
  err = css_error(c, msg);
  return false;
}

// Powers of ten up to 10^22 are exact as doubles, as 5^22 is below 2^53. Past that the power
// itself would be rounded before css_number uses it, so n outside 0..22 is refused.
bool pow10_exact(int n, double& out, CssError& err) {
  static constexpr double powers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) {
    out = powers[n];
    return true;
  }
  err.text.clear();
  append_ascii(err.text, "css: 10^" + std::to_string(n) + " is not exact");
  return false;
}

// Gathers the digits into one whole number and counts the decimal places, then does a single
// multiplication or division. Both operands are exact, so the result is rounded once and is the
// double nearest to the text. For 12.50 the mantissa is 1250 and exp10 is -2, giving 1250 / 100 =
// 12.5.
bool css_number(CssCursor& c, double& out, CssError& err) {
  css_skip_space(c);
  bool minus = false;
  if (css_peek(c) == u'-' && !at_end(c)) {
    minus = true;
    ++c.pos;
  }
  int64_t mantissa = 0;
  int exp10 = 0;
  bool point = false;
  bool any_digit = false;
  while (!at_end(c)) {
    char16_t ch = c.text[size_t(c.pos)];
    if (is_digit(ch)) {
      mantissa = mantissa * 10 + (ch - u'0');
      // Tested after each digit, so the next step multiplies at most 2^53 by 10 and cannot
      // overflow. Leading zeros cost nothing, but trailing ones count towards the limit, even
      // after the point.
      if (mantissa > kTwo53) {
        err = css_error(c, "a number with more digits than read exactly");
        return false;
      }
      if (point) --exp10;
      ++c.pos;
      any_digit = true;
    } else if (ch == u'_') {
      // Underscores are skipped anywhere among the digits, so 1_000 is 1000; a lone underscore
      // gives no digit and fails below.
      ++c.pos;
    } else if (ch == u'.' && !point) {
      point = true;
      ++c.pos;
    } else {
      break;
    }
  }
  if (!any_digit) {
    err = css_error(c, "a number wanted");
    return false;
  }
  char16_t e = css_peek(c);
  if (!at_end(c) && (e == u'e' || e == u'E')) {
    ++c.pos;
    bool exp_minus = false;
    char16_t sign = css_peek(c);
    if (!at_end(c) && (sign == u'-' || sign == u'+')) {
      exp_minus = sign == u'-';
      ++c.pos;
    }
    int exponent = 0;
    bool any_exp = false;
    // Stopping once the exponent reaches 1000 keeps it at four digits, so the int cannot overflow.
    while (!at_end(c) && is_digit(c.text[size_t(c.pos)]) && exponent < 1000) {
      exponent = exponent * 10 + (c.text[size_t(c.pos)] - u'0');
      ++c.pos;
      any_exp = true;
    }
    if (!any_exp) {
      err = css_error(c, "an exponent wanted");
      return false;
    }
    exp10 += exp_minus ? -exponent : exponent;
  }
  double value = 0, power = 0;
  if (exp10 >= 0 && exp10 <= 22) {
    pow10_exact(exp10, power, err);
    value = double(mantissa) * power;
  } else if (exp10 >= -22 && exp10 <= -1) {
    // 10^-n has no exact double, so a negative power divides by the exact 10^n instead.
    pow10_exact(-exp10, power, err);
    value = double(mantissa) / power;
  } else {
    // The limit is on exp10 after the decimal places are counted, and holds for a zero mantissa
    // too: 1e23 and 0e23 are refused, while 1.0e23 becomes 10 * 10^22 and passes.
    err = css_error(c, "a number with a power of ten not read exactly");
    return false;
  }
  out = minus ? -value : value;
  return true;
}

// Reads a decimal or 0x number, with an optional minus before it. The sign is put on last, so the
// lowest Int64, whose magnitude is past INT64_MAX, cannot be read.
bool css_int(CssCursor& c, int64_t& out, CssError& err) {
  css_skip_space(c);
  bool minus = false;
  if (!at_end(c) && c.text[size_t(c.pos)] == u'-') {
    minus = true;
    ++c.pos;
  }
  int64_t base = 10;
  // Needs a unit after the 0, so a lone 0 stays decimal. 0x without digits falls through to the
  // error below.
  if (size_t(c.pos) + 1 < c.text.size() && c.text[size_t(c.pos)] == u'0' &&
      (c.text[size_t(c.pos) + 1] == u'x' || c.text[size_t(c.pos) + 1] == u'X')) {
    base = 16;
    c.pos += 2;
  }
  int64_t value = 0;
  bool any_digit = false;
  while (!at_end(c)) {
    char16_t ch = c.text[size_t(c.pos)];
    int64_t d;
    if (is_digit(ch)) {
      d = ch - u'0';
    } else if (base == 16 && ch >= u'a' && ch <= u'f') {
      d = ch - u'a' + 10;
    } else if (base == 16 && ch >= u'A' && ch <= u'F') {
      d = ch - u'A' + 10;
    } else if (ch == u'_') {
      ++c.pos;
      continue;
    } else {
      break;
    }
    // Checked before multiplying, as signed overflow is undefined. For 0xFF the second F finds
    // value at 15 and gives 15 * 16 + 15 = 255.
    if (value > (INT64_MAX - d) / base) {
      err = css_error(c, "a number past an Int64");
      return false;
    }
    value = value * base + d;
    ++c.pos;
    any_digit = true;
  }
  if (!any_digit) {
    err = css_error(c, "a number wanted");
    return false;
  }
  out = minus ? -value : value;
  return true;
}

// out may already be set when the closing parenthesis turns out to be absent, so callers pass a
// local and copy it after success. The same holds for css_paren_int.
bool css_paren_number(CssCursor& c, double& out, CssError& err) {
  return css_expect(c, u'(', err) && css_number(c, out, err) && css_expect(c, u')', err);
}

bool css_paren_int(CssCursor& c, int64_t& out, CssError& err) {
  return css_expect(c, u'(', err) && css_int(c, out, err) && css_expect(c, u')', err);
}

bool parse_space(CssCursor& c, Space& out, CssError& err) {
  std::u16string_view name;
  if (!css_name(c, name, err)) return false;
  int i = word_index(name, kSpaceWords);
  if (i >= 0) {
    out = Space(Space::Tag(i));
    return true;
  }
  if (word_is(name, "Exact")) {
    double x;
    if (!css_paren_number(c, x, err)) return false;
    out = Space::exact(x);
    return true;
  }
  err = css_error(c, "no Space ", name);
  return false;
}

// A Len word is tried first, then a Space step, so w=S4 is taken as Len::step of S4. The two
// tables share no word, so the order does not change the result.
bool parse_len(CssCursor& c, Len& out, CssError& err) {
  std::u16string_view name;
  if (!css_name(c, name, err)) return false;
  int i = word_index(name, kLenWords);
  if (i >= 0) {
    Len l{Len::Tag(i)};
    if (l.has_number() && !css_paren_number(c, l.x, err)) return false;
    out = l;
    return true;
  }
  i = word_index(name, kSpaceWords);
  if (i >= 0) {
    out = Len::step(Space::Tag(i));
    return true;
  }
  err = css_error(c, "no Len ", name);
  return false;
}

bool parse_opacity(CssCursor& c, Opacity& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kOpacityWords, "no Opacity ", i, name, err)) return false;
  Opacity o{Opacity::Tag(i)};
  if (o.tag == Opacity::Exact && !css_paren_number(c, o.x, err)) return false;
  out = o;
  return true;
}

// Calls itself for the colours inside A and Over, so they can nest, as in A(Over(Fg, Bg), O50).
bool parse_color(CssCursor& c, Color& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kColorWords, "no Color ", i, name, err)) return false;
  switch (Color::Tag(i)) {
    case Color::A: {
      Color col;
      Opacity o;
      if (!css_expect(c, u'(', err) || !parse_color(c, col, err) || !css_expect(c, u',', err) ||
          !parse_opacity(c, o, err) || !css_expect(c, u')', err))
        return false;
      out = Color::alpha(col, o);
      return true;
    }
    case Color::Over: {
      Color a, b;
      if (!css_expect(c, u'(', err) || !parse_color(c, a, err) || !css_expect(c, u',', err) ||
          !parse_color(c, b, err) || !css_expect(c, u')', err))
        return false;
      out = Color::over(a, b);
      return true;
    }
    case Color::Exact:
    // The argument is read as a whole number, so it can be given in hex, as in Exact(0x3366CCFF).
    case Color::Data: {
      int64_t n;
      if (!css_paren_int(c, n, err)) return false;
      out = i == Color::Exact ? Color::exact(n) : Color::data(n);
      return true;
    }
    default:
      out = Color(Color::Tag(i));
      return true;
  }
}

bool parse_radius(CssCursor& c, Radius& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kRadiusWords, "no Radius ", i, name, err)) return false;
  if (i == Radius::InnerOr) {
    Radius inner;
    if (!css_expect(c, u'(', err) || !parse_radius(c, inner, err) || !css_expect(c, u')', err))
      return false;
    out = Radius::inner_or(inner);
    return true;
  }
  if (i == Radius::Exact) {
    double x;
    if (!css_paren_number(c, x, err)) return false;
    out = Radius::exact(x);
    return true;
  }
  out = Radius(Radius::Tag(i));
  return true;
}

// Cast takes two numbers and then a whole number; css_int reads the third, so it may be in hex:
// Cast(2, 8, 0x40).
bool parse_shadow(CssCursor& c, Shadow& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kShadowWords, "no Shadow ", i, name, err)) return false;
  if (i == Shadow::Cast) {
    double a, b;
    int64_t col;
    if (!css_expect(c, u'(', err) || !css_number(c, a, err) || !css_expect(c, u',', err) ||
        !css_number(c, b, err) || !css_expect(c, u',', err) || !css_int(c, col, err) ||
        !css_expect(c, u')', err))
      return false;
    out = Shadow::cast(a, b, col);
    return true;
  }
  out = Shadow(Shadow::Tag(i));
  return true;
}

bool parse_stroke(CssCursor& c, Stroke& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kStrokeWords, "no Stroke ", i, name, err)) return false;
  out = Stroke(Stroke::Tag(i));
  return true;
}

bool parse_align(CssCursor& c, Align& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kAlignWords, "no Align ", i, name, err)) return false;
  out = Align(i);
  return true;
}

bool parse_justify(CssCursor& c, Justify& out, CssError& err) {
  std::u16string_view name;
  int i;
  if (!read_word(c, kJustifyWords, "no Justify ", i, name, err)) return false;
  out = Justify(i);
  return true;
}

bool parse_bool(CssCursor& c, bool& out, CssError& err) {
  std::u16string_view name;
  if (!css_name(c, name, err)) return false;
  if (word_is(name, "true")) {
    out = true;
    return true;
  }
  if (word_is(name, "false")) {
    out = false;
    return true;
  }
  err = css_error(c, "no Bool ", name);
  return false;
}

bool parse_style_block(CssCursor& c,
                       std::array<std::optional<StyleRecord>, style_state_count>* states,
                       StyleRecord& out, CssError& err) {
  // states marks the level: the outer block gets the array and ends with the text, a state's block
  // gets null and ends at its closing brace.
  const bool top = states != nullptr;
  StyleRecord r;
  for (;;) {
    css_skip_space(c);
    if (at_end(c)) {
      if (top) break;
      err = css_error(c, "a block not closed");
      return false;
    }
    if (c.text[size_t(c.pos)] == u'}') {
      if (!top) {
        ++c.pos;
        break;
      }
      err = css_error(c, "a } closing no block");
      return false;
    }
    std::u16string_view name;
    if (!css_name(c, name, err)) return false;
    // Read without skipping spaces, so the brace or the = must touch the name: p =S4 fails as p
    // with no value.
    char16_t next = css_peek(c);
    if (!at_end(c) && next == u'{') {
      ++c.pos;
      if (!top) {
        err = css_error(c, "a block in a block");
        return false;
      }
      StyleRecord block;
      // The block is read before its state is looked up, so a mistake inside it is reported ahead
      // of an unknown state name.
      if (!parse_style_block(c, nullptr, block, err)) return false;
      // A state given twice keeps the last block whole; the two are not merged, so
      // hovered{bg=Hover} hovered{p=S2} leaves no bg.
      int s = word_index(name, kStateWords);
      if (s < 0) {
        err = css_error(c, "no state ", name);
        return false;
      }
      (*states)[size_t(s)] = std::move(block);
    } else if (!at_end(c) && next == u'=') {
      ++c.pos;
      int prop = word_index(name, kPropWords);
      if (prop < 0) {
        err = css_error(c, "no property ", name);
        return false;
      }
      if (!read_property(c, prop, r, err)) return false;
    } else if (word_is(name, "row")) {
      r.row = 1;
    } else if (word_is(name, "clip")) {
      r.clip = 1;
    } else if (word_is(name, "dashed")) {
      r.dashed = 1;
    } else {
      err = error_text(c, name, " with no value", {});
      return false;
    }
    if (!at_end(c)) {
      char16_t after = c.text[size_t(c.pos)];
      // Makes p=S4;gap=S2 and p=Exact(4)gap=S2 errors instead of running items together. A }
      // passes here and is judged at the top of the loop: it ends a state's block and is an error
      // outside one.
      if (!is_space(after) && after != u'}') {
        err = css_error(c, "an item not ended by a space");
        return false;
      }
    }
  }
  out = std::move(r);
  return true;
}

// Empty or blank text succeeds, with a default base and no states. Both parts of out are replaced,
// so states it held before are gone.
bool parse_class_string(std::u16string_view text, StyleSet& out, CssError& err) {
  CssCursor c{text, 0};
  std::array<std::optional<StyleRecord>, style_state_count> states;
  StyleRecord base;
  if (!parse_style_block(c, &states, base, err)) return false;
  out.base = std::move(base);
  out.states = std::move(states);
  return true;
}

std::string css_error_utf8(const CssError& err) {
  std::string out;
  out.reserve(err.text.size());
  for (size_t i = 0; i < err.text.size(); ++i) {
    uint32_t cp = err.text[i];
    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < err.text.size() && err.text[i + 1] >= 0xdc00 &&
        err.text[i + 1] < 0xe000) {
      // Joins a surrogate pair: 0xd83d 0xde00 gives 0x10000 + 0xf400 + 0x200 = 0x1f600, which goes
      // out below as f0 9f 98 80.
      cp = 0x10000 + ((cp - 0xd800) << 10) + (err.text[i + 1] - 0xdc00);
      ++i;
    } else if (cp >= 0xd800 && cp < 0xe000) {
      // A surrogate without its partner has no UTF-8 form, so U+FFFD takes its place.
      cp = 0xfffd;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xc0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xe0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(char(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(char(0xf0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(char(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}

// A mistake stops the program after printing it with the place in where; a caller that must go on
// after a bad text uses parse_class_string instead.
StyleSet css(std::u16string_view text, const std::source_location& where) {
  StyleSet set;
  CssError err;
  if (parse_class_string(text, set, err)) return set;
  std::string message = css_error_utf8(err);
  std::fprintf(stderr, "%s\n  at %s:%u:%u\n", message.c_str(), where.file_name(),
               unsigned(where.line()), unsigned(where.column()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace ulra
