// A playing picture on a layer of its own. Drawn by a software rasteriser, every new picture
// would cost the window's thread a pass over all of its pixels. On the direct presents the
// canvas instead holds a hole where the picture lies, with only the UI above it; a worker
// thread scales each new picture straight to the shown size into the one of its two images the
// window does not show, ahead of the picture's slot when it can, lays the UI's pixels from the
// hole over it at the slot and puts the result into the window through an X connection of its
// own. The window's thread hands over the UI's pixels over the hole. A stream that keeps a
// clock is asked by the worker itself which picture is due, at each picture's time, so a window
// thread that is late for its frame no longer holds a picture back.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

constexpr int kTile = 32;
// Below this many pixels a picture is cheap to draw with the rest.
constexpr int64_t kLeastLayerPixels = 128 * 128;
constexpr int64_t kStreamKeyBase = 0x400000, kStreamKeyEnd = 0x800000;
// Reads of the canvas over the hole at least this large go back once handed over.
constexpr size_t kKeptReadBytes = 256 * 1024;

enum TileState : uint8_t { kPictureOnly = 0, kUiOnly = 1, kMixed = 2 };

struct Layer {
  // Window thread.
  int32_t stream = 0;
  unsigned long window = 0;
  std::thread worker;
  // The canvas's parts over the hole as read back, one after another, and the tiles' states,
  // copied into `overlay` and `tiles` under the lock: the read itself holds no lock the worker
  // waits on. Only the parts read are held: the rest of the canvas is in `overlay`, which this
  // thread alone writes.
  std::vector<uint8_t> ui;
  std::vector<uint8_t> ui_tiles;

  // Under `m`: what the worker works from.
  std::mutex m;
  std::condition_variable wake, idle;
  bool stop = false, busy = false;
  bool ready = false;         // the UI's pixels over the hole were handed over since the last move
  bool need_paint = false;    // a new picture, or the old one at a new size
  bool ask_due = true;        // the stream is to be asked for the picture due now
  double next_due = 0;        // monotonic ms of the stream's next picture (infinite: none known)
  uint64_t paint_serial = 0;  // the stream's count of its pictures, for the one held in `paint`
  PixelRect rect;             // window pixels the layer owns
  LayerCrop crop;
  uint64_t generation = 0;  // counts moves
  LayerPaint paint;
  double paint_time = 0;
  double paint_due = 0;  // monotonic ms at which the picture in `paint` came due
  // The due time a picture was last looked up for ahead of it (none: NaN): looked up once,
  // and again once the stream has a new picture or clock.
  double ahead_for = std::numeric_limits<double>::quiet_NaN();
  std::vector<uint8_t> overlay;  // premultiplied B, G, R, A of the canvas over the hole
  std::vector<uint8_t> tiles;
  PixelRect dirty;  // layer pixels to compose again
  std::atomic<int64_t> presented{0};
  // Monotonic ms at which the worker last took a new picture to put (NaN: none yet).
  std::atomic<double> put_taken{std::numeric_limits<double>::quiet_NaN()};
  // The display's refresh period: a new picture goes up at most once in it.
  double period_ms = 1000.0 / 60;

  // Worker thread.
  Display* display = nullptr;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  // Two images: the one the window shows now, which a change of the UI alone is put from, and
  // the one the next picture is scaled into, ahead of its slot when it is known.
  struct Image {
    XImage* x = nullptr;
    XShmSegmentInfo shm{};
  };
  Image images[2];
  int shown_image = 0;
  // What the image not shown holds: the time, move and crop of the picture scaled into it.
  bool spare_holds = false;
  double spare_time = 0;
  uint64_t spare_generation = 0;
  LayerCrop spare_crop;
  // The time of the picture last scaled ahead (none: NaN): each is tried once.
  double ahead_tried = std::numeric_limits<double>::quiet_NaN();
  // The scaled picture's pixels (B, G, R, X) of the tiles the UI covers, as they were before
  // it was laid over them; and each tile's state as the image shows it now. A tile's pixels
  // are written here before they are read, so the pages of tiles the UI never covers are never
  // touched.
  std::unique_ptr<uint8_t[]> picture;
  std::vector<uint8_t> composed;
  uint64_t made_for = ~uint64_t{0};
  // The worker's connection broke (the server went): the layer ends and leaves the process's
  // end to the window thread's own connection.
  std::atomic<bool> lost{false};
  // The worker cannot put pictures on this server (no connection, no shared image): the window
  // takes the stream back and draws its pictures itself.
  std::atomic<bool> refused{false};
  // Monotonic ms before which no new picture is put: pictures due faster than the display
  // shows them (a fast speed) would only stand for part of a refresh each.
  double next_put = -std::numeric_limits<double>::infinity();
  // The slot at which the layer last waited for a picture due just after it (none: NaN).
  double waited_slot = std::numeric_limits<double>::quiet_NaN();
};

