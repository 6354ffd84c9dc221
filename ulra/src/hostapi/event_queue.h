#pragma once
// The host event queue: workers append under a lock from any thread; the window's thread moves
// the pending events to its taken list (`take`) and pops them in order (`next`).
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "hostapi/host.h"

namespace ulra {

class HostEventQueue {
 public:
  // Appends one event (UTF-8 tag and JSON text). Answers true when the pending list was empty
  // before, that is when the window's thread must be told.
  bool push(std::string tag, std::string text, Bytes bytes = {});

  // Moves every pending event to the end of the taken list; answers the taken list's length.
  int32_t take();

  // The first taken event, decoded; none when the taken list is empty. Events with an empty tag
  // are passed over, so one bad event cannot end a drain early and leave the rest behind.
  std::optional<HostEvent> next();

 private:
  struct Entry {
    std::string tag;
    std::string text;
    Bytes bytes;
  };
  mutable std::mutex lock_;
  std::deque<Entry> pending_;
  std::deque<Entry> taken_;
};

}  // namespace ulra
