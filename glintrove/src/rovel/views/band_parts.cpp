// The band's layers over the timeline strip: the bar under the current application run, the
// application tiles with their badges, the labels of unrecorded gaps, the marker pins, the
// hover line and preview card, and the chip that brings the playhead back into view.
#include "rovel/views/band_builders.h"

#include "motion/motion.h"
#include "native/files/files.h"
#include "native/thumbs/indexer.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/app_state.h"
#include "rovel/model/library_data.h"
#include "rovel/model/logs.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/segments.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/strip.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_geometry.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/timeline_view.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/number_text.h"
#include "view/tree.h"
#include "view/tree_hooks.h"
#include "window_host/node_recording.h"
#include "zq/tokens.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

namespace rovel {

namespace {

// The choice between the two colours runs inside the binding, each time it is worked out. Calling
// theme_color once while building would fix the colour of whichever theme was on then.
ulra::Live<std::uint32_t> pair_of(std::uint32_t dark, std::uint32_t light) {
  return ulra::Live<std::uint32_t>::by([dark, light] { return theme_color(dark, light); });
}

// The first two insets are zero and the other two stay unset, so a node placed with this takes its
// size from its own width and height settings rather than from being stretched between edges.
std::array<std::optional<double>, 4> at_corner() { return {0.0, 0.0, std::nullopt, std::nullopt}; }

// A child laid over the strip at its top-left corner.
ulra::View over_child(ulra::View parent, bool presses) {
  // Layers that merely draw pass false for presses, so they do not take the pointer from the strip
  // they cover. In the code below the chip leading back to the playhead passes true, because it
  // has to be pressed.
  return parent.child([&](ulra::View v) {
    ulra::set_over(v, true, 1, at_corner());
    ulra::set_presses(v, presses);
  });
}

// The buffer time the hover card was last placed for. The card's offset binding writes it and
// band_hover_time reads it once the pointer is gone. It is a plain value and not a signal, so
// writing it from inside a binding wakes no reader. Until the first write it is 0, the start of
// the buffer.
double& last_hover_time_cell() {
  static double t = 0;
  return t;
}

// Maps an icon key to the icon's path, or to an empty string when no usable file was found. Misses
// are kept too, so an application without an icon costs one look at the disk until the cache is
// cleared.
std::map<String, String>& icon_cache() {
  static std::map<String, String> m;
  return m;
}

}  // namespace

// True once the hovered moment has lacked a thumbnail for 300 ms. The hover card's watch sets it;
// card_picture and the words over the picture read it to decide when the old picture gives way.
// The signal is static, so there is one for the whole process.
ulra::Signal<bool>& preview_waiting() {
  static ulra::Signal<bool> s(false);
  return s;
}

// A counter whose value means nothing: adding one makes the bindings that read it run again. It
// covers thumbnails that arrive for segments already in the list, when the buffer's own version
// need not change.
ulra::Signal<std::int32_t>& band_refresh() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}

// Turns a buffer time into a strip x by way of its axis position. With an offset of 10,000, a span
// of 20,000 and a 1,000 px strip, axis position 15,000 gives (15,000 - 10,000) / 20,000 * 1,000 =
// 250. The result is not clamped: times outside the view come out below 0 or above w, and callers
// must clip or hide them.
double band_x_of(const ulra::View& view, double t, double w) {
  ViewRange r = on_whole_pixels(drawn_view_range(view), w);
  // An empty range would divide by zero below.
  if (r.span_ms <= 0) return 0;
  return (axis_time_to_pos(t, view_span_ms()) - r.offset_ms) / r.span_ms * w;
}

// The reverse of band_x_of, using the same pixel-snapped range so that the two agree. With an
// offset of 10,000 and a span of 20,000, x = 250 on 1,000 px is the fraction 0.25, axis position
// 15,000, which is then turned back into a time.
double band_time_at(const ulra::View& view, double x, double w) {
  ViewRange r = on_whole_pixels(drawn_view_range(view), w);
  // A pointer dragged past either end gives the time at that edge. The floor of 1 keeps a strip
  // not yet laid out, with width 0, from dividing by zero.
  double f = std::clamp(x / std::max(1.0, w), 0.0, 1.0);
  return axis_pos_to_time(f * r.span_ms + r.offset_ms, view_span_ms());
}

// Gives -1 when the playhead lies before the drawn range, 1 when it lies after it and 0 inside it,
// with both edges counted as inside. The comparison is made in axis positions, as the range's
// offset and span are.
std::int32_t playhead_side(const ulra::View& view) {
  ViewRange r = drawn_view_range(view);
  double p = axis_time_to_pos(playhead_ms_at(view), view_span_ms());
  if (p < r.offset_ms) return -1;
  if (p > r.offset_ms + r.span_ms) return 1;
  return 0;
}

bool band_hovering() { return band_hover_x().has_value(); }

// While the pointer is on the strip the time follows it; afterwards the last time the card was
// placed for is returned. That keeps the card's picture and words steady while it lingers and
// fades out.
double band_hover_time(const ulra::View& view, double w) {
  if (std::optional<double> x = band_hover_x()) return band_time_at(view, *x, w);
  return last_hover_time_cell();
}

