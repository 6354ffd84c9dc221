#pragma once
// Host streams: codec configurations and compressed samples decoded off the window's thread
// with FFmpeg's software decoders, the frame list and its messages, presentation as a picture
// the renderer draws, and sound through SDL2 audio with a mixer of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ulra::os::stream {

// ---- capability answers ----
bool decodes_h264();
bool decodes_h265();
bool decodes_av1();

// ---- streams (window thread) ----
int32_t create_stream();
// codec 0 H.264 (avcC), 1 H.265 (hvcC), 2 AV1 (av1C).
void push_config(int32_t stream, int32_t codec, const uint8_t* record, size_t size, int32_t width,
                 int32_t height);
void push_frame(int32_t stream, const uint8_t* sample, size_t size, bool key, double time,
                bool quiet);
void push_at(int32_t stream, const uint8_t* picture, size_t size, double time);
void hold(int32_t stream, bool drain);
std::string take_message(int32_t stream);
void present(int32_t stream, double time);
// The player's clock: buffer time position_us held at at_ms of the monotonic clock, running at
// `rate` while playing. A layer showing the stream then puts each listed picture at its time by
// itself; the window thread's present still works as before.
void set_clock(int32_t stream, double position_us, double at_ms, double rate, bool playing);
void close_stream(int32_t stream);
// The texture of a stream's current frame (made here on first use after a present).
uint32_t frame_texture(int32_t stream, int32_t& w, int32_t& h);
// The picture a stream shows now, read back on a thread of its own: `done` is called there
// once with B, G, R, A rows (pitch in bytes) and the frame's time in ms, or with no pixels
// and zero sizes when the picture cannot be read. False (and no call) when the stream is not
// open or shows nothing (window thread).
using ReadbackDone = std::function<void(const uint8_t* pixels, int32_t width, int32_t height,
                                        int32_t pitch, double time_ms)>;
bool frame_readback(int32_t stream, ReadbackDone done);
// Called from decode work when a message asks for a wake (any thread).
void set_wake(std::function<void(int32_t stream)> wake);
// Blocks until the stream's queued commands are done (tests, the benchmark).
void wait_idle(int32_t stream);
// Waits, at most `most_ms`, until every stream with samples being decoded has listed a picture
// or said something, or has nothing left to decode (window thread, before a window's first
// frame: a picture due within that time is shown in the first frame, not only in a second).
void wait_first_pictures(double most_ms);
// Decoded frames listed and not yet shown or let go (tests: the list is bounded).
size_t listed_frames(int32_t stream);
// Pixel buffers kept for the next conversions (tests: a paused, idle stream keeps none).
size_t spare_frames(int32_t stream);
// Decoder objects alive now (tests: every one is released).
int64_t live_decoders();
// The threads a stream's decoder runs on (tests: a second one while decoding falls behind).
int decoding_threads(int32_t stream);
// The time text of messages: whole values without a fraction.
std::string time_text(double t);

// Configuration records, as the decoders are given them.
struct ParsedConfig {
  bool ok = false;
  int32_t nal_length_size = 0;
  int32_t parameter_sets = 0;
  bool has_sequence_header = false;
  // H.264 and H.265: each parameter set behind a start code; AV1: the configuration OBUs.
  std::vector<uint8_t> parameters;
};
ParsedConfig parse_avcc(const uint8_t* d, size_t n);
ParsedConfig parse_hvcc(const uint8_t* d, size_t n);
// An av1C record (its 4-byte header skipped when it has one), or with record false a sample's
// OBUs; fails on a malformed OBU.
ParsedConfig parse_av1c(const uint8_t* d, size_t n, bool record = true);

// NV12 or planar 4:2:0 to BGRA with the integer matrix of BT.601 or BT.709.
void yuv_to_bgra(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v, int c_pitch,
                 bool interleaved, int width, int height, bool bt601, bool full_range,
                 uint8_t* out);

// An id given by create_stream and not closed since.
bool is_open(int32_t stream);

// ---- sound ----
bool sound_mode();
void push_sound(int32_t stream, const uint8_t* pcm, size_t size);
double sound_played_ms(int32_t stream);
double sound_queued_ms(int32_t stream);
double sound_reserve_ms(int32_t stream);
void set_rate(int32_t stream, double value);
// Stops the stream's sound for good (its close).
void close_sound(int32_t stream);
// Device callbacks in which a playing voice ran out of queued sound (since the start).
int64_t sound_starved_callbacks();
// Whether the sound device is open (it closes a while after the last voice stopped).
bool sound_device_open();

}  // namespace ulra::os::stream
