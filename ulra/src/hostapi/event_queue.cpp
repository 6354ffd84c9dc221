/*
 * Hands events from any thread to one reader through two lists under one lock, so events pushed
 * after a take wait for the next one.
 */
#include "hostapi/event_queue.h"

#include "hostapi/host_text.h"

namespace ulra {

bool HostEventQueue::push(std::string tag, std::string text, Bytes bytes) {
  std::lock_guard<std::mutex> held(lock_);
  // Read under the same lock as the append: three pushes before a take answer true, false, false.
  bool was_empty = pending_.empty();
  pending_.push_back(Entry{std::move(tag), std::move(text), std::move(bytes)});
  return was_empty;
}

int32_t HostEventQueue::take() {
  std::lock_guard<std::mutex> held(lock_);
  for (Entry& e : pending_) taken_.push_back(std::move(e));
  pending_.clear();
  // Counts leftovers too: two untaken plus three pending give 5.
  return static_cast<int32_t>(taken_.size());
}

std::optional<HostEvent> HostEventQueue::next() {
  Entry entry;
  {
    std::lock_guard<std::mutex> held(lock_);
    while (!taken_.empty() && taken_.front().tag.empty()) taken_.pop_front();
    if (taken_.empty()) return std::nullopt;
    entry = std::move(taken_.front());
    taken_.pop_front();
  }
  // Decoded outside the lock.
  return HostEvent{host_text::from_utf8(entry.tag), host_text::from_utf8(entry.text),
                   std::move(entry.bytes)};
}

}  // namespace ulra