// Tells whether a menu, a sheet, the library or an opened library clip is up, in which case the
// hover line and card stay away. Evaluation stops at the first true term, so the later signals are
// read only while the earlier ones are false.
bool timeline_covered() {
  return overlay_menu_open().get() || settings_sheet_open().get() || library_open().get() ||
         save_sheet_open().get() || !library_clip_path().get().empty();
}

// Needed when icon files may have appeared or changed, since app_icon_path remembers misses as
// well as hits. It forgets the paths alone: image bytes already handed to the image store stay
// there.
void clear_app_icon_cache() { icon_cache().clear(); }

// Returns a path only for a file that exists and is not empty; an empty string tells the caller to
// draw a letter. An application without an icon key returns at once and leaves no cache entry.
String app_icon_path(const String& app) {
  std::optional<String> key = app_icon_key(app);
  if (!key) return String{};
  auto it = icon_cache().find(*key);
  if (it != icon_cache().end()) return it->second;
  String path = join_path(join_path(data_root(), u"AppIcons"), *key + u".png");
  std::error_code ec;
  // The overload taking an error code reports a missing file without throwing. On failure it
  // returns the largest unsigned value, which would pass the size > 0 test alone, so the error has
  // to be tested as well.
  auto size = std::filesystem::file_size(to_utf8(path), ec);
  String answer = !ec && size > 0 ? path : String{};
  icon_cache()[*key] = answer;
  return answer;
}