// The refresh period of the display the window is on, 60 Hz when it does not say (window
// thread).
double display_period_ms() {
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetCurrentDisplayMode(0, &mode) == 0 &&
      mode.refresh_rate >= 24 && mode.refresh_rate <= 1000)
    return 1000.0 / mode.refresh_rate;
  return 1000.0 / 60;
}

Layer* g_layers[kRenderSlots] = {};
// The stream a slot's layer could not show: its pictures stay the window's to draw.
int32_t g_refused_stream[kRenderSlots] = {};
// Over the slots' entries where another thread looks a layer up (a decoded picture's wake);
// the window thread writes them only with it held.
std::mutex g_layers_lock;

double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Takes a picture given to the layer unless it already holds a later one (under `m`).
void take_paint(Layer& l, LayerPaint paint, double time, uint64_t serial, double came_due) {
  if (serial != 0 && serial < l.paint_serial) return;
  l.paint = std::move(paint);
  l.paint_time = time;
  l.paint_due = came_due;
  l.paint_serial = serial;
  l.need_paint = true;
}

int32_t w_of(const PixelRect& p) { return p.right - p.left; }
int32_t h_of(const PixelRect& p) { return p.bottom - p.top; }
bool empty(const PixelRect& p) { return p.right <= p.left || p.bottom <= p.top; }
PixelRect join(const PixelRect& a, const PixelRect& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}
PixelRect meet(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

// ---- the worker ----

void drop_image(Layer& l, Layer::Image& i) {
  if (!i.x) return;
  XShmDetach(l.display, &i.shm);
  XSync(l.display, False);
  shmdt(i.shm.shmaddr);
  i.x->data = nullptr;
  XDestroyImage(i.x);
  i.x = nullptr;
}

void drop_images(Layer& l) {
  for (Layer::Image& i : l.images) drop_image(l, i);
  l.spare_holds = false;
}

bool make_image(Layer& l, Layer::Image& i, int32_t w, int32_t h) {
  // Rows with the room the scaler writes into past a row's end; only w columns are put.
  const int32_t across = static_cast<int32_t>(layer_row_bytes(w) / 4);
  i.x = XShmCreateImage(l.display, l.visual, l.depth, ZPixmap, nullptr, &i.shm, across, h);
  if (!i.x) return false;
  if (i.x->bits_per_pixel != 32) {
    XDestroyImage(i.x);
    i.x = nullptr;
    return false;
  }
  i.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(i.x->bytes_per_line) * h, IPC_CREAT | 0600);
  if (i.shm.shmid < 0) {
    XDestroyImage(i.x);
    i.x = nullptr;
    return false;
  }
  i.shm.shmaddr = i.x->data = static_cast<char*>(shmat(i.shm.shmid, nullptr, 0));
  i.shm.readOnly = True;
  bool ok = i.shm.shmaddr != reinterpret_cast<char*>(-1);
  // The window's own presents attached a segment to this server already.
  if (ok) ok = XShmAttach(l.display, &i.shm);
  shmctl(i.shm.shmid, IPC_RMID, nullptr);
  if (!ok) {
    if (i.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(i.shm.shmaddr);
    i.x->data = nullptr;
    XDestroyImage(i.x);
    i.x = nullptr;
    return false;
  }
  XSync(l.display, False);
  return true;
}

bool make_images(Layer& l, int32_t w, int32_t h) {
  drop_images(l);
  l.shown_image = 0;
  return make_image(l, l.images[0], w, h) && make_image(l, l.images[1], w, h);
}

uint8_t* pixels_of(const Layer::Image& i) { return reinterpret_cast<uint8_t*>(i.x->data); }
size_t pitch_of(const Layer::Image& i) { return static_cast<size_t>(i.x->bytes_per_line); }

bool same_crop(const LayerCrop& a, const LayerCrop& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

inline uint8_t over(int ui, int pic, int keep) {
  int v = ui + ((pic * keep + 128) * 257 >> 16);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The window's pixels of the tiles that `part` touches, in `into`, the image the worker puts
// (under the lock: the overlay is the window thread's to write). A new picture is scaled
// straight into the image, so tiles with no UI over them take no further pass; the picture's
// pixels under the UI are kept in `picture` for the UI's next change. `fresh`: the image holds
// a new picture everywhere.
void compose(Layer& l, const Layer::Image& into, const PixelRect& part, int32_t w, int32_t h,
             bool fresh) {
  const size_t pitch = static_cast<size_t>(w) * 4;
  const size_t out_pitch = pitch_of(into);
  const int tiles_across = (w + kTile - 1) / kTile;
  const size_t tile_count = static_cast<size_t>(tiles_across) * ((h + kTile - 1) / kTile);
  const bool have_overlay = l.overlay.size() == pitch * h && l.tiles.size() == tile_count;
  if (l.composed.size() != tile_count) l.composed.assign(tile_count, kPictureOnly);
  uint8_t* image = pixels_of(into);
  for (int ty = part.top / kTile; ty * kTile < part.bottom; ++ty) {
    for (int tx = part.left / kTile; tx * kTile < part.right; ++tx) {
      const size_t at = static_cast<size_t>(ty) * tiles_across + tx;
      const uint8_t state = have_overlay ? l.tiles[at] : uint8_t{kPictureOnly};
      const uint8_t was = fresh ? uint8_t{kPictureOnly} : l.composed[at];
      l.composed[at] = state;
      // The image shows the bare picture there and still should.
      if (was == kPictureOnly && state == kPictureOnly) continue;
      const int x0 = tx * kTile, x1 = std::min(x0 + kTile, w);
      const int y0 = ty * kTile, y1 = std::min(y0 + kTile, h);
      const size_t n = static_cast<size_t>(x1 - x0) * 4;
      for (int y = y0; y < y1; ++y) {
        uint8_t* pic = l.picture.get() + y * pitch + x0 * 4;
        uint8_t* out = image + y * out_pitch + x0 * 4;
        // The picture goes under the UI here: its pixels are kept first.
        if (was == kPictureOnly) std::memcpy(pic, out, n);
        if (state == kPictureOnly) {
          std::memcpy(out, pic, n);
          continue;
        }
        const uint8_t* ui = l.overlay.data() + y * pitch + x0 * 4;
        if (state == kUiOnly) {
          std::memcpy(out, ui, n);
          continue;
        }
        for (int x = 0; x < x1 - x0; ++x) {
          const uint8_t* u = ui + x * 4;
          const uint8_t* p = pic + x * 4;
          const int keep = 255 - u[3];
          out[x * 4 + 0] = over(u[0], p[0], keep);
          out[x * 4 + 1] = over(u[1], p[1], keep);
          out[x * 4 + 2] = over(u[2], p[2], keep);
          out[x * 4 + 3] = 255;
        }
      }
    }
  }
}

// Set on a layer's worker thread: an I/O error there is its own connection's.
thread_local bool t_layer_worker = false;
XIOErrorHandler g_io_error_before = nullptr;

// Xlib's I/O-error handler is the process's: on a layer's thread it says nothing and returns,
// so that the connection's own exit (below) ends the layer alone; elsewhere it is what it was,
// which says the display is gone and ends the process with status 1. Two threads in that
// exit at once fault in the exit handlers.
int layer_io_error(Display* d) {
  if (t_layer_worker) return 0;
  return g_io_error_before ? g_io_error_before(d) : 0;
}

void layer_connection_lost(Display*, void* layer) { static_cast<Layer*>(layer)->lost.store(true); }

// `p` grown to the whole tiles it touches, inside the layer.
PixelRect whole_tiles(const PixelRect& p, int32_t w, int32_t h) {
  if (empty(p)) return p;
  return PixelRect{p.left / kTile * kTile, p.top / kTile * kTile,
                   std::min(w, (p.right + kTile - 1) / kTile * kTile),
                   std::min(h, (p.bottom + kTile - 1) / kTile * kTile)};
}

void refuse(Layer& l, const char* why) {
  if (l.refused.exchange(true)) return;
  std::fprintf(stderr,
               "win: stream %d: its layer cannot put pictures (%s): the window draws them\n",
               static_cast<int>(l.stream), why);
}

// The spare image holds the picture of `time` as the layer stands now (worker thread, under the
// lock).
bool spare_is(const Layer& l, double time) {
  return l.spare_holds && l.spare_time == time && l.spare_generation == l.generation &&
         same_crop(l.spare_crop, l.crop);
}

// Scales the picture of `time` into the image the window does not show, ahead of its slot:
// only its compose and put are left for the slot, and the scale, which takes the longest and
// varies the most, no longer moves the moment each picture reaches the screen. The lock is let
// go meanwhile (taken on entry and on return).
void scale_spare(Layer& l, std::unique_lock<std::mutex>& lock, LayerPaint paint, double time) {
  const LayerCrop crop = l.crop;
  const int32_t w = w_of(l.rect), h = h_of(l.rect);
  const uint64_t generation = l.generation;
  l.spare_holds = false;
  l.ahead_tried = time;
  lock.unlock();
  const Layer::Image& spare = l.images[1 - l.shown_image];
  const bool scaled = w > 0 && h > 0 && paint(crop, w, h, pixels_of(spare), pitch_of(spare));
  // The painter's last reference of the picture goes outside the lock.
  paint = nullptr;
  lock.lock();
  if (!scaled) return;
  l.spare_holds = true;
  l.spare_time = time;
  l.spare_generation = generation;
  l.spare_crop = crop;
}

void run_worker(Layer* l, std::string display_name) {
  t_layer_worker = true;
  static std::once_flag handler_set;
  std::call_once(handler_set, [] { g_io_error_before = XSetIOErrorHandler(layer_io_error); });
  l->display = XOpenDisplay(display_name.c_str());
  if (l->display) XSetIOErrorExitHandler(l->display, layer_connection_lost, l);
  bool usable = false;
  if (l->display) {
    XWindowAttributes wa;
    if (XGetWindowAttributes(l->display, l->window, &wa) && wa.visual) {
      l->visual = wa.visual;
      l->depth = wa.depth;
      l->gc = XCreateGC(l->display, l->window, 0, nullptr);
      usable = l->gc != nullptr && XShmQueryExtension(l->display);
    }
  }
  if (!usable) refuse(*l, l->display ? "no window or shared images" : "no connection");
  std::unique_lock<std::mutex> lock(l->m);
  while (!l->stop && !l->lost.load()) {
    if (l->ask_due && l->ready && !l->refused.load() && stream_hooks().due) {
      // The stream is asked without the layer's lock: its own lock is never taken inside ours.
      l->ask_due = false;
      // The picture due now came due when the last one asked for said the next would, or by
      // the clock when none was listed then: counted from when a late decoder listed it, the
      // slots would stay behind the pictures once the decoder caught up, each waiting most of
      // a refresh, until a wake a hair late put the next one's time within its slot's reach
      // and the one held was passed over.
      const double was_next = l->next_due;
      lock.unlock();
      double time = 0, next = std::numeric_limits<double>::infinity();
      double due_at = std::numeric_limits<double>::infinity();
      uint64_t serial = 0;
      const double asked = monotonic_ms();
      LayerPaint due = stream_hooks().due(l->stream, asked, time, due_at, next, serial);
      lock.lock();
      l->next_due = next;
      if (due) take_paint(*l, std::move(due), time, serial, std::min({was_next, asked, due_at}));
      continue;
    }
    if (l->ready && l->need_paint) {
      // Before its refresh slot a new picture waits, and the one due at the slot is taken then,
      // or the one due just after it.
      const double now = monotonic_ms();
      const double put_at =
          layer_put_at(now, l->next_put, l->next_due, l->period_ms, l->waited_slot == l->next_put);
      if (put_at > now) {
        // Waiting for its slot, the picture is scaled meanwhile, when it is sure to go up
        // then: the next comes due after the slot.
        if (usable && now < l->next_put && l->next_due > l->next_put &&
            std::isfinite(l->next_due) && l->paint && l->made_for == l->generation &&
            l->ahead_tried != l->paint_time && !spare_is(*l, l->paint_time)) {
          scale_spare(*l, lock, l->paint, l->paint_time);
          continue;
        }
        if (now >= l->next_put) l->waited_slot = l->next_put;
        using Ms = std::chrono::duration<double, std::milli>;
        const auto at = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(Ms(put_at)));
        l->wake.wait_until(lock, at);
        l->ask_due = true;
        continue;
      }
    }
    if (!(l->ready && (l->need_paint || !empty(l->dirty)))) {
      // The picture that will be due at the next slot is scaled while it waits for its time.
      const double ahead_at = std::max(l->next_due, l->next_put);
      if (usable && l->ready && l->made_for == l->generation && stream_hooks().ahead &&
          std::isfinite(ahead_at) && ahead_at != l->ahead_for && ahead_at > monotonic_ms()) {
        l->ahead_for = ahead_at;
        lock.unlock();
        double time = 0;
        // A hair after the time the stream said its next picture comes due: at that very time
        // the clock's rounding may still find the one before.
        LayerPaint next = stream_hooks().ahead(l->stream, ahead_at + 0.25, time);
        lock.lock();
        if (next && l->ahead_tried != time && !spare_is(*l, time))
          scale_spare(*l, lock, std::move(next), time);
        continue;
      }
      if (l->ready && std::isfinite(l->next_due)) {
        using Ms = std::chrono::duration<double, std::milli>;
        const auto at = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(Ms(l->next_due)));
        l->wake.wait_until(lock, at);
      } else {
        l->wake.wait(lock);
      }
      l->ask_due = true;
      continue;
    }
    l->busy = true;
    const bool painting = l->need_paint;
    const double put_at = monotonic_ms();
    l->need_paint = false;
    LayerPaint paint = painting ? l->paint : LayerPaint{};
    const double time = l->paint_time;
    const double came_due = l->paint_due;
    const PixelRect rect = l->rect;
    const LayerCrop crop = l->crop;
    const int32_t w = w_of(rect), h = h_of(rect);
    const uint64_t generation = l->generation;
    const bool scaled_ahead = painting && spare_is(*l, time);
    PixelRect dirty = l->dirty;
    l->dirty = PixelRect{};
    lock.unlock();
    bool shown = false;
    if (usable && w > 0 && h > 0) {
      bool fresh = false;
      if (l->made_for != generation) {
        l->picture.reset();
        l->picture.reset(new uint8_t[static_cast<size_t>(w) * h * 4]);
        if (!make_images(*l, w, h)) {
          usable = false;
          refuse(*l, "no shared image");
        }
        l->made_for = generation;
        dirty = PixelRect{0, 0, w, h};
        // Black until a picture comes, as the picture's own pixels of every tile.
        if (usable) {
          const Layer::Image& black = l->images[l->shown_image];
          std::memset(black.x->data, 0, pitch_of(black) * h);
          fresh = true;
        }
      }
      int into = l->shown_image;
      if (usable && painting && paint) {
        // Scaled straight into the image the server reads next: one pass over the pixels a
        // picture, and the image shown stays whole for a change of the UI meanwhile.
        const int spare = 1 - l->shown_image;
        if ((scaled_ahead && l->spare_holds) ||
            paint(crop, w, h, pixels_of(l->images[spare]), pitch_of(l->images[spare]))) {
          into = spare;
          shown = fresh = true;
        }
        l->spare_holds = false;
        dirty = PixelRect{0, 0, w, h};
      }
      dirty = whole_tiles(meet(dirty, PixelRect{0, 0, w, h}), w, h);
      if (usable && !empty(dirty)) {
        const Layer::Image& image = l->images[into];
        lock.lock();
        compose(*l, image, dirty, w, h, fresh);
        lock.unlock();
        XShmPutImage(l->display, l->window, l->gc, image.x, dirty.left, dirty.top,
                     rect.left + dirty.left, rect.top + dirty.top,
                     static_cast<unsigned>(w_of(dirty)), static_cast<unsigned>(h_of(dirty)), False);
        // Answered: the server has put the pixels, and either image may be written again.
        XSync(l->display, False);
        l->shown_image = into;
      }
    }
    if (shown) {
      l->next_put = layer_next_slot(put_at, l->next_put, came_due, l->period_ms);
      l->put_taken.store(put_at, std::memory_order_relaxed);
      l->presented.fetch_add(1, std::memory_order_relaxed);
      if (stream_hooks().presented) stream_hooks().presented(l->stream, time);
    }
    lock.lock();
    l->busy = false;
    // A later picture may have come due while this one was put.
    l->ask_due = true;
    l->idle.notify_all();
  }
  lock.unlock();
  // A lost connection takes no more requests; the process ends on the window thread.
  if (l->lost.load()) return;
  drop_images(*l);
  if (l->gc) XFreeGC(l->display, l->gc);
  if (l->display) XCloseDisplay(l->display);
}

}  // namespace

