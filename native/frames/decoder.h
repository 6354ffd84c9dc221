#pragma once
// A small FFmpeg video reader shared by the frame decoders: first video stream,
// seek, decode, with a per-step deadline through the interrupt callback.
#include <cstdint>
#include <string>

#include "native/frames/frame_decode.h"
#include "native/frames/video_decoder.h"

struct AVFormatContext;
struct AVPacket;

namespace rovel::native {

class VideoReader {
 public:
  VideoReader() = default;
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // key_frames_only asks the decoder to skip everything but key frames. Without probe the
  // streams are not probed by decoding when the container already names the codec and size.
  // With a kept decoder the reader decodes with it (reused when it was open for the same kind
  // of stream, see VideoDecoder::reuse_or_open) and leaves it open; it must outlive the reader.
  bool open(const std::string& path, bool key_frames_only, int threads, bool probe = true,
            VideoDecoder* kept = nullptr);
  bool seek(int64_t t100ns);
  // Next decoded frame; false at the end, on error or when the deadline passed.
  bool next(YuvView& view, int64_t& t100ns);

  // The strip's reads: the key packets of the video stream in file order, each decided on
  // before it is decoded. Reads the next key packet; the one read before it becomes the held
  // packet. False at the end, on error or when the deadline passed. The time is its
  // presentation time in 100 ns.
  bool next_key_packet(int64_t& pts100ns);
  // Before the first key packet: reads the key packets straight from the demuxer's index of
  // an MP4 stream into buffers the decoder keeps, each at its index time. Only for a stream
  // whose samples carry no composition offsets (the caller knows from the sample tables),
  // where that time is the one the demuxer gives. False, reading through the demuxer, when
  // the container is not MP4 or has no index.
  bool read_keys_from_index();
  // Hands the held packet to the decoder.
  void decode_held_packet();
  // No more packets, for a kept H.264 decoder reading IDR key packets from the index: sends a
  // packet without a picture, which pushes out a frame a decoder thread still holds, while the
  // decoder has not given out a frame for each packet. False when it sent none; the caller
  // takes the frames out after each.
  bool push_out();
  // No more packets: the decoder gives out the frames it still holds. A kept decoder out of
  // which push_out took every frame is left undrained, emptied for the next file.
  void end_of_packets();
  // A frame the decoder has ready; false when it has none now.
  bool ready_frame(YuvView& view, int64_t& t100ns);
  bool timed_out() const { return timed_out_; }
  int width() const;
  int height() const;
  bool bt601() const;
  bool full_range() const;
  const std::string& path() const { return path_; }

  int64_t deadline_ms = 0;
  bool timed_out_ = false;

 private:
  int64_t to_100ns(int64_t ts) const;
  void arm();
  bool next_indexed_key(int64_t& pts100ns);

  std::string path_;
  AVFormatContext* fmt_ = nullptr;
  VideoDecoder own_;
  VideoDecoder* dec_ = &own_;
  AVPacket* pkt_ = nullptr;
  AVPacket* held_ = nullptr;
  int stream_ = -1;
  bool draining_ = false;
  int keys_read_ = 0;
  bool reordered_ = false;
  int next_entry_ = -1;  // the index entry the next key packet is looked for from, or -1
  // Bytes of each NAL unit's length in the packets (avcC), 0 when they are not so framed.
  int nal_length_size_ = 0;
  bool key_idr_ = false, held_idr_ = false;  // the read and the held key packet
  bool all_idr_ = true;                      // every key packet read from the index
  int sent_ = 0, received_ = 0, pushes_ = 0;
};

int64_t steady_ms();

}  // namespace rovel::native
