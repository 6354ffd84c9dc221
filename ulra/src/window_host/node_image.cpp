#include "window_host/node_image.h"

#include <algorithm>
#include <vector>

#include "hostapi/host_text.h"
#include "paint/images.h"
#include "paint/instances.h"
#include "rides/retained_rows.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_host/paint_support.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {
const std::vector<ImageDecodePtr>* image_decodes_of_or_none(const String& key) {
  static const std::vector<ImageDecodePtr> none;
  const std::vector<ImageDecodePtr>* list = image_decodes_of(key);
  return list ? list : &none;
}

ImageDecodePtr decode_for(const String& key, double width) {
  const ImageFrame& f = image_frame();
  // The host tells of a finished decode only by waking a frame: a pending one is asked
  // again here, so the picture shows in the frame after it is made.
  if (const std::vector<ImageDecodePtr>* list = image_decodes_of(key)) {
    std::vector<int32_t> pending;
    for (const ImageDecodePtr& d : *list)
      if (d->state == 0) pending.push_back(d->id);
    for (int32_t id : pending) image_decode_done(id, f.frame_clock);
  }
  ImageDecodePtr d = image_decode_at(key, width, f.frame_count, f.frame_clock);
  // Until it is made, each frame asks for the next.
  for (const ImageDecodePtr& e : *image_decodes_of_or_none(key))
    if (e->state == 0) {
      paint_changed("a picture still decoding");
      break;
    }
  return d;
}
}  // namespace

bool node_image_ready(const String& key, double width) {
  if (key.empty()) return false;
  ImageDecodePtr d = decode_for(key, width > 0 ? width : 256);
  // A smaller decode standing in is not the picture asked for.
  return d && d->state == 1 && d->side >= texture_side(width > 0 ? width : 256);
}

void paint_node_image(WindowTree& w, NodeId id, double x, double y, double scale, double opacity,
                      bool painted) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr || id.slot < 0 || id.slot >= tree->size()) return;
  const Node& n = tree->node(id.slot);
  if (!n.alive || n.generation != id.generation || !n.painted || !n.paint.image) return;
  const ImageSource& src = *static_cast<const ImageSource*>(n.paint.image.get());
  const double width = src.width > 0 ? src.width : 0;
  if (!painted) {
    (void)decode_for(src.key, width > 0 ? width : 256);
    return;
  }
  const double wanted = width > 0 ? width : 256;
  // The decode asked for is the source's width, whatever the box: one decode per key.
  ImageDecodePtr d = decode_for(src.key, wanted);
  const bool ready = d && d->state == 1 && d->side >= texture_side(wanted);
  if (!ready && !src.fallback.empty()) {
    ImageDecodePtr f = decode_for(src.fallback, wanted);
    if (f && f->state == 1) d = f;
  }
  if (!d || d->state != 1) return;
  const double bw = n.painted->width * scale, bh = n.painted->height * scale;
  ImageFit fit;
  fit.tag = n.paint.image_contain ? 3 : 0;
  FitPlacement place = image_fit_place(x, y, bw, bh, d->width, d->height, fit);
  if (!place.drawn) return;
  const double r = std::min(n.paint.radius * scale, std::min(place.w, place.h) / 2);
  push_inst(w.instances, place.x, place.y, place.w, place.h, r, 4, 0, 0, 0xFFFFFFFF, opacity,
            place.tx, place.ty, place.tw, place.th);
  w.instances.last()[slot::texture] = d->id;
}

void install_node_images() {
  PictureSteps& steps = picture_steps_of_window();
  if (steps.picture_at) return;
  steps.picture_at = [](const std::string& key, double px) {
    return node_image_ready(host_text::from_utf8(key), px);
  };
}

}  // namespace ulra
