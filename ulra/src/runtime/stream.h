#pragma once
// Video and sound streams fed by app code and decoded by the host. The feeder hands a
// stream a decoder configuration, compressed samples with their times, whole pictures and
// sound blocks; the host answers sample by sample with short text messages ("f", "d", "b",
// "D") that each frame polls, presents and hands back to the feeder as finished times.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/types.h"

namespace ulra {

constexpr int32_t stream_image_base = 4194304;
constexpr size_t kSoundBlockBytes = 3840;  // 20 ms of 48 kHz 16-bit stereo
constexpr int kMessagesPerPoll = 256;

struct Stream : std::enable_shared_from_this<Stream> {
  int32_t id{0};
  bool attached{false};
  std::function<void(double)> on_frame;
  std::function<void()> on_broken;
  bool configured{false};
  bool is_h265{false};
  bool is_av1{false};
  int32_t width{0};
  int32_t height{0};
  bool wait_key{true};
  std::optional<std::pair<int32_t, int32_t>> video_size;
  std::optional<double> last_shown;
  std::vector<std::pair<double, int32_t>> frame_log;  // (time, pending-note id)
  std::vector<std::string> messages;
  std::vector<std::pair<double, double>> finished_frames;  // (time, extra)
  double frame_extra{0};
  int32_t presented_frame{-1};
  bool closed{false};
  bool wants_layer{false};
  std::function<bool(double)> accept_frame;
  std::vector<double> hidden_times;
  std::optional<double> rate;

  static std::shared_ptr<Stream> make(std::function<void(double)> on_frame,
                                      std::function<void()> on_broken, bool wants_layer = false,
                                      std::function<bool(double)> accept_frame = {});

  void push_h264(const Bytes& record, int32_t width, int32_t height);
  void push_h265(const Bytes& record, int32_t width, int32_t height);
  void push_av1(const Bytes& record, int32_t width, int32_t height);
  void push_at(const Bytes& picture, double time);
  void push_sound(const Bytes& block);
  void set_rate(double rate);
  void hold(bool on);
  double sound_played_ms() const;
  double sound_queued_ms() const;
  double sound_reserve_ms() const;
  void close();
  // A frame was shown: the shown frame can be copied.
  bool has_shown() const { return last_shown.has_value(); }

  void attach();
  void note_pushed(double time);
  void drop_frame(double time, bool show);
  void said();
  bool take_hidden(double time);
  void finish_pushed(double time);
  void apply_report(double time);

 private:
  void configure(int32_t codec, const Bytes& record, int32_t width, int32_t height);
};
using StreamPtr = std::shared_ptr<Stream>;

extern std::vector<StreamPtr> live_streams;

void stream_push_frame(Stream& stream, const Bytes& sample, bool key, double time, bool show);
bool stream_poll(Stream& stream);
void on_stream_message(int32_t id);
// Pollers of the streams the app reads itself, run when such a stream says something between
// frames; each answers false when it cannot take its streams' news without a frame.
std::vector<std::function<bool()>>& stream_pollers();
void poll_all_streams();
void present_streams();
void deliver_stream_frames();
std::string stream_diagnostics(int32_t picture_id);
// A time as the stream protocol writes it: whole numbers below 1e15 without a fraction.
std::string stream_time_text(double time);
// A token read as a JSON number; none for anything else.
std::optional<double> parse_number_token(std::string_view token);

}  // namespace ulra
