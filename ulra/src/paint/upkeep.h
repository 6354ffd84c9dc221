#pragma once
// Side tables the window host keeps consistent between frames: the generation of outside
// events that tells an idle frame from a needed one, the key handlers of nodes that scroll
// steps reach as arrow keys, and which hosted part made which per-id scroll signals.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace ulra {

// Raised for every host report, host event and input; the frame step compares it with the
// value it saw at the last frame start.
int64_t outside_event_generation();
// The frame watch's poke, installed by the diagnostics layer.
std::function<void()>& frame_watch_poke_hook();
void note_outside_event();

// A node's key handler (code, modifiers) -> Int, with the frame count it was registered in.
using NodeKeyHandler = std::function<int32_t(int32_t code, int32_t mods)>;
void register_node_key_handler(int64_t id, NodeKeyHandler handler, int32_t frame_count);
void clear_node_key_handlers();
// A scroll step offered as Up (5) or Down (6): the handler's answer, 0 when the node has none
// registered in this frame count or later.
int32_t scroll_as_arrow_key(int64_t id, bool up, int32_t frame_count);

// Hosted parts own the per-id scroll signals made while they were built (entries of kind 2).
using HostedPartKey = std::vector<int32_t>;
void note_hosted_part_entry(const HostedPartKey& key, int32_t kind, int64_t id);
// The part is disposed: an id no other part still holds leaves the scroll code's table.
void hosted_part_released(const HostedPartKey& key,
                          const std::function<void(int64_t id)>& remove_scroll_signal);
void hosted_parts_reset();

// With a closure, runs it untracked inside one batch.
void run_untracked_batched(const std::function<void()>& closure);

}  // namespace ulra
