#pragma once
// Read-back of laid-out values: view code may read where a box was laid, whether it was left
// out, where a list stands or how a text broke while it builds; those reads answer from the
// previous layout. Each read is recorded with its answer and the reader's place, and after the
// new layout the checks compare: a read whose value changed asks for another layout with a
// reason naming the read, the box or list, and the place.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/types.h"
#include "view/tree.h"

namespace ulra {

struct LaidRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const LaidRect&) const = default;
};
struct ListPlace {
  int32_t row = 0;
  double offset = 0, height = 0;
  bool operator==(const ListPlace&) const = default;
};
using ReadPoint = std::pair<double, double>;

// The window tree's read tables; switched with the window.
struct ReadbackTables {
  int32_t pass_number = 0;
  std::map<int32_t, int32_t> watched_boxes;
  std::map<int32_t, LaidRect> laid_rects;
  template <class V>
  struct Read {
    V value;
    std::string place;
  };
  std::map<int32_t, Read<std::optional<LaidRect>>> laid_rect_reads;
  std::map<int32_t, Read<std::optional<std::pair<double, double>>>> laid_size_reads;
  std::map<int32_t, Read<bool>> left_out_reads;
  std::set<int32_t> left_out_boxes;
  std::map<int32_t, std::pair<String, std::optional<ListPlace>>> list_place_reads;
  std::vector<std::pair<String, std::function<bool()>>> list_info_checks;
  std::map<std::pair<int32_t, int32_t>, std::pair<String, std::optional<double>>>
      list_row_height_reads;
  std::map<String, int32_t> words_of_reads, words_shape_of_reads;
  std::optional<Read<std::optional<ReadPoint>>> selection_end_read;
  std::map<int32_t, double> kept_heights;
  bool keep_heights_asked = false;
  // Nodes of the view tree whose box view code read, by box key (the node's stable id); the
  // checks take their laid boxes from the view tree.
  std::map<int32_t, View> view_boxes;
};
ReadbackTables& readback_tables();

// What the checks read of one node of the window tree.
struct ReadbackNode {
  int32_t key = 0;  // box key, 0 none
  bool has_parent = false;
  bool laid = true;                // the layout node holds a laid result
  bool parent_leaves_out = false;  // the parent's style leaves its content out
  LaidRect rect;
  bool keeps_height = false;  // its style keeps its largest height under its key
};

struct ReadbackHooks {
  std::function<std::vector<ReadbackNode>()> nodes;
  std::function<void(int32_t node_index)> mark_not_laid;
  std::function<void(const std::string& reason)> mark_layout_dirty_for;
  std::function<std::optional<ListPlace>(int32_t list)> list_place_now;
  std::function<std::optional<double>(int32_t list, int32_t row)> list_row_height_now;
  std::function<std::optional<int32_t>(const String& text)> words_version;
  // The selection's end and how far its scroll box moved since it was measured.
  std::function<std::optional<ReadPoint>()> selection_end_now;
  std::function<ReadPoint()> selection_end_shift;
  // The frame watch's dump of this pass's reads.
  std::function<void(const ReadbackTables&)> dump_reads;
};
ReadbackHooks& readback_hooks();

// The recording side of the read operations; the first read of a thing in a pass counts.
// Reads made while a kept part builds are recorded again whenever the part is reused.
void begin_readback_pass();
std::optional<LaidRect> laid_rect(int32_t box, const std::string& place);
std::optional<std::pair<double, double>> laid_size(int32_t box, const std::string& place);
// A read answered elsewhere (the view tree's own reads), recorded as the two above record theirs.
void record_laid_rect(int32_t box, std::optional<LaidRect> value, const std::string& place);
void record_laid_size(int32_t box, std::optional<std::pair<double, double>> value,
                      const std::string& place);
void record_left_out(int32_t box, bool value, const std::string& place);
// Whether the box was left out of the last layout; recorded like the reads above.
bool left_out(int32_t box, const std::string& place);
void record_list_place(int32_t list, const String& name, std::optional<ListPlace> value);
void record_list_info(const String& name, std::function<bool()> changed);
void record_list_row_height(int32_t list, int32_t row, const String& name,
                            std::optional<double> value);
void record_words_of(const String& text, int32_t version, bool shape);
void record_selection_end(std::optional<ReadPoint> value, const std::string& place);

// The checks of the post-layout step; each answers the reasons it applied, in order.
std::vector<std::string> readback_left_out();
std::vector<std::string> readback_value();
std::optional<ReadPoint> selection_end_offset(std::optional<ReadPoint> point);
// The list with that key as the checks see it now: its anchor row, offset and the row's
// measured height; none without the list or with the anchor outside its heights.
std::optional<ListPlace> list_place_now(int32_t list);
// The row's measured height; none without the list, outside its heights or not measured yet.
std::optional<double> list_row_height_now(int32_t list, int32_t row);

void readback_install();
void readback_reset();

}  // namespace ulra
