#pragma once
// Frame output channels: the side lists painting fills besides instances (hit regions, scroll
// areas, selection rectangles, scroll-bar entries, text runs, mouse-drag answers, tells). A
// kept row or node that is put out again instead of painted takes what it emitted since a
// mark and puts it back later, moved by the same offset and cut by the current clip; each
// captured output can also print itself for the diagnostics.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rides/ride_instances.h"

namespace ulra {

struct WindowTree;

// Where put-back entries go: moved by (dx, dy) and, with a clip index (>= 0, a number
// position on the clip stack), cut to that entry's clip A rectangle.
struct OffsetRecord {
  double dx{0}, dy{0};
  int32_t clip_index{-1};
  Rect4 rect{0, 0, 0, 0};
  int32_t spare_a{-1}, spare_b{0};
};

// Every rectangle put back moves with the offset; the clip, when given, cuts it after.
Rect4 clip_bounded_rect(const OffsetRecord& o, double left, double top, double right,
                        double bottom);
// The clip entry of a put-back hit region moves with the offset where it is the region's own.
void clip_entry_fix(const OffsetRecord& o, double* entry);

// Which text a selection rectangle belongs to: none (kind 0), a run of a node (kind 1, the
// node's id) or a keyed text (kind 2: its id, the keyed node's slot and generation, the path).
struct SelectionKey {
  int32_t kind{0};
  int32_t id{0};
  int32_t slot{0}, generation{0};
  std::vector<int32_t> path;
};
// How a key reads in dumps: "0", the node id's ordinal, or "w" id "/" slot "/" generation
// "/" and the path.
std::string selection_key_text(const SelectionKey& key);

struct SelectionRect {
  SelectionKey key;
  std::vector<int32_t> ints;
  double x{0}, y{0};
  Rect4 rect{0, 0, 0, 0};
  double alpha{1};
  double caret{-1};
  int32_t runs{0};
};
struct TextRunEntry {
  std::string text;
  double x0{0}, x1{0}, baseline{0}, top{0}, bottom{0};
};
struct TextLayout;
// One run per visible line of the laid text placed at (x, y), a line being visible when it
// overlaps the heights from..to: its text trimmed of white space, its ends, baseline and
// vertical extent.
void emit_visible_runs(std::vector<TextRunEntry>& runs, const TextLayout& layout, double x,
                       double y, double from, double to);

// The channel lists that have no owner elsewhere yet, per window.
struct ChannelStores {
  std::vector<SelectionRect> sels;
  std::vector<TextRunEntry> runs;
  bool runs_on{false};
  std::vector<uint8_t> mouse_drags;
};
ChannelStores& channel_stores();
// How text painters feed the runs: only while runs are kept and no pre-made picture is being
// copied into the frame (its runs were given when it was made).
void emit_text_runs(const TextLayout& layout, double x, double y, double from, double to);
// Whether painters feed the runs now (the same test `emit_text_runs` makes), for painters whose
// words are not laid as one text.
bool text_runs_kept();
// Enters the stores in the window-switch registry (once, at start-up).
void register_channel_state();

class ChannelOutput {
 public:
  virtual ~ChannelOutput() = default;
  virtual void put_back(WindowTree& w, const OffsetRecord& o) const = 0;
  virtual void dump(std::string& out) const = 0;
};
using Captured = std::shared_ptr<const ChannelOutput>;

class FrameChannel {
 public:
  virtual ~FrameChannel() = default;
  virtual int32_t len(const WindowTree& w) const = 0;
  virtual Captured take_since(const WindowTree& w, int32_t mark) const = 0;
  virtual void cut_to(WindowTree& w, int32_t mark) const = 0;
};

// The length of the window list a channel follows (the mark its cut goes back to).
inline int32_t window_list_len(const FrameChannel& list, const WindowTree& w) {
  return list.len(w);
}

// hits, scrolls, sels, bars, runs: the row list; mouse_drags, tells: the made list.
const std::vector<const FrameChannel*>& row_channels();
const std::vector<const FrameChannel*>& made_channels();

std::vector<int32_t> channels_mark(const std::vector<const FrameChannel*>& list,
                                   const WindowTree& w);
std::vector<Captured> channels_take(const std::vector<const FrameChannel*>& list,
                                    const WindowTree& w, const std::vector<int32_t>& marks);
void channels_rewind(const std::vector<const FrameChannel*>& list, WindowTree& w,
                     const std::vector<int32_t>& marks);
void channels_put_back(const std::vector<Captured>& outputs, WindowTree& w, const OffsetRecord& o);
std::string channels_dump(const std::vector<Captured>& outputs);

// Cuts this paint's hit regions back to the first n.
void cut_hit_regions(WindowTree& w, int32_t n);

// Ids as small ordinals in order of first appearance (0 stays 0), for every dump alike.
int64_t dump_id(int64_t id);
// Numbers in whole 1/64 px.
std::string dump_number(double v);

}  // namespace ulra
