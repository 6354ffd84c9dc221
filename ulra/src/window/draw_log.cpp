// The draw log switch and host message delivery.
#include "window/draw_log.h"

#include "hostapi/plain_facades.h"
#include "signals/graph.h"

namespace ulra {

namespace {

int g_enabled = -1;  // -1 not read yet
// Borrowed, not owned: the list must outlive its capture, which ends when draw_log_capture is
// given null.
std::vector<String>* g_capture = nullptr;

bool variable_on() {
  if (g_enabled < 0) g_enabled = host_env(u"ULRA_DRAW_LOG") == u"1" ? 1 : 0;
  return g_enabled == 1;
}

}  // namespace

bool draw_log_wanted() { return g_capture != nullptr || variable_on(); }

bool draw_log_enabled() { return variable_on(); }

void draw_log_line(const String& line) {
  if (g_capture != nullptr) g_capture->push_back(line);
  if (variable_on()) host_log_line(line);
}

void draw_log_capture(std::vector<String>* list) { g_capture = list; }

void draw_log_reset() { g_enabled = -1; }

void deliver_messages(std::vector<HostEvent>& queue,
                      const std::function<void(const HostEvent&)>& handle,
                      const std::function<void(const std::function<void()>&)>& run_as_event) {
  if (queue.empty()) return;
  std::vector<HostEvent> taken;
  // Emptying the caller's queue first lets a handler append to it without disturbing the loop over
  // taken.
  taken.swap(queue);
  ReactiveNode* observer = detach_observer();
  ReactiveNode* owner = set_owner(nullptr);
  // The destructor puts observer and owner back even when a handler throws.
  struct Restore {
    ReactiveNode *observer, *owner;
    ~Restore() {
      set_observer(observer);
      set_owner(owner);
    }
  } restore{observer, owner};
  // Captures locals by reference, so run_as_event has to call it before returning and must not
  // keep it for later.
  auto body = [&] {
    for (const HostEvent& e : taken) handle(e);
  };
  if (run_as_event) {
    run_as_event(body);
  } else {
    body();
  }
}

}  // namespace ulra
