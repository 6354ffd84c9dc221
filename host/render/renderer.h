#pragma once
// The renderer of paint instances: one OpenGL 3.3 core context for the process (EGL; surfaceless
// without a window system), sixteen window render slots, the draw passes of every pixel kind,
// damage, retained instance groups, offscreen pictures and read-back. Window thread only, except
// where a function says otherwise.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ulra::os::render {

inline constexpr int kRenderSlots = 16;
// 2^31 bytes of 240-byte records, less the ground instance.
inline constexpr int32_t kMostInstances = 17895696;

struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

// ---- device and window slots ----

// Starts the device without any window (offscreen pictures, tests). True when the context, the
// shaders and the atlas exist. Later calls answer the first one's result.
bool start_offscreen();
// Begins readying the driver on a thread of its own, for the main window's start to find ready
// (the window's thread, before the window system is started).
void prepare_window_device();
// Waits for that thread, for a process that ends without a window.
void settle_window_device();
// Starts the device on the X display of the main window and makes slot 0 draw into that window.
// False when no OpenGL 3.3 context can be made ("no OpenGL 3.3 device" on standard error).
bool start_for_window(void* x_display, unsigned long x_window);
bool init_window_renderer(int slot, unsigned long x_window);
void release_window_renderer(int slot);
void set_frame_params(int32_t pixel_w, int32_t pixel_h, double logical_w, double logical_h,
                      double scale);
void select_render_window(int slot);
int current_render_window();
bool has_device();
// Writes a rectangle of RGBA pixels into the 4096 x 4096 glyph atlas.
void atlas_upload(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* rgba);
// The rows of the atlas made so far: it grows as uploads reach further down.
int32_t atlas_rows();
// The bytes the draw passes hold in their buffers: the frame copies of every window, the lists
// a pass and the comparison of frames build, and the instance and piece stores.
size_t pass_buffer_bytes();

// ---- frames ----

void add_damage(double x, double y, double w, double h);
// What the window showed was lost (an expose, a first map): the next present draws and puts the
// whole window, even where its instances did not change.
void window_lost();
// Puts the last frame drawn for the slot into its window again, as it stands (a window just
// mapped, or exposed); false when there is no whole frame to put, and the window must be drawn.
bool put_last_frame(int slot);
// Draws and presents the current window; true when drawn and presented.
bool present_window(std::span<const double> instances, int32_t count, double r, double g, double b);
// Draws into the current slot's canvas (no present). damage_count is -1 for a whole redraw,
// else the number of pixel rectangles drawn.
bool draw_instances(std::span<const double> instances, int32_t count, double r, double g, double b,
                    int32_t* damage_count = nullptr, std::vector<PixelRect>* drawn = nullptr);
void set_instance_group(int32_t id, std::span<const double> instances,
                        std::span<const double> flags, int32_t count);
void drop_instance_group(int32_t id);
// The slots the group table holds, live and let go.
size_t instance_group_slots();
int32_t frame_budget();
void frame_pacing();
// The host shell reports a window minimised or hidden: the blur targets go.
void window_put_away();
// The run loop is about to sleep: programs no frame asked for in the last `idle_ms` are let go
// (linked again from the shader cache when a frame next asks), and the kinds' programs with
// rounded clips after `rounded_idle_ms` (at most `idle_ms`; negative: kept), checked at most
// once a second. Answers the number let go.
int32_t rest_programs(int64_t idle_ms = 120000, int64_t rounded_idle_ms = -1);

// ---- offscreen drawing and read-back ----

bool draw_offscreen(std::span<const double> instances, int32_t count, double r, double g, double b,
                    double scale, int32_t w, int32_t h, std::span<uint8_t> into);
// A rectangle of the current window's last frame as RGBA rows (premultiplied).
bool read_back(int32_t x, int32_t y, int32_t w, int32_t h, std::span<uint8_t> into);
// A PNG of the current window's last frame.
bool offscreen_pixels(const std::string& path);
// The current window's last frame as RGBA rows from the top, with the native views under it.
bool last_frame_pixels(std::vector<uint8_t>& rgba, int32_t& w, int32_t& h);
// The views lie outside the renderer's drawing, so shots paint their pictures under it: given
// the window slot, its pixel size and scale, the hook fills a zeroed BGRA buffer and answers
// true, or answers false when no view exists (the shot is the frame alone).
using ViewUnderlay =
    std::function<bool(int slot, int32_t w, int32_t h, double scale, std::vector<uint8_t>& bgra)>;
