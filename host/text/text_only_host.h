/*
 * Adapts the Host interface to a TextHost, so code that knows only a Host can measure, shape and
 * rasterise text. The overrides pass their arguments straight through and hand back the engine's
 * answer, adding no checks, caching or locking. The one piece of state is the engine held by
 * value, which both the overrides and text() reach, so a face loaded through either way serves
 * both.
 */
#pragma once
// A host that answers only the text operations, from a TextHost; every other slot keeps its
// no-host answer. Lets the framework's text code measure through the real engine without a window.
#include <memory>

#include "host/text/text_host.h"
#include "hostapi/host.h"

namespace ulra::os {

class TextOnlyHost : public Host {
 public:
  // Gives the engine itself, for calls this class does not override, such as set_glyph_scale,
  // set_subpixel or set_atlas_upload. The reference is good only while this host lives.
  TextHost& text() { return text_; }

  void font_metrics(double size, int32_t weight, int32_t font, std::span<double> out) override {
    text_.font_metrics(size, weight, font, out);
  }
  int32_t shape_text(const String& text, double size, int32_t weight, int32_t font,
                     std::span<double> out) override {
    return text_.shape_text(text, size, weight, font, out);
  }
  int32_t glyph_run_id(const String& text, double size, int32_t weight, int32_t font) override {
    return text_.glyph_run_id(text, size, weight, font);
  }
  void fetch_glyph(int32_t key, std::span<double> out) override { text_.fetch_glyph(key, out); }
  void upload_glyph(int32_t key, int32_t x, int32_t y) override { text_.upload_glyph(key, x, y); }
  int32_t glyph_atlas_size(bool colour) override { return text_.glyph_atlas_size(colour); }
  void request_glyphs(std::span<const int32_t> keys, int32_t count) override {
    text_.request_glyphs(keys, count);
  }
  bool copy_glyph_pixels(int32_t key, std::span<uint8_t> into) override {
    return text_.copy_glyph_pixels(key, into);
  }
  bool upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels) override {
    return text_.upload_atlas_rect(x, y, w, h, pixels);
  }
  bool add_font_file(int32_t slot, const Bytes& path, int32_t flags) override {
    return text_.add_font_file(slot, path, flags);
  }
  bool add_font_bytes(int32_t slot, const Bytes& data, int32_t flags) override {
    return text_.add_font_bytes(slot, data, flags);
  }
  void drop_font(int32_t slot) override { text_.drop_font(slot); }
  bool set_font_family(int32_t slot, const String& family) override {
    return text_.set_font_family(slot, family);
  }
  String font_families() override { return text_.font_families(); }
  int32_t atlas_generation() override { return text_.atlas_generation(); }
  // The engine takes these as width, height, scale and background, so x and y are a size here and
  // flags is a colour.
  void set_shot_target(double x, double y, double scale, int32_t flags) override {
    text_.set_shot_target(x, y, scale, flags);
  }
  void lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font, double x,
                         double y, int32_t flags, std::span<double> out) override {
    text_.lay_out_text_shot(text, size, weight, font, x, y, flags, out);
  }
  bool save_text_shot(const String& name) override { return text_.save_text_shot(name); }

 private:
  // Separate from the engine text_host() returns, and destroyed with this host. TextHost cannot be
  // copied, so neither can this class.
  TextHost text_;
};

}  // namespace ulra::os
