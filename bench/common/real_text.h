#pragma once
// Puts the host's real text engine (fontconfig, HarfBuzz, FreeType) behind a test host's text
// slots, so that a benchmark on the test host measures and shapes as the viewer does. Asked for
// with "--real-text" on the command line, which is taken out before the benchmark library sees
// the arguments.
#include <cstring>
#include <memory>
#include <vector>

#include "host/text/text_host.h"
#include "ulra/testing/test_host.h"

namespace bench {

inline bool take_real_text_flag(int& argc, char**& argv) {
  static std::vector<char*> kept;
  bool found = false;
  kept.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--real-text") == 0) {
      found = true;
      continue;
    }
    kept.push_back(argv[i]);
  }
  kept.push_back(nullptr);
  argc = static_cast<int>(kept.size()) - 1;
  argv = kept.data();
  return found;
}

inline void use_real_text(ulra::testing::TestHost& host) {
  static auto engine = std::make_shared<ulra::os::TextHost>();
  ulra::os::TextHost* t = engine.get();
  auto& s = host.slots;
  s.font_metrics.fn = [t](double size, int32_t weight, int32_t font, std::span<double> out) {
    t->font_metrics(size, weight, font, out);
  };
  s.shape_text.fn = [t](const ulra::String& text, double size, int32_t weight, int32_t font,
                        std::span<double> out) {
    return t->shape_text(text, size, weight, font, out);
  };
  s.glyph_run_id.fn = [t](const ulra::String& text, double size, int32_t weight, int32_t font) {
    return t->glyph_run_id(text, size, weight, font);
  };
  s.fetch_glyph.fn = [t](int32_t key, std::span<double> out) { t->fetch_glyph(key, out); };
  s.upload_glyph.fn = [t](int32_t key, int32_t x, int32_t y) { t->upload_glyph(key, x, y); };
  s.request_glyphs.fn = [t](std::span<const int32_t> keys, int32_t count) {
    t->request_glyphs(keys, count);
  };
  s.copy_glyph_pixels.fn = [t](int32_t key, std::span<uint8_t> into) {
    return t->copy_glyph_pixels(key, into);
  };
  s.upload_atlas_rect.fn = [t](int32_t x, int32_t y, int32_t w, int32_t h,
                               const ulra::Bytes& pixels) {
    return t->upload_atlas_rect(x, y, w, h, pixels);
  };
  s.atlas_generation.fn = [t] { return t->atlas_generation(); };
}

}  // namespace bench