void set_view_underlay(ViewUnderlay underlay);
// The frame (RGBA, premultiplied) laid over the views (BGRA); the result, RGBA, in `rgba`.
void lay_over_views(std::span<uint8_t> rgba, std::span<const uint8_t> bgra);
// The current slot's persistent canvas as it stands (tests: what partial frames left).
bool read_canvas(std::vector<uint8_t>& rgba, int32_t& w, int32_t& h);

// ---- textures of the image and stream areas ----

// A picture for a texture key: a GL texture name (0: none) and its pixel size. Keys 1 to
// 0x400000 are images, above that a stream's current picture.
struct TextureAnswer {
  uint32_t texture = 0;
  int32_t width = 0, height = 0;
};
using TextureLookup = std::function<TextureAnswer(int64_t key)>;
void set_texture_lookup(TextureLookup lookup);
// Makes or refills an RGBA8 texture from premultiplied RGBA rows (window thread). Answers the
// texture name, 0 on failure; `texture` 0 makes a new one.
uint32_t upload_texture(uint32_t texture, int32_t w, int32_t h, const uint8_t* rgba, size_t stride);
// The same from B, G, R, A rows (decoded video frames), with no smaller levels: a stream's
// picture is drawn at its own level only.
uint32_t upload_texture_bgra(uint32_t texture, int32_t w, int32_t h, const uint8_t* bgra,
                             size_t stride);
// Level 0 of a texture of w x h as RGBA rows, into `into` (at least w * h * 4 bytes).
bool read_texture(uint32_t texture, int32_t w, int32_t h, std::span<uint8_t> into);
void delete_texture(uint32_t texture);

// ---- a stream's picture on a layer of its own ----

// On the direct presents of a software rasteriser a large stream picture is not drawn by the
// rasteriser: the canvas holds a hole there with only the UI above it, and a worker thread
// puts each new picture, scaled to the shown size with that UI laid over it, into the window.

// The part of a picture shown, in fractions of its width and height.
struct LayerCrop {
  double x = 0, y = 0, w = 1, h = 1;
};
// Writes `crop` of a picture scaled to w x h as B, G, R, X rows (the layer's thread). Rows of
// at least layer_row_bytes(w) are written in place (the scaler writes whole groups of pixels
// into the room past a row's end); shorter ones cost a copy.
using LayerPaint =
    std::function<bool(const LayerCrop& crop, int32_t w, int32_t h, uint8_t* bgrx, size_t pitch)>;
inline size_t layer_row_bytes(int32_t w) { return (static_cast<size_t>(w) + 7) / 8 * 8 * 4; }
struct StreamHooks {
  // The painter of a stream's current picture, its time and its serial (the stream's count of
  // its current pictures); empty when it shows none.
  std::function<LayerPaint(int32_t stream, double& time, uint64_t& serial)> current;
  // Asked by the layer's thread at `now_ms` (monotonic): when the stream keeps a clock, the
  // picture due then is made current and its painter answered (empty when none is due), with
  // `due_ms` the time it came due by the clock (infinite when the clock stands) and `next_ms`
  // the time the next listed picture comes due (infinite when none is known).
  std::function<LayerPaint(int32_t stream, double now_ms, double& time, double& due_ms,
                           double& next_ms, uint64_t& serial)>
      due;
  // The painter of the listed picture that will be due at `at_ms` (monotonic), its time,
  // without making it current: the layer scales it ahead of its slot. Empty when none is.
  std::function<LayerPaint(int32_t stream, double at_ms, double& time)> ahead;
  // A stream's picture reached the window on its layer (the layer's thread).
  std::function<void(int32_t stream, double time)> presented;
  // A frame was presented to a window (window thread).
  std::function<void()> frame_presented;
};
void set_stream_hooks(StreamHooks hooks);
// A window shows the stream on a layer now.
bool layer_shows(int32_t stream);
// A layer was made for the stream and could not put its pictures: the window draws them.
bool layer_refused(int32_t stream);
// Pictures of the stream its layers put into a window and saw done.
int64_t layer_presented(int32_t stream);
// Hands a stream's new current picture to the layer that shows it; false when none does. A
// picture of a lower serial than one the layer holds already is left. `due_ms`: when it came
// due by the stream's clock (infinite when the clock stands: it is due as it is handed over).
bool layer_picture(int32_t stream, LayerPaint paint, double time, uint64_t serial, double due_ms);
// A stream's clock or its listed pictures changed: its layer asks it again for the picture due
// (any thread).
void layer_wake(int32_t stream);
// When a layer last took a picture to put (monotonic ms; NaN: no layer put one): the window's
// passes keep their refresh grid on it (window thread).
double layer_put_phase();

