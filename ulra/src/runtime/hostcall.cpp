/*
 * Takes the host's completions, sorts them by channel and matches them to requests by a key of
 * channel and id. host_notice() opens an entry in the task runtime and finish_request() closes it,
 * while await_host_reply() keeps a closure to call when the answer comes. An answer that arrives
 * before its closure is remembered in early_replies. Other completions become signal changes, hook
 * calls or frame requests.
 */
#include "runtime/hostcall.h"

#include <array>

#include "frame_watch/frame_watch.h"
#include "hostapi/plain_facades.h"
#include "signals/fatal.h"
#include "window/frame_glue.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

std::map<RequestKey, int32_t> pending_requests;
std::map<RequestKey, ReplyFn> awaiting_replies;
std::set<RequestKey> early_replies;
bool completions_delivered = false;
std::set<int32_t> views_done;
std::vector<int32_t> views_with_events;

namespace {

int64_t g_host_said = 0;

std::array<Signal<int32_t>, kCountedChannels>& counters() {
  static auto* c = new std::array<Signal<int32_t>, kCountedChannels>{};
  return *c;
}

// A negative tree time means there is no current one, so the time of the window's frame is used.
double event_time() {
  double t = tree_now_ms();
  return t < 0 ? window_tree().frame_ms : t;
}

}  // namespace

// Valid for channels 0 to 10; another number ends in a fatal error instead of indexing past the
// array.
Signal<int32_t>& channel_counter(int32_t channel) {
  if (channel < 0 || channel >= kCountedChannels)
    fatal_error("hostcall: a channel counter outside 0 to 10");
  return counters()[static_cast<size_t>(channel)];
}

Signal<int32_t>& views_done_count() {
  static auto* s = new Signal<int32_t>(0);
  return *s;
}
Signal<String>& update_status_text() {
  static auto* s = new Signal<String>(String{});
  return *s;
}
Signal<int32_t>& notice_count() {
  static auto* s = new Signal<int32_t>(0);
  return *s;
}

HostSaidHooks& host_said_hooks() {
  static HostSaidHooks h;
  return h;
}

void bump_host_said() {
  ++g_host_said;
  frame_watch_note_host_said();
}

void host_notice(int32_t channel, int32_t id, const std::string& reason) {
  if (id <= 0) return;
  // When completions are delivered the poll is skipped; without them the entry is opened only if
  // the poll answers true.
  if (!completions_delivered && !host_poll_channel(channel)) return;
  RequestKey key = request_key(channel, id);
  // A second notice for the same request keeps the first entry, so one finish_request() is enough
  // to close it.
  if (pending_requests.count(key)) return;
  pending_requests[key] = awaiting_add(effect_runtime(), reason);
}

void await_host_reply(int32_t channel, int32_t id, ReplyFn reply) {
  RequestKey key = request_key(channel, id);
  // The answer may already have come. The mark is used up and the reply runs at once; if it
  // returns false, it is stored to wait for the next answer.
  if (early_replies.erase(key) && reply && reply()) return;
  awaiting_replies[key] = std::move(reply);
}

// The counter is read first, before any return, so a tracked caller depends on the channel
// whatever the result. Without delivered completions the result is always true; with them it is
// true when the poll has news or an early mark exists.
bool request_done(int32_t channel, int32_t id) {
  (void)channel_counter(channel).get();
  if (host_poll_channel(channel)) return true;
  if (!completions_delivered) return true;
  return early_replies.count(request_key(channel, id)) != 0;
}

void finish_request(int32_t channel, int32_t id, bool wake) {
  auto it = pending_requests.find(request_key(channel, id));
  if (it == pending_requests.end()) return;
  int32_t entry = it->second;
  // The table entry goes before the runtime is told, so the key is already free for a new request
  // if that wakes anything.
  pending_requests.erase(it);
  awaiting_done(effect_runtime(), entry, wake);
}

void forget_reply(int32_t channel, int32_t id) { early_replies.erase(request_key(channel, id)); }

void forget_request(int32_t channel, int32_t id) {
  RequestKey key = request_key(channel, id);
  awaiting_replies.erase(key);
  early_replies.erase(key);
}

void bump_channel(int32_t channel) {
  Signal<int32_t>& c = channel_counter(channel);
  c.set(c.untracked() + 1);
}

