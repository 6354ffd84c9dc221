#pragma once
// The renderer's process-wide state, shared by its files. GL headers stay in host/render.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/render/renderer.h"

namespace ulra::os::render {

inline constexpr int kAtlasSide = 4096;
// The atlas starts with the rows a first page's glyphs reach and grows in steps as uploads go
// further down: the software rasteriser zeroes and keeps every row it is given.
inline constexpr int kAtlasStartRows = 128;
inline constexpr int kAtlasStep = 64;
inline constexpr int kInstanceFloats = 60;
inline constexpr int kInstanceBytes = kInstanceFloats * 4;
inline constexpr int kGroupDepthMost = 8;

// Keeps a buffer's room near what frames need. Room over a floor is given back once a run of
// frames has each needed less than a quarter of it, down to a quarter more than the most that
// run needed: one large frame (the first over a long marker list) does not set the room for
// good, and a window whose frames need alike, or swing by less than four times, never
// reallocates.
struct RoomKeeper {
  static constexpr size_t kFloor = size_t{256} << 10;
  static constexpr int32_t kFrames = 16;
  size_t most = 0;
  int32_t small = 0;
  // The room to shrink to after a frame that needed `need` bytes of `room`; 0: keep it.
  size_t after_frame(size_t need, size_t room) {
    if (room <= kFloor || need > room / 4) {
      small = 0;
      most = 0;
      return 0;
    }
    most = std::max(most, need);
    if (++small < kFrames) return 0;
    size_t to = std::max(kFloor, most + most / 4);
    small = 0;
    most = 0;
    return to < room ? to : 0;
  }
};

// Gives back a vector's room as the keeper says, keeping its first `keep` elements.
template <class T>
void keep_room(std::vector<T>& v, RoomKeeper& keeper, size_t need, size_t keep) {
  size_t to = keeper.after_frame(need * sizeof(T), v.capacity() * sizeof(T));
  if (!to) return;
  std::vector<T> fresh;
  fresh.reserve(std::max(to / sizeof(T), keep));
  fresh.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(keep, v.size())));
  if (v.size() > fresh.size() && v.size() <= fresh.capacity()) fresh.resize(v.size());
  v.swap(fresh);
}

struct DamageRect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct RenderTarget {
  GLuint texture = 0, fbo = 0;
  int32_t width = 0, height = 0;
  bool make(int32_t w, int32_t h, GLenum format);
  void release();
};

struct RenderSlot {
  bool used = false;
  EGLSurface surface = EGL_NO_SURFACE;
  int32_t pixel_w = 0, pixel_h = 0;
  double logical_w = 800.0, logical_h = 600.0, scale = 1.0;
  bool back_buffer = false;  // the window can be drawn (sized by set_frame_params)
  int32_t instance_count = 0;
  std::vector<float> instance_copy;
  RoomKeeper copy_room, drawn_room;
  float ground[3] = {0, 0, 0};
  RenderTarget canvas;
  bool canvas_filled = false;
  DamageRect damage[8];
  int32_t damage_count = 0;
  bool whole_damaged = false;
  bool damage_given = false;
  bool texture_missed = false;
  bool straight = false;  // the last frame went straight into the window's framebuffer
  // The instances the canvas holds now, to find what a frame given as wholly damaged changed.
  std::vector<float> drawn_instances;
  int32_t drawn_count = -1;
  double drawn_scale = 0;
  float drawn_ground[3] = {0, 0, 0};
  // The canvas is what drawing drawn_instances whole would give (no given damage fell short).
  bool canvas_exact = false;
  // The last draw moved a band of the canvas across by `shift_by` pixels into `shifted` (from
  // `shifted` moved by shift_by); the present moves the window's pixels the same way before it
  // puts the drawn rectangles. Cleared by the present.
  bool shift_pending = false;
  bool window_lost = false;  // the window's pixels went: nothing may be moved from them
  PixelRect shifted;
  int32_t shift_by = 0;
};

// A program is linked once, by whichever thread needs it first (the window's or the variant
// thread), and read by both.
struct Program {
  std::atomic<GLuint> id{0};
  std::atomic<bool> tried{false};  // linked, or failed to link: not tried again
  std::mutex linking;
  // When a pass last asked for it (monotonic ms, window thread): a program no frame asked for
  // in a while is let go, as the software rasteriser keeps megabytes for every linked program.
  int64_t used_ms = 0;
  bool ok() const { return id.load(std::memory_order_acquire) != 0; }
};

struct BackdropLevel {
  RenderTarget target;
};

struct PassState {
  bool scissor = false;
  PixelRect rect;
  int32_t pixel_w = 0, pixel_h = 0;
  GLuint fbo = 0;
  GLuint backdrop = 0;  // texture bound at unit 2
  bool texture_missed = false;
  int32_t piece_count = 0;
  float u[4] = {0, 0, 0, 0};  // what the pass put in its U block
};

