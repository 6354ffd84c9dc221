#include "text/terminal_grid.h"

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "signals/graph.h"

namespace ulra {

namespace {

// Little-endian reads over the snapshot; every caller checks the length first.
uint32_t u16_at(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32_at(const Bytes& b, size_t at) { return u16_at(b, at) | u16_at(b, at + 2) << 16; }
uint32_t colour_at(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | 0xFF;
}

bool usable(const Bytes& b) { return b.size() >= kTerminalHeader && b[0] == 1; }

int32_t single_code_point(const String& text) {
  if (text.size() == 1 && (text[0] < 0xD800 || text[0] > 0xDFFF)) return text[0];
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00 && text[1] >= 0xDC00 &&
      text[1] < 0xE000)
    return 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
  return -1;
}

// Reads one row record's cells from `at`; answers false when a text ran past the end, which
// ends all reading.
bool read_cells(const Bytes& b, size_t& at, uint32_t count, std::vector<TerminalCell>& out) {
  for (uint32_t i = 0; i < count; ++i) {
    if (b.size() - at < 6) return true;
    TerminalCell cell;
    cell.column = static_cast<int32_t>(u16_at(b, at));
    cell.width = b[at + 2] == 2 ? 2 : 1;
    const size_t length = b[at + 3];
    cell.attributes = static_cast<uint16_t>(u16_at(b, at + 4));
    at += 6;
    // An optional colour that does not fit counts as absent and takes nothing.
    auto colour = [&](uint16_t bit) -> uint32_t {
      if (!(cell.attributes & bit) || b.size() - at < 3) return 0;
      uint32_t c = colour_at(b, at);
      at += 3;
      return c;
    };
    cell.fg = colour(cell_attr::has_fg);
    cell.bg = colour(cell_attr::has_bg);
    cell.underline = colour(cell_attr::has_underline_colour);
    if (b.size() - at < length) {
      out.push_back(std::move(cell));
      return false;
    }
    cell.text = host_text::from_utf8(
        std::string_view(reinterpret_cast<const char*>(b.data() + at), length));
    at += length;
    cell.code_point = single_code_point(cell.text);
    out.push_back(std::move(cell));
  }
  return true;
}

}  // namespace

void TerminalRow::rebuild(int32_t columns, uint32_t grid_fg, uint32_t grid_bg) {
  spans.clear();
  bool open = false;
  TerminalSpan pending;
  for (const TerminalCell& c : cells) {
    uint32_t back = 0;
    if (c.attributes & cell_attr::inverse)
      back = c.fg != 0 ? c.fg : grid_fg;
    else
      back = c.bg;
    if (back == 0 || back == grid_bg) continue;
    if (open && pending.start + pending.width == c.column && pending.colour == back) {
      pending.width += c.width;
      continue;
    }
    if (open) spans.push_back(pending);
    pending = {c.column, c.width, back};
    open = true;
  }
  if (open) spans.push_back(pending);

  text.clear();
  int32_t column = 0;
  for (const TerminalCell& c : cells) {
    if (c.attributes & cell_attr::hidden) continue;
    for (; column < c.column && column < columns; ++column) text += u' ';
    text += c.text.empty() ? String(u" ") : c.text;
    column = c.column + c.width;
  }
}

void TerminalGrid::read(bool force, double now) {
  const int64_t v = version ? untracked([&] { return version(); }) : 0;
  if (!force && v == last_version && !rows.empty()) return;
  const int64_t previous = last_version;
  last_version = v;
  std::optional<int32_t> id = session ? untracked([&] { return session(); }) : std::nullopt;
  if (!id) {
    rows.clear();
    columns = rows_count = 0;
    return;
  }
  Bytes b = host().terminal_bytes(*id, force || rows.empty());
  if (!usable(b)) return;
  const auto cols = static_cast<int32_t>(u16_at(b, 2));
  const auto count = static_cast<int32_t>(u16_at(b, 4));
  const bool same_size =
      cols == columns && count == rows_count && rows.size() == static_cast<size_t>(count);
  if (!same_size && b[1] != 2) {
    // A partial snapshot of another size cannot be laid on these rows.
    b = host().terminal_bytes(*id, true);
    if (!usable(b)) return;
  }
  const int kind = b[1];
  columns = static_cast<int32_t>(u16_at(b, 2));
  rows_count = static_cast<int32_t>(u16_at(b, 4));
  cursor_column = static_cast<int32_t>(u16_at(b, 6));
  cursor_row = static_cast<int32_t>(u16_at(b, 8));
  cursor_shape = b[10];
  cursor_flags = b[11];
  modes = static_cast<int32_t>(u16_at(b, 12));
  const uint32_t new_fg = cursor_flags & cursor_flag::has_fg ? colour_at(b, 14) : default_fg;
  const uint32_t new_bg = cursor_flags & cursor_flag::has_bg ? colour_at(b, 17) : default_bg;
  cursor_colour = cursor_flags & cursor_flag::has_colour ? colour_at(b, 20) : default_cursor;
  const bool colours_changed = new_fg != fg || new_bg != bg;
  fg = new_fg;
  bg = new_bg;

  const int64_t total = u32_at(b, 24) & 0x7FFFFFFF, first = u32_at(b, 28) & 0x7FFFFFFF;
  if (previous >= 0 && (total != total_lines || first != first_visible)) scroll_change_time = now;
  total_lines = total;
  first_visible = first;
  visible_lines = u32_at(b, 32) & 0x7FFFFFFF;

  if (kind == 2 || rows.size() != static_cast<size_t>(rows_count))
    rows.assign(static_cast<size_t>(rows_count), TerminalRow{});
  if (kind == 0) {
    if (colours_changed)
      for (TerminalRow& r : rows) r.rebuild(columns, fg, bg);
    return;
  }
  const uint32_t records = u16_at(b, 36);
  size_t at = kTerminalHeader;
  for (uint32_t i = 0; i < records; ++i) {
    if (b.size() - at < 8) break;
    const uint32_t index = u16_at(b, at);
    TerminalRow row;
    row.selection_start = static_cast<int32_t>(u16_at(b, at + 2));
    row.selection_end = static_cast<int32_t>(u16_at(b, at + 4));
    const uint32_t cells = u16_at(b, at + 6);
    at += 8;
    const bool whole = read_cells(b, at, cells, row.cells);
    if (index < rows.size()) {
      row.rebuild(columns, fg, bg);
      rows[index] = std::move(row);
    }
    if (!whole) break;
  }
}

String TerminalGrid::text() const {
  String out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out += u'\n';
    out += rows[i].text;
  }
  return out;
}

}  // namespace ulra