void bump_views_done() { views_done_count().set(views_done_count().untracked() + 1); }

void on_view_event(int32_t id, int32_t value) {
  if (value == 2 && host_said_hooks().view_first_event)
    host_said_hooks().view_first_event(id, event_time());
  // Each view is listed once however many events it sends; the list keeps the order of first
  // arrival.
  bool listed = false;
  for (int32_t v : views_with_events) listed = listed || v == id;
  if (!listed) views_with_events.push_back(id);
  request_frame();
}

// The order of the branches matters: channels handled above bump_host_said() return without
// counting as something the host said, and the general finish at the end is reached only by
// channels with no branch of their own. For example, (4, 0, v) just raises the notice count, while
// (4, 9, v) finishes request 9, marks it early and bumps counter 4.
void on_host_said(int32_t channel, int32_t id, int32_t value) {
  HostSaidHooks& hooks = host_said_hooks();
  if (channel == 11) {
    if (hooks.host_events_queued) hooks.host_events_queued();
    return;
  }
  if (channel == 12) {
    if (hooks.stream_said) hooks.stream_said(id);
    return;
  }
  RequestKey key = request_key(channel, id);
  if (channel == 4 && id == 0) {
    notice_count().set(notice_count().untracked() + 1);
    return;
  }
  if (channel == 13) {
    on_view_event(id, value);
    return;
  }
  if (channel == 14) {
    if (hooks.perf_log_grew) hooks.perf_log_grew();
    return;
  }
  if (channel == 3 || channel == 10 || channel == 15 || channel == 16) {
    auto it = awaiting_replies.find(key);
    // Nobody waits yet, so the answer is kept for await_host_reply() to find.
    if (it == awaiting_replies.end()) {
      early_replies.insert(key);
      return;
    }
    // The closure may register again under its own key; keep it alive for the call.
    ReplyFn reply = it->second;
    if (reply && reply()) awaiting_replies.erase(key);
    return;
  }
  // A view already done that reports 0 only has its requests served; no request is finished and no
  // frame is asked for here.
  if (channel == 2 && value == 0 && views_done.count(id)) {
    if (hooks.serve_view_requests) hooks.serve_view_requests(id);
    return;
  }
  if (channel == 1) {
    // A value of 0 skips the picture hooks but still finishes the request below, so the runtime
    // does not go on waiting for it.
    if (value != 0) {
      if (hooks.picture_loaded) hooks.picture_loaded(id, event_time());
      if (value == 1 && hooks.text_records_on && hooks.text_records_on()) {
        std::array<double, 4> info{0, 0, 0, 0};
        if (host_image_info(id, info) == 1 && hooks.text_record_image)
          hooks.text_record_image(id, info);
      }
    }
    finish_request(1, id, true);
    return;
  }
  bump_host_said();
  if (channel == 7) {
    update_status_text().set(host_update_status());
    // A nonzero value ends the update's request. Zero means it still runs: the first such report
    // opens an entry, and later ones find the key and leave it alone.
    if (value != 0) {
      finish_request(7, id, true);
    } else if (!pending_requests.count(key)) {
      host_notice(7, id, "an update downloading");
    }
    request_frame_if_idle();
    return;
  }
  if (channel == 2) {
    // A view counts as done once: (2, 5, 1) sent twice adds 5 to the set and raises the count by
    // one.
    if (value != 0 && !views_done.count(id)) {
      views_done.insert(id);
      bump_views_done();
    }
    finish_request(2, id, true);
    if (value == 0) {
      if (hooks.serve_view_requests) hooks.serve_view_requests(id);
      return;
    }
    request_frame_if_idle();
    return;
  }
  finish_request(channel, id, true);
  if (channel == 4 || channel == 5 || channel == 6 || channel == 9) {
    // The mark is set before the counter is bumped, so a reader run again by the bump finds
    // request_done() true.
    early_replies.insert(key);
    bump_channel(channel);
    if (channel == 9 && hooks.apply_paste_snapshot) hooks.apply_paste_snapshot(event_time());
    request_frame_if_idle();
  }
}

// Only the tables are emptied; the counters, the hooks and completions_delivered keep their
// values.
void hostcall_reset() {
  pending_requests.clear();
  awaiting_replies.clear();
  early_replies.clear();
  views_done.clear();
  views_with_events.clear();
}

}  // namespace ulra