double layer_put_at(double now, double next_put, double next_due, double period_ms, bool waited) {
  if (now < next_put) return next_put;
  if (!waited && next_due > now && next_due - now < period_ms / 4) return next_due;
  return now;
}

double layer_next_slot(double put_at, double slot, double came_due, double period_ms) {
  const double meant = std::min(put_at, std::max(slot, came_due));
  return std::max(meant - period_ms / 4, slot) + period_ms;
}

namespace {

// Waits for the worker's turn in flight (window thread, with the lock held).
void wait_idle(Layer& l, std::unique_lock<std::mutex>& lock) {
  l.idle.wait(lock, [&] { return !l.busy; });
}

void end_layer(int slot) {
  Layer* l = g_layers[slot];
  if (!l) return;
  {
    std::lock_guard<std::mutex> lock(g_layers_lock);
    g_layers[slot] = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(l->m);
    l->stop = true;
  }
  l->wake.notify_all();
  // Joined, not left: what the window shows next must come after the layer's last put.
  if (l->worker.joinable()) l->worker.join();
  delete l;
}

// Where instance `n` shows a stream on a layer: its pixels and the part of the picture there.
bool layer_place_of(const float* n, double scale, int32_t pixel_w, int32_t pixel_h, PixelRect& rect,
                    LayerCrop& crop) {
  if (static_cast<int>(std::floor(n[5] + 0.5f)) != 9 || n[32] != 0) return false;
  if (!(n[2] > 0) || !(n[3] > 0)) return false;
  double l = n[0], t = n[1], r = n[0] + n[2], b = n[1] + n[3];
  double cl = std::max(l, double(n[16])), ct = std::max(t, double(n[17]));
  double cr = std::min(r, double(n[18])), cb = std::min(b, double(n[19]));
  if (n[40] != 0 || n[41] != 0 || n[42] != 0 || n[43] != 0) {
    cl = std::max(cl, double(n[40]));
    ct = std::max(ct, double(n[41]));
    cr = std::min(cr, double(n[42]));
    cb = std::min(cb, double(n[43]));
  }
  if (!std::isfinite(l + t + r + b) || !(cr > cl) || !(cb > ct)) return false;
  // Every pixel the hole may take, and perhaps a few of its edge that the canvas covers.
  auto px = [&](double v, int32_t most, bool up) {
    double p = up ? std::ceil(v * scale) : std::floor(v * scale);
    return static_cast<int32_t>(std::clamp(p, 0.0, double(most)));
  };
  rect = PixelRect{px(cl, pixel_w, false), px(ct, pixel_h, false), px(cr, pixel_w, true),
                   px(cb, pixel_h, true)};
  if (int64_t{w_of(rect)} * std::max(0, h_of(rect)) < kLeastLayerPixels || empty(rect))
    return false;
  const double bw = n[2] * scale, bh = n[3] * scale;
  double fx0 = std::clamp((rect.left - l * scale) / bw, 0.0, 1.0);
  double fx1 = std::clamp((rect.right - l * scale) / bw, 0.0, 1.0);
  double fy0 = std::clamp((rect.top - t * scale) / bh, 0.0, 1.0);
  double fy1 = std::clamp((rect.bottom - t * scale) / bh, 0.0, 1.0);
  // A magnified or cut picture shows only its part given in slots 12 to 15.
  if (n[14] > 0 && n[15] > 0 && std::isfinite(n[12]) && std::isfinite(n[13])) {
    fx0 = n[12] + fx0 * n[14];
    fx1 = n[12] + fx1 * n[14];
    fy0 = n[13] + fy0 * n[15];
    fy1 = n[13] + fy1 * n[15];
  }
  crop = LayerCrop{fx0, fy0, fx1 - fx0, fy1 - fy0};
  return crop.w > 0 && crop.h > 0;
}

bool shown_elsewhere(int slot, int32_t stream) {
  for (int i = 0; i < kRenderSlots; ++i)
    if (i != slot && g_layers[i] && g_layers[i]->stream == stream) return true;
  return false;
}

}  // namespace

