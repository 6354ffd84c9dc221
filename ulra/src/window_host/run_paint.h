#pragma once
// What lies under and over a text node's glyphs: the background boxes of its runs (own
// ground, mark colour, the pressed link's colour), torn open where a run goes on to the
// next line, the underline and strike-through lines, and each link run's hit area.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

struct WindowTree;
struct LaidWords;

struct RunLook {
  uint32_t ground{0};  // 0 none
  bool marked{false};
  std::string link;  // empty: no link
  // Trailing width before, height factor, radius factor, trailing width after.
  std::optional<std::array<double, 4>> highlight;
  bool underline{false}, strike{false};
  uint32_t colour{0x000000ffu};
};

struct RunWords {
  std::vector<RunLook> runs;  // one per laid run
  uint32_t active_link_colour{0};
  uint32_t mark_colour{0};
};

std::pair<double, double> run_trailing_width(const RunWords& words, int32_t run, double size);
// The outline of a highlight piece, a closed list of points.
std::vector<double> torn_highlight_shape(double w, double h, double r, bool left_open,
                                         bool right_open);

using LinkActive = std::function<bool(int32_t run)>;
using LinkArea = std::function<void(int32_t run, double l, double t, double r, double b)>;
using LineX = std::function<double(int32_t line)>;  // the line's x offset for the alignment

void paint_run_backgrounds(WindowTree& window, const RunWords& words, const LaidWords& laid,
                           double x, double y, double opacity, const LinkActive& active,
                           const LinkArea& area, const LineX& line_x);
void paint_run_decorations(WindowTree& window, const RunWords& words, const LaidWords& laid,
                           double x, double y, double opacity, const LineX& line_x);

// The hit id of a link run: the same for consecutive runs that share one link target.
int32_t link_area_id(const RunWords& words, int32_t base_id, int32_t run);

// The hit region the pointer holds pressed now (0: none); the input side installs it.
std::function<int32_t()>& pressed_region();
// The id of the words' link that is pressed now, 0 when none of their links is.
int32_t pressed_link_of(const RunWords& words, int32_t base_id);

// The link areas of a words recording, from the node's origin and unscaled, kept so that each
// frame's hit regions can put them where the node stands without painting it again.
struct KeptLinkArea {
  int32_t run{0};
  double left{0}, top{0}, right{0}, bottom{0};
};
struct KeptLinks {
  std::shared_ptr<const RunWords> words;  // null: no link run was laid
  std::vector<KeptLinkArea> areas;
  std::shared_ptr<const void> held;  // the live-links mark, set with the first area
};
// The link-area callback that keeps the areas of `words` in `kept`.
LinkArea keep_link_areas(KeptLinks& kept, const RunWords& words);
// Whether a recording holding link areas is alive anywhere.
bool any_kept_links();

}  // namespace ulra
