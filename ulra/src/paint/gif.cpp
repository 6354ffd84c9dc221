/*
 * Recognises multi-frame GIFs, composes their frames one at a time on a full-size RGBA canvas, and
 * puts each composed frame into the shared picture map as a PNG. gif_within_budget vets a file,
 * records its timing and stores the first frame; ensure_frame then decodes forward to whichever
 * frame is asked for. Decoding only runs forward, because each frame is painted over what the one
 * before left. Held frames beyond the first add to a shared byte count, which gif_trim_budget
 * brings down by releasing frames that ensure_frame can decode again.
 */
#include "paint/gif.h"

#include <algorithm>
#include <cstring>

#include "paint/image_requests.h"
#include "paint/png.h"

namespace ulra {

namespace {

// PNG bytes of held frames from index 1 up, across all animations. Frame 0 is left out because
// trimming does not release it. ensure_frame and release_frame must change this in step with the
// held flags.
int64_t frame_byte_counter = 0;

// Reading outside the data gives 0, so a truncated file needs no checks at each read; a zero read
// as a sub-block length also ends the image data.
uint8_t byte_at(const Bytes& b, int64_t offset) {
  return offset >= 0 && offset < static_cast<int64_t>(b.size()) ? b[offset] : 0;
}

int32_t le16(const Bytes& b, int64_t offset) {
  return byte_at(b, offset) | (byte_at(b, offset + 1) << 8);
}

// Answers the offset after the zero terminator. In a truncated chain the result can lie past the
// end of the data, which stops the callers' loops.
int64_t skip_sub_blocks(const Bytes& b, int64_t offset) {
  int64_t n = static_cast<int64_t>(b.size());
  while (offset < n) {
    int32_t len = b[offset];
    if (len == 0) return offset + 1;
    offset += 1 + len;
  }
  return offset;
}

// Answers where the following block starts, or -1 at any byte that opens neither an extension nor
// an image, which ends the walk. For an image with packed byte 0x81 the local table takes 3 * 4 =
// 12 bytes, so its sub-blocks begin at offset + 10 + 12 + 1.
int64_t gif_skip_block(const Bytes& b, int64_t offset) {
  int64_t n = static_cast<int64_t>(b.size());
  if (offset >= n) return -1;
  if (b[offset] == 0x21) return skip_sub_blocks(b, offset + 2);
  if (b[offset] == 0x2C) {
    if (offset + 9 >= n) return skip_sub_blocks(b, offset + 11);
    int32_t packed = b[offset + 9];
    int64_t table = (packed & 0x80) ? 3 * (1 << ((packed & 7) + 1)) : 0;
    return skip_sub_blocks(b, offset + 10 + table + 1);
  }
  return -1;
}

String frame_key(const String& key, int32_t i) {
  std::string digits = std::to_string(i);
  return key + u"#" + String(digits.begin(), digits.end());
}

}  // namespace

std::map<String, Bytes>& picture_bytes() {
  static std::map<String, Bytes> store;
  return store;
}

std::map<String, GifAnimation>& gif_animations() {
  static std::map<String, GifAnimation> map;
  return map;
}

int64_t gif_frame_bytes() { return frame_byte_counter; }

std::vector<double> gif_frame_delays(const Bytes& b, int32_t first_block) {
  std::vector<double> delays;
  double current = 0;
  int64_t offset = first_block;
  while (offset >= 0 && offset < static_cast<int64_t>(b.size()) &&
         static_cast<int32_t>(delays.size()) < kGifMaxFrames) {
    if (b[offset] == 0x21 && byte_at(b, offset + 1) == 0xF9 && byte_at(b, offset + 2) > 3) {
      current = le16(b, offset + 4) * 10.0;
    } else if (b[offset] == 0x2C) {
      // Delays are in milliseconds here: a stored 1 becomes 10, is under 20 and plays as 100,
      // while a stored 2 stays 20. The value is then cleared because a control block governs only
      // the image after it.
      delays.push_back(current < 20 ? 100 : current);
      current = 0;
    }
    offset = gif_skip_block(b, offset);
  }
  return delays;
}

GifDecoder::GifDecoder(const Bytes& bytes, int32_t w, int32_t h, int32_t first)
    : gif(bytes), width(w), height(h), first_block(first) {
  for (int32_t i = 0; i < (first - 13) / 3; ++i) {
    int64_t o = 13 + 3 * i;
    global_palette.push_back((at(o) << 16) | (at(o + 1) << 8) | at(o + 2));
  }
  restart();
}

uint8_t GifDecoder::at(int64_t offset) const { return byte_at(gif, offset); }

void GifDecoder::restart() {
  canvas.assign(static_cast<size_t>(width) * height * 4, 0);
  next_block = first_block;
  frames_decoded = 0;
  transparent = -1;
  disposal = 0;
  previous_disposal = 0;
}

// The previous frame's disposal is applied here, at the start of the next step, so that between
// calls the canvas still shows the finished frame for encoding.
bool GifDecoder::next_frame() {
  if (previous_disposal == 2) {
    for (int32_t y = std::max(frame_y, 0); y < std::min(frame_y + frame_h, height); ++y)
      for (int32_t x = std::max(frame_x, 0); x < std::min(frame_x + frame_w, width); ++x)
        std::memset(&canvas[(static_cast<size_t>(y) * width + x) * 4], 0, 4);
  } else if (previous_disposal == 3 && saved_canvas.size() == canvas.size()) {
    canvas = saved_canvas;
  }
  // Cleared at once so that a call which finds no further image cannot lead to the same disposal
  // being applied twice.
  previous_disposal = 0;
  int64_t offset = next_block;
  int64_t n = static_cast<int64_t>(gif.size());
  while (offset >= 0 && offset < n) {
    int64_t next = gif_skip_block(gif, offset);
    if (gif[offset] == 0x21 && at(offset + 1) == 0xF9 && at(offset + 2) > 3) {
      if (offset + 6 < n) {
        int32_t packed = at(offset + 3);
        disposal = (packed >> 2) & 7;
        transparent = (packed & 1) ? at(offset + 6) : -1;
      } else {
        disposal = 0;
        transparent = -1;
      }
    } else if (gif[offset] == 0x2C) {
      // The resume point comes from the block lengths, not from how far the pixel codes were read,
      // so an image whose codes stop early does not lose the place.
      next_block = static_cast<int32_t>(next < 0 ? n : next);
      draw_image(static_cast<int32_t>(offset));
      frames_decoded += 1;
      transparent = -1;
      disposal = 0;
      return true;
    }
    offset = next;
  }
  next_block = static_cast<int32_t>(n);
  return false;
}

void GifDecoder::draw_image(int32_t p) {
  int32_t x = le16(gif, p + 1), y = le16(gif, p + 3), w = le16(gif, p + 5), h = le16(gif, p + 7);
  int32_t packed = at(p + 9);
  int64_t data = p + 10;
  const std::vector<int32_t>* palette = &global_palette;
  int32_t entries = static_cast<int32_t>(global_palette.size());
  if (packed & 0x80) {
    entries = 1 << ((packed & 7) + 1);
    for (int32_t i = 0; i < entries; ++i) {
      int64_t o = data + 3 * i;
      local_palette[i] = (at(o) << 16) | (at(o + 1) << 8) | at(o + 2);
    }
    data += 3 * entries;
    palette = &local_palette;
  }
  // The copy must be taken before any pixel is written. Disposal and rectangle are recorded ahead
  // of the early return below, so an image that draws nothing is still disposed of.
  if (disposal == 3) saved_canvas = canvas;
  previous_disposal = disposal;
  frame_x = x;
  frame_y = y;
  frame_w = w;
  frame_h = h;
  rows_written.clear();
  std::vector<int32_t> order;
  if (packed & 0x40) {
    // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    for (int32_t start : {0, 4, 2, 1}) {
      int32_t step = start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2;
      for (int32_t r = start; r < h; r += step) order.push_back(r);
    }
  } else {
    for (int32_t r = 0; r < h; ++r) order.push_back(r);
  }
  int32_t c = at(data);
  // The upper limit keeps the first code width within 12 bits, matching the 4096-entry tables.
  if (c < 2 || c > 11 || w == 0 || h == 0) return;
  // With c = 8, clear is 256, the end code 257, the first free code 258, and codes start 9 bits
  // wide.
  const int32_t clear = 1 << c, end_code = clear + 1;
  int32_t width_bits = c + 1, next_code = clear + 2, previous = -1;
  int64_t pos = data + 1;
  int32_t block_left = 0;
  uint32_t bit_buffer = 0;
  int32_t bit_count = 0;
  bool data_done = false;
  size_t row_index = 0;
  int32_t column = 0;
  int64_t row_offset = -1;
  auto begin_row = [&]() {
    if (row_index >= order.size()) return;
    int32_t r = order[row_index];
    rows_written.push_back(r);
    row_offset =
        y + r < height ? (static_cast<int64_t>(x) + static_cast<int64_t>(width) * (y + r)) * 4 : -1;
  };
  begin_row();
  const int32_t columns = std::min(w, width - x);
  // Position advances for every index, even one that is transparent, outside the palette or off
  // the canvas; skipping the advance would shift the rest of the image.
  auto put = [&](int32_t index) {
    if (row_index >= order.size()) return;
    if (row_offset >= 0 && column < columns && index != transparent && index < entries) {
      int32_t rgb = (*palette)[index];
      uint8_t* px = &canvas[row_offset + static_cast<int64_t>(column) * 4];
      px[0] = static_cast<uint8_t>(rgb >> 16);
      px[1] = static_cast<uint8_t>(rgb >> 8);
      px[2] = static_cast<uint8_t>(rgb);
      px[3] = 255;
    }
    if (++column >= w) {
      column = 0;
      ++row_index;
      begin_row();
    }
  };
  // Codes are packed low bit first and may straddle bytes and sub-blocks. At most 11 bits are
  // waiting when a byte is added, so the 32-bit buffer cannot overflow.
  auto read_code = [&](int32_t& code) {
    while (bit_count < width_bits) {
      if (block_left == 0) {
        if (data_done) return false;
        block_left = at(pos++);
        if (block_left == 0) {
          data_done = true;
          return false;
        }
      }
      bit_buffer |= static_cast<uint32_t>(at(pos++)) << bit_count;
      bit_count += 8;
      --block_left;
    }
    code = static_cast<int32_t>(bit_buffer & ((1u << width_bits) - 1));
    bit_buffer >>= width_bits;
    bit_count -= width_bits;
    return true;
  };
  int32_t code;
  while (row_index < order.size() && read_code(code)) {
    if (code == clear) {
      width_bits = c + 1;
      next_code = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end_code) break;
    if (code > next_code || (code == next_code && previous < 0)) break;
    int32_t sp = 0;
    // A code equal to next_code is not in the table yet: it stands for the previous string
    // followed by that string's own first index, which is put after the loop.
    int32_t cur = code == next_code ? previous : code;
    int32_t first = 0;
    while (cur >= clear && sp < 4096) {
      stack[sp++] = suffix[cur];
      cur = prefix[cur];
    }
    if (cur < 0 || cur >= clear) break;
    stack[sp++] = cur;
    first = cur;
    int32_t tail = sp;  // the string of code (or of previous) lies reversed on the stack
    for (int32_t i = tail - 1; i >= 0; --i) put(stack[i]);
    if (code == next_code) put(first);
    if (previous >= 0 && next_code < 4096) {
      prefix[next_code] = previous;
      suffix[next_code] = first;
      first_byte[next_code] = first_byte[previous];
      ++next_code;
      // Once code 511 is stored, 9 bits are used up and the next code is read with 10. At 4096
      // entries the table stays as it is until a clear code.
      if (next_code - 1 == (1 << width_bits) - 1 && width_bits < 12) ++width_bits;
    }
    previous = code;
  }
}

