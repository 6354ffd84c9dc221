#pragma once
// The monospace grid of a terminal session the host runs: the framework reads the session as
// a byte snapshot and keeps rows of cells that the grid painter draws and that read back as
// text. Hosts that serve no sessions answer empty bytes, and the grid stays empty.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/types.h"

namespace ulra {

// Cell attribute bits.
namespace cell_attr {
constexpr uint16_t bold = 0x0001, italic = 0x0002, faint = 0x0004, inverse = 0x0010,
                   hidden = 0x0020, strike = 0x0040, overline = 0x0080, underline_mask = 0x0700,
                   has_fg = 0x0800, has_bg = 0x1000, has_underline_colour = 0x2000;
}

struct TerminalCell {
  int32_t column{0};
  int32_t width{1};  // 1 or 2 columns
  uint16_t attributes{0};
  uint32_t fg{0}, bg{0}, underline{0};  // 0xRRGGBBAA, 0 when absent
  String text;                          // one grapheme cluster
  int32_t code_point{-1};               // the code point when the text is exactly one
};

struct TerminalSpan {
  int32_t start{0}, width{0};
  uint32_t colour{0};
};

constexpr int32_t kNoSelection = 0xFFFF;

struct TerminalRow {
  int32_t selection_start{kNoSelection}, selection_end{kNoSelection};
  std::vector<TerminalCell> cells;
  std::vector<TerminalSpan> spans;  // derived from the cells
  String text;                      // derived from the cells

  void rebuild(int32_t columns, uint32_t fg, uint32_t bg);
};

struct TerminalGrid {
  // Sources the node gives; a missing session source means no session is attached.
  std::function<std::optional<int32_t>()> session;
  std::function<int64_t()> version;
  std::function<double()> font_size, row_height;
  std::function<std::pair<double, double>()> inset;
  std::function<bool()> focused;
  std::function<String()> composition;
  uint32_t default_fg{0xE6E6E6FF}, default_bg{0x1E1E1EFF}, default_cursor{0xE6E6E6FF};
  uint32_t selection_colour{0x3A6EA580};
  std::function<void(double x, double y, double height)> caret_report;

  int64_t last_version{-1};
  int32_t columns{0}, rows_count{0};
  int32_t cursor_column{0}, cursor_row{0}, cursor_shape{1}, cursor_flags{0}, modes{0};
  uint32_t fg{0xE6E6E6FF}, bg{0x1E1E1EFF}, cursor_colour{0xE6E6E6FF};
  int64_t total_lines{0}, first_visible{0}, visible_lines{0};
  double scroll_change_time{0};
  std::vector<TerminalRow> rows;

  // Brings the grid up to date with its session; `now` is the frame time in ms.
  void read(bool force, double now = 0);
  // The grid as text, one line a row.
  String text() const;
};

namespace cursor_flag {
constexpr int32_t visible = 1, wide = 4, has_colour = 8, has_fg = 16, has_bg = 32;
}

// The header of a snapshot and where its row records begin.
constexpr size_t kTerminalHeader = 42;

}  // namespace ulra