struct Renderer {
  bool started = false, start_result = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
  bool windowed = false;
  bool damage_present = false;  // eglSwapBuffersWithDamage is there
  std::string renderer;
  RenderSlot slots[kRenderSlots];
  int current = 0;

  // Programs.
  Program main, flat, post, edge;
  Program picture;  // the inside of an opaque picture (none: drawn by main)
  Program raster;   // places of a picture drawn from its kept raster
  // Single-kind programs by kind, and again for instances whose clips have no rounded corner
  // (the software rasteriser runs both sides of every branch, so each drops what it needs not).
  Program variants[12];
  Program plain_variants[12];
  std::atomic<bool> variants_ready{false};
  bool variants_started = false;
  std::thread precompile;

  // Buffers and fixed objects.
  GLuint vao = 0, post_vao = 0;
  GLuint instance_buffer = 0;
  size_t instance_capacity = 0;
  GLuint piece_buffer = 0, piece_texture = 0;
  size_t piece_capacity = 0;
  GLuint ubo_u = 0, ubo_g = 0, ubo_pu = 0;
  GLuint sampler = 0;
  GLuint atlas = 0;
  int32_t atlas_rows = 0;  // 4096 wide, grown as uploads reach down
  GLuint white = 0;        // a 1 x 1 picture for units with nothing to show

  // Where a band of a canvas is held while it is moved across within that canvas.
  RenderTarget shift_scratch;

  // Backdrop.
  BackdropLevel levels[4];
  BackdropLevel extra;
  int32_t blur_w = 0, blur_h = 0;
  float glass[80] = {};  // G: gmap, guvc, ggb, gshape[8], grad[8], gmisc
  bool glass_drawn = false;
  int no_glass_frames = 0;

  TextureLookup lookup;
  RenderStats stats;
  // The stream whose picture the window pass in progress leaves as a hole (0: none).
  int32_t hole_stream = 0;
  PassState pass;
};

Renderer& R();
// An OpenGL 3.3 core context on the display, sharing with `share` when one is given.
EGLContext create_gl_context(EGLDisplay display, EGLConfig config, EGLContext share);
RenderSlot& current_slot();

// Shader compilation and the program cache.
void compile_shaders();
void start_variants();
// The program for instances of `kind` (plain: neither clip has a rounded corner), linked when
// first asked for.
GLuint kind_program(int kind, bool plain);
// The main program (every kind, glass among them) and the backdrop programs, the same way.
GLuint main_program();
GLuint post_program();
GLuint edge_program();
GLuint raster_program();
GLuint link_program(const std::string& vertex, const std::string& fragment, const char* entry,
                    const std::vector<std::pair<std::string, std::string>>& defines);
void bind_program_slots(GLuint program);

// Uploads.
bool upload_frame(std::span<const double> instances, int32_t count, float r, float g, float b);
bool plain_upload(const float* instances, int32_t count);
// Draws a pass into `target` (0: the window surface). Sets pass.texture_missed.
void draw_pass(GLuint target_fbo, int32_t pixel_w, int32_t pixel_h, int32_t count,
               const float ground[3], const float* instances, const PixelRect* scissor);

// The pixel rectangle instance `n` can paint (as the vertex stage grows and turns it), cut to
// the target; false when it has no bounds of its own (path pieces, glass, not finite).
bool instance_pixel_rect(const float* n, double scale, int32_t pixel_w, int32_t pixel_h,
                         PixelRect& out);

// The pixels picture instance `n` surely paints over whatever lies under it (drawn without
// blending); false when it is no picture or turned, faded or clipped round.
bool picture_core(const float* n, double scale, PixelRect& core);

// Backdrop capture for the glass run [first, end). True when the run may be drawn.
bool backdrop_capture(GLuint target_fbo, int32_t pixel_w, int32_t pixel_h, const float* inst,
                      int32_t first, int32_t end, int32_t count);
void free_blur_targets();

// Presents of a software rasteriser that put only the drawn rectangles into the X window.
void direct_present_start(void* x_display);
void direct_present_window(int slot, unsigned long x_window);
void direct_present_release(int slot);
bool direct_present_ready(int slot);
// `shift`: when given, the window's pixels of `shifted` moved by `by` across go to `shifted`
// first (what a moved band of the canvas already holds), then the rectangles are put.
struct WindowShift {
  PixelRect shifted;
  int32_t by = 0;
};
bool direct_present(int slot, GLuint canvas_fbo, int32_t pixel_w, int32_t pixel_h,
                    const std::vector<PixelRect>& rects, const WindowShift* shift = nullptr);

// The direct present's target of a slot: its pixels go through shared memory. Without an image
// yet, one of the given size is made first.
bool direct_present_shared(int slot, int32_t pixel_w, int32_t pixel_h);
unsigned long direct_present_window_of(int slot);
std::string direct_present_display_name();

// The stream layer of a window slot. `place_layer` finds the picture it shows in a frame's
// instances and starts, moves or ends it; true when the canvas must be drawn whole again.
bool place_layer(int slot, const float* inst, int32_t count, double scale, int32_t pixel_w,
                 int32_t pixel_h);