// Phase is the fraction of the cycle played. With ends 100 and 300, phase 0.5 gives 150 and so
// frame 1; a phase of 1 or more gives the last frame, and no frames give -1.
int32_t GifAnimation::frame_at(double phase) const {
  double cycle = frame_ends.empty() ? 0 : frame_ends.back();
  for (size_t i = 0; i < frame_ends.size(); ++i)
    if (phase * cycle < frame_ends[i]) return static_cast<int32_t>(i);
  return static_cast<int32_t>(frame_ends.size()) - 1;
}

void GifAnimation::ensure_frame(int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(held.size()) || held[i]) return;
  if (!decoder) decoder.emplace(gif, width, height, first_block);
  // A canvas that has gone past frame i cannot be wound back, so decoding starts over from the
  // first block.
  if (decoder->frames_decoded > i + 1) decoder->restart();
  while (decoder->frames_decoded < i + 1 && decoder->next_frame()) {
  }
  Bytes png = encode_png_stored(width, height, decoder->canvas);
  frame_sizes[i] = static_cast<int32_t>(png.size());
  if (i >= 1) frame_byte_counter += static_cast<int64_t>(png.size());
  picture_bytes()[frame_keys[i]] = std::move(png);
  held[i] = 1;
  // With every frame held the decoder and its canvases are dropped; the kept file bytes let a
  // later call rebuild it.
  if (--unheld == 0) decoder.reset();
}

