#pragma once
// One video frame of a media file turned into a small picture: thumbnails
// (BGR24 -> JPEG), previews (BMP, cropped and fitted) and full frames (BGRA).
#include <cstdint>
#include <string>
#include <vector>

namespace rovel::native {

using Bytes = std::vector<uint8_t>;

// A decoded 8-bit 4:2:0 picture: luma plane and chroma either interleaved
// (NV12, v == nullptr) or planar.
struct YuvView {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;  // Cb plane, or the interleaved CbCr plane
  const uint8_t* v = nullptr;
  int y_pitch = 0;
  int c_pitch = 0;
  int width = 0;
  int height = 0;
  uint8_t cb(int row, int col) const {
    return v ? u[(row / 2) * c_pitch + col / 2] : u[(row / 2) * c_pitch + (col / 2) * 2];
  }
  uint8_t cr(int row, int col) const {
    return v ? v[(row / 2) * c_pitch + col / 2] : u[(row / 2) * c_pitch + (col / 2) * 2 + 1];
  }
  uint8_t luma(int row, int col) const { return y[row * y_pitch + col]; }
};

struct Fit {
  int x = 0, y = 0, cw = 0, ch = 0;  // source rectangle
  int out_w = 0, out_h = 0;
  double scale = 1;
};

// Thumbnail conversion: box average of every second row and column, BT.709 studio.
void cpu_frame_to_pixels(Bytes& out, const YuvView& src, int out_w, int out_h);
// For tests: the conversion's plain forms even where the processor runs its AVX2 ones.
void use_plain_conversion(bool on);
void nv12_to_bgra(const YuvView& src, bool bt601, bool full_range, Bytes& out);
Fit crop_and_fit(int w, int h, int box_w, int box_h, int crop_x, int crop_y, int crop_w,
                 int crop_h);
void thumbnail_size(int w, int h, int& out_w, int& out_h);
Bytes bmp_picture(const Bytes& bgra, int width, int height);
Bytes encode_jpeg(const Bytes& bgr, int width, int height);
// A top-down 32-bit BMP of bmp_picture's kind as JPEG bytes; empty for any other BMP.
Bytes jpeg_of_bmp(const Bytes& bmp);
Bytes encode_png(const Bytes& bgra, int width, int height);
void append_be(Bytes& out, int n, uint64_t value);

// Preview: BMP of the frame at a time, cropped and fitted; empty on failure.
Bytes decode_video_frame_at(const std::string& path, double time_ms, int box_w, int box_h,
                            int crop_x, int crop_y, int crop_w, int crop_h);
// The calling thread keeps the last decoded preview frame, so the same frame
// asked again with another box or crop is not decoded again; this lets it go.
void release_preview_decoder();
// Frames the preview path has decoded in this process (for tests).
uint64_t preview_frames_decoded();
// Full frame at a time as BGRA; false on failure.
bool decode_frame_cpu(const std::string& path, double time_ms, Bytes& out, int& width, int& height);

// Decode steps give up after this long without progress (a hung file or
// decoder): 8000 ms; changeable so the stuck path can be exercised.
void set_decode_timeout_ms(int64_t ms);
int64_t decode_timeout_ms();

}  // namespace rovel::native
