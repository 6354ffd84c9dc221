#pragma once
// The image store: encoded bytes by key, decodes requested from the host at power-of-two
// sides, one reactive entry per key, the decoded-bytes total, and painting a key into a
// rectangle as a kind-4 instance with a fit, a placeholder and a fade-in.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/types.h"
#include "paint/instances.h"
#include "signals/signal.h"

namespace ulra {

struct ImageDecode {
  int32_t id{0};
  int32_t side{0};   // 0: stale
  int32_t state{0};  // 0 pending, 1 ready, -1 failed
  double width{0}, height{0};
  double source_width{0}, source_height{0};
  int32_t last_used{0};
  double fade_start{0};
  std::optional<double> inherited_fade_start;
  bool fade_told{false};
  // The frame whose end will stamp `last_used` (-1 none pending).
  int32_t stamp_noted{-1};
  // Per window that asked for it, that window's let-go pass count when it last did.
  std::map<const void*, int64_t> shown_in;
};
using ImageDecodePtr = std::shared_ptr<ImageDecode>;

using SourceSize = std::optional<std::pair<double, double>>;

struct ImageEntry {
  Signal<SourceSize> size{SourceSize{}};
  Signal<int32_t> version{0};
};

// What the window tells the store for one paint.
struct ImageFrame {
  int32_t frame_count{0};
  double frame_clock{0};
  bool offscreen{false};
  bool offscreen_incomplete{false};
  double display_scale{1};
};
ImageFrame& image_frame();
// Keeps a stamp to run as the frame being run ends, handed the window's frame count then;
// outside a frame it keeps nothing. Empty: the lookup's own stamp stands alone.
std::function<void(std::function<void(int32_t frame_count)>)>& image_frame_end_stamp();

constexpr double kPictureBudgetBytes = 201326592;

int32_t texture_side(double wanted);

bool image_has_bytes(const String& key);
void image_put_bytes(const String& key, const Bytes& bytes);
void image_forget(const String& key);
ImageEntry& image_entry(const String& key);
int32_t image_track(const String& key);
SourceSize image_natural_size(const String& key);
std::pair<double, double> image_measure(const String& key, double width, int32_t width_mode,
                                        double height, int32_t height_mode);
bool image_has_ready(const String& key);
bool image_loading(const String& key, double wanted);
ImageDecodePtr image_decode_at(const String& key, double wanted, int32_t frame_count, double now);
void image_decode_done(int32_t id, double now);
void image_release_decode(const ImageDecodePtr& decode);
void image_collect_entries();
std::pair<int32_t, std::vector<String>> image_status_for(const String& text);
double image_decoded_bytes();
// Every ready decode with its key, in key order (the picture budget's candidates).
std::vector<std::pair<String, ImageDecodePtr>> image_ready_decodes();
// Lets a ready decode go: the host drops its picture, its bytes leave the total and it leaves
// its key's list; a key left with no decode and no reader is forgotten (its bytes stay, so the
// picture can be decoded again).
void image_drop_decode(const String& key, const ImageDecodePtr& decode);
// Which window is painting now: pictures are let go per window. Empty: one window.
std::function<const void*()>& image_window_key();
// Run once per whole frame of the painting window. A picture loses a window when that window's
// passes ran this many times since it last asked for it (so one shown this frame or the one
// before stays); one no window asks for any more lets its texture and pixels go and keeps its
// encoded bytes, so it can be decoded again.
constexpr int64_t kUnshownPasses = 3;
void image_let_go_unshown();
// A closed window runs no more passes: what only it showed goes now, and it shows nothing else.
void image_window_closed(const void* window);
// Whether a key's state signals are still read.
bool image_state_in_use(const String& key);
const std::vector<ImageDecodePtr>* image_decodes_of(const String& key);
void image_store_reset();

// The power-of-two texture side a decode wanted at `wanted` pixels gets (64 to 8192).
int32_t texture_side(double wanted);
// Fit: 0 cover, 1 cover with a vertical anchor, 2 cover at an anchor, 3 contain, 4 stretch.
struct ImageFit {
  int32_t tag{0};
  double ax{0.5}, ay{0.5};
};
// The texture side a picture needs to fill w x h at `scale`: a cover-like fit needs the
// picture's shorter side to reach the box, so its longer side is scaled past it.
double fit_texture_side(const String& key, double w, double h, const ImageFit& fit, double scale);
struct FitPlacement {
  bool drawn{false};
  double x{0}, y{0}, w{0}, h{0};
  double tx{0}, ty{0}, tw{1}, th{1};
};
// Where a decoded picture of dw x dh lands in (x, y, w, h); a size of 0 or less is no picture.
FitPlacement image_fit_place(double x, double y, double w, double h, double dw, double dh,
                             const ImageFit& fit);

// A picture that started to show at `shown_at` has faded in 150 ms later.
double picture_fade_end(double shown_at);

struct VisibleRect {
  double x{0}, y{0}, w{0}, h{0};
};
void paint_image(InstanceArray& window, const String& key, double x, double y, double w, double h,
                 const ImageFit& fit, double radius, double alpha, bool fades,
                 int32_t max_side = 8192, ColourWord placeholder = 0, bool cropped = false,
                 std::optional<VisibleRect> visible = std::nullopt);

// Told once per decode when its fade-in starts, with the motion log's label.
std::function<void(const std::string& label)>& image_fade_told();

double corner_radius_default(double radius, double w, double h);
double corner_radius_or_round(double radius, double w, double h);

}  // namespace ulra
