#pragma once
// Frame cropping and conversion: the crop rectangle in force at a frame's
// output time is cut from the decoded picture, scaled and centred on a black
// frame of the output size, in one pass from the source YUV.
#include <cstdint>

#include "native/export/job.h"

struct AVFrame;
struct SwsContext;

namespace rovel::native {

// Where the crop lands: the source region and the output region it fills.
// Empty (w or h 0) when the frame is black.
struct CropPlacement {
  int src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  int dst_x = 0, dst_y = 0, dst_w = 0, dst_h = 0;
};

// For a source of v x u pixels and key K at the job's scale.
CropPlacement place_crop(const ExportJob& job, const CropKey& k, int v, int u);

class FrameConverter {
 public:
  FrameConverter() = default;
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Fills out (job width x height, format yuv420p BT.709 limited, or BGRA) from src.
  int32_t convert(const ExportJob& job, const AVFrame* src, int64_t t, AVFrame* out);

 private:
  SwsContext* sws_ = nullptr;
  int shape_[7] = {};  // what sws_ was made for
};

bool frame_is_bt601(const AVFrame* f);
bool frame_is_full_range(const AVFrame* f);

}  // namespace rovel::native
