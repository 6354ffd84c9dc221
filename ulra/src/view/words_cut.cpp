// Words cut by their laid box.
#include "view/words_cut.h"

#include "signals/graph.h"
#include "view/node_queries.h"
#include "view/trace_sites.h"

namespace ulra {

// Stays silent unless the binding's slot is inside the table and its node is alive and has a
// trace, so the rule is reported for traced nodes only. A missing creation place shows as "?".
std::optional<std::string> words_cut_guard(const Tree& tree) {
  int32_t slot = tree.binding_node_slot;
  if (slot < 0 || slot >= tree.size()) return std::nullopt;
  const Node& n = tree.node(slot);
  if (!n.alive || !n.extra || !n.extra->trace) return std::nullopt;
  std::vector<TraceSite> sites = trace_sites(tree, NodeId{slot, n.generation});
  std::string at = sites.empty() || sites.front().made_at.empty() ? "?" : sites.front().made_at;
  return "WORDSCUT words_cut_now read in a binding of a node made at " + at +
         ": it is read only at a change's moment (a handler, what reacts to a change), never as "
         "what is made is worked out (layout goes one way: ulra's src/view/words_cut)";
}

bool words_cut_now(View view) {
  if (view.tree != nullptr) {
    if (std::optional<std::string> message = words_cut_guard(*view.tree)) {
      // Content decides where a query is read: the breach is reported once (raised only in
      // the strict mode) and the answer is given as anywhere else.
      report_rule(*message);
    }
  }
  if (!node_alive(view)) return false;
  view.tree->schedule_frame();
  return untracked([&] { return text_cut_in(*view.tree, view.slot); });
}

bool text_cut_in(const Tree& tree, int32_t slot) {
  if (slot < 0 || slot >= tree.size()) return false;
  const Node& n = tree.node(slot);
  if (!n.alive || n.not_shown) return false;
  // Returning here drops the whole subtree, so cut words below a node in position 1 are not found
  // either.
  if (n.layout.style.position == 1) return false;
  if (node_words_cut(tree, slot)) return true;
  for (int32_t c : n.children) {
    if (text_cut_in(tree, c)) return true;
  }
  return false;
}

// Measures the words again without a line limit and compares the result with the laid box. Words
// marked as fitted count as cut with no measuring.
bool node_words_cut(const Tree& tree, int32_t slot) {
  const Node& n = tree.node(slot);
  if (n.paint.words_fitted) return true;
  const RichMeasure& rich = rich_measure();
  // Runs need both callbacks as well as words for this node, and then take precedence over the
  // plain words; a node with neither cannot be cut.
  const bool runs = rich.words_of && rich.measure && rich.words_of(n) != nullptr;
  if (n.paint.words.empty() && !runs) return false;
  double s = tree.text_scale_of(slot);
  TextLook look = n.paint.words_look;
  // The line limit would cut the measure itself.
  if (look.max_lines >= 1) look.max_lines = TextLook{}.max_lines;
  const bool wraps = look.wraps != 0;
  // Wrapping words are measured at the laid width, so an overflow shows in the height; the others
  // get -1 and show it in the width.
  double limit = wraps ? n.layout.width : -1;
  LaidSize got;
  if (runs)
    got = rich.measure(n, limit, s);
  else if (tree.plain_measure)
    got = tree.plain_measure(n.paint.words, look, limit, s);
  else
    return false;
  // The half unit absorbs small differences: a height of 40.4 in a box of 40 fits, 41 is cut.
  return wraps ? got.height > n.layout.height + 0.5 : got.width > n.layout.width + 0.5;
}

}  // namespace ulra
