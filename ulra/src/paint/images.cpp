#include "paint/images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "hostapi/host.h"
#include "paint/gif.h"
#include "paint/image_requests.h"
#include "paint/kept_part.h"
#include "signals/graph.h"

namespace ulra {

namespace {

// One key's list runs from the smallest side to the largest. The index finds the same decode by
// host id, so a decode joins and leaves both together. decoded_bytes counts ready decodes only.
struct Store {
  std::map<String, std::vector<ImageDecodePtr>> decodes;
  std::map<int32_t, std::pair<String, ImageDecodePtr>> index;
  std::map<String, std::unique_ptr<ImageEntry>> entries;
  double decoded_bytes{0};
  std::map<const void*, int64_t> passes;  // let-go passes run, per window
};

Store& store() {
  static Store s;
  return s;
}

// Looks at the subscriber list directly, because reading the signal to find out could itself add a
// subscriber.
template <class T>
bool node_has_subscribers(const Signal<T>& s) {
  return static_cast<ReactiveLink*>(s.node()->subs) != nullptr;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. A
// "mem:" key has no other source than its bytes, so nothing is requested until they are put.
bool is_mem_key(const String& key) { return key.rfind(u"mem:", 0) == 0; }
bool is_pdf_key(const String& key) { return key.rfind(u"pdf:", 0) == 0; }

// Each UTF-16 unit outside ASCII becomes one '?', so different keys can give the same text. Use it
// for labels, never for lookup.
std::string utf8(const String& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Goes before the first decode of equal or larger side. image_decode_at relies on this ascending
// order to find the nearest larger and nearest smaller decode in one walk.
void insert_by_side(std::vector<ImageDecodePtr>& list, const ImageDecodePtr& d) {
  auto at = std::find_if(list.begin(), list.end(),
                         [&](const ImageDecodePtr& e) { return e->side >= d->side; });
  list.insert(at, d);
}

void register_decode(const String& key, const ImageDecodePtr& d) {
  store().index[d->id] = {key, d};
  if (d->state == 1) store().decoded_bytes += d->width * d->height * 4;
}

// The untracked read keeps a computation that bumps the version from subscribing to it.
void bump_version(const String& key) {
  ImageEntry& e = image_entry(key);
  e.version.set(e.version.untracked() + 1);
}

// Callers pass a copy of the pointer and key held outside the list, since the erase shifts the
// elements and may remove the whole map entry.
void remove_decode(const String& key, const ImageDecodePtr& d) {
  host_drop_image(d->id);
  image_release_decode(d);
  auto it = store().decodes.find(key);
  if (it == store().decodes.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), d), list.end());
  if (list.empty()) store().decodes.erase(it);
}

// Asks the host only while the decode is pending. If it still is, the function returns before the
// batch and no reader wakes.
void poll_decode(const String& key, const ImageDecodePtr& d, double now) {
  if (d->state == 0) {
    std::array<double, 4> info{};
    int32_t state = host_image_info(d->id, info);
    if (state == 1) {
      // A picture of no size would give fits of no number: it counts as failed.
      bool sized = info[0] > 0 && info[1] > 0 && std::isfinite(info[0]) && std::isfinite(info[1]);
      if (!sized) {
        state = -1;
      } else {
        d->width = info[0];
        d->height = info[1];
        d->source_width = info[2];
        d->source_height = info[3];
        // Four bytes a pixel: a 512 x 256 decode adds 524288. image_release_decode later takes off
        // the same product, so width and height must not change in between.
        store().decoded_bytes += d->width * d->height * 4;
        // A decode that replaces a shown one carries on its fade instead of starting again from
        // nothing.
        d->fade_start = d->inherited_fade_start ? *d->inherited_fade_start : now;
      }
    }
    d->state = state;
    if (state == 0) return;
  }
  // Batched so that readers see the new size and the new version together.
  batch([&] {
    if (d->state == 1 && d->side > 0) {
      auto it = store().decodes.find(key);
      if (it != store().decodes.end()) {
        // Stale decodes stood in until this fresh one was ready. They are gathered first because
        // remove_decode edits the list being walked.
        std::vector<ImageDecodePtr> stale;
        for (const auto& e : it->second)
          if (e->side == 0) stale.push_back(e);
        for (const auto& e : stale) remove_decode(key, e);
      }
      SourceSize size;
      if (d->source_width > 0 && d->source_height > 0)
        size = std::make_pair(d->source_width, d->source_height);
      image_entry(key).size.set(size);
    }
    bump_version(key);
  });
}

const void* current_window() {
  const auto& key = image_window_key();
  return key ? key() : nullptr;
}

// Stores the window's pass count, not a time; a window seen for the first time starts at 0.
void note_shown(const ImageDecodePtr& d) {
  const void* w = current_window();
  d->shown_in[w] = store().passes[w];
}

const Bytes* known_bytes(const String& key) {
  auto a = gif_animations().find(key);
  if (a != gif_animations().end()) return &a->second.gif;
  auto b = picture_bytes().find(key);
  return b == picture_bytes().end() ? nullptr : &b->second;
}

}  // namespace

ImageFrame& image_frame() {
  static ImageFrame frame;
  return frame;
}

std::function<const void*()>& image_window_key() {
  static std::function<const void*()> key;
  return key;
}

std::function<void(std::function<void(int32_t)>)>& image_frame_end_stamp() {
  static std::function<void(std::function<void(int32_t)>)> hook;
  return hook;
}

// Rounds up to a power of two: 65 gives 128, 300 gives 512, and anything above 8192 stays at 8192.
// Zero, negative and NaN give 64.
int32_t texture_side(double wanted) {
  int32_t side = 64;
  while (wanted > side && side < 8192) side *= 2;
  return side;
}

bool image_has_bytes(const String& key) { return picture_bytes().count(key) != 0; }

void image_put_bytes(const String& key, const Bytes& bytes) {
  const Bytes* known = known_bytes(key);
  // Compared before the bytes are written below, as the pointer leads into the stored copy. With
  // no known bytes, existing decodes came from another source and count as changed.
  bool changed = known ? *known != bytes : store().decodes.count(key) != 0;
  gif_stop_animation(key);
  if (!gif_within_budget(key, bytes)) picture_bytes()[key] = bytes;
  if (!changed) return;
  batch([&] {
    auto it = store().decodes.find(key);
    if (it != store().decodes.end()) {
      // Pending decodes belong to the old bytes, and a failed one would block the new request.
      // Ready ones get side 0, below any real side, so they can still be shown as a fallback until
      // a fresh decode arrives.
      std::vector<ImageDecodePtr> drop;
      for (const auto& d : it->second) {
        if (d->state != 1)
          drop.push_back(d);
        else
          d->side = 0;
      }
      for (const auto& d : drop) remove_decode(key, d);
    }
    bump_version(key);
  });
}

void image_forget(const String& key) {
  gif_stop_animation(key);
  picture_bytes().erase(key);
  auto it = store().decodes.find(key);
  if (it != store().decodes.end()) {
    auto list = it->second;
    for (const auto& d : list) {
      host_drop_image(d->id);
      image_release_decode(d);
    }
    store().decodes.erase(key);
  }
  // An entry still being read stays: image_entry would otherwise build new signals that the
  // present readers do not follow.
  auto e = store().entries.find(key);
  if (e != store().entries.end() && !node_has_subscribers(e->second->size) &&
      !node_has_subscribers(e->second->version))
    store().entries.erase(e);
}

// Creates the entry on first use, even for a mere read; image_collect_entries clears those left
// without readers or decodes.
ImageEntry& image_entry(const String& key) {
  auto& slot = store().entries[key];
  if (!slot) slot = std::make_unique<ImageEntry>();
  return *slot;
}

int32_t image_track(const String& key) { return image_entry(key).version.get(); }

SourceSize image_natural_size(const String& key) { return image_entry(key).size.get(); }

// Mode 1 takes the given side as it is, mode 2 treats it as a limit, and other modes leave it
// free. For an 800 x 400 source at display scale 2, limits of 300 and 100 go 400 x 200, then 300 x
// 150, then 200 x 100. A single fixed side sets the other by ratio, before any limit is looked at.
std::pair<double, double> image_measure(const String& key, double width, int32_t width_mode,
                                        double height, int32_t height_mode) {
  SourceSize size = image_natural_size(key);
  // A source of no size measures as no picture rather than dividing by it.
  if (size && !(size->first > 0 && size->second > 0)) size.reset();
  if (!size) return {width_mode == 1 ? width : 0, height_mode == 1 ? height : 0};
  double sw = size->first, sh = size->second;
  double ratio = sw / sh;
  if (width_mode == 1 && height_mode == 1) return {width, height};
  if (width_mode == 1) return {width, width / ratio};
  if (height_mode == 1) return {ratio * height, height};
  double scale = image_frame().display_scale > 0 ? image_frame().display_scale : 1;
  sw /= scale;
  sh /= scale;
  if (width_mode == 2 && sw > width) {
    sh = sh * width / sw;
    sw = width;
  }
  if (height_mode == 2 && sh > height) return {sw * height / sh, height};
  return {sw, sh};
}

bool image_has_ready(const String& key) {
  // Read before any early return, so a caller told false is still run again when the version
  // changes.
  image_track(key);
  if (is_mem_key(key) && !image_has_bytes(key)) return false;
  auto it = store().decodes.find(key);
  if (it == store().decodes.end()) return false;
  for (const auto& d : it->second)
    if (d->state == 1) return true;
  return false;
}

// A pending decode smaller than the wanted side does not count, nor does a side nobody has
// requested yet.
bool image_loading(const String& key, double wanted) {
  image_track(key);
  if (is_mem_key(key) && !image_has_bytes(key)) return true;
  int32_t side = texture_side(wanted);
  auto it = store().decodes.find(key);
  if (it == store().decodes.end()) return false;
  for (const auto& d : it->second)
    if (d->state == 1 && d->side == side) return false;
  for (const auto& d : it->second)
    if (d->state == 0 && d->side >= side) return true;
  return false;
}

// With 256, 1024 and 2048 ready, a wanted 300 means side 512: 1024 is returned now and 512 is
// requested. A failed decode at any side stops further requests for the key until it is removed,
// so a broken picture is not asked for every frame.
ImageDecodePtr image_decode_at(const String& key, double wanted, int32_t frame_count, double now) {
  image_track(key);
  if (is_mem_key(key) && !image_has_bytes(key)) return nullptr;
  int32_t side = texture_side(wanted);
  ImageDecodePtr exact, larger, smaller;
  bool failure = false, under_way = false;
  auto it = store().decodes.find(key);
  if (it != store().decodes.end()) {
    for (const auto& d : it->second) {
      if (d->state == -1) failure = true;
      if (d->state == 0 && d->side >= side) under_way = true;
      if (d->state != 1) continue;
      if (d->side == side)
        exact = d;
      else if (d->side > side && !larger)
        larger = d;
      else if (d->side < side)
        smaller = d;
    }
  }
  ImageDecodePtr fallback = larger ? larger : smaller;
  ImageDecodePtr chosen;
  if (exact) {
    chosen = exact;
  } else if (under_way || failure) {
    chosen = fallback;
  } else {
    int32_t id;
    // Held bytes win over the key's prefix.
    auto bytes = picture_bytes().find(key);
    if (bytes != picture_bytes().end())
      id = load_image_from_bytes(bytes->second, side, utf8(key));
    else if (is_pdf_key(key))
      id = load_pdf_page_source(key, side);
    else
      id = load_image_from(key, side);
    auto d = std::make_shared<ImageDecode>();
    d->id = id;
    d->side = side;
    d->last_used = frame_count;
    // Marked even while pending: a decode that turned ready with no window noted would be let go
    // at the next pass.
    note_shown(d);
    if (fallback) d->inherited_fade_start = fallback->fade_start;
    // Must be in the list and index before the poll, which may find it ready at once and then
    // removes stale decodes from that list.
    insert_by_side(store().decodes[key], d);
    register_decode(key, d);
    poll_decode(key, d, now);
    chosen = d->state == 1 ? d : fallback;
  }
  if (chosen) {
    chosen->last_used = frame_count;
    note_shown(chosen);
    // Dated again as the frame ends, by the count the frame finished with; once a frame.
    if (const auto& at_end = image_frame_end_stamp();
        at_end && chosen->stamp_noted != frame_count) {
      chosen->stamp_noted = frame_count;
      // Held weakly, so a waiting stamp does not keep a dropped decode alive.
      at_end([weak = std::weak_ptr<ImageDecode>(chosen)](int32_t count) {
        if (auto d = weak.lock()) {
          d->last_used = count;
          d->stamp_noted = -1;
        }
      });
    }
    // A picture shown by a reused kept part never counts as old.
    kept_part_add_reuse_step([weak = std::weak_ptr<ImageDecode>(chosen)] {
      if (auto d = weak.lock()) {
        d->last_used = image_frame().frame_count;
        note_shown(d);
      }
    });
  }
  return chosen;
}

void image_decode_done(int32_t id, double now) {
  auto it = store().index.find(id);
  if (it == store().index.end()) return;
  // Copied out, because the poll can remove index entries. An id not in the index was dropped or
  // is no picture of this store, and is ignored above.
  auto [key, d] = it->second;
  poll_decode(key, d, now);
}

void image_release_decode(const ImageDecodePtr& d) {
  auto it = store().index.find(d->id);
  // The id is unlisted only if it still belongs to this decode. Pending and failed decodes have
  // zero size, so the subtraction below changes nothing for them.
  if (it != store().index.end() && it->second.second == d) store().index.erase(it);
  store().decoded_bytes -= d->width * d->height * 4;
}

void image_collect_entries() {
  for (auto it = store().entries.begin(); it != store().entries.end();) {
    bool read = node_has_subscribers(it->second->size) || node_has_subscribers(it->second->version);
    if (!read && !store().decodes.count(it->first))
      it = store().entries.erase(it);
    else
      ++it;
  }
}

// An exact key wins; otherwise the text may match the start or end of keys. "logo.png" with both
// "a/logo.png" and "b/logo.png" gives -2 and the two keys. No match gives 0 with an empty list,
// which tells it apart from a pending picture.
std::pair<int32_t, std::vector<String>> image_status_for(const String& text) {
  std::vector<String> keys;
  if (store().decodes.count(text)) {
    keys.push_back(text);
  } else {
    for (const auto& [k, list] : store().decodes) {
      bool starts = k.rfind(text, 0) == 0;
      bool ends =
          k.size() >= text.size() && k.compare(k.size() - text.size(), text.size(), text) == 0;
      if (starts || ends) keys.push_back(k);
    }
  }
  std::sort(keys.begin(), keys.end());
  if (keys.size() >= 2) return {-2, keys};
  if (keys.empty()) return {0, {}};
  bool pending = false, failed = false, ready = false;
  for (const auto& d : store().decodes[keys[0]]) {
    if (d->side <= 0) continue;
    pending |= d->state == 0;
    failed |= d->state == -1;
    ready |= d->state == 1;
  }
  // Pending outranks failed, and failed outranks ready. Stale decodes were skipped, so a key with
  // only those gives 0.
  return {pending ? 0 : failed ? -1 : ready ? 1 : 0, keys};
}

double image_decoded_bytes() { return store().decoded_bytes; }

// Returns copies, so the caller can drop decodes while walking the result.
std::vector<std::pair<String, ImageDecodePtr>> image_ready_decodes() {
  std::vector<std::pair<String, ImageDecodePtr>> out;
  for (const auto& [key, list] : store().decodes)
    for (const auto& d : list)
      if (d->state == 1) out.emplace_back(key, d);
  return out;
}

// Looks the entry up without creating it, unlike image_entry.
bool image_state_in_use(const String& key) {
  auto e = store().entries.find(key);
  return e != store().entries.end() &&
         (node_has_subscribers(e->second->size) || node_has_subscribers(e->second->version));
}

void image_drop_decode(const String& key, const ImageDecodePtr& d) {
  if (!d) return;
  // Comes before the fields are cleared, since the release needs width and height to correct the
  // total.
  remove_decode(key, d);
  // Unloaded: its size no longer counts, and a second release takes nothing off the total.
  d->state = 0;
  d->side = 0;
  d->width = d->height = 0;
  if (store().decodes.count(key)) return;
  if (image_state_in_use(key))
    bump_version(key);  // readers ask again when they show it next
  else
    store().entries.erase(key);
}

// Shown at pass count 5, a picture survives passes 6 and 7 and loses this window at 8. It is
// dropped only once no other window holds it either.
void image_let_go_unshown() {
  const void* window = current_window();
  const int64_t pass = ++store().passes[window];
  // Gathered first, as dropping edits the map and lists being walked.
  std::vector<std::pair<String, ImageDecodePtr>> unshown;
  for (const auto& [key, list] : store().decodes) {
    for (const auto& d : list) {
      // A pending decode is still on its way and a failed one holds nothing (and is not asked
      // for again until its bytes change).
      if (d->state != 1) continue;
      auto at = d->shown_in.find(window);
      if (at != d->shown_in.end() && pass - at->second >= kUnshownPasses) d->shown_in.erase(at);
      if (d->shown_in.empty()) unshown.emplace_back(key, d);
    }
  }
  for (const auto& [key, d] : unshown) image_drop_decode(key, d);
}

// A pending decode also loses the window but stays; if it turns ready with no window noted, the
// next pass of any window drops it.
void image_window_closed(const void* window) {
  store().passes.erase(window);
  std::vector<std::pair<String, ImageDecodePtr>> unshown;
  for (const auto& [key, list] : store().decodes)
    for (const auto& d : list)
      if (d->shown_in.erase(window) && d->state == 1 && d->shown_in.empty())
        unshown.emplace_back(key, d);
  for (const auto& [key, d] : unshown) image_drop_decode(key, d);
}

const std::vector<ImageDecodePtr>* image_decodes_of(const String& key) {
  auto it = store().decodes.find(key);
  return it == store().decodes.end() ? nullptr : &it->second;
}

// Destroys the entries too, so references from image_entry must not be kept across it.
void image_store_reset() { store() = Store{}; }

// Cover fits keep the whole box and cut the texture: a 200 x 100 picture in a 100 x 100 box gets
// tw 0.5 and, when centred, tx 0.25. Contain keeps the whole texture and shrinks the box to 100 x
// 50, 25 down. Other tags stretch.
FitPlacement image_fit_place(double x, double y, double w, double h, double dw, double dh,
                             const ImageFit& fit) {
  FitPlacement p{false, x, y, w, h, 0, 0, 1, 1};
  // Written as negated tests so that NaN sizes are refused as well.
  if (!(dw > 0 && dh > 0) || !(w > 0 && h > 0)) return p;
  if (fit.tag <= 2) {
    double ax = fit.tag == 2 ? std::clamp(fit.ax, 0.0, 1.0) : 0.5;
    double ay = fit.tag == 0 ? 0.5 : std::clamp(fit.ay, 0.0, 1.0);
    double s = std::max(w / dw, h / dh);
    p.tw = w / s / dw;
    p.th = h / s / dh;
    p.tx = (1 - p.tw) * ax;
    p.ty = (1 - p.th) * ay;
  } else if (fit.tag == 3) {
    double s = std::min(w / dw, h / dh);
    p.w = dw * s;
    p.h = dh * s;
    p.x = x + (w - p.w) / 2;
    p.y = y + (h - p.h) / 2;
  }
  p.drawn = p.w > 0 && p.h > 0;
  return p;
}

// A 400 x 200 picture covering 100 x 100 at scale 2 needs 400, not 200, because its short side
// must fill the box. Until the size is known the box alone decides; reading the size signal brings
// the caller back when it arrives.
double fit_texture_side(const String& key, double w, double h, const ImageFit& fit, double scale) {
  SourceSize size = image_natural_size(key);
  if (size && size->first > 0 && size->second > 0 && w > 0 && h > 0 && fit.tag >= 0 &&
      fit.tag <= 2) {
    const double pw = size->first, ph = size->second;
    return std::max(w / pw, h / ph) * std::max(pw, ph) * scale;
  }
  return std::max(w, h) * scale;
}

double picture_fade_end(double shown_at) { return shown_at + 150; }

void paint_image(InstanceArray& window, const String& key, double x, double y, double w, double h,
                 const ImageFit& fit, double radius, double alpha, bool fades, int32_t max_side,
                 ColourWord placeholder, bool cropped, std::optional<VisibleRect> visible) {
  ImageFrame& frame = image_frame();
  VisibleRect outer = visible ? *visible : VisibleRect{x, y, w, h};
  bool shows = (placeholder & 0xFF) != 0 && outer.w > 0 && outer.h > 0;
  double wanted = std::min(fit_texture_side(key, w, h, fit, frame.display_scale),
                           static_cast<double>(max_side));
  // A box with no size yet still starts a load, at 256; the size check comes only after the
  // lookup.
  if (!(wanted > 0)) wanted = 256;
  ImageDecodePtr d = image_decode_at(key, wanted, frame.frame_count, frame.frame_clock);
  // Marks an offscreen paint incomplete while the wanted side is pending, even if a fallback gets
  // drawn.
  auto offscreen_check = [&] {
    if (frame.offscreen && image_loading(key, wanted)) frame.offscreen_incomplete = true;
  };
  if (!d) {
    offscreen_check();
    if (shows)
      push_box(window, outer.x, outer.y, outer.w, outer.h, radius, placeholder, 0, 0, alpha);
    return;
  }
  if (w <= 0 || h <= 0 || (cropped && !(outer.w > 0 && outer.h > 0))) return;
  offscreen_check();
  // Offscreen paints keep p at 1, so they never catch a picture half faded.
  double p = 1;
  if (fades && !frame.offscreen)
    p = std::clamp(
        (frame.frame_clock - d->fade_start) / (picture_fade_end(d->fade_start) - d->fade_start),
        0.0, 1.0);
  // Pushed before the picture so that it lies beneath. A cropped picture carries its placeholder
  // in its own instance instead.
  if (shows && !cropped && p < 1) push_box(window, x, y, w, h, radius, placeholder, 0, 0, alpha);
  if (p < 1 && !d->fade_told) {
    d->fade_told = true;
    if (image_fade_told()) image_fade_told()("image \"" + utf8(key) + "\" fading in");
  }
  FitPlacement place = image_fit_place(x, y, w, h, d->width, d->height, fit);
  if (!place.drawn) return;
  if (!cropped) {
    push_inst(window, place.x, place.y, place.w, place.h, radius, 4, 0, 0, 0xFFFFFFFF, alpha * p,
              place.tx, place.ty, place.tw, place.th);
  } else {
    // Narrows the texture window to the visible part: with a stretch fit 200 wide, showing 100
    // from 50 in gives tx 0.25 and tw 0.5. Alpha is not multiplied by p here; p travels in the
    // instance.
    push_inst(window, outer.x, outer.y, outer.w, outer.h, radius, 4, 0, 0, 0xFFFFFFFF, alpha,
              place.tx + (outer.x - x) * place.tw / w, place.ty + (outer.y - y) * place.th / h,
              place.tw * outer.w / w, place.th * outer.h / h);
    // Must follow the push, since it edits the instance just added. The colour is split from its
    // high byte down: 0x336699FF gives 0.2, 0.4, 0.6 and 1.
    double* q = window.last();
    q[8] = ((placeholder >> 24) & 0xFF) / 255.0;
    q[9] = ((placeholder >> 16) & 0xFF) / 255.0;
    q[10] = ((placeholder >> 8) & 0xFF) / 255.0;
    q[21] = (placeholder & 0xFF) / 255.0;
    q[22] = 1;
    q[23] = p;
  }
  window.last()[slot::texture] = d->id;
}

// With no radius given, 20 x 20 becomes round at 10, 100 x 40 gets 8 and 100 x 12 gets 6. A given
// radius is held to half the shorter side.
double corner_radius_default(double radius, double w, double h) {
  double half = std::min(w, h) / 2;
  if (radius > 0) return std::min(radius, half);
  return std::max(w, h) <= 24 ? half : std::min(8.0, half);
}

// Unlike corner_radius_default, a given radius is passed on without a limit.
double corner_radius_or_round(double radius, double w, double h) {
  return radius > 0 ? radius : std::min(w, h) / 2;
}

std::function<void(const std::string&)>& image_fade_told() {
  static std::function<void(const std::string&)> told;
  return told;
}

}  // namespace ulra
