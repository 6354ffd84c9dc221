#pragma once
// The one FFmpeg video decoder wrapper of the program: a software decoder opened from a file's
// stream parameters or for a codec by name, packets in, frames out, and 8-bit 4:2:0 views of
// the frames it gives. The file reader and the host's streams both decode through it.
#include <cstddef>
#include <cstdint>

#include <string>

#include "native/frames/frame_decode.h"
#include "native/frames/media_log.h"

struct AVBufferPool;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace rovel::native {

// Turns a decoded frame into a 4:2:0 view, converting other pixel forms into a frame of its own.
// One per thread that makes views.
class Yuv420Views {
 public:
  Yuv420Views() = default;
  ~Yuv420Views();
  Yuv420Views(const Yuv420Views&) = delete;
  Yuv420Views& operator=(const Yuv420Views&) = delete;
  // The view stays valid until the next call or until the frame is released.
  bool view(const AVFrame* frame, YuvView& out);

 private:
  AVFrame* conv_ = nullptr;
  SwsContext* sws_ = nullptr;
};

class VideoDecoder {
 public:
  // Codecs of the host's streams.
  enum Codec : int32_t { kH264 = 0, kH265 = 1, kAv1 = 2 };

  VideoDecoder() = default;
  ~VideoDecoder() { close(); }
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // A file's stream; key_frames_only asks the decoder to skip everything else.
  bool open(const AVCodecParameters* parameters, int threads, bool key_frames_only);
  // The same as open, but a decoder already open for equal stream parameters, thread count
  // and key-frame setting is kept: named for the new file, with its buffers and threads as
  // they are, and flushed unless it was left emptied (below), in which case the flush waits
  // for flush_if_unflushed. Any difference opens it anew.
  bool reuse_or_open(const std::string& path, const AVCodecParameters* parameters, int threads,
                     bool key_frames_only);
  // A software decoder of a codec for a picture size, fed Annex B or OBU samples.
  bool open(Codec codec, int width, int height, int threads);
  // The file the decoder reads, named in the codec library's lines; before open.
  void set_source(const std::string& path) { name_.path = path; }
  // Releases the decoder and its frames.
  void close();
  bool is_open() const { return ctx_ != nullptr; }
  // The error of the last failed open (an FFmpeg code).
  int open_error() const { return open_error_; }

  // avcodec_send_packet; a null packet starts draining. A decoder reused unflushed is flushed
  // first, unless the packet starts afresh: an H.264 IDR picture (`resets`).
  int send(const AVPacket* packet, bool resets = false);
  // A sample's bytes with its time and key flag.
  int send(const uint8_t* data, size_t size, int64_t pts, bool key);
  // Sends the packet an EAGAIN answer kept, once the caller took the frames out.
  int send_again();
  // Makes `packet` a buffer of `size` bytes (the padding after them zeroed) from buffers the
  // decoder keeps and takes back once it is done with them: samples of hundreds of kilobytes
  // read each into a fresh block were mapped and faulted in afresh each time. A larger size
  // than before makes the buffers anew at that size. False when out of memory.
  bool pooled_packet(AVPacket* packet, int size);
  // The next frame into frame(); 0 when there is one, else the FFmpeg code (EAGAIN, EOF).
  int receive();
  AVFrame* frame() { return frame_; }
  void flush();
  // The caller took out every frame of every packet it sent, without draining: the decoder
  // holds nothing of them but its references. A flush frees and remakes the H.264 decoder's
  // tables, which are mapped and faulted in anew for each file; an IDR picture next needs none.
  void mark_emptied() { emptied_ = true; }
  // Not flushed since it was reused while emptied.
  bool unflushed() const { return unflushed_; }
  void flush_if_unflushed() {
    if (unflushed_) flush();
  }
  bool h264() const;
  // Picture reordering the decoder applies to its output.
  int reorder_depth() const;
  // The stream parameters' bytes (an avcC record for H.264 from MP4).
  const uint8_t* extradata(int& size) const;
  // Frames no other frame refers to are skipped while on: samples decoded only for what later
  // frames need of them.
  void skip_unreferenced(bool on);
  bool view(YuvView& out) { return views_.view(frame_, out); }

  int width() const;
  int height() const;
  bool bt601() const;
  bool full_range() const;

  // Decoders open in the process now (tests: every one is released).
  static int64_t live();
  // Decoders opened in the process so far (tests: a kept one is not opened again).
  static int64_t opened();
  // Flushes of decoders in the process so far (tests: an emptied one reused for an IDR picture
  // is not flushed).
  static int64_t flushes();

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVBufferPool* packets_ = nullptr;
  size_t packet_room_ = 0;
  // What a file's decoder was opened for; none for one opened by codec.
  AVCodecParameters* opened_for_ = nullptr;
  int threads_ = 0;
  bool key_frames_only_ = false;
  bool emptied_ = false;
  bool unflushed_ = false;
  Yuv420Views views_;
  int open_error_ = 0;
  bool counted_ = false;
  MediaName name_;  // outlives ctx_: the destructor closes the decoder first
};

}  // namespace rovel::native
