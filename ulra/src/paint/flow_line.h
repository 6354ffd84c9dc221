#pragma once
// One line of laid-out flowing text (text runs, inline pictures and rules) as paint
// instances: the runs glyph by glyph with optional justification, the pictures through the
// image painter and the rules as thin bars.
#include <cstdint>
#include <memory>
#include <vector>

#include "hostapi/types.h"
#include "paint/instances.h"

namespace ulra {

// A shaped text block of the flow: a glyph per code unit and where each code unit starts.
struct FlowTextBlock {
  String text;
  std::vector<int32_t> glyphs;    // glyph key per code unit; below 0 none
  std::vector<double> x_offsets;  // per code unit, from its run's x
  std::vector<int32_t> run_starts, run_ends;
  std::vector<double> run_widths;  // natural widths
  double baseline{0};              // from the line's top
};

struct FlowItem {
  enum Kind : int32_t { Text = 0, Object = 1, Rule = 2 };
  Kind kind{Text};
  std::shared_ptr<const FlowTextBlock> block;  // text runs
  int32_t run{0};
  double x{0}, y{0};  // a rule's y is its offset in the line
  bool justify{false};
  int32_t object{-1};  // inline objects
  double width{0}, height{0};
};

struct FlowObject {
  bool picture{false};
  String image_key;
};

struct FlowLayout {
  double width{0}, padding{0};
  ColourWord text_colour{0x000000FFu}, rule_colour{0x00000033u};
  std::vector<FlowObject> objects;
  std::vector<std::vector<FlowItem>> lines;
};

// What a flow-line record holds: its place, the flow and the line it shows.
struct FlowLineNode {
  double x{0}, y{0};
  std::shared_ptr<const FlowLayout> flow;
  int32_t line{0};
};

void paint_flow_line(InstanceArray& window, const FlowLineNode& node, double alpha);

}  // namespace ulra