StreamHooks& stream_hooks() {
  static StreamHooks* h = new StreamHooks();  // read by the layers' threads until the end
  return *h;
}

void set_stream_hooks(StreamHooks h) { stream_hooks() = std::move(h); }

bool layer_shows(int32_t stream) {
  if (stream <= 0) return false;
  for (Layer* l : g_layers)
    if (l && l->stream == stream && !l->refused.load()) return true;
  return false;
}

bool layer_refused(int32_t stream) {
  if (stream <= 0) return false;
  for (int32_t refused : g_refused_stream)
    if (refused == stream) return true;
  return false;
}

int64_t layer_presented(int32_t stream) {
  int64_t n = 0;
  for (Layer* l : g_layers)
    if (l && l->stream == stream) n += l->presented.load(std::memory_order_relaxed);
  return n;
}

double layer_put_phase() {
  double latest = std::numeric_limits<double>::quiet_NaN();
  for (Layer* l : g_layers) {
    if (!l) continue;
    const double t = l->put_taken.load(std::memory_order_relaxed);
    if (!std::isnan(t) && (std::isnan(latest) || t > latest)) latest = t;
  }
  // A hair after the put's turn began: a pass then finds the picture the layer took still due.
  return latest + 0.25;
}

bool layer_picture(int32_t stream, LayerPaint paint, double time, uint64_t serial, double due_ms) {
  bool taken = false;
  for (Layer* l : g_layers) {
    if (!l || l->stream != stream || l->refused.load()) continue;
    {
      std::lock_guard<std::mutex> lock(l->m);
      take_paint(*l, paint, time, serial, std::min(monotonic_ms(), due_ms));
    }
    l->wake.notify_one();
    taken = true;
  }
  return taken;
}