// Adds one child to the view: the application's icon if its bytes are in the image store or can be
// put there now, otherwise a rounded square with the first letter of its name. The decision is
// made once, at the call, so a badge already built does not change when an icon turns up later.
void band_app_badge(const ulra::View& view, const String& app, double size) {
  String icon = app_icon_path(app);
  if (!icon.empty()) {
    // The icon's bytes go to the image store once, under the file's path.
    constexpr double kIconBytesMax = 1 << 20;
    // Many tiles share an application, so the file is read only if no earlier badge has stored it.
    if (!image_has(icon)) {
      std::string path = to_utf8(icon);
      double n = native::file_size(path);
      // Rejects an empty file or one over 1,048,576 bytes. The bound also keeps the size well
      // within the 32-bit count passed to the read.
      if (n > 0 && n <= kIconBytesMax) {
        std::string bytes = native::read_file_range(path, 0, static_cast<std::int32_t>(n));
        // The check comes before storing because image_has then answers for this path and the file
        // is not read here again: a partly written icon would otherwise stick. One that fails is
        // tried again by the next badge.
        if (icon_png_whole(bytes))
          image_put_bytes(icon, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      }
    }
    // Asked again because the block above may have stored the image or given up on it. Giving up
    // falls through to the letter.
    if (image_has(icon)) {
      view.child([&](ulra::View badge) {
        ulra::set_width(badge, std::optional<double>(size));
        ulra::set_height(badge, std::optional<double>(size));
        ulra::set_shrink(badge, 0.0);
        ulra::set_image(badge,
                        std::optional<ulra::ImageSource>(ulra::ImageSource{icon, String{}, 64}));
        ulra::set_image_contain(badge, true);
      });
      return;
    }
  }
  String name = app_display_name(app);
  // A middle dot stands in for an application with an empty display name.
  String letter = u"·";
  if (!name.empty()) {
    char16_t c = name[0];
    // A unit from 0xD800 to 0xDBFF is the first half of a surrogate pair and no character by
    // itself, so the badge stays blank instead of showing a broken glyph. Otherwise a to z are
    // raised by hand: 'g' is 0x67 - 0x61 + 0x41 = 0x47, 'G'. Accented letters and ideographs are
    // kept as they are.
    if (c >= 0xd800 && c <= 0xdbff)
      letter.clear();
    else
      letter = String(1, c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c);
  }
  view.child([&](ulra::View badge) {
    ulra::set_width(badge, std::optional<double>(size));
    ulra::set_height(badge, std::optional<double>(size));
    ulra::set_shrink(badge, 0.0);
    ulra::set_radius(badge, size * 0.22);
    ulra::set_ground(badge, ulra::Live<std::uint32_t>::by([] { return color_border_strong(); }));
    ulra::set_lines_up(badge, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    ulra::set_lies_along(badge, ulra::LiesAlong::center);
    part_text(badge, letter, 9, ulra::Live<std::uint32_t>::by([] { return color_text(); }), 600);
  });
}

namespace {

// Ticks while thumbnails are being made, and a little after the last one so the band takes
// it; a window with nothing to index asks for no frames, and a tick redraws only when a file
// whose pictures were asked for is done: a long buffer indexed in the background, which no
// view shows, runs no frame.
constexpr int kQuietTicks = 3;

// Each new segment rebuilds a few things sized by the whole buffer, whose freed blocks the
// allocator keeps between longer-lived ones: once the buffer's work is done, the free pages go
// back, so memory comes back at rest instead of following the buffer's age.
void give_back_freed_memory() {
#if defined(__GLIBC__)
  // The argument 0 asks for no spare room to be kept at the top of the heap. With other C
  // libraries the function does nothing.
  malloc_trim(0);
#endif
}

// The count of asked-for files done, as the band last took it.
std::int32_t& asked_done_seen() {
  // Starting at -1 makes the first comparison differ even from a count of zero, so the first check
  // refreshes the band.
  static std::int32_t seen = -1;
  return seen;
}

// Raises band_refresh only if the count of finished files has moved since the last look, so a tick
// during which no asked-for file finished redraws nothing.
void refresh_for_asked_files() {
  std::int32_t done = native::index_asked_done();
  if (done == asked_done_seen()) return;
  asked_done_seen() = done;
  // The untracked read keeps whatever runs this from coming to depend on the counter it is about
  // to change.
  band_refresh().set(band_refresh().untracked() + 1);
}

// One tick of a chain that schedules itself every 400 ms. The shared count is 0 while files are
// pending, climbs by one per idle tick and becomes -1 when the chain ends. After the last busy
// tick it goes 1, 2, 3, and at 4, past kQuietTicks, the chain stops, about 1.6 seconds later.
// Files that become pending in between set it back to 0.
void refresh_while_indexing(ulra::View v, std::shared_ptr<int> quiet) {
  if (native::index_pending_count() > 0) {
    *quiet = 0;
    refresh_for_asked_files();
  } else if (++*quiet == 1) {
    // The first idle tick looks once more, to catch files finished between the last busy tick and
    // the queue running empty.
    refresh_for_asked_files();
  } else if (*quiet > kQuietTicks) {
    *quiet = -1;
    // Done at the end of the chain, so freed memory goes back once per burst of indexing and not
    // on every tick.
    give_back_freed_memory();
    return;
  }
  // The count travels in a shared pointer because each tick is a separate callback and they must
  // all see the same state.
  view_after(v, 400, [v, quiet] { refresh_while_indexing(v, quiet); });
}

}  // namespace

// Starts the tick chain whenever the buffer's version changes, and keeps it to one chain per view.
// The width is not needed here; the parameter is left unnamed.
void band_refresh_tick(const ulra::View& view, const WidthGetter&) {
  ulra::View v = view;
  auto quiet = std::make_shared<int>(-1);  // -1: no tick is running
  // New segments are what start the indexer: each new buffer starts the ticks again.
  ulra::watch<std::int32_t>(
      v, [] { return buffer_version().get(); },
      [v, quiet](const std::int32_t&) {
        // Must be read before the count is reset, since the reset wipes out the -1 that marks a
        // stopped chain.
        bool running = *quiet >= 0;
        *quiet = 0;
        // A chain already running just carries on from the count of 0. Starting another beside it
        // would have both raising the same count, ending the quiet time early and doubling the
        // ticks.
        if (!running) view_after(v, 400, [v, quiet] { refresh_while_indexing(v, quiet); });
      },
      true);
}

// One bar is moved and resized to the run holding the playhead, rather than one being made per
// run. Its visibility, width and offset all come from the same span function, so they cannot
// disagree about which run is meant.
void band_current_run(const ulra::View& strip, const WidthGetter& width) {
  ulra::View layer = over_child(strip, false);
  layer.child([&](ulra::View bar) {
    ulra::set_over(bar, true, 1, at_corner());
    ulra::set_height(bar, std::optional<double>(kStripHeight));
    ulra::set_ground(bar, ulra::Live<std::uint32_t>::by([] { return color_border_strong(); }));
    auto span = [bar, width]() -> std::optional<BandSpan> {
      double p = playhead_ms_at(bar), w = width();
      const std::vector<AppRun>& runs = app_runs();
      // The runs are sorted and do not overlap: the one holding p is the last starting at or
      // before it.
      auto it = std::upper_bound(runs.begin(), runs.end(), p,
                                 [](double v, const AppRun& r) { return v < r.start_ms; });
      // If the search lands on the first run, the playhead is before every run and there is no
      // previous one to step back to.
      if (it != runs.begin()) {
        const AppRun& run = *std::prev(it);
        // The end is exclusive: a playhead exactly at a run's end, or in a gap after it, belongs
        // to no run unless the next one starts there.
        if (p < run.end_ms) {
          // Both edges are held to the strip, so a run reaching beyond the view is drawn just for
          // its visible part, and one wholly outside shrinks to nothing and is dropped below.
          double x0 = std::clamp(band_x_of(bar, run.start_ms, w), 0.0, w);
          double x1 = std::clamp(band_x_of(bar, run.end_ms, w), 0.0, w);
          if (x1 - x0 < 2) return std::nullopt;
          // One pixel is left free at the right, which keeps the bar apart from the next run:
          // edges at 100 and 180 give x = 100 and a width of 79. The 2 px minimum above keeps that
          // width at 1 or more.
          return BandSpan{x0, x1 - x0 - 1};
        }
      }
      return std::nullopt;
    };
    ulra::set_nowhere(bar, ulra::Live<bool>::by([span] { return !span(); }));
    ulra::set_width(bar, ulra::Live<std::optional<double>>::by([span] {
                      std::optional<BandSpan> s = span();
                      return std::optional<double>(s ? s->w : 0);
                    }));
    ulra::set_drawn_off(bar, ulra::Live<ulra::Point>::by([span] {
                          std::optional<BandSpan> s = span();
                          return ulra::Point{s ? s->x : 0, 0};
                        }),
                        0);
  });
}

// Makes tiles for the runs within a window of the axis around the view, while each tile's bindings
// place it for the view drawn at the moment. The list and the placing are thus separate: scrolling
// moves tiles through their bindings, and the list changes with the window.
void band_app_tiles(const ulra::View& strip, const WidthGetter& width) {
  ulra::View layer = over_child(strip, false);
  // Holds the earlier window for tile_window_of to work from. It is shared because the computed
  // value outlives this call.
  auto previous = std::make_shared<std::optional<TileWindow>>();
  auto window = std::make_shared<ulra::Computed<TileWindow>>([layer, width, previous] {
    return tile_window_of(drawn_view_range(layer), width(), overview_resizing(),
                          overview_dragging(), *previous);
  });
  ulra::EachOptions<AppRun, String> o;
  // Picks the runs that get a tile. The search first narrows the sorted runs to the index range
  // from..to, so a long buffer is not walked from end to end, and each candidate is then tested on
  // its own.
  o.items = [window] {
    TileWindow tw = window->get();
    double s = view_span_ms();
    std::vector<AppRun> out;
    const std::vector<AppRun>& runs = app_runs();
    auto [from, to] = stretches_meeting(
        runs, app_run_ends_sorted(), [](const AppRun& r) { return r.start_ms; },
        [](const AppRun& r) { return r.end_ms; }, tw.lo, tw.hi,
        [s](double t) { return axis_time_to_pos(t, s); });
    for (std::size_t i = from; i < to; ++i) {
      const AppRun& run = runs[i];
      // Cheap tests come first: runs without an application, and those too short in plain time,
      // are dropped before their two axis positions are worked out.
      if (run.app.empty() || run.end_ms - run.start_ms < tw.min_len) continue;
      double a = axis_time_to_pos(run.start_ms, s), b = axis_time_to_pos(run.end_ms, s);
      // Length and overlap are measured on the axis, as the window is. The overlap test is strict,
      // so a run ending exactly at the window's start gets no tile.
      if (b - a >= tw.min_len && tw.lo < b && tw.hi > a) out.push_back(run);
    }
    return out;
  };
  // The application is part of the key because the badge and name are built from it once: a
  // different application at the same start needs a new row.
  o.key = [](const AppRun& run) { return ulra::number_text(run.start_ms) + u"/" + run.app; };
  o.build = [width](ulra::View row, const ulra::Signal<AppRun>& item) {
    // This fixed copy serves the application, which the key holds constant. The edges are read
    // through the signal instead, so the tile of the run still being recorded widens without being
    // rebuilt.
    AppRun run = item.peek();
    // The key keeps a run's start and app; its end moves on while the buffer grows.
    ulra::Signal<AppRun> at = item;
    ulra::set_over(row, true, 1, at_corner());
    // Worked out once a frame for the four bindings that read it.
    auto cell = std::make_shared<ulra::Computed<BandSpan>>([row, width, at] {
      double w = width();
      const AppRun r = at.get();
      return band_span_of(band_x_of(row, r.start_ms, w), band_x_of(row, r.end_ms, w), w);
    });
    auto span = [cell] { return cell->get(); };
    row.child([&](ulra::View tile) {
      ulra::set_row(tile, true);
      ulra::set_height(tile, std::optional<double>(kStripHeight));
      ulra::set_padding(tile, ulra::Insets{9, 0, 6, 0});
      ulra::set_gap(tile, 7.0);
      ulra::set_lines_up(tile, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::set_clips(tile, true);
      ulra::set_width(tile, ulra::Live<std::optional<double>>::by(
                                [span] { return std::optional<double>(std::max(0.0, span().w)); }));
      ulra::set_drawn_off(tile, ulra::Live<ulra::Point>::by([span] {
                            return ulra::Point{span().x, 0};
                          }),
                          0);
      // A tile narrowed by zooming or by the strip's edge is hidden, not removed, so it returns
      // without being built again while its run stays in the list.
      ulra::set_nowhere(tile, ulra::Live<bool>::by([span] { return span().w < kTileMinPx; }));
      tile.child([&](ulra::View content) {
        ulra::set_row(content, true);
        ulra::set_gap(content, 7.0);
        ulra::set_lines_up(content, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_shrink(content, 1.0);
        ulra::set_min_width(content, std::optional<double>(0.0), 0);
        band_app_badge(content, run.app, 14);
        String app = run.app;
        ulra::View name = part_text(
            content,
            ulra::Live<String>::by([app] { return one_line_words(app_display_name(app)); }), 12,
            ulra::Live<std::uint32_t>::by([] { return color_text(); }), 400);
        keep_one_line(name);
        // A glow in the strip's own colour keeps the name legible over any thumbnail.
        ulra::set_words_halo(name, ulra::Live<std::shared_ptr<const void>>::by([] {
                               return ulra::words_halo_record(
                                   kTileNameHalo, theme_color(0x2b2d32ffu, 0xe6e8ecffu));
                             }));
        ulra::set_shrink(name, 1.0);
        ulra::set_shrinks(name, true);
        ulra::set_min_width(name, std::optional<double>(0.0), 0);
        // A tile between the two widths shows its badge alone, as a name cut to a few pixels would
        // say nothing.
        ulra::set_nowhere(name, ulra::Live<bool>::by([span] { return span().w < kTileNamePx; }));
      });
    });
  };
  ulra::each(layer, std::move(o));
}

// Works as the application tiles do, with a window, a list and placing by bindings, but over the
// unrecorded gaps and with a larger minimum length.
void band_gap_labels(const ulra::View& strip, const WidthGetter& width) {
  ulra::View layer = over_child(strip, false);
  // Labels go only to the gaps of the tiles' window that can be wide enough to show one, so a
  // long buffer's thousands of gaps cost nothing while far from view.
  auto previous = std::make_shared<std::optional<TileWindow>>();
  auto window = std::make_shared<ulra::Computed<TileWindow>>([layer, width, previous] {
    return tile_window_of(drawn_view_range(layer), width(), overview_resizing(),
                          overview_dragging(), *previous);
  });
  ulra::EachOptions<std::pair<double, double>, double> o;
  o.items = [window] {
    TileWindow tw = window->get();
    double s = view_span_ms();
    // The window's min_len is the least axis length of a tile, which needs kTileMinPx pixels;
    // scaling by the ratio gives the least length for a label. If a label needed three times a
    // tile's width, a min_len of 1,000 would become 3,000.
    const double least = tw.min_len * kGapLabelPx / kTileMinPx;
    std::vector<std::pair<double, double>> out;
    const TimeRuns& gaps = unrecorded_gaps();
    using Gap = std::pair<double, double>;
    auto [from, to] = stretches_meeting(
        gaps, unrecorded_gap_ends_sorted(), [](const Gap& g) { return g.first; },
        [](const Gap& g) { return g.second; }, tw.lo, tw.hi,
        [s](double t) { return axis_time_to_pos(t, s); });
    for (std::size_t i = from; i < to; ++i) {
      const Gap& gap = gaps[i];
      double a = axis_time_to_pos(gap.first, s), b = axis_time_to_pos(gap.second, s);
      if (b - a >= least && tw.lo < b && tw.hi > a) out.push_back(gap);
    }
    return out;
  };
  o.key = [](const std::pair<double, double>& g) { return g.first; };
  o.build = [width](ulra::View row, const ulra::Signal<std::pair<double, double>>& item) {
    auto gap = item.peek();
    ulra::set_over(row, true, 1, at_corner());
    auto cell = std::make_shared<ulra::Computed<BandSpan>>([row, width, gap] {
      double w = width();
      return band_span_of(band_x_of(row, gap.first, w), band_x_of(row, gap.second, w), w);
    });
    auto span = [cell] { return cell->get(); };
    row.child([&](ulra::View box) {
      ulra::set_height(box, std::optional<double>(kStripHeight));
      ulra::set_lines_up(box, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::set_lies_along(box, ulra::LiesAlong::center);
      ulra::set_width(box, ulra::Live<std::optional<double>>::by(
                               [span] { return std::optional<double>(std::max(0.0, span().w)); }));
      ulra::set_drawn_off(box, ulra::Live<ulra::Point>::by([span] {
                            return ulra::Point{span().x, 0};
                          }),
                          0);
      // The list is chosen by length on the axis, yet the visible part of a gap can be much
      // shorter at the strip's edge, so the actual pixels are tested again here.
      ulra::set_nowhere(box, ulra::Live<bool>::by([span] { return span().w < kGapLabelPx; }));
      part_text(box, translate_text(u"未录制"), 11,
                ulra::Live<std::uint32_t>::by([] { return color_text_muted(); }), 400);
    });
  };
  ulra::each(layer, std::move(o));
}

void band_hover_line(const ulra::View& strip, const WidthGetter& width) {
  ulra::View layer = over_child(strip, false);
  layer.child([&](ulra::View line) {
    ulra::set_over(line, true, 1, at_corner());
    ulra::set_width(line, std::optional<double>(1.0));
    ulra::set_height(line, std::optional<double>(kStripHeight));
    ulra::set_ground(line, pair_of(0xa0a4ab99u, 0x4a4e5599u));
    // Any drag hides the line, even the one during which the card stays up.
    ulra::set_nowhere(line, ulra::Live<bool>::by([] {
                        return !band_hover_x() || strip_drag().get() != 0 || timeline_covered();
                      }));
    ulra::set_drawn_off(line, ulra::Live<ulra::Point>::by([width] {
                          double x = band_hover_x().value_or(0);
                          // Half a pixel is taken off so that the 1 px line is centred on the
                          // pointer: x = 200 draws it from 199.5 to 200.5.
                          return ulra::Point{std::clamp(x, 0.0, width()) - 0.5, 0};
                        }),
                        0);
  });
}

// Finds the moment a thumbnail really shows, as a time from the buffer's start, from a key of the
// form ix:path:milliseconds. For ix:C:/a/s.mp4:2500, with the segment starting at 1,000,000 and
// the buffer at 990,000, the result is 10,000 + 2,500 = 12,500. Any other key, or a path no longer
// in the segment list, gives back t.
double shown_thumbnail_time(const String& key, double t) {
  if (key.rfind(u"ix:", 0) != 0) return t;
  // The search runs from the end because the path may hold colons of its own, as a drive letter
  // does.
  std::size_t last = key.rfind(u':');
  // With no colon after the prefix, the last one found is the prefix's own at index 2, and there
  // is no path to cut out.
  if (last == String::npos || last < 3) return t;
  String path = key.substr(3, last - 3);
  std::string num(key.begin() + static_cast<std::ptrdiff_t>(last) + 1, key.end());
  char* end = nullptr;
  double m = std::strtod(num.c_str(), &end);
  // The whole text must be a number. The empty case needs its own test: parsing nothing stops at
  // the start, which is also the end, and would pass for a clean 0.
  if (num.empty() || end != num.c_str() + num.size()) return t;
  for (const Segment& s : segment_list())
    if (s.path == path) return s.startMs - buffer_start() + m;
  return t;
}

namespace {
// The same width is used for asking ahead, for testing readiness and for drawing, so that a
// picture fetched early is the one the card then wants.
constexpr double kCardDecodeWidth = 600;

// The hover card's picture at buffer time t, with the thumbnails around it asked for ahead.
template <class State>
std::optional<ulra::ImageSource> card_picture(const ulra::View& view, State& st, double t) {
  // The values are thrown away; the reads make the binding run again when segments change or a
  // thumbnail is finished.
  buffer_version().get();
  band_refresh().get();
  if (!segment_at(buffer_start() + t)) {
    // Forgotten here so that moving from a gap back onto recorded time does not bring up a picture
    // from before the gap.
    st.shown_key.clear();
    return std::nullopt;
  }
  const String key = thumbnail_image_at(t);
  static std::int32_t last_prefetch_bucket = -1;
  // Time is cut into half-second steps: t = 12,740 falls in bucket 25, and so does everything from
  // 12,500 up to 13,000. Moving within a bucket asks for nothing new.
  const auto bucket = static_cast<std::int32_t>(std::floor(t / 500));
  // The drag state is read untracked so that starting or ending a drag does not by itself work the
  // picture out again. During a drag nothing is asked for ahead.
  if (ulra::untracked([] { return strip_drag().get(); }) == 0 && bucket != last_prefetch_bucket) {
    last_prefetch_bucket = bucket;
    // The nearest neighbours are asked for first, on both sides, out to three seconds.
    for (double off :
         {500.0, -500.0, 1000.0, -1000.0, 1500.0, -1500.0, 2000.0, -2000.0, 3000.0, -3000.0}) {
      const String near = thumbnail_image_at(t + off);
      if (!near.empty()) ulra::want_image(view, near, kCardDecodeWidth);
    }
  }
  if (!key.empty()) {
    if (ulra::image_ready(view, key, kCardDecodeWidth)) {
      st.shown_key = key;
      return ulra::ImageSource{key, String{}, kCardDecodeWidth};
    }
    // The picture wanted is not decoded yet, so the last one that was ready goes along as the
    // stand-by.
    return ulra::ImageSource{key, st.shown_key, kCardDecodeWidth};
  }
  // After the rest without a thumbnail the old picture gives way to the message.
  if (preview_waiting().get()) st.shown_key.clear();
  // No thumbnail exists yet for this moment: the previous picture stays until the waiting time has
  // passed, and then the card shows just its words.
  if (st.shown_key.empty()) return std::nullopt;
  return ulra::ImageSource{st.shown_key, String{}, kCardDecodeWidth};
}
}  // namespace

// The card's parts share one state and one time function, so picture, clock, age and application
// all speak of the same moment. Visibility feeds a fade, and the fade decides whether the card is
// laid out, so its contents have to stay valid for a little while after the pointer has left.
void band_hover_card(const ulra::View& strip, const WidthGetter& width) {
  ulra::View layer = over_child(strip, false);
  struct CardState {
    // The card's left edge for the present showing; empty until the first placement after it
    // appears.
    std::optional<double> x;
    bool shown{false};
    ulra::Signal<bool> leave_timer{false};
    ulra::Motion opacity{0};
    // The last thumbnail that was ready to draw: it stays up while the next one decodes.
    String shown_key;
  };
  auto st = std::make_shared<CardState>();
  // The card may show when the strip is idle or during drag state 3, the scrub that carries it
  // along; other drags, a covered timeline or a hovered gap hide it. The strip's view is
  // dereferenced without a test, so it must be set before this runs.
  auto visible = [st] {
    bool hovering = band_hovering() || st->leave_timer.get();
    std::int32_t drag = strip_drag().get();
    return hovering && (drag == 0 || drag == 3) && !timeline_covered() &&
           !hovered_gap(*timeline_strip_view());
  };
  // A short leave keeps the card: the timer holds it up for 120 ms.
  ulra::watch<bool>(
      layer, [] { return band_hovering(); },
      [st, layer](const bool& on) {
        // Nothing to do on entering: hovering already makes the card visible, whatever the flag
        // says.
        if (on) return;
        st->leave_timer.set(true);
        (void)layer.at(layer.tree_now() + 120, [st] {
          // The pointer may have come back within the 120 ms, so it is looked at again before the
          // hold is dropped.
          if (!ulra::untracked([] { return band_hovering(); })) st->leave_timer.set(false);
        });
      },
      false);
  ulra::watch<bool>(
      layer, visible,
      [st, layer](const bool& on) {
        // The card stands where it appeared: its place is worked out anew on each showing.
        st->x.reset();
        st->shown = on;
        st->opacity.go(on ? 1.0 : 0.0, ulra::Way::curve(reduced_motion() ? 1 : 100, 1, 0),
                       layer.tree_now());
      },
      true);
  auto time = [layer, width] {
    double t = band_hover_time(layer, width());
    return t;
  };
  // A thumbnail that arrives within 300 ms of rest never shows the waiting words.
  auto pending = std::make_shared<std::function<void()>>();
  ulra::watch<bool>(
      layer,
      [time] {
        // Both reads are there so that a new segment or a finished thumbnail is noticed while the
        // pointer rests.
        buffer_version().get();
        band_refresh().get();
        double t = time();
        return segment_at(buffer_start() + t).has_value() && thumbnail_image_at(t).empty();
      },
      [layer, pending](const bool& missing) {
        // Withdraws the earlier timer before anything else; left running, it could raise the
        // waiting words over a moment that has its thumbnail. A thumbnail missing at 0 ms and
        // found at 200 ms shows no words; one found at 450 ms shows them from 300 on.
        if (*pending) (*pending)();
        *pending = nullptr;
        preview_waiting().set(false);
        if (missing)
          *pending = layer.at(layer.tree_now() + 300, [] { preview_waiting().set(true); });
      },
      true);
  layer.child([&](ulra::View card) {
    ulra::set_over(card, true, 1, at_corner());
    ulra::set_width(card, std::optional<double>(kCardWidth));
    ulra::set_height(card, std::optional<double>(kCardHeight));
    ulra::set_radius(card, 10.0);
    ulra::set_padding(card, ulra::Insets{4, 4, 4, 4});
    ulra::set_ground(card, pair_of(0x222327ffu, 0xffffffffu));
    ulra::set_edge(card, ulra::Live<ulra::Edge>::by([] {
                     return ulra::Edge{1.0, theme_color(0xffffff2bu, 0x00000026u)};
                   }));
    ulra::set_shadow(card, ulra::Live<ulra::NodeShadow>::by([] {
                       return ulra::NodeShadow{30, theme_color(0x0000008cu, 0x00000047u)};
                     }));
    ulra::set_alpha(
        card, ulra::Live<double>::by([st, card] { return st->opacity.value_on(card).first; }));
    // Tied to the opacity and not to the visible flag, since otherwise the card would vanish at
    // once instead of fading out.
    ulra::set_nowhere(
        card, ulra::Live<bool>::by([st, card] { return st->opacity.value_on(card).first <= 0; }));
    ulra::set_drawn_off(card, ulra::Live<ulra::Point>::by([st, card, width, time] {
                          double t = time();
                          // Stored on each placement, so that once the pointer has left, time()
                          // gives this same moment back.
                          last_hover_time_cell() = t;
                          double x = hover_card_x(band_x_of(card, t, width()), width());
                          // Over a pin the card stands above the pin's label, not on it.
                          double top = a_pin_is_hovered() ? kCardTop - kPinLabelRoom : kCardTop;
                          // While fading out the card keeps its place. Before it is shown it
                          // follows the pointer without storing an x, so the stored one belongs to
                          // a real showing.
                          if (!st->shown) return ulra::Point{st->x.value_or(x), top};
                          // A scrub carries the card with the picture it shows.
                          if (strip_drag().get() == 3) st->x = x;
                          // The first placement of a showing fixes x; later pointer moves change
                          // the contents but not the position.
                          if (!st->x) st->x = x;
                          return ulra::Point{*st->x, top};
                        }),
                        0);
    card.child([&](ulra::View picture) {
      ulra::set_height(picture, std::optional<double>(157.5));
      ulra::set_radius(picture, 6.0);
      ulra::set_clips(picture, true);
      ulra::set_ground(picture, 0x0f1012ffu);
      ulra::set_lines_up(picture, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::set_lies_along(picture, ulra::LiesAlong::center);
      ulra::set_image_contain(picture, true);
      ulra::set_image(picture,
                      ulra::Live<std::optional<ulra::ImageSource>>::by(
                          [st, picture, time] { return card_picture(picture, *st, time()); }));
      part_text(picture, ulra::Live<String>::by([time] {
                  band_refresh().get();
                  buffer_version().get();
                  double t = time();
                  // The order matters: unrecorded time is said at once, a recorded moment stays
                  // without words until the wait is over, and then a failed thumbnail is told
                  // apart from one still being made.
                  if (!segment_at(buffer_start() + t)) return translate_text(u"这段时间没有录制");
                  if (!preview_waiting().get()) return String{};
                  return thumbnails_failed_at(t) ? translate_text(u"这一段没法生成预览")
                                                 : translate_text(u"正在生成预览…");
                }),
                12, 0x8c9199ffu, 400);
    });
    card.child([&](ulra::View info) {
      ulra::set_row(info, true);
      ulra::set_grow(info, 1.0);
      ulra::set_padding(info, ulra::Insets{6, 0, 6, 0});
      ulra::set_gap(info, 8.0);
      ulra::set_lines_up(info, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      part_text(info, ulra::Live<String>::by([time] {
                  double t = time();
                  // The clock gives the time of the picture, which can differ from the pointer's:
                  // a thumbnail taken at 12,500 under a pointer at 12,740 reads as 12,500. The age
                  // beside it uses the pointer's time.
                  return clock_text(shown_thumbnail_time(thumbnail_image_at(t), t) + buffer_start(),
                                    false);
                }),
                12, ulra::Live<std::uint32_t>::by([] { return color_text(); }), 500);
      part_text(info, ulra::Live<String>::by([time] { return age_words(time() + buffer_start()); }),
                12, ulra::Live<std::uint32_t>::by([] { return color_text_muted(); }), 400);
      part_spacer(info);
      // The application in front: its badge, name and run length, built anew when it changes.
      info.child([&](ulra::View part) {
        // Used for both the outer part and the rebuilt holder: each level has to be able to shrink
        // to zero, or the long name inside could not be cut.
        auto shrinking_row = [](ulra::View v) {
          ulra::set_row(v, true);
          ulra::set_gap(v, 8.0);
          ulra::set_shrink(v, 1.0);
          ulra::set_shrinks(v, true);
          ulra::set_min_width(v, std::optional<double>(0.0), 0);
          ulra::set_lines_up(v, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        };
        shrinking_row(part);
        // Turns a change of application into a change of number for pick_keyed. The count goes up
        // once per change, so moving within one application keeps the built parts, and returning
        // to an earlier one builds them afresh.
        struct Memo {
          String app;
          std::int32_t key{0};
        };
        auto memo = std::make_shared<Memo>();
        ulra::pick_keyed(
            part,
            [memo, time] {
              buffer_version().get();
              String app = time_list_find(app_samples(), buffer_start(), time());
              if (app != memo->app) {
                memo->app = std::move(app);
                ++memo->key;
              }
              return memo->key;
            },
            [memo, time, shrinking_row](ulra::View holder, std::int32_t) {
              shrinking_row(holder);
              const String app = memo->app;
              // Covers the initial state too: the memo starts with an empty name and key 0, so a
              // moment without an application leaves the holder empty.
              if (app.empty()) return;
              band_app_badge(holder, app, 16);
              // One line each, cut at the card's edge: a long name never wraps under the picture.
              ulra::View name = part_line(
                  holder, [app] { return app_display_name(app); }, 12,
                  [] { return color_text_secondary(); }, 400);
              ulra::set_shrink(name, 1.0);
              ulra::set_shrinks(name, true);
              ulra::set_min_width(name, std::optional<double>(0.0), 0);
              part_whole(
                  holder,
                  [time] {
                    buffer_version().get();
                    // Read live inside the binding, because two runs of the same application share
                    // one build of these parts yet differ in length. Without a run the text is
                    // empty.
                    auto run = app_stretch_at(app_runs(), time());
                    return run ? duration_clock(run->second - run->first) : String{};
                  },
                  12, [] { return color_text_muted(); }, 400);
            },
            true);
      });
    });
  });
}

// The chip stands at the side where the playhead went out of view, shows its time, and brings it
// back when pressed. Arrow, alignment, visibility and place all follow playhead_side, so they
// change sides together.
void band_back_to_playhead(const ulra::View& strip, const WidthGetter& width) {
  ulra::View layer = over_child(strip, true);
  ulra::View wrapper = part_pressable(
      layer, ulra::Live<String>::by([] { return translate_text(u"回到播放头"); }),
      [] { reveal_time(playhead_ms()); },
      [&](ulra::View w) {
        ulra::set_row(w, true);
        ulra::set_width(w, std::optional<double>(kBackChipWidth));
        w.child([&](ulra::View chip) {
          // The motion watches the whole pressable wrapper, not the chip inside it, so the colour
          // answers wherever a press would count.
          HoverPress hp = hover_press_motion(w);
          ulra::set_row(chip, true);
          ulra::set_height(chip, std::optional<double>(19.0));
          ulra::set_padding(chip, ulra::Insets{7, 0, 7, 0.5});
          ulra::set_gap(chip, 4.0);
          ulra::set_radius(chip, 6.0);
          ulra::set_lines_up(chip, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
          // The text colour of the theme, turning pure white or black while the pointer rests.
          ulra::set_ground(chip, ulra::Live<std::uint32_t>::by([hp] {
                             return mix_rgba(theme_color(0xedeef0ffu, 0x17181bffu),
                                             theme_color(0xffffffffu, 0x000000ffu), hp.hover_now());
                           }));
          auto ink = ulra::Live<std::uint32_t>::by([] { return color_page(); });
          // Both arrows are built and the one for the other side is left as empty text, which
          // saves rebuilding the chip when the playhead changes sides.
          part_text(chip, ulra::Live<String>::by([chip] {
                      return playhead_side(chip) < 0 ? String(u"‹") : String{};
                    }),
                    12, ink, 600);
          part_text(chip, ulra::Live<String>::by([chip] {
                      return clock_text(buffer_start() + playhead_ms_at(chip), false);
                    }),
                    11, ink, 600);
          part_text(chip, ulra::Live<String>::by([chip] {
                      return playhead_side(chip) > 0 ? String(u"›") : String{};
                    }),
                    12, ink, 600);
        });
      },
      false);
  ulra::set_over(wrapper, true, 1, at_corner());
  ulra::set_lies_along(wrapper, ulra::Live<ulra::LiesAlong>::by([wrapper] {
                         return playhead_side(wrapper) < 0 ? ulra::LiesAlong::start
                                                           : ulra::LiesAlong::end;
                       }));
  // Side 0 means the playhead is in view, and without segments there is nothing to go back to.
  ulra::set_nowhere(wrapper, ulra::Live<bool>::by([wrapper] {
                      return !has_segments() || playhead_side(wrapper) == 0;
                    }));
  ulra::set_drawn_off(
      wrapper, ulra::Live<ulra::Point>::by([wrapper, width] {
        return ulra::Point{back_chip_x(playhead_side(wrapper), width()), kBackChipTop};
      }),
      0);
}

}  // namespace rovel
