/*
 * Asks the host for finished work and passes the news on as counter bumps, reply calls and signal
 * writes. The first two polls walk the request tables, whose keys hold the channel in their high
 * 32 bits, and the third writes into one shared NotifyState. Empty tables end those two polls
 * before the host is asked.
 */
#include "runtime/frame_polls.h"

#include <set>
#include <vector>

#include "hostapi/facades.h"
#include "hostapi/plain_facades.h"
#include "runtime/host_said.h"
#include "runtime/hostcall.h"
#include "runtime/input.h"

namespace ulra {

namespace {
// The updater's channel: its one request is ended by the host's own report.
constexpr int32_t kUpdaterChannel = 7;
}  // namespace

void poll_pending_channels() {
  if (pending_requests.empty()) return;
  std::set<int32_t> channels;
  for (const auto& entry : pending_requests)
    channels.insert(static_cast<int32_t>(entry.first >> 32));
  for (int32_t channel : channels) {
    if (channel < 0 || channel >= kCountedChannels || channel == kUpdaterChannel) continue;
    if (host_poll_channel(channel)) bump_channel(channel);
  }
}

void poll_pending_requests() {
  if (awaiting_replies.empty()) return;
  // The keys are copied first because a reply may remove entries while it runs, which would break
  // a loop holding an iterator into the map; each key is looked up again before its call.
  std::vector<RequestKey> keys;
  keys.reserve(awaiting_replies.size());
  for (const auto& entry : awaiting_replies) keys.push_back(entry.first);
  for (RequestKey key : keys) {
    const bool news = host_poll_channel(static_cast<int32_t>(key >> 32));
    if (!news && completions_delivered) continue;
    auto it = awaiting_replies.find(key);
    if (it == awaiting_replies.end()) continue;
    // The reply may wait again under its own key; it is kept alive for the call.
    ReplyFn reply = it->second;
    if (reply && reply()) awaiting_replies.erase(key);
  }
}

NotifyState& notify_state() {
  static auto* s = new NotifyState{};
  return *s;
}

void poll_notifications() {
  NotifyState& n = notify_state();
  if (String argument = host_take_toast_activation(); !argument.empty())
    n.toast.set(ToastSaid{n.toast.untracked().sequence + 1, std::move(argument)});
  // An answer of -1 means no news, so the last state and its sequence stay.
  if (int32_t state = host_notifications(); state != -1)
    n.permission.set(PermissionSaid{n.permission.untracked().sequence + 1, state});
}

bool host_said_value() { return host_cells().dark_theme->get(); }

}  // namespace ulra
