#pragma once
// The layout lint: a laid view tree laid into the window tree as temporary records so that
// checks written against window-tree records can judge it, and the checks on words that do not
// fit. Every finding is one English sentence that begins with the description of its box.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "window/window_tree.h"

namespace ulra {

struct Tree;

// One broken rule: the record it is about and the whole sentence.
struct Finding {
  int32_t node{-1};
  std::string message;
};

// "「words」 (at X,Y W×H, node I)", "a box in 「words」 (…)" or "a box (…)".
std::string describe_box(const WindowTree& window, int32_t index);

// Where a view node was made, for driver messages: " (made at …)" or empty.
std::string describe_node(const Tree& tree, NodeId node);

// Runs the check with the view tree's placed nodes laid in as temporary records after the
// window's own; with full facts each record is filled from its node as a frame would fill
// it. Without a view tree the check runs over the window's records alone. Afterwards the
// window has the same records in use, in the same slots, with the same links, as before.
void lint_tree_walk(WindowTree& window, Tree* tree, const std::function<void()>& check,
                    bool full_facts);
// The same walk for the pass after each frame (`per_frame`: records come from a pool kept
// between frames and the node tables stay empty) or for the checks on request.
void lint_tree_walk(WindowTree& window, Tree* tree, const std::function<void()>& check,
                    bool per_frame, bool painted_only, bool full_facts);

// The walk of the pass after each frame with only the placed nodes `keep` names (by their place
// in the view tree's order, kept with every node above them) laid in, and the nodes whose box
// coincides with a laid parent's.
void lint_tree_walk_kept(WindowTree& window, Tree* tree, const std::function<void()>& check,
                         const std::vector<char>& keep);

// Runs a lint check with text placed at a scale laid as its run shows it. The app layer,
// which keeps the table of scaled text, installs it; until then the check runs as it stands.
std::function<void(const std::function<void()>&)>& lint_settle_hook();
// Runs check through the hook; a check inside one already settled runs as it is, so no box is
// moved twice.
void lint_settled(const std::function<void()>& check);

// Per record: its opacity and its parent's are above 0.01.
std::vector<bool> shown_flags(const WindowTree& window);

// Words cut short without leave, and words wrapped into a box too narrow for them.
std::vector<Finding> lint_text_fit(const WindowTree& window);
// Words that wrap or are cut only because what shares their row takes the room.
std::vector<Finding> lint_row_sharing(const WindowTree& window, const std::vector<bool>& shown);

// The words checks over the current view tree, one line per finding about its records: the
// row-sharing findings, after the text-fit ones when `v` is 0.
std::vector<String> lint_words_findings(WindowTree& window, int32_t v);

// Every squeezed words finding: the text-fit and row-sharing checks over the window's own
// records, then both over the view tree laid in, each of those with where its node was made.
std::vector<String> lint_squeeze(WindowTree& window);

}  // namespace ulra
