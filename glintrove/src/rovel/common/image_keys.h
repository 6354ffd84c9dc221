#pragma once
// The image keys the app made for its own pictures, so they are forgotten when what they show
// goes (a segment left the buffer, a clip left the clip folder) or when the hidden viewer lets
// go of what it holds, and so that clip frames and save previews stay bounded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rovel {

using String = std::u16string;

struct ImageKeyRing {
  std::int32_t capacity{0};
  std::vector<String> keys;  // oldest first
};

std::map<String, String>& clip_thumb_keys();
std::map<String, std::vector<String>>& segment_image_keys();
ImageKeyRing& clip_frame_keys();    // capacity 400: "cx:" and "gx:" frames of library clips
ImageKeyRing& save_preview_keys();  // capacity 6: the save sheet's cropped previews

// The newest 24 clip thumbnails are kept; an older one is forgotten when a new one comes.
inline constexpr std::size_t kClipThumbsKept = 24;
void remember_clip_thumb(const String& path, const String& key);
void forget_clip_thumbs();
void prune_clip_caches(const String& folder, const std::vector<String>& names);
void add_segment_image(const String& path, const String& key);
void forget_segment_images(const String& path);
void forget_all_segment_images();
// Appends without looking the key up: callers touch a key only after making its picture.
void image_cache_touch(ImageKeyRing& ring, const String& key);
void image_cache_clear(ImageKeyRing& ring);

// The library's per-clip caches (media information, video length, GIF length, AV1 flag), which
// the prune trims beside the thumbnails: each answers its paths and erases one.
struct ClipCache {
  std::function<std::vector<String>()> paths;
  std::function<void(const String& path)> erase;
};
std::vector<ClipCache>& library_clip_caches();

}  // namespace rovel
