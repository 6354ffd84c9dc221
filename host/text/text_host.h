#pragma once
// The host's text engine: faces and fallback, shaping and metrics, the interned glyph runs, the
// glyph rasteriser with its background workers, atlas uploads and the text shots. The Linux host
// forwards its text operations here; everything is called on the window's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hostapi/types.h"

namespace ulra::os {

class TextHost {
 public:
  TextHost();
  ~TextHost();
  TextHost(const TextHost&) = delete;
  TextHost& operator=(const TextHost&) = delete;

  // Metrics, shaping and runs.
  void font_metrics(double size, int32_t weight, int32_t font, std::span<double> out);
  int32_t shape_text(const String& text, double size, int32_t weight, int32_t font,
                     std::span<double> out);
  int32_t glyph_run_id(const String& text, double size, int32_t weight, int32_t font);
  int32_t atlas_generation();

  // Glyphs and the atlas.
  void request_glyphs(std::span<const int32_t> keys, int32_t count);
  void fetch_glyph(int32_t key, std::span<double> out);
  bool copy_glyph_pixels(int32_t key, std::span<uint8_t> into);
  void upload_glyph(int32_t key, int32_t x, int32_t y);
  bool upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels);
  int32_t glyph_atlas_size(bool colour);

  // Faces.
  bool add_font_file(int32_t slot, const Bytes& path, int32_t flags);
  bool add_font_bytes(int32_t slot, const Bytes& data, int32_t flags);
  void drop_font(int32_t slot);
  bool set_font_family(int32_t slot, const String& family);
  String font_families();

  // Text shots, saved into "ULRA_SHOT_DIR" (else the current folder).
  void set_shot_target(double width, double height, double scale, int32_t background);
  void lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font, double x,
                         double y, int32_t colour, std::span<double> out);
  bool save_text_shot(const String& name);

  // Set by the frame tick before every frame: the window's device pixels per logical pixel.
  void set_glyph_scale(double scale);
  double glyph_scale() const;

  // Where atlas uploads go: the renderer's atlas texture (4096 x 4096 RGBA). Without one the
  // pixels are dropped.
  using AtlasUpload =
      std::function<void(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* rgba)>;
  void set_atlas_upload(AtlasUpload upload);

  // Subpixel order for coverage glyphs: 0 grayscale, 1 RGB, 2 BGR. From cleartype_wanted when
  // the engine starts; tests set it.
  void set_subpixel(int32_t order);
  // The family a size, weight and font word draw with (the format's own face).
  std::string family_for(double size, int32_t weight, int32_t font);

  // For tests and the benchmark.
  // The family of the face each cluster of the text is drawn with.
  std::vector<std::string> cluster_families(const String& text, double size, int32_t weight,
                                            int32_t font);
  struct Counts {
    int64_t worker_variants = 0;  // variants workers drew and stored
    int64_t taken = 0;            // fetches served by a worker result
    int64_t drawn_here = 0;       // fetches drawn on the window's thread
  };
  Counts counts() const;
  int32_t worker_count() const;
  int32_t run_count() const;
  // Blocks until the workers have nothing queued or drawing (tests only).
  void wait_for_workers();
  // Empties the run table and the caches, as a face change would (the benchmark's cold start).
  void reset_caches();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's text engine: made on first use and kept for the life of the process (its
// workers never end), so the Linux host forwards its text operations here.
TextHost& text_host();

// The UI family choice by size, for faces with optical sizes.
struct UiFamilies {
  std::string text;
  std::string small;
  std::string display;
  bool small_available = false;
  bool display_available = false;
};
std::string ui_family_for_size(const UiFamilies& ui, double size);

// Font word to face slot (1 to 15, 0 none), given which slots hold a loaded face.
int32_t face_slot_for(int32_t word, const bool loaded[16]);

// Subpixel order wanted for coverage glyphs (0 none, 1 RGB, 2 BGR): none on an OLED display (by
// its monitor name), RGB when no monitor name can be read, else as fontconfig's smoothing says
// (antialias off or no subpixel order: none).
int32_t cleartype_choice(const std::vector<std::string>& monitor_names, bool antialias, int rgba);
bool is_oled_name(const std::string& monitor_name);
// The monitor name of an EDID block (its 0xFC descriptor); empty when the block is not valid.
std::string edid_monitor_name(const uint8_t* edid, size_t size);
// Asks the connected displays (/sys/class/drm) and fontconfig.
int32_t cleartype_wanted();

// The JSON array text of family names: quotes and backslashes escaped, control units as spaces.
String family_list_json(const std::vector<String>& names);

}  // namespace ulra::os
