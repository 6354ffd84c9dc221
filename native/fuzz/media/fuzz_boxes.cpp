// Box walk, path search and the decoder-config walk over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "native/mp4/box_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rovel::native;
  Bytes b(data, data + size);
  for (const Mp4Box& box : mp4_boxes(b, 0, b.size())) mp4_boxes(b, box.start, box.end);
  mp4_find_box(b, 0, b.size(), {"trak", "mdia", "minf", "stbl", "stsd"});
  mp4_find_box(b, 0, b.size(), {"edts", "elst"});
  esds_decoder_config(b, 0, b.size());
  return 0;
}
