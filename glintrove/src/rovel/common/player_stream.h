#pragma once
// The host stream the player feeds: decoder configurations, compressed samples with their
// presentation times in µs, holds, and 20 ms sound blocks. The stream reports every pushed
// frame once, shown or dropped, and a decoder that broke.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct FeedDecoder;

using Bytes = std::vector<std::uint8_t>;

// 20 ms of 48 kHz 16-bit stereo: the only sound block size a stream takes.
inline constexpr std::size_t kSoundBlockBytes = 3840;
inline constexpr double kSoundFramesPerMs = 48;

struct PlayerStream {
  virtual ~PlayerStream() = default;
  virtual void push_h264(const Bytes& config, std::int32_t width, std::int32_t height) = 0;
  virtual void push_h265(const Bytes& config, std::int32_t width, std::int32_t height) = 0;
  virtual void push_av1(const Bytes& config, std::int32_t width, std::int32_t height) = 0;
  virtual void push_frame(const Bytes& sample, bool sync, double time_us, bool show) = 0;
  virtual void push_at(const Bytes& picture, double time_us) = 0;
  // Flushes the decoder; with drain, after decoding what it holds so the last frame meant
  // to be shown becomes visible. Non-sync samples are refused until a sync sample.
  virtual void hold(bool drain) = 0;
  // A block of exactly 3840 bytes is queued; an empty one stops the output.
  virtual void push_sound(const Bytes& block) = 0;
  virtual double sound_played_frames() = 0;
  virtual double sound_queued_ms() = 0;
  virtual double sound_reserve_ms() = 0;
  virtual void set_volume(double level) = 0;
  // The player's clock: buffer time position_us held at at_ms of the main view's clock, running
  // at `rate` while playing. A host that presents by time puts each picture at its time by it.
  virtual void set_clock(double /*position_us*/, double /*at_ms*/, double /*rate*/,
                         bool /*playing*/) {}
};

struct StreamReports {
  std::function<void(double time_us)> on_frame;
  std::function<void()> on_broken;
  // The host put the picture of time_us on the window ("p").
  std::function<void(double time_us)> on_presented;
};

// The stream over the host's stream calls, made at its first use. `poll` hands the host's
// messages ("f", "d", "p", "b") to the reports and keeps what "l" tells.
class HostStream final : public PlayerStream {
 public:
  explicit HostStream(StreamReports reports);
  ~HostStream() override;
  void push_h264(const Bytes& config, std::int32_t width, std::int32_t height) override;
  void push_h265(const Bytes& config, std::int32_t width, std::int32_t height) override;
  void push_av1(const Bytes& config, std::int32_t width, std::int32_t height) override;
  void push_frame(const Bytes& sample, bool sync, double time_us, bool show) override;
  void push_at(const Bytes& picture, double time_us) override;
  void hold(bool drain) override;
  void push_sound(const Bytes& block) override;
  double sound_played_frames() override;
  double sound_queued_ms() override;
  double sound_reserve_ms() override;
  void set_volume(double level) override;
  void set_clock(double position_us, double at_ms, double rate, bool playing) override;
  void poll();
  // Tells the host to put the picture of time_us on screen (and a fed decoder to latch it).
  void present(double time_us);
  std::int32_t id() const { return id_; }
  // The driver of a host decoder fed step by step; null unless the host takes feeds.
  const FeedDecoder* feed() const { return feed_.get(); }
  // Pictures the host reported shown ("f"), for the window tests.
  std::int64_t shown_reports() const { return shown_reports_; }
  // The newest picture reported since the last call, which the window presents; none when
  // no picture came.
  std::optional<double> take_newest_shown();
  // The newest picture reported with a time at or before `now_us` (a playing stream's clock);
  // pictures decoded ahead wait for their time. Earlier ones it passes over are added to
  // `passed`.
  std::optional<double> take_due_shown(double now_us, std::int64_t& passed);
  // The earliest reported picture not yet taken.
  std::optional<double> next_shown() const;
  // The picture the window was last told to present (µs), for the window tests.
  void note_presented(double time_us) { presented_ = time_us; }
  std::optional<double> presented() const { return presented_; }
  // The host shows the pictures on a layer of its own ("l 1"): a frame need not draw them.
  bool layered() const { return layered_; }

 private:
  std::int32_t host_id();
  void take_message(const std::string& text);
  void send_feed();
  StreamReports reports_;
  std::unique_ptr<FeedDecoder> feed_;
  std::int32_t id_{0};
  double volume_{1};
  bool volume_set_{false};
  std::int64_t shown_reports_{0};
  std::optional<double> newest_shown_;
  std::deque<double> reported_;  // pictures reported and not yet taken, in report order
  std::optional<double> presented_;
  bool layered_{false};
  std::string clock_;  // the clock last given to the host, as sent
  // The numbers `clock_` was written from, bit for bit: the same clock is asked for every
  // frame, and writing its text out again cost more than all the rest of a stream poll.
  std::array<std::uint64_t, 4> clock_bits_{};
  void send_clock();
};

// What makes the player's stream; the default makes a `HostStream`.
using StreamMaker = std::function<std::unique_ptr<PlayerStream>(StreamReports)>;

}  // namespace rovel
