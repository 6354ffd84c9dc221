/*
 * Finds the width a label takes when it may fall back to shorter wordings or be cut with an
 * ellipsis, and works out the box metrics of text fields. Each tree gets a cached fitter that
 * wraps its measure around the shared fitting routine. The cache is keyed by tree address, so
 * every lookup first checks that the entry still belongs to the tree now living there. The tree's
 * variants measure goes through the same cache.
 */
#include "window_input/text_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "paint/measure_words.h"
#include "text/grapheme.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "view/node.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

namespace {

constexpr char16_t kEllipsis = u'\u2026';

struct FitterEntry {
  std::weak_ptr<TreeExtra> owner;  // the tree the fitter was made for
  TextFitter fit;
  bool measured{false};  // made after the tree had its measure
};
std::unordered_map<const Tree*, FitterEntry>& fitters() {
  static std::unordered_map<const Tree*, FitterEntry> m;
  return m;
}

// The entry of a live tree; an entry left by a destroyed tree at that address is dropped.
FitterEntry* live_entry(const Tree* tree) {
  auto it = fitters().find(tree);
  if (it == fitters().end()) return nullptr;
  // Expiry is asked first: a destroyed tree is never read.
  if (it->second.owner.expired() || it->second.owner.lock() != tree->extra) {
    fitters().erase(it);
    return nullptr;
  }
  // A fitter made before the tree's measure was installed would measure everything as 0.
  if (!it->second.measured && tree->plain_measure) {
    fitters().erase(it);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

const TextFitter& text_fitter(Tree& tree) {
  // The entry is tied to the tree's extra; with an empty owner it would count as expired at the
  // next lookup and be rebuilt each time.
  if (!tree.extra) tree_extra(tree);
  if (FitterEntry* e = live_entry(&tree)) return e->fit;
  std::erase_if(fitters(), [](const auto& kv) { return kv.second.owner.expired(); });
  auto measure = tree.plain_measure;
  const bool measured = static_cast<bool>(measure);
  // The measure is captured by value, so replacing one installed measure with another does not
  // reach an existing fitter until it is forgotten.
  TextFitter fit = [measure](const std::vector<String>& candidates, const TextLook& look,
                             double width, double value) {
    auto width_of = [&](const String& s) {
      return measure ? measure(s, look, -1, value).width : 0.0;
    };
    return fit_with_ellipsis(width_of, candidates, width);
  };
  return fitters()
      .insert_or_assign(&tree, FitterEntry{tree.extra, std::move(fit), measured})
      .first->second.fit;
}

bool holds_text_fitter(const Tree* tree) { return live_entry(tree) != nullptr; }

void forget_text_fitter(const Tree& tree) { fitters().erase(&tree); }

void measure_variants_by_fitter(Tree& tree) {
  // The closure lives in the tree, so the tree outlives every call of it.
  Tree* t = &tree;
  tree.variants_measure = [t](const String& text, const std::vector<String>& variants,
                              const TextLook& look, double limit, double scale) {
    std::vector<String> candidates;
    candidates.reserve(variants.size() + 1);
    candidates.push_back(text);
    candidates.insert(candidates.end(), variants.begin(), variants.end());
    // The fitter is looked up on each call, not captured, so one made before the measure was
    // installed is replaced here.
    return text_fitter(*t)(candidates, look, limit, scale);
  };
}

String single_text_run(const String& text, bool wraps, bool raw) {
  if (wraps || raw || !has_line_break(text)) return text;
  return collapse_line_breaks({text})->front();
}

double fit_with_ellipsis(const std::function<double(const String&)>& measure,
                         const std::vector<String>& candidates, double width) {
  for (const String& c : candidates) {
    double w = measure(c);
    // Half a unit of slack absorbs rounding: in a width of 50 a candidate of 50.4 fits, and 50.4
    // is returned, so the result may exceed the width slightly.
    if (w <= width + 0.5) return w;
  }
  if (!candidates.empty()) {
    const String& last = candidates.back();
    std::vector<CodePoint> cps = code_points(last);
    for (size_t n = cps.size(); n >= 1; --n) {
      // Cutting at the end of a code point never splits a surrogate pair. Trailing spaces go
      // before the ellipsis is added, so "Save as" cut after five code points is measured as
      // "Save…".
      String prefix = last.substr(0, cps[n - 1].at + cps[n - 1].units);
      while (!prefix.empty() && prefix.back() == u' ') prefix.pop_back();
      prefix += kEllipsis;
      double w = measure(prefix);
      if (w <= width + 0.5) return w;
    }
  }
  // Reached also with no candidates; this width is returned even when it does not fit.
  return measure(String(1, kEllipsis));
}

double fitted_text_width(const String& text, const std::vector<String>& alternatives,
                         const TextLook& look, double width, double zoom) {
  const bool wraps = look.wraps != 0;
  auto one_line = measure_one_line_zoomed(look, zoom);
  String shown = single_text_run(text, wraps, false);
  std::vector<String> shorter;
  shorter.reserve(alternatives.size());
  for (const String& a : alternatives) shorter.push_back(single_text_run(a, wraps, false));
  return fit_shorter_or_ellipsize(shown, one_line(shown), shorter, width, one_line)->width;
}

TextFieldMetrics text_field_metrics(double size, double line_height, int32_t lines, double leading,
                                    double font_scale, double text_zoom) {
  TextFieldMetrics m;
  m.size_px = text_px(font_scale, text_zoom, size);
  // Without a positive line height the leading multiplies the px size, which is already scaled: 16
  // px at 1.5 gives 24, and three lines give a height of 72.
  m.line_height =
      line_height > 0 ? text_px(font_scale, text_zoom, line_height) : m.size_px * leading;
  if (m.line_height == 0) m.line_height = font_metrics(m.size_px, 400, 0).natural_line_height;
  m.multiline = lines > 1;
  m.one_line_height = m.line_height;
  m.height = m.line_height * std::max(lines, 0);
  return m;
}

}  // namespace ulra