void GifAnimation::release_frame(int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(held.size()) || !held[i]) return;
  picture_bytes().erase(frame_keys[i]);
  held[i] = 0;
  unheld += 1;
  if (i >= 1) frame_byte_counter -= frame_sizes[i];
  frame_sizes[i] = 0;
}

bool gif_within_budget(const String& key, const Bytes& b) {
  if (b.size() <= 5 || b.size() < 13) return false;
  if (std::memcmp(b.data(), "GIF8", 4) != 0 || (b[4] != '7' && b[4] != '9') || b[5] != 'a')
    return false;
  int64_t w = le16(b, 6), h = le16(b, 8);
  // Dividing the budget avoids multiplying unchecked sizes. The frame limit below works alike: at
  // 1000 by 1000 pixels, 16 frames pass and 17 are refused.
  if (w == 0 || h == 0 || w > kGifPixelBudget / h) return false;
  int32_t first = 13;
  if (b[10] & 0x80) first += 3 * (1 << ((b[10] & 7) + 1));
  auto delays = gif_frame_delays(b, first);
  int64_t frames = static_cast<int64_t>(delays.size());
  if (frames < 2 || frames > kGifPixelBudget / (w * h)) return false;
  GifAnimation a;
  a.key = key;
  double sum = 0;
  for (int32_t i = 0; i < frames; ++i) {
    a.frame_keys.push_back(frame_key(key, i));
    sum += delays[i];
    a.frame_ends.push_back(sum);
  }
  a.held.assign(frames, 0);
  a.unheld = static_cast<int32_t>(frames);
  a.gif = b;
  a.width = static_cast<int32_t>(w);
  a.height = static_cast<int32_t>(h);
  a.first_block = first;
  a.decoder.emplace(b, a.width, a.height, first);
  a.frame_sizes.assign(frames, 0);
  auto& stored = gif_animations()[key] = std::move(a);
  stored.ensure_frame(0);
  picture_bytes()[key] = picture_bytes()[stored.frame_keys[0]];
  return true;
}