int32_t layer_stream(int slot);
bool layer_rect(int slot, PixelRect& rect);
// The canvas's pixels over the hole in `parts` go to the layer, which puts them over its picture.
void layer_take_ui(int slot, GLuint canvas_fbo, const std::vector<PixelRect>& parts);
void layer_release(int slot);
StreamHooks& stream_hooks();
// Until when a layer holding a new picture waits before putting it, at monotonic ms `now`:
// its refresh slot `next_put`; then, once a slot (`waited` after that), the stream's next
// picture when it is due (`next_due`) less than a quarter of a refresh after `now`. A picture
// due just after a slot would otherwise stand a whole refresh behind the one held, and at a
// fast speed every slot falls just before the pictures chosen for the display's rate.
double layer_put_at(double now, double next_put, double next_due, double period_ms, bool waited);
// The slot after a picture put at `put_at` in `slot`: a refresh after the time it was meant to
// go up (its slot, or `came_due` when it came due after the slot opened), less a quarter of a
// refresh of leeway. Counted from when the worker got to it, each late wake would carry the
// slots later for good, until a slot fell past a picture's time and that picture was never put.
double layer_next_slot(double put_at, double slot, double came_due, double period_ms);

// The bytes the comparison of frames holds in its lists.
size_t frame_compare_bytes();

// The group table expands references while converting.
int32_t expand_group_ref(const double* ref, float* out, int32_t slots_left, int depth);
// Writes each place of a placed list (kind 15) out as the placed picture (kind 14) it stands
// for, into `out` with the other records as they are; answers the new count, -1 when there
// is no list (`out` left alone) and -2 when the places pass the renderer's most.
int32_t write_out_placed_lists(std::span<const double> records, int32_t count,
                               std::vector<double>& out);
// The same in `records` itself, its room grown as needed: answers the new count, -1 when there
// is no list and -2 when the records would pass `most`. `exact`: the numbers the first `count`
// records were converted from, slot for slot, whose places are read at full precision.
int32_t write_out_placed_lists_in_place(std::vector<float>& records, int32_t count, int32_t most,
                                        const double* exact = nullptr);
// Replaces each placed picture (kind 14) of the first `count` records by the records of its
// picture; answers the new count, or -1 when it would pass `most`. `exact`: the numbers the
// records were converted from, slot for slot, whose places are read at full precision.
// `keep_drawable`: places whose group the GPU draws from its own buffer stay one record.
int32_t widen_placed_pictures(std::vector<float>& records, int32_t count, int32_t most,
                              const double* exact = nullptr, bool keep_drawable = false);

// A group's records in a buffer of its own, read by the vertex stage through a buffer texture.
struct PlacedGroup {
  GLuint buffer = 0, texture = 0;
  int32_t count = 0;
};
// The group's buffer (uploaded at the first ask), or null when its places are written out.
const PlacedGroup* placed_group(int32_t id);
// The records of a group drawn in place (null: written out, or no such group), as set.
const double* placed_records(int32_t id);
// Whether a place naming group `id` with texture key `key` is drawn from the group's buffer.
bool drawn_in_place(double id, double key);
// What a group drawn in place reaches from its place's corner: lo x, lo y, hi x, hi y.
bool placed_reach(int32_t id, double reach[4]);
// A group's drawing kept at one scale and one phase down a pixel: a row of `kRasterCells`
// cells, cell k drawn k / kRasterCells of a pixel across, each filled when a place first needs
// it. Only groups of path bands (whose cover is one number for every channel) keep one.
inline constexpr int32_t kRasterCells = 64;
struct PlacedRaster {
  RenderTarget target;
  float scale = 0, phase_y = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;  // a cell, from the place's pixel
  uint64_t filled = 0;                               // a bit a cell
};
// The group's raster at that scale and phase, made empty when new; null when the group keeps
// none. A group keeps a few, the one used least lately going first.
PlacedRaster* placed_raster(int32_t id, float scale, float phase_y);
// Group buffers alive, and the freeing of those dropped while no context was current.
size_t instance_group_buffers();
void free_dropped_group_buffers();
// Draws, in a pass, the placed pictures [first, end) of its records `inst` (kind 14, their
// groups drawn in place) from their groups' own buffers: moved, faded and clipped by each place
// in the vertex stage, the places of one group in one draw where the group is one run.
void draw_placed(const float* inst, int32_t first, int32_t end);
// Whether places that may be are drawn from their group's kept raster (on unless a test
// compares them with their records).
bool& placed_rasters_on();
// Whether the buffer texture can reach every record of a frame of `count` instances.
bool places_readable(int32_t count);
// The instance's box grown as the vertex stage grows it and turned where it turns, in logical
// units; false for path pieces, glass on its backdrop and boxes that are not finite.
bool instance_box(const float* n, double& lo_x, double& lo_y, double& hi_x, double& hi_y);

}  // namespace ulra::os::render
