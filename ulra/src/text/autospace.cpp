/*
 * Adjusts the advances of shaped clusters where CJK text meets Latin letters or digits, and where
 * full-width punctuation meets more punctuation. apply_cjk_spacing walks neighbouring clusters and
 * asks the classifiers here what each pair is. Answers that need the host are fetched once and
 * kept in the text engine.
 */
#include <cmath>

#include "hostapi/host.h"
#include "text/text_engine.h"

namespace ulra {

int32_t autospace_mode() {
  TextEngine& e = text_engine();
  // The host is asked on first use; later calls return the stored mode until the field is emptied.
  if (!e.autospace) e.autospace = host().autospace_mode();
  return *e.autospace;
}

// Takes UTF-16 units. The range from 0xD840 matches lead surrogates of U+20000 to U+2FFFF, so such
// a character is recognised by its first unit alone.
bool is_autospace_cjk(char16_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC ||
         (c >= 0xD840 && c <= 0xD87F) || (c >= 0xF900 && c <= 0xFAFF);
}

static bool is_autospace_latin(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_cjk_latin_boundary(char16_t a, char16_t b) {
  return (is_autospace_cjk(a) && is_autospace_latin(b)) ||
         (is_autospace_latin(a) && is_autospace_cjk(b));
}

// 2 is an opening mark, 1 a closing mark, 3 a pause mark and 0 anything else.
int32_t cjk_punct_class(char16_t c) {
  switch (c) {
    case 0x2018:
    case 0x201C:
    case 0xFF08:
    case 0x3008:
    case 0x300A:
    case 0x300C:
    case 0x300E:
    case 0x3010:
    case 0x3014:
    case 0x3016:
    case 0xFF3B:
    case 0xFF5B:
      return 2;
    case 0x2019:
    case 0x201D:
    case 0x3009:
    case 0x300B:
    case 0x300D:
    case 0x300F:
    case 0x3011:
    case 0x3015:
    case 0x3017:
    case 0xFF09:
    case 0xFF3D:
    case 0xFF5D:
      return 1;
    case 0x3001:
    case 0x3002:
    case 0xFF0C:
    case 0xFF1A:
    case 0xFF1B:
      return 3;
    default:
      return 0;
  }
}

// The position here is the index pause_mark_left_half() takes, and the characters must stay the
// same as those in class 3.
static const char16_t kPauseMarks[5] = {0xFF0C, 0x3002, 0x3001, 0xFF1A, 0xFF1B};

bool pause_mark_left_half(int32_t index) {
  if (index < 0 || index > 4) return false;
  TextEngine& e = text_engine();
  if (!e.pause_marks) {
    // The probe shapes into buffers of its own: the caller is in the middle of
    // adjusting the clusters of the shared shape buffer.
    std::array<bool, 5> marks{};
    double probe[16];
    double glyph[8];
    for (int k = 0; k < 5; ++k) {
      for (double& d : probe) d = 0;
      int32_t n =
          host().shape_text(String(1, kPauseMarks[k]), 16.0, 400, 0, std::span<double>(probe, 16));
      // A mark that does not shape to exactly one cluster stays false and is not squeezed.
      if (n != 1) continue;
      int32_t key = int32_t(probe[3]);
      if (key < 0) {
        marks[size_t(k)] = true;
        continue;
      }
      for (double& d : glyph) d = 0;
      host().fetch_glyph(key, std::span<double>(glyph, 8));
      double width = glyph[2], left = glyph[4];
      // 7.2 is 0.45 of the probe size 16. A mark with left 2 and width 3 ends at 5 and passes;
      // with left 6 it ends at 9 and fails.
      marks[size_t(k)] = width == 0 || left + width <= 7.2;
    }
    e.pause_marks = marks;
  }
  return (*e.pause_marks)[size_t(index)];
}

bool pause_mark_squeezable(char16_t c, int32_t cls) {
  if (cls == 1) return true;
  int32_t index = -1;
  for (int k = 0; k < 5; ++k)
    if (kPauseMarks[k] == c) index = k;
  if (index < 0) return false;
  return pause_mark_left_half(index);
}

// Each cluster is four doubles, with the text index at 0 and the advance at 2. At size 16 a script
// boundary adds 2 and a squeeze removes 8.
void apply_cjk_spacing(const String& text, double size, double* clusters, int32_t count, bool add) {
  const double tolerance = 0.05 * size;
  const double gap = 0.125 * size;
  for (int32_t i = 0; i + 1 < count; ++i) {
    double* c0 = clusters + size_t(i) * 4;
    double* c1 = c0 + 4;
    int32_t s0 = int32_t(c0[0]), s1 = int32_t(c1[0]);
    if (s0 < 0 || s1 < 0 || size_t(s0) >= text.size() || size_t(s1) >= text.size()) continue;
    char16_t a = text[size_t(s0)], b = text[size_t(s1)];
    if (is_cjk_latin_boundary(a, b)) {
      if (add) c0[2] += gap;
      continue;
    }
    // An opener squeezes before another opener; a closing or pause mark squeezes before any
    // punctuation. An opener followed by a closer keeps its width.
    int32_t m = cjk_punct_class(a), c = cjk_punct_class(b);
    bool squeeze =
        (m == 2 && c == 2) || (m != 2 && m != 0 && c != 0 && pause_mark_squeezable(a, m));
    // Both advances must be near full width, so an already halved mark is not halved again. Only
    // c0 shrinks, so three closers at 16 become 8, 8, 16.
    if (squeeze && std::fabs(c0[2] - size) <= tolerance && std::fabs(c1[2] - size) <= tolerance)
      c0[2] -= 0.5 * size;
  }
}

}  // namespace ulra