// Frames are released before the entry goes, so their PNGs leave the picture map and the byte
// count falls. The picture under the plain key stays.
void gif_stop_animation(const String& key) {
  auto it = gif_animations().find(key);
  if (it == gif_animations().end()) return;
  for (int32_t i = 0; i < static_cast<int32_t>(it->second.held.size()); ++i)
    it->second.release_frame(i);
  gif_animations().erase(it);
}

void gif_note_drawn(const String& key, int32_t frame_count, int32_t due) {
  auto it = gif_animations().find(key);
  if (it == gif_animations().end()) return;
  it->second.last_drawn = frame_count;
  it->second.last_due = due;
}

// Animations not drawn in this frame give up their frames first, the longest undrawn leading, and
// the work stops between animations once the total fits.
void gif_trim_budget(int32_t frame_count) {
  if (frame_byte_counter <= kGifFrameByteBudget) return;
  std::vector<GifAnimation*> order;
  for (auto& [key, a] : gif_animations()) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(), [](const GifAnimation* a, const GifAnimation* b) {
    return a->last_drawn < b->last_drawn;
  });
  for (GifAnimation* a : order) {
    if (frame_byte_counter <= kGifFrameByteBudget) return;
    if (a->last_drawn >= frame_count) continue;
    for (int32_t i = 1; i < static_cast<int32_t>(a->held.size()); ++i) a->release_frame(i);
    a->decoder.reset();
  }
  // Animations drawn this frame keep only the frame due and the next one, so many visible
  // animations cannot hold every frame each.
  for (GifAnimation* a : order) {
    if (frame_byte_counter <= kGifFrameByteBudget) return;
    int32_t n = static_cast<int32_t>(a->held.size());
    // The following frame wraps round: with 5 frames and 4 due, frames 4 and 0 are kept.
    int32_t due = std::clamp(a->last_due, 0, n - 1), next = (due + 1) % n;
    for (int32_t i = 1; i < n; ++i)
      if (i != due && i != next) a->release_frame(i);
  }
}

}  // namespace ulra
