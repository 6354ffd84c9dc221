/*
 * Turns pushed samples and host event words into two lists, commands for the host and reports for
 * the player, which wait until they are taken. A sample moves from the queue to a free input slot,
 * comes back as a decoded output, is released to the surface, arrives there and is latched by
 * present. Only one output is between release and latch at a time. Each start gets a new run
 * number, and events naming another run are ignored.
 */
#include "rovel/common/feed_decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace rovel {

namespace {

// Writes the shortest digits that read back as the same double, so a time echoed by the host can
// be compared with == in the event handling.
std::string num(double v) {
  if (v == 0) return "0";  // -0 too
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}
std::string num(std::int32_t v) { return std::to_string(v); }

// A word that should be an integer: -1 when absent or not a whole number.
std::int32_t int_word(const std::vector<std::string>& w, std::size_t i) {
  if (i >= w.size() || w[i].empty()) return -1;
  const std::string& s = w[i];
  std::int32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return -1;
  return v;
}

std::optional<double> time_word(const std::vector<std::string>& w, std::size_t i) {
  if (i >= w.size() || w[i].empty()) return std::nullopt;
  const char* s = w[i].c_str();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  // The whole word must be a finite number: "1.5x", "inf" and "nan" all give no time.
  if (end != s + w[i].size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Walks the record's two parameter set lists without reading past its end. The first needs 1 to 8
// entries, the second may have 0 to 8, and an empty or cut-off entry makes the record unusable.
// Bytes after the second list are not looked at.
std::int32_t avcc_length_size(const FeedDecoder::Bytes& b) {
  if (b.size() <= 6 || b[0] != 1) return 0;
  std::int32_t size = (b[4] & 3) + 1;
  if (size == 3) return 0;
  std::size_t at = 5;
  for (int list = 0; list < 2; ++list) {
    if (at >= b.size()) return 0;
    std::size_t count = list == 0 ? (b[at] & 0x1F) : b[at];
    ++at;
    if ((list == 0 && count == 0) || count > 8) return 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (at + 2 > b.size()) return 0;
      std::size_t len = (std::size_t(b[at]) << 8) | b[at + 1];
      at += 2;
      if (len == 0 || at + len > b.size()) return 0;
      at += len;
    }
  }
  return size;
}

// "c in 3 0" gives "in", "3", "0". A message without the prefix gives no words, which on_event
// ignores; two spaces in a row give an empty word, so later positions shift.
std::vector<std::string> feed_event_words(const std::string& message) {
  std::vector<std::string> words;
  if (message.size() < 2 || message[0] != 'c' || message[1] != ' ') return words;
  std::size_t at = 2;
  for (;;) {
    std::size_t sp = message.find(' ', at);
    words.push_back(message.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  return words;
}

void FeedDecoder::configure(const Bytes& avcc, std::int32_t w, std::int32_t h) {
  nal_length_size = avcc_length_size(avcc);
  width = w;
  height = h;
  if (nal_length_size != 0) {
    start_run();
  } else {
    stop();
  }
}

// Ends the current run first, then starts one only if both a valid configuration and a surface are
// present. Configuration and surface may therefore come in either order. The counter in runs is
// never reset, so late events of an ended run cannot match the new one.
void FeedDecoder::start_run() {
  stop();
  if (nal_length_size == 0 || surface == 0) return;
  run = runs + 1;
  runs = run;
  need_key = true;
  commands.push_back({"start " + num(run), {}});
}

void FeedDecoder::stop() {
  if (run != 0) commands.push_back({"stop " + num(run), {}});
  run = 0;
  free_inputs.clear();
  // One report of the newest time held covers every older frame for the stream's readers.
  std::optional<double> newest;
  auto note = [&](double t) { newest = newest ? std::max(*newest, t) : t; };
  for (const Sample& s : queue) note(s.time);
  for (double t : queued_times) note(t);
  for (const Output& o : outputs) note(o.time);
  // A frame in state 2 was already reported shown, so it is left out here and can still be latched
  // after the run has ended.
  if (render == 1) {
    note(released_time);
    render = 0;
  }
  if (newest) messages.push_back("d " + num(*newest));
  queue.clear();
  queued_times.clear();
  outputs.clear();
  need_key = true;
}

void FeedDecoder::push(const Bytes& data, bool key, double time) {
  // A key sample can bring a stopped driver back by itself. If the start is not possible, or a
  // sample comes before the key it depends on, it is reported dropped at once so the player does
  // not wait for it.
  if (run == 0 && key) start_run();
  if (run == 0 || (need_key && !key)) {
    messages.push_back("d " + num(time));
    return;
  }
  need_key = false;
  queue.push_back({time, key, data});
  feed_inputs();
}

// Pairs the oldest free slot with the oldest sample until one side runs out; called whenever
// either side grows. With two free slots and samples at 1 and 2, both are queued and "d 1" is
// reported.
void FeedDecoder::feed_inputs() {
  while (!free_inputs.empty() && !queue.empty()) {
    std::int32_t slot = free_inputs.front();
    free_inputs.erase(free_inputs.begin());
    Sample s = std::move(queue.front());
    queue.erase(queue.begin());
    queued_times.push_back(s.time);
    commands.push_back(
        {"queue " + num(run) + " " + num(slot) + " " + num(s.time) + " " + (s.key ? "1" : "0"),
         std::move(s.data)});
    // The decoder holds one sample at a time for us: the older one is reported gone.
    if (queued_times.size() >= 2) {
      double old = queued_times.front();
      queued_times.erase(queued_times.begin());
      messages.push_back("d " + num(old));
    }
  }
}

void FeedDecoder::release_next() {
  if (render != 0 || outputs.empty()) return;
  // Arrivals nobody latched are dropped before the release, so the count starts at 0 and the next
  // "arr" can be taken for this output.
  if (arrivals > 0) {
    commands.push_back({"drop " + num(arrivals), {}});
    arrivals = 0;
  }
  Output o = outputs.front();
  outputs.erase(outputs.begin());
  commands.push_back({"release " + num(run) + " " + num(o.index) + " " + num(o.time), {}});
  released_time = o.time;
  render = 1;
}

void FeedDecoder::present(double time) {
  // Only the frame that has arrived can be latched; a repeated call or one for another time
  // changes nothing.
  if (render != 2 || time != released_time) return;
  commands.push_back(
      {"latch " + num(time) + " " + num(arrivals) + " " + num(width) + " " + num(height), {}});
  arrivals = 0;
  render = 0;
  release_next();
}

void FeedDecoder::on_event(const std::vector<std::string>& w) {
  if (w.empty()) return;
  const std::string& e = w[0];
  if (e == "surf") {
    std::int32_t id = int_word(w, 1);
    if (id <= 0 || id == surface) return;
    bool had = surface != 0;
    surface = id;
    arrivals = 0;
    // The arrived frame sits on the old surface and can no longer be latched.
    if (render == 2) render = 0;
    if (nal_length_size != 0) start_run();
    if (had) messages.push_back("b");
    return;
  }
  if (e == "arr") {
    if (surface == 0 || int_word(w, 1) != surface) return;
    arrivals += 1;
    // Only the first arrival after a release reports the frame shown; later ones just raise the
    // count that the latch or drop command passes on.
    if (render == 1) {
      render = 2;
      messages.push_back("f " + num(released_time) + " " + num(width) + " " + num(height));
    }
    return;
  }
  // The rest name a run; events of an earlier run are stale.
  if (run == 0 || int_word(w, 1) != run) return;
  if (e == "nostart") {
    // Cleared first so that stop() sends no "stop" command for a run that never started, yet still
    // reports the frames held.
    run = 0;
    stop();
    messages.push_back("b");
  } else if (e == "in") {
    free_inputs.push_back(int_word(w, 2));
    feed_inputs();
  } else if (e == "out") {
    std::int32_t index = int_word(w, 2);
    std::optional<double> t = time_word(w, 3);
    // An absent or unreadable word 4 reads as -1 and passes; only an explicit 0 discards the
    // output.
    if (t && int_word(w, 4) != 0) {
      // This output stands for every queued time up to its own, so those get no drop report later.
      std::erase_if(queued_times, [&](double q) { return q <= *t; });
      outputs.push_back({index, *t});
      release_next();
    } else {
      commands.push_back({"discard " + num(run) + " " + num(index), {}});
    }
  } else if (e == "fmt") {
    std::int32_t fw = int_word(w, 2), fh = int_word(w, 3);
    if (fw > 0 && fh > 0) {
      width = fw;
      height = fh;
    }
  } else if (e == "err") {
    start_run();
    messages.push_back("b");
  } else if (e == "rej") {
    std::optional<double> t = time_word(w, 3);
    if (!t) return;
    // The run goes on: the slot is handed back empty, the sample is reported dropped, and push
    // refuses samples until the next key.
    commands.push_back({"empty " + num(run) + " " + num(int_word(w, 2)) + " " + num(*t), {}});
    std::erase_if(queued_times, [&](double q) { return q == *t; });
    messages.push_back("d " + num(*t));
    need_key = true;
    messages.push_back("b");
  } else if (e == "lost") {
    std::optional<double> t = time_word(w, 2);
    // The released frame will not arrive, so the state is freed here; otherwise no further output
    // could be released.
    if (render == 1 && t && *t == released_time) {
      render = 0;
      messages.push_back("d " + num(*t));
      release_next();
    }
  }
}

std::vector<std::string> FeedDecoder::take_messages() {
  std::vector<std::string> out;
  out.swap(messages);
  return out;
}
std::vector<FeedDecoder::Command> FeedDecoder::take_commands() {
  std::vector<Command> out;
  out.swap(commands);
  return out;
}

}  // namespace rovel
