#pragma once
// Host completions: the dispatcher of the completion callback, and the registry of requests
// the host still owes an answer. A pending request holds an entry in the task runtime's
// wake table, so the runtime does not count itself idle while outside work still runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostapi/types.h"
#include "signals/signal.h"

namespace ulra {

// The channel in the high 32 bits, the id zero-extended in the low 32: a negative id never
// reaches into the channel bits, so (c, -1) and (c + 1, 0) stay apart.
using RequestKey = int64_t;
inline RequestKey request_key(int32_t channel, int32_t id) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(channel)) << 32 |
                              static_cast<uint64_t>(static_cast<uint32_t>(id)));
}

using ReplyFn = std::function<bool()>;

extern std::map<RequestKey, int32_t> pending_requests;
extern std::map<RequestKey, ReplyFn> awaiting_replies;
extern std::set<RequestKey> early_replies;
extern bool completions_delivered;
extern std::set<int32_t> views_done;
extern std::vector<int32_t> views_with_events;
constexpr int32_t kCountedChannels = 11;
Signal<int32_t>& channel_counter(int32_t channel);
Signal<int32_t>& views_done_count();
Signal<String>& update_status_text();
Signal<int32_t>& notice_count();

// What other layers do with some completions; each is empty until they install it.
struct HostSaidHooks {
  std::function<void(int32_t id, double time)> picture_loaded;
  std::function<void(int32_t id, const std::array<double, 4>& info)> text_record_image;
  std::function<bool()> text_records_on;
  std::function<void(double time)> apply_paste_snapshot;
  std::function<void(int32_t id)> serve_view_requests;
  std::function<void(int32_t id, double time)> view_first_event;
  std::function<void()> perf_log_grew;
  std::function<void()> host_events_queued;     // channel 11
  std::function<void(int32_t id)> stream_said;  // channel 12
};
HostSaidHooks& host_said_hooks();

void on_host_said(int32_t channel, int32_t id, int32_t value);
void host_notice(int32_t channel, int32_t id, const std::string& reason);
void await_host_reply(int32_t channel, int32_t id, ReplyFn reply);
bool request_done(int32_t channel, int32_t id);
void finish_request(int32_t channel, int32_t id, bool wake);
void forget_reply(int32_t channel, int32_t id);
void forget_request(int32_t channel, int32_t id);
void bump_channel(int32_t channel);
void bump_views_done();
void on_view_event(int32_t id, int32_t value);
void bump_host_said();
// Empties every table (tests, and a host installed anew).
void hostcall_reset();

}  // namespace ulra
