#pragma once
// The MP4 output of a re-encoding save: the video encoder with its fall-back
// ladder, the AAC encoder fed through a sample FIFO, and the mp4 muxer.
#include <cstdint>
#include <string>
#include <vector>

#include "native/export/job.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct AVStream;

namespace rovel::native {

// Encoder options of one attempt of the ladder; level 3 and above give none.
struct EncoderAttempt {
  int level = 0;
  int64_t mean = 0, max_rate = 0, buffer = 0;
  int gop = 0;
  int min_qp = 0;
};
std::vector<EncoderAttempt> encoder_attempts(const ExportJob& job);
// Threads the process may run on, from its CPU affinity.
int affinity_threads();
// The most threads an H.264 or H.265 save encodes with.
inline constexpr int kMostEncoderThreads = 6;
// The pictures an H.264 save's encoder looks ahead over for its rate control.
inline constexpr int kSaveLookahead = 5;

class Mp4Output {
 public:
  Mp4Output() = default;
  ~Mp4Output();
  Mp4Output(const Mp4Output&) = delete;
  Mp4Output& operator=(const Mp4Output&) = delete;

  // Opens the encoders and the file; 0 or a negative result code.
  int32_t open(const ExportJob& job, const std::string& path, bool with_sound);
  // A frame in the encoder's pixel format (yuv420p) at output time t (100 ns).
  int32_t write_video(AVFrame* frame, int64_t t);
  // Planar float stereo samples at 48 kHz placed at the output sample position.
  int32_t write_audio(const float* const* planes, int count, int64_t position);
  // Silence up to the given output sample position.
  int32_t pad_audio_to(int64_t position);
  int64_t audio_position() const { return audio_next_; }
  // Drains the encoders and writes the trailer.
  int32_t finish(int64_t duration);
  // The attempt the video encoder opened with.
  int used_level() const { return used_level_; }
  AVCodecContext* video() const { return video_; }
  // Pictures handed to the video encoder, and packets it has given back.
  int64_t frames_sent() const { return frames_sent_; }
  int64_t packets_out() const { return packets_out_; }

 private:
  int32_t drain_video(bool flush);
  int32_t write_video_packet(AVPacket* pkt);
  int32_t encode_audio_frames(bool flush);

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* vst_ = nullptr;
  AVStream* ast_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  AVFrame* audio_frame_ = nullptr;
  AVPacket* held_ = nullptr;  // the last video packet, until its length is known
  bool has_held_ = false;
  bool header_written_ = false;
  bool finished_ = false;
  int64_t frames_sent_ = 0;
  int64_t packets_out_ = 0;
  int used_level_ = -1;
  int64_t audio_next_ = 0;     // output sample position after the last sample taken
  int64_t audio_encoded_ = 0;  // samples handed to the encoder
  int64_t last_video_pts_ = INT64_MIN;
  int64_t end_pts_ = 0;
};

}  // namespace rovel::native