void layer_wake(int32_t stream) {
  std::lock_guard<std::mutex> slots(g_layers_lock);
  for (Layer* l : g_layers) {
    if (!l || l->stream != stream) continue;
    {
      std::lock_guard<std::mutex> lock(l->m);
      l->ask_due = true;
      l->ahead_for = std::numeric_limits<double>::quiet_NaN();
    }
    l->wake.notify_one();
  }
}

bool place_layer(int slot, const float* inst, int32_t count, double scale, int32_t pixel_w,
                 int32_t pixel_h) {
  if (slot < 0 || slot >= kRenderSlots) return false;
  // The largest stream picture that can stand on a layer.
  int32_t stream = 0;
  PixelRect rect;
  LayerCrop crop;
  if (direct_present_shared(slot, pixel_w, pixel_h)) {
    int64_t best = 0;
    for (int32_t i = 0; i < count; ++i) {
      const float* n = inst + static_cast<size_t>(i) * kInstanceFloats;
      const float key = n[20];
      if (!(key > kStreamKeyBase && key < kStreamKeyEnd)) continue;
      PixelRect r;
      LayerCrop c;
      if (!layer_place_of(n, scale, pixel_w, pixel_h, r, c)) continue;
      const int32_t id = static_cast<int32_t>(static_cast<int64_t>(key) - kStreamKeyBase);
      if (shown_elsewhere(slot, id) || id == g_refused_stream[slot]) continue;
      const int64_t area = int64_t{w_of(r)} * h_of(r);
      if (area > best) {
        best = area;
        stream = id;
        rect = r;
        crop = c;
      }
    }
  }
  Layer* l = g_layers[slot];
  if (l && l->refused.load()) {
    // Not tried again for this stream: each try would cost a connection and a thread a frame.
    g_refused_stream[slot] = l->stream;
    end_layer(slot);
    return true;
  }
  if (l && l->stream != stream) {
    end_layer(slot);
    l = nullptr;
  }
  if (!stream) return l != nullptr;
  if (!l) {
    l = new Layer();
    l->stream = stream;
    l->window = direct_present_window_of(slot);
    l->rect = rect;
    l->crop = crop;
    l->generation = 1;
    const int tiles = ((w_of(rect) + kTile - 1) / kTile) * ((h_of(rect) + kTile - 1) / kTile);
    l->overlay.assign(static_cast<size_t>(w_of(rect)) * h_of(rect) * 4, 0);
    l->tiles.assign(static_cast<size_t>(tiles), kPictureOnly);
    if (stream_hooks().current)
      l->paint = stream_hooks().current(stream, l->paint_time, l->paint_serial);
    l->need_paint = static_cast<bool>(l->paint);
    l->period_ms = display_period_ms();
    try {
      l->worker = std::thread(run_worker, l, direct_present_display_name());
    } catch (...) {
      delete l;
      return false;
    }
    std::lock_guard<std::mutex> slots(g_layers_lock);
    g_layers[slot] = l;
    return true;
  }
  std::unique_lock<std::mutex> lock(l->m);
  if (l->rect == rect && std::memcmp(&l->crop, &crop, sizeof crop) == 0) return false;
  // Moved or resized: the worker's turn in flight ends first, so that the window's own puts
  // of what the layer leaves come after it.
  wait_idle(*l, lock);
  const bool resized = w_of(l->rect) != w_of(rect) || h_of(l->rect) != h_of(rect);
  l->rect = rect;
  l->crop = crop;
  l->generation += 1;
  l->ready = false;
  if (resized) {
    const int tiles = ((w_of(rect) + kTile - 1) / kTile) * ((h_of(rect) + kTile - 1) / kTile);
    l->overlay.assign(static_cast<size_t>(w_of(rect)) * h_of(rect) * 4, 0);
    l->tiles.assign(static_cast<size_t>(tiles), kPictureOnly);
    l->ui.clear();
    l->ui_tiles.clear();
  }
  l->need_paint = static_cast<bool>(l->paint);
  return true;
}

