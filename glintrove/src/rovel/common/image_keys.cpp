/*
 * Records which image keys belong to which clip, segment or ring, and calls image_forget when a
 * record is dropped. The tables are function-local statics, created on first use and shared by all
 * callers through references. Clip thumbnails use a map plus an order list, segment images a map
 * of lists, and the rings a plain oldest-first list.
 */
#include "rovel/common/image_keys.h"

#include "rovel/common/app_shell.h"

#include <algorithm>
#include <set>

namespace rovel {

std::map<String, String>& clip_thumb_keys() {
  static std::map<String, String> keys;
  return keys;
}
std::map<String, std::vector<String>>& segment_image_keys() {
  static std::map<String, std::vector<String>> keys;
  return keys;
}
ImageKeyRing& clip_frame_keys() {
  static ImageKeyRing ring{400, {}};
  return ring;
}
ImageKeyRing& save_preview_keys() {
  static ImageKeyRing ring{6, {}};
  return ring;
}
std::vector<ClipCache>& library_clip_caches() {
  static std::vector<ClipCache> caches;
  return caches;
}

namespace {

// Paths of remembered clip thumbnails, oldest first. A thumbnail is a picture of the window's
// size (about a megabyte, held as bytes and as a picture) and a save makes one for its clip:
// only the newest few stay, and a tile made again later decodes its picture again. A tile on
// screen keeps showing the picture it was given.
std::vector<String>& clip_thumb_order() {
  static std::vector<String> order;
  return order;
}

}  // namespace

void remember_clip_thumb(const String& path, const String& key) {
  std::map<String, String>& keys = clip_thumb_keys();
  auto it = keys.find(path);
  // Forgotten only when the key differs: the same key now names the picture being remembered.
  if (it != keys.end() && it->second != key) image_forget(it->second);
  keys[path] = key;
  std::vector<String>& order = clip_thumb_order();
  // Pruning erases from the map alone, so paths it removed are cleared out of the order here. The
  // path itself is taken out too and goes to the newest end, which leaves one entry per remembered
  // path. A 25th path then pushes out the oldest.
  std::erase_if(order, [&](const String& p) { return p == path || !keys.count(p); });
  order.push_back(path);
  while (keys.size() > kClipThumbsKept && !order.empty()) {
    auto oldest = keys.find(order.front());
    if (oldest != keys.end()) {
      image_forget(oldest->second);
      keys.erase(oldest);
    }
    order.erase(order.begin());
  }
}

void forget_clip_thumbs() {
  for (const auto& [path, key] : clip_thumb_keys()) image_forget(key);
  clip_thumb_keys().clear();
  clip_thumb_order().clear();
}

// Names are joined to the folder and compared as full paths, so an entry from any other folder
// goes as well, and an empty list of names clears everything.
void prune_clip_caches(const String& folder, const std::vector<String>& names) {
  std::set<String> listed;
  for (const String& n : names) listed.insert(join_path(folder, n));
  // Collected first and erased after the loop, because erasing the current entry would invalidate
  // the iterator of the range loop.
  std::vector<String> gone;
  for (const auto& [path, key] : clip_thumb_keys()) {
    if (listed.count(path)) continue;
    image_forget(key);
    gone.push_back(path);
  }
  for (const String& p : gone) clip_thumb_keys().erase(p);
  // Gathered from all caches before anything is erased; each stale path is then offered to every
  // cache, including those that did not list it.
  std::vector<String> stale;
  for (const ClipCache& c : library_clip_caches()) {
    if (!c.paths) continue;
    for (const String& p : c.paths())
      if (!listed.count(p) && std::find(stale.begin(), stale.end(), p) == stale.end())
        stale.push_back(p);
  }
  for (const String& p : stale)
    for (const ClipCache& c : library_clip_caches())
      if (c.erase) c.erase(p);
}

void add_segment_image(const String& path, const String& key) {
  segment_image_keys()[path].push_back(key);
}

void forget_segment_images(const String& path) {
  auto it = segment_image_keys().find(path);
  if (it == segment_image_keys().end()) return;
  for (const String& key : it->second) image_forget(key);
  segment_image_keys().erase(it);
}

void forget_all_segment_images() {
  for (const auto& [path, keys] : segment_image_keys())
    for (const String& key : keys) image_forget(key);
  segment_image_keys().clear();
}

void image_cache_touch(ImageKeyRing& ring, const String& key) {
  ring.keys.push_back(key);
  // A negative capacity counts as 0, where a key is forgotten as soon as it is added. With
  // capacity 6, the seventh key forgets the first.
  std::size_t cap = std::size_t(std::max(0, ring.capacity));
  if (ring.keys.size() <= cap) return;
  std::size_t over = ring.keys.size() - cap;
  for (std::size_t i = 0; i < over; ++i) image_forget(ring.keys[i]);
  ring.keys.erase(ring.keys.begin(), ring.keys.begin() + std::ptrdiff_t(over));
}

void image_cache_clear(ImageKeyRing& ring) {
  for (const String& key : ring.keys) image_forget(key);
  ring.keys.clear();
  // clear() keeps the allocation; this asks for it to be given back as well.
  ring.keys.shrink_to_fit();
}

}  // namespace rovel