// ---- strips (exposed for tests) ----

struct Strip {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool flat = false;
};
// -1 draw normally, 0 nothing to draw, else the number of strips written (at most 64).
int32_t split_strips(const float* instances, int32_t index, int32_t count, double scale,
                     PixelRect scissor, Strip* out);

// ---- what the renderer did (tests and the benchmark) ----

struct RenderCounts {
  int64_t frames = 0;
  int64_t draw_calls = 0;
  int64_t passes = 0;       // draw passes (one per whole frame or damaged rectangle)
  int64_t captures = 0;     // backdrop captures
  int64_t halvings = 0;     // halving passes of the blur
  int64_t gaussians = 0;    // Gaussian passes (two per blur)
  int64_t strip_draws = 0;  // instances drawn as strips
  int64_t texture_misses = 0;
  int64_t pixels_drawn = 0;        // pixels the draw passes covered (whole target or scissor)
  int64_t pixels_presented = 0;    // canvas pixels copied to a window
  int64_t pixels_shifted = 0;      // canvas pixels moved across instead of drawn
  int64_t shifts = 0;              // frames that moved a band of the canvas across
  int64_t instances_left_out = 0;  // instances a damaged rectangle did not reach
  int64_t instances_covered = 0;   // instances left out under an opaque picture
  int64_t pictures_alone = 0;      // picture insides drawn by their texels alone, no ground
  int64_t raster_places = 0;       // placed pictures drawn as a quad of their group's raster
  int64_t raster_cells = 0;        // cells of group rasters drawn from the records
};
// The background compilation counts its programs from its own thread while frames go on: a
// copy reads those two counters atomically, as the thread writes them.
struct RenderStats : RenderCounts {
  int64_t programs_compiled = 0;
  int64_t programs_loaded = 0;  // from the shader cache
  RenderStats() = default;
  RenderStats(const RenderStats& o) : RenderCounts(o) { take_programs(o); }
  RenderStats& operator=(const RenderStats& o) {
    RenderCounts::operator=(o);
    take_programs(o);
    return *this;
  }

 private:
  void take_programs(const RenderStats& o) {
    programs_compiled = __atomic_load_n(&o.programs_compiled, __ATOMIC_RELAXED);
    programs_loaded = __atomic_load_n(&o.programs_loaded, __ATOMIC_RELAXED);
  }
};
RenderStats& stats();
// Waits until the background compilation has put every program into the cache (tests); true
// when it ran to its end. It links none for use: frames link what they draw, from the cache.
bool wait_for_variants();
// The background compilation has ended (no wait).
bool variants_in_use();
// Stops the background compilation and waits for its thread: before the process's exit
// handlers, which tear down what a build in flight uses.
void stop_background_programs();
// Lets every program go and links the start-up ones again through the cache (tests of the
// cache).
void recompile_shaders();
// Links every program of the set now, through the cache (tests of the cache).
void link_every_program();
// Programs linked and held for drawing.
int32_t programs_held();
// How many sets of warming draws a first start has done to their end on its early thread:
// the first frame's (done before that frame), then the hover card's.
int32_t warm_draw_sets();
// Waits until the GPU has done every command given (timing).
void finish();
// The GL_RENDERER text.
std::string renderer_name();

}  // namespace ulra::os::render
