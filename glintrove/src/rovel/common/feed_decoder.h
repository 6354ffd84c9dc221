#pragma once
// The driver of a host decoder that is fed step by step: samples go in as "queue" commands
// when the host frees an input slot, decoded outputs are released to the host's surface one
// at a time and latched when the window presents them. Host events come back as words; the
// driver answers with the stream's usual reports ("f" shown, "d" dropped, "b" broken), so the
// player sees what it sees from a host that decodes by itself.

#include <cstdint>
#include <string>
#include <vector>

namespace rovel {

struct FeedDecoder {
  using Bytes = std::vector<std::uint8_t>;
  struct Sample {
    double time{0};
    bool key{false};
    Bytes data;
  };
  struct Output {
    std::int32_t index{0};
    double time{0};
  };
  struct Command {
    std::string text;
    Bytes bytes;
  };

  std::int32_t nal_length_size{0};  // 1, 2 or 4; 0 without a valid configuration
  std::int32_t surface{0};
  std::int32_t run{0};
  std::int32_t runs{0};
  bool need_key{true};
  std::vector<Sample> queue;
  std::vector<std::int32_t> free_inputs;
  std::vector<double> queued_times;
  std::vector<Output> outputs;
  std::int32_t render{0};  // 0 none released, 1 awaiting its arrival, 2 arrived, to be latched
  double released_time{0};
  std::int32_t arrivals{0};
  std::int32_t width{0}, height{0};
  std::vector<std::string> messages;
  std::vector<Command> commands;

  void configure(const Bytes& avcc, std::int32_t w, std::int32_t h);
  void push(const Bytes& data, bool key, double time);
  void present(double time);
  void on_event(const std::vector<std::string>& words);

  // What was made since the last take, oldest first.
  std::vector<std::string> take_messages();
  std::vector<Command> take_commands();

 private:
  void start_run();
  void stop();
  void feed_inputs();
  void release_next();
};

// Whether an avcC record holds a usable configuration; its NAL length size, else 0.
std::int32_t avcc_length_size(const FeedDecoder::Bytes& avcc);

// The words after "c " of a host stream message.
std::vector<std::string> feed_event_words(const std::string& message);

}  // namespace rovel