int32_t layer_stream(int slot) {
  if (slot < 0 || slot >= kRenderSlots || !g_layers[slot]) return 0;
  return g_layers[slot]->stream;
}

bool layer_rect(int slot, PixelRect& rect) {
  if (slot < 0 || slot >= kRenderSlots || !g_layers[slot]) return false;
  rect = g_layers[slot]->rect;  // written only by this thread
  return true;
}

void layer_take_ui(int slot, GLuint canvas_fbo, const std::vector<PixelRect>& parts) {
  Layer* l = slot >= 0 && slot < kRenderSlots ? g_layers[slot] : nullptr;
  if (!l) return;
  // The rectangle and the window thread's buffers change only on this thread.
  const PixelRect rect = l->rect;
  const int32_t w = w_of(rect), h = h_of(rect);
  const int tiles_across = (w + kTile - 1) / kTile;
  const size_t bytes = static_cast<size_t>(w) * std::max(0, h) * 4;
  const size_t tile_count = static_cast<size_t>(tiles_across) * ((h + kTile - 1) / kTile);
  if (l->ui_tiles.size() != tile_count) l->ui_tiles.assign(tile_count, kPictureOnly);
  // Each part taken, in the layer's pixels, and where its rows start in `ui`.
  std::vector<PixelRect> taken;
  std::vector<size_t> starts;
  size_t need = 0;
  // The overlay holds the canvas outside the parts; it is made with the layer and at its sizes.
  const bool have_overlay = l->overlay.size() == bytes;
  for (const PixelRect& whole : parts) {
    if (!have_overlay) break;
    const PixelRect p = meet(whole, rect);
    if (empty(p)) continue;
    taken.push_back(
        {p.left - rect.left, p.top - rect.top, p.right - rect.left, p.bottom - rect.top});
    starts.push_back(need);
    need += static_cast<size_t>(w_of(p)) * h_of(p) * 4;
  }
  l->ui.resize(need);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (size_t i = 0; i < taken.size(); ++i) {
    const PixelRect& local = taken[i];
    glReadPixels(local.left + rect.left, local.top + rect.top, w_of(local), h_of(local), GL_BGRA,
                 GL_UNSIGNED_BYTE, l->ui.data() + starts[i]);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Each tile a part touches is looked at whole, as the canvas now stands there: the parts read
  // (a later one over an earlier) over what the overlay holds from before.
  std::vector<uint8_t> tile(static_cast<size_t>(kTile) * kTile * 4);
  std::vector<uint8_t> looked(tile_count, 0);
  for (const PixelRect& local : taken)
    for (int ty = local.top / kTile; ty * kTile < local.bottom; ++ty)
      for (int tx = local.left / kTile; tx * kTile < local.right; ++tx) {
        const size_t at_tile = static_cast<size_t>(ty) * tiles_across + tx;
        if (looked[at_tile]) continue;
        looked[at_tile] = 1;
        const PixelRect box{tx * kTile, ty * kTile, std::min(tx * kTile + kTile, w),
                            std::min(ty * kTile + kTile, h)};
        const size_t tile_row = static_cast<size_t>(w_of(box)) * 4;
        for (int y = box.top; y < box.bottom; ++y)
          std::memcpy(tile.data() + (y - box.top) * tile_row,
                      l->overlay.data() + (static_cast<size_t>(y) * w + box.left) * 4, tile_row);
        for (size_t i = 0; i < taken.size(); ++i) {
          const PixelRect m = meet(taken[i], box);
          if (empty(m)) continue;
          const size_t part_w = static_cast<size_t>(w_of(taken[i]));
          for (int y = m.top; y < m.bottom; ++y)
            std::memcpy(tile.data() + (y - box.top) * tile_row + (m.left - box.left) * 4,
                        l->ui.data() + starts[i] +
                            ((y - taken[i].top) * part_w + (m.left - taken[i].left)) * 4,
                        static_cast<size_t>(w_of(m)) * 4);
        }
        bool any_hole = false, any_ui = false;
        const size_t pixels = static_cast<size_t>(w_of(box)) * h_of(box);
        for (size_t k = 0; k < pixels && !(any_hole && any_ui); ++k) {
          const uint8_t a = tile[k * 4 + 3];
          if (a != 255) any_hole = true;
          if (a != 0) any_ui = true;
        }
        l->ui_tiles[at_tile] = any_hole && any_ui ? kMixed : any_ui ? kUiOnly : kPictureOnly;
      }
  {
    std::lock_guard<std::mutex> lock(l->m);
    if (l->overlay.size() == bytes && l->tiles.size() == tile_count) {
      for (size_t i = 0; i < taken.size(); ++i) {
        const PixelRect& local = taken[i];
        const size_t row = static_cast<size_t>(w_of(local)) * 4;
        for (int y = local.top; y < local.bottom; ++y) {
          const size_t at = (static_cast<size_t>(y) * w + local.left) * 4;
          std::memcpy(l->overlay.data() + at,
                      l->ui.data() + starts[i] + static_cast<size_t>(y - local.top) * row, row);
        }
        for (int ty = local.top / kTile; ty * kTile < local.bottom; ++ty) {
          const size_t from = static_cast<size_t>(ty) * tiles_across + local.left / kTile;
          const size_t to = static_cast<size_t>(ty) * tiles_across + (local.right - 1) / kTile + 1;
          std::memcpy(l->tiles.data() + from, l->ui_tiles.data() + from, to - from);
        }
        l->dirty = join(l->dirty, local);
      }
    }
    l->ready = true;
  }
  l->wake.notify_one();
  // A read of much of the hole (a first frame, a resize) is not kept for the small parts after.
  if (l->ui.capacity() >= kKeptReadBytes) std::vector<uint8_t>().swap(l->ui);
}

void layer_release(int slot) {
  if (slot >= 0 && slot < kRenderSlots) end_layer(slot);
}

}  // namespace ulra::os::render
