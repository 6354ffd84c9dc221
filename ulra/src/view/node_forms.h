#pragma once
// Small node operations beside the builders: the look setter with the draw closure it
// installs, the send-event form with its defaults, the wheel hook's default, and the
// queries over the clock-bound and tag tables (kept empty by this program, so the queries
// answer their empty values; the registrations exist for the code that will fill them).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "view/tree.h"

namespace ulra {

// Stores the node's given look (none allowed). A node without a draw closure gets the
// default one, which draws the node from its look; one with a draw closure is restyled.
View set_look(View v, std::optional<Look> look);
// The look given with set_look; none when none was given (or the node is gone).
std::optional<Look> given_look(const Tree& tree, NodeId id);
using DrawClosure = std::function<void(const Tree&, NodeId, const Look&)>;
// Stores the closure that draws the node; notes the change for repaint and placing.
void set_draw(View v, DrawClosure draw);
bool has_draw(const Tree& tree, NodeId id);
// Runs the node's draw closure with its given look; false when it has none.
bool run_draw(const Tree& tree, NodeId id);
const DrawClosure& default_draw();

// send_event with its defaults: a result cell holding -1 when none is given.
bool send_event_defaults(Tree& tree, double x, double y, double t,
                         const std::function<bool(const Node&)>& wants,
                         const std::function<void(Node&, double, double, double)>& handler,
                         std::shared_ptr<int32_t> out = nullptr);

// Whether the tree's scroll views may take a wheel event; true until a host installs its
// own reader.
void set_wheel_hook(Tree& tree, std::function<bool()> hook);
bool wheel_hook_allows(const Tree& tree);

// The clock-bound table: slot -> generation with a due and an end time.
void set_clock_bound(Tree& tree, NodeId id, double due, double end);
int32_t clock_bound_count(const Tree& tree);
bool clock_due(const Tree& tree, int32_t slot, int32_t generation);
struct ClockBound {
  double due{0}, end{0};
};
std::optional<ClockBound> clock_bound_at(const Tree& tree, NodeId id, double t);
bool clock_bound_under(const Tree& tree, NodeId id, double t);

// Tag records and marks of nodes; a reused or removed node's entry no longer counts.
void set_tag(Tree& tree, NodeId id, std::shared_ptr<const void> record, bool mark);
int32_t tagged_count(const Tree& tree);
std::shared_ptr<const void> tagged_ancestor(const Tree& tree, int32_t slot);
int32_t tag_depth(const Tree& tree, int32_t slot);

// The process-wide tip hosts, each with the view its tips are placed in. Nothing here adds
// one yet, so tooltip anchoring gets none.
struct TipHostEntry {
  View view;
  std::shared_ptr<void> host;
};
void add_tip_host(View view, std::shared_ptr<void> host);
void forget_tip_hosts();
// The entry whose view is the given view or its nearest live ancestor; none without one.
std::optional<TipHostEntry> tip_host_of(View v);

// Forgets the tree's tables (it goes, or a test starts over).
void forget_node_forms(const Tree& tree);

}  // namespace ulra
