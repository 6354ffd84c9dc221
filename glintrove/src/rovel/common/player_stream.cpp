#include "rovel/common/player_stream.h"

#include "hostapi/plain_facades.h"
#include "rovel/common/feed_decoder.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rovel {

HostStream::HostStream(StreamReports reports) : reports_(std::move(reports)) {}

HostStream::~HostStream() {
  if (id_ > 0) ulra::host_close_stream(id_);
}

std::int32_t HostStream::host_id() {
  if (id_ <= 0) {
    id_ = ulra::host_create_stream();
    // A level set before the host stream existed reaches its voice now.
    if (id_ > 0 && volume_set_) ulra::host_stream_set_rate(id_, volume_);
    if (id_ > 0) send_clock();
  }
  return id_;
}

void HostStream::set_clock(double position_us, double at_ms, double rate, bool playing) {
  const std::array<std::uint64_t, 4> bits{std::bit_cast<std::uint64_t>(position_us),
                                          std::bit_cast<std::uint64_t>(at_ms),
                                          std::bit_cast<std::uint64_t>(rate), playing ? 1u : 0u};
  if (!clock_.empty() && bits == clock_bits_) return;
  char text[128];
  int n = std::snprintf(text, sizeof text, "%.17g %.17g %.17g %d", position_us, at_ms, rate,
                        playing ? 1 : 0);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return;
  clock_bits_ = bits;
  if (clock_ == text) return;
  clock_ = text;
  send_clock();
}

// A host fed step by step takes its meta pairs as the driver's commands: it gets no clock.
void HostStream::send_clock() {
  if (id_ <= 0 || feed_ || clock_.empty()) return;
  static const std::string kClock = "clock";
  ulra::host_stream_set_meta(id_, Bytes(kClock.begin(), kClock.end()),
                             Bytes(clock_.begin(), clock_.end()));
}

void HostStream::push_h264(const Bytes& config, std::int32_t w, std::int32_t h) {
  // A host that cannot decode by itself is driven step by step; the stream has no native
  // video layer of its own.
  if (!feed_ && ulra::host_takes_feed()) feed_ = std::make_unique<FeedDecoder>();
  if (feed_) {
    (void)host_id();
    feed_->configure(config, w, h);
    send_feed();
    return;
  }
  ulra::host_stream_push_h264(host_id(), config, w, h);
}
void HostStream::push_h265(const Bytes& config, std::int32_t w, std::int32_t h) {
  if (ulra::host_decodes_h265()) ulra::host_stream_push_h265(host_id(), config, w, h);
}
void HostStream::push_av1(const Bytes& config, std::int32_t w, std::int32_t h) {
  if (ulra::host_decodes_av1()) ulra::host_stream_push_av1(host_id(), config, w, h);
}
void HostStream::push_frame(const Bytes& sample, bool sync, double time_us, bool show) {
  if (feed_) {
    (void)host_id();
    feed_->push(sample, sync, time_us);
    send_feed();
    return;
  }
  if (show) {
    ulra::host_stream_push_frame(host_id(), sample, sync, time_us);
  } else {
    (void)ulra::host_stream_push_decode_only(host_id(), sample, sync, time_us, false);
  }
}
void HostStream::push_at(const Bytes& picture, double time_us) {
  ulra::host_stream_push_at(host_id(), picture, time_us);
}
void HostStream::hold(bool drain) { ulra::host_stream_hold(host_id(), drain); }
void HostStream::push_sound(const Bytes& block) {
  if (!block.empty() && block.size() != kSoundBlockBytes) return;
  ulra::host_stream_push_sound(host_id(), block);
}
double HostStream::sound_played_frames() {
  if (id_ <= 0) return 0;
  return ulra::host_stream_sound_played_ms(id_) * kSoundFramesPerMs;
}
double HostStream::sound_queued_ms() {
  return id_ > 0 ? ulra::host_stream_sound_queued_ms(id_) : 0;
}
double HostStream::sound_reserve_ms() {
  return id_ > 0 ? ulra::host_stream_sound_reserve_ms(id_) : 0;
}
// The host's stream level is its sound voice's volume; the level is kept for a host stream
// made later.
void HostStream::set_volume(double level) {
  volume_ = level < 0 || !(level == level) ? 0 : level;
  volume_set_ = true;
  if (id_ > 0) ulra::host_stream_set_rate(id_, volume_);
}

std::optional<double> HostStream::take_newest_shown() {
  std::optional<double> t = newest_shown_;
  newest_shown_.reset();
  reported_.clear();
  return t;
}

std::optional<double> HostStream::take_due_shown(double now_us, std::int64_t& passed) {
  std::optional<double> due;
  std::size_t taken = 0;
  for (std::size_t i = 0; i < reported_.size(); ++i) {
    if (reported_[i] > now_us) break;
    due = reported_[i];
    taken = i + 1;
  }
  if (taken > 1) passed += static_cast<std::int64_t>(taken - 1);
  reported_.erase(reported_.begin(), reported_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (reported_.empty()) newest_shown_.reset();
  return due;
}

std::optional<double> HostStream::next_shown() const {
  if (reported_.empty()) return std::nullopt;
  return reported_.front();
}

void HostStream::present(double time_us) {
  if (id_ <= 0) return;
  ulra::host_stream_present(id_, time_us);
  if (feed_) {
    feed_->present(time_us);
    send_feed();
  }
  // A present that changes whether a layer of the host's own shows the pictures says so
  // ahead of every other message.
  ulra::String m = ulra::host_stream_take_message(id_);
  if (!m.empty()) take_message(std::string(m.begin(), m.end()));
}

// The driver's commands go to the host in the order made; its reports read like the host's.
void HostStream::send_feed() {
  for (FeedDecoder::Command& c : feed_->take_commands())
    ulra::host_stream_set_meta(id_, Bytes(c.text.begin(), c.text.end()), c.bytes);
  for (const std::string& m : feed_->take_messages()) take_message(m);
}

void HostStream::take_message(const std::string& text) {
  if (text.empty()) return;
  if (text.size() > 1 && text[0] == 'c' && text[1] == ' ') {
    if (feed_) {
      feed_->on_event(feed_event_words(text));
      send_feed();
    }
    return;
  }
  if (text[0] == 'f' || text[0] == 'd') {
    double t = std::strtod(text.c_str() + 1, nullptr);
    if (text[0] == 'f') {
      ++shown_reports_;
      newest_shown_ = t;
      // A seek's pictures may come back earlier than those before them: the list stays in
      // time order from the newest report on.
      while (!reported_.empty() && reported_.back() >= t) reported_.pop_back();
      reported_.push_back(t);
      if (reported_.size() > 64) reported_.pop_front();
    }
    if (reports_.on_frame) reports_.on_frame(t);
  } else if (text.size() > 1 && text[0] == 'p' && text[1] == ' ') {
    if (reports_.on_presented) reports_.on_presented(std::strtod(text.c_str() + 1, nullptr));
  } else if (text == "l 1" || text == "l 0") {
    layered_ = text[2] == '1';
  } else if (text == "b" && reports_.on_broken) {
    reports_.on_broken();
  }
}

void HostStream::poll() {
  if (id_ <= 0) return;
  for (;;) {
    ulra::String m = ulra::host_stream_take_message(id_);
    if (m.empty()) return;
    take_message(std::string(m.begin(), m.end()));
  }
}

}  // namespace rovel
