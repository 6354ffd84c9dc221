/*
 * Builds the paged grid of saved clips and, laid over it, the page that plays one of them. Nodes
 * are built once, and their words, sizes and visibility come from closures that run again when a
 * signal they read changes. A refresh or a delete reloads the clip list and raises
 * library_version; the slots then compare names and rebuild the tiles that differ. Opening a clip
 * sets library_clip_path, which hides the grid's pictures and builds the preview with its bars,
 * scrubber and hover card. Scrubbing, sizing and key handling are worked out in free functions
 * that take plain values or callbacks, and the view code feeds them live state.
 */
#include "rovel/views/library_view.h"

#include "hostapi/plain_facades.h"
#include "motion/motion.h"
#include "native/files/files.h"
#include "native/gifread/gif_reader.h"
#include "native/thumbs/indexer.h"
#include "paint/images.h"
#include "rovel/common/desktop.h"
#include "rovel/common/player_stream.h"
#include "rovel/common/prefs.h"
#include "rovel/common/reveal.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_folder.h"
#include "rovel/model/controller.h"
#include "rovel/model/library_data.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/file_trouble.h"
#include "rovel/store/text_format.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/kit_parts.h"
#include "rovel/views/main_chrome.h"
#include "rovel/views/player_view.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/by_room.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "view/offset.h"
#include "view/tree_hooks.h"
#include "window_host/paint_pass.h"
#include "window_host/paint_pieces.h"
#include "window_host/stream_node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

namespace rovel {

namespace {

// library_page pads its layer by this plus 1, so the library's content starts 41 down and leaves
// the strip above it uncovered.
constexpr double kTitleBarHeight = 40;

// std::to_string gives ASCII digits and perhaps a minus sign, so widening char by char yields the
// same text as a String.
String one_number(std::int64_t n) {
  std::string s = std::to_string(n);
  return String(s.begin(), s.end());
}

// Returns a closure rather than words: the translation is looked up at each read, so a label is
// not fixed to the language in use when it was built. The literal is copied into the closure
// first.
std::function<String()> tr(const char16_t* chinese) {
  String c(chinese);
  return [c] { return translate_text(c); };
}

// A text that stays on one line and ends in "…" when it does not fit.
void single_line(ulra::View t) {
  // Starts from the look the text already has and changes the two wrapping fields, so size, weight
  // and the rest survive. It therefore has to run after part_text has made the node.
  ulra::TextLook look = t.tree->node(t.slot).paint.words_look;
  look.wraps = 0;
  look.max_lines = 1;
  ulra::set_words_look(t, look);
  ulra::set_allow_ellipsis(t, true);
}

// Cuts after the last slash of either kind. A path without one comes back whole, and one that ends
// in a slash gives an empty name.
String base_name(const String& path) {
  std::size_t slash = path.find_last_of(u"/\\");
  return slash == String::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The fractions of a 16:9 box that a picture of this aspect covers without stretching; at least
// one of the two is 1. A 4:3 picture gives {0.75, 1}, with bars at the sides, and a 2:1 picture
// gives {1, 0.89}, with bars above and below. An aspect of zero or less counts as unknown and
// fills the box.
std::pair<double, double> tile_picture_fit(double aspect) {
  constexpr double box = 16.0 / 9;
  if (aspect <= 0) return {1, 1};
  if (aspect < box) return {aspect / box, 1};
  return {1, box / aspect};
}

namespace {

// How many shown pictures use each decode (key, texture side); the last to go lets it go,
// so a closed page or card gives its pictures back instead of waiting for the store's budget.
// Set as the process exits, before the trees that show pictures are torn down: the image
// store and the host's textures may already be gone then, so nothing is let go.
bool g_process_ending = false;

// Made on first use and deliberately not destroyed, so no static destructor can take the map from
// under a late release. The same first use registers the exit handler. Exit handlers and static
// destructors run in reverse order of their registration, so the flag is set before any static
// completed earlier is destroyed.
std::map<std::pair<String, std::int32_t>, std::int32_t>& still_decode_users() {
  static auto* users = [] {
    std::atexit([] { g_process_ending = true; });
    return new std::map<std::pair<String, std::int32_t>, std::int32_t>;
  }();
  return *users;
}

// A pair not yet in the map starts at 0, so its first user makes it 1. Each hold needs one release
// with the same key and side, or the decode stays for good.
void hold_still_decode(const String& key, std::int32_t side) {
  ++still_decode_users()[{key, side}];
}

// Counts one user off and drops the decode when the last has gone. With two tiles on the same key
// and side, the first release leaves 1 and returns; the second reaches 0 and goes on to the drop.
void release_still_decode(const String& key, std::int32_t side) {
  if (g_process_ending) return;
  auto& users = still_decode_users();
  auto it = users.find({key, side});
  // The decrement is part of the test and runs only when the entry exists, so releasing an unknown
  // pair changes nothing.
  if (it == users.end() || --it->second > 0) return;
  users.erase(it);
  const std::vector<ulra::ImageDecodePtr>* list = ulra::image_decodes_of(key);
  if (!list) return;
  // The matching decodes are copied out first, so the store's own list is not being walked while
  // image_drop_decode is called on its entries.
  std::vector<ulra::ImageDecodePtr> drop;
  // Decodes of the same key at other sides stay: they are counted under their own pair and may
  // still be on screen elsewhere.
  for (const ulra::ImageDecodePtr& d : *list)
    if (d->side == side) drop.push_back(d);
  for (const ulra::ImageDecodePtr& d : drop) ulra::image_drop_decode(key, d);
}

}  // namespace

// Shows the picture a key names and keeps one count in still_decode_users for as long as it is
// shown. The watch moves the count when the key changes and on_gone gives it back. The key closure
// may return an empty string, which shows nothing and holds nothing.
void still_picture(ulra::View node, std::function<String()> key, double width) {
  // Points to pixels, with the scale never taken below 1: a width of 128 asks for 256 on a display
  // of scale 2, and still for 128 at scale 0.75.
  auto decoded_at = [width] { return width * std::max(1.0, ulra::image_frame().display_scale); };
  // Shared by the watch and on_gone, so both see the pair that was last counted.
  auto held = std::make_shared<std::pair<String, std::int32_t>>();
  // Gives back the old pair, then counts the new one. The side is stored as it was counted, so the
  // later release names the same entry even if the display scale has changed in between.
  auto hold = [held](const String& k, double at) {
    if (!held->first.empty()) release_still_decode(held->first, held->second);
    *held = {k, ulra::texture_side(at)};
    if (!k.empty()) hold_still_decode(k, held->second);
  };
  ulra::watch<String>(
      node, [key] { return key(); },
      [hold, decoded_at](const String& k) { hold(k, decoded_at()); });
  // An empty key makes hold release what it has and count nothing new. Without this a tile that
  // goes away would leave its count behind, and the decode would not be dropped.
  node.on_gone([hold] { hold(String{}, 0); });
  ulra::set_image_contain(node, true);
  // Decoded for the box it fills: a 128-point card holds a 128-pixel picture, not the
  // thumbnail's 640.
  ulra::set_image(node, ulra::Live<std::optional<ulra::ImageSource>>::by(
                            [key, decoded_at]() -> std::optional<ulra::ImageSource> {
                              String k = key();
                              if (k.empty()) return std::nullopt;
                              return ulra::ImageSource{k, String{}, decoded_at()};
                            }));
}

namespace {

// Works out the playing position from the last anchor instead of asking the player. Anchored at
// position 2000 and time 1000 with rate 2, a clock of 1500 gives 2 * 500 + 2000 = 3000, kept
// between 0 and the clip's span. The view passed in supplies the clock, so it should be the node
// that shows the result.
double library_position_at(ulra::View view) {
  PlayAnchor a = library_anchor().get();
  NativePlayer* p = library_player();
  double length = p ? p->span() : 1;
  // Returns before the clock is read, so while paused the reader depends on the anchor and not on
  // passing time.
  if (!a.playing) return a.position;
  double clock = view.clock([](double) { return true; });
  // A reading this large is no usable time; multiplied by the rate it would throw the position to
  // the end of the clip.
  if (clock > 1e300) return a.position;
  return std::clamp(a.rate * (clock - a.anchor_time) + a.position, 0.0, length);
}

// A one-shot timer that sets itself again after each refresh. The chain belongs to the content
// node it was started for: once that node is gone the next tick returns without refreshing, and
// reopening the library starts a new chain.
void refresh_every_3s(ulra::View content) {
  (void)content.at(main_view_now() + 3000, [content] {
    // Tested before anything else, because the timer can come due after the library was closed.
    if (!ulra::node_alive(content)) return;
    refresh_library();
    refresh_every_3s(content);
  });
}

// One tile: a pressable picture with its overlays, and below it a row with title, size and
// actions. The path serves the file work, while the bare name serves the title and is what
// pending_delete is compared with. Both are captured by value, so a tile stays bound to its clip
// until its slot gets another name.
void clip_tile(ulra::View cell, const String& name) {
  String path = join_path(clips_dir(), name);
  ulra::set_gap(cell, 10.0);
  part_pressable(
      cell, [name] { return library_tile_title(name); }, [path] { open_clip(path); },
      [path](ulra::View press) {
        // The focus rings the picture 3 px outside its frame: drawn on the frame itself it was
        // a dark line on the picture's own dark edge. The margin keeps the picture in place.
        ulra::set_padding(press, ulra::Insets{3, 3, 3, 3});
        ulra::set_margin(press, ulra::Insets{-3, -3, -3, -3});
        // The picture's radius of 8 plus the 3 of padding, so the focus ring runs parallel to the
        // picture's corners.
        ulra::set_radius(press, 11.0);
        ulra::set_edge(press, [press] {
          return ulra::is_focused(press) ? ulra::Edge{1.5, color_text_soft()} : ulra::Edge{};
        });
        press.child([path, press](ulra::View box) {
          ulra::set_aspect(box, 16.0 / 9.0);
          ulra::set_radius(box, 8.0);
          ulra::set_clips(box, true);
          ulra::set_ground(box, 0x0F1012FFu);
          ulra::set_lies_along(box, ulra::LiesAlong::center);
          ulra::set_lines_up(box, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
          // The pressable around the box takes the pointer and the focus.
          ulra::set_edge(box, [press] {
            if (press.hovered() != 0) return ulra::Edge{1, is_dark() ? 0xFFFFFF33u : 0x00000040u};
            return ulra::Edge{1, color_press()};
          });
          // Three answers, which the picture and the words below both rely on: an empty string
          // while there is nothing to show yet, "!" when no preview can be had, and otherwise the
          // key of a picture. Reading library_version makes it run again after the library
          // changes.
          auto key = [path] {
            (void)library_version().get();
            // Answered before a thumbnail is asked for. The words below make the same test first,
            // since an empty key alone would read as still loading.
            if (needs_av1_decoder(path)) return String{};
            return tile_thumbnail_key(path);
          };
          box.child([key](ulra::View pic) {
            ulra::set_over(pic, true);
            ulra::set_lies_along(pic, ulra::LiesAlong::center);
            ulra::set_lines_up(pic, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
            // Turns the "!" mark into an empty key, so it is not handed to the image store as if
            // it named a picture.
            auto shown = [key] {
              String k = key();
              return k == u"!" ? String{} : k;
            };
            // Contained: a picture of another shape is letterboxed in the box, never stretched.
            pic.child([shown](ulra::View inner) {
              // Computed from the same key as the picture, so the inner node takes the new shape
              // together with the new picture.
              auto fit = [shown] { return tile_picture_fit(library_picture_aspect(shown())); };
              ulra::set_width_fraction(inner, [fit] { return fit().first; });
              ulra::set_height_fraction(inner, [fit] { return fit().second; });
              // The preview's backdrop is not quite opaque: the tile's picture hides while a
              // clip is open.
              ulra::set_hides(
                  inner, ulra::Live<bool>::by([] { return !library_clip_path().get().empty(); }));
              still_picture(inner, shown, kTilePictureWidth);
            });
          });
          // The words that stand in the box while it has no picture. They become empty as soon as
          // the key names one, so nothing has to remove the node.
          part_text(
              box,
              [path, key] {
                (void)library_version().get();
                // Has to come before the test for an empty key: the key is empty in this case too,
                // and the tile would claim to be loading.
                if (needs_av1_decoder(path)) return translate_text(u"需要 AV1 视频扩展");
                String k = key();
                if (k.empty()) return translate_text(u"加载预览…");
                if (k == u"!") return translate_text(u"暂无预览");
                return String{};
              },
              11, [] { return color_text_secondary(); }, 400);
          // Read once while the tile is built, not live. A length of 0 or less means it is not
          // known, and no time label is made.
          double d = clip_duration_cached(path);
          if (d > 0) {
            box.child([d](ulra::View over) {
              ulra::set_over(over, true);
              ulra::set_padding_all(over, 8.0);
              ulra::set_lies_along(over, ulra::LiesAlong::end);
              ulra::set_lines_up(over, std::optional<ulra::LinesUp>(ulra::LinesUp::end));
              over.child([d](ulra::View pill) {
                ulra::set_height(pill, std::optional<double>(20));
                ulra::set_padding(pill, ulra::Insets{6, 0, 6, 0});
                ulra::set_radius(pill, 4.0);
                ulra::set_ground(pill, 0x000000B3u);
                ulra::set_lies_along(pill, ulra::LiesAlong::center);
                part_text(pill, duration_clock(d), 11, 0xFFFFFFFFu, 500);
              });
            });
          }
          // Built for each tile and switched by alpha, so hovering does not add or remove nodes.
          // It takes no presses, because it covers the whole picture and would otherwise come
          // between the pointer and the pressable that opens the clip.
          box.child([press](ulra::View hover) {
            ulra::set_over(hover, true);
            ulra::set_presses(hover, false);
            ulra::set_ground(hover, 0x00000040u);
            ulra::set_lies_along(hover, ulra::LiesAlong::center);
            ulra::set_lines_up(hover, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
            ulra::set_alpha(hover, [press] { return press.hovered() != 0 ? 1.0 : 0.0; });
            hover.child([](ulra::View face) {
              ulra::set_width(face, std::optional<double>(40));
              ulra::set_height(face, std::optional<double>(40));
              ulra::set_radius(face, 20.0);
              ulra::set_ground(face, 0xFFFFFFE6u);
              ulra::set_lies_along(face, ulra::LiesAlong::center);
              ulra::set_lines_up(face, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
              part_icon(face, String(u"play"), 18, 0x111111FFu);
            });
          });
        });
      },
      true);
  cell.child([name, path](ulra::View info) {
    ulra::set_row(info, true);
    ulra::set_height(info, std::optional<double>(34));
    ulra::set_gap(info, 2.0);
    ulra::set_lines_up(info, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    info.child([name, path](ulra::View words) {
      ulra::set_grow(words, 1.0);
      ulra::set_basis(words, std::optional<double>(0));
      // With a basis and a least width of 0 the words can become narrower than their text, so a
      // long title is cut and the action buttons beside it keep their room.
      ulra::set_min_width(words, std::optional<double>(0), 0);
      ulra::set_gap(words, 2.0);
      ulra::set_clips(words, true);
      ulra::View title = part_text(
          words, [name] { return library_tile_title(name); }, 13, [] { return color_text(); }, 500);
      single_line(title);
      // The codec says where the clip will play; a GIF's title already says it is one.
      ulra::View size = part_text(
          words,
          [path] {
            String codec = clip_codec_name(path),
                   size = size_text(native::file_size(to_utf8(path)));
            return codec.empty() ? size : size + u" · " + codec;
          },
          12, [] { return color_text_muted(); }, 400);
      single_line(size);
    });
    // The key is 1 for the tile whose name is pending and 0 for the others, so at most one name
    // asks for confirmation at a time. Marking another clip turns the first one's buttons back by
    // itself, and tiles whose key stays 0 keep their buttons.
    ulra::pick_keyed(
        info, [name] { return pending_delete().get() == name ? 1 : 0; },
        [name, path](ulra::View actions, std::int32_t confirming) {
          ulra::set_row(actions, true);
          ulra::set_gap(actions, 4.0);
          if (confirming == 0) {
            IconButtonLook look;
            look.height = 32;
            part_icon_button(
                actions, String(u"copy"), tr(u"复制"),
                [path, name] { library_copy_action(path, name); }, look);
            part_icon_button(
                actions, String(u"folder"), tr(u"打开位置"),
                [path] { library_reveal_action(path); }, look);
            // Deletes nothing: it marks the name, which swaps this row for the cancel and delete
            // pair. The file is touched by the second button.
            part_icon_button(
                actions, String(u"trash"), tr(u"删除"), [name] { pending_delete().set(name); },
                look);
          } else {
            part_text_button(
                actions, tr(u"取消"), [] { pending_delete().set(String{}); }, String{}, true, true,
                false);
            // The action clears pending_delete itself, whether the move succeeded or failed, so
            // nothing else has to put the row back.
            ulra::View del = part_text_button(
                actions, tr(u"删除"), [path] { library_delete_action(path); }, String{}, false,
                true, true);
            // The files go to the desktop's Trash, and it is called so.
            attach_tip(del, tr(u"移到废纸篓"), String{});
          }
        });
  });
}

// Chooses between the empty page and the grid. The key tells only whether there are clips, so a
// refresh or a page change that leaves some clips keeps the grid's nodes and lets each slot decide
// for itself.
void library_body(ulra::View body) {
  ulra::set_grow(body, 1.0);
  ulra::pick_keyed(
      body,
      [] {
        (void)library_version().get();
        // The list is read together with library_version: raising that signal is what brings this
        // key up to date after the list was reloaded.
        return library_clips().empty() ? 1 : 0;
      },
      [](ulra::View page, std::int32_t empty) {
        ulra::set_grow(page, 1.0);
        if (empty) {
          ulra::set_gap(page, 12.0);
          ulra::set_lies_along(page, ulra::LiesAlong::center);
          ulra::set_lines_up(page, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
          part_icon(page, String(u"clips"), 32, [] { return color_text_muted(); });
          part_text(
              page, tr(u"还没有保存的片段"), 15, [] { return color_text(); }, 600);
          part_text(
              page, tr(u"在澜岫里按 C 选取一段，按 Enter 保存，就会出现在这里。"), 13,
              [] { return color_text_secondary(); }, 400);
          page.child([](ulra::View pad) {
            ulra::set_padding(pad, ulra::Insets{0, 4, 0, 0});
            part_text_button(
                pad, tr(u"回到澜岫"), [] { library_open().set(false); }, String{}, false, false,
                false);
          });
          return;
        }
        ulra::set_gap(page, 28.0);
        // All eight slots are built whatever the number of clips. Each grows from a basis of 0, so
        // a row is split into equal quarters and a last page with one clip keeps its tile at the
        // usual width.
        for (std::int32_t r = 0; r < 2; ++r) {
          page.child([r](ulra::View row) {
            ulra::set_row(row, true);
            ulra::set_gap(row, 20.0);
            for (std::int32_t c = 0; c < 4; ++c) {
              row.child([r, c](ulra::View slot) {
                ulra::set_grow(slot, 1.0);
                ulra::set_basis(slot, std::optional<double>(0));
                ulra::set_min_width(slot, std::optional<double>(0), 0);
                // The names this slot has shown, with a name's index as its key. Names are added
                // and not removed, so a key handed out earlier keeps its meaning as long as the
                // slot lives.
                auto names = std::make_shared<std::vector<String>>();
                ulra::pick_keyed(
                    slot,
                    [r, c, names] {
                      (void)library_version().get();
                      // The slot's place in the whole list: on page 1, row 1, column 2 it is
                      // kLibraryPageSize + 6.
                      std::size_t i = std::size_t(library_page().get()) * kLibraryPageSize +
                                      std::size_t(r * 4 + c);
                      // Past the end of the list the name is empty. It gets a key like any other
                      // name, and the builder below leaves that cell bare.
                      String n = i < library_clips().size() ? library_clips()[i] : String{};
                      // Each name its own key, so the tile is rebuilt only when it changes.
                      std::int32_t k = index_of_text(*names, n, -1);
                      // A name seen before gets its old key back. A slot that shows a, then b,
                      // then a again returns 0, 1, 0, while a refresh that leaves a in place
                      // returns 0 again and does not rebuild the tile.
                      if (k < 0) {
                        names->push_back(n);
                        k = std::int32_t(names->size()) - 1;
                      }
                      return k;
                    },
                    [names](ulra::View cell, std::int32_t k) {
                      String n = (*names)[std::size_t(k)];
                      if (!n.empty()) clip_tile(cell, n);
                    });
              });
            }
          });
        }
      });
}

// The notice on the left and the pager on the right, pushed apart by the spacer. The pager exists
// only while there is more than one page. Its buttons dim and stop taking presses at either end,
// and their actions also clamp the page.
void library_footer(ulra::View footer) {
  ulra::set_row(footer, true);
  ulra::set_height(footer, std::optional<double>(28));
  ulra::set_gap(footer, 10.0);
  ulra::set_lines_up(footer, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
  part_text(
      footer, [] { return library_notice_shown(); }, 12, [] { return color_text_secondary(); },
      400);
  part_spacer(footer);
  ulra::show(
      footer, [] { return library_page_count() > 1; },
      [](ulra::View pager) {
        ulra::set_row(pager, true);
        ulra::set_gap(pager, 10.0);
        ulra::set_lines_up(pager, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::View back = part_icon_button(pager, String(u"chevron-left"), tr(u"上一页"), [] {
          // Read untracked because this is an action and not a binding. The clamp keeps the page
          // at 0 or above, which the slot index needs, since it converts the page to an unsigned
          // type.
          library_page().set(std::max(0, library_page().untracked() - 1));
        });
        ulra::set_alpha(back, [] { return library_page().get() > 0 ? 1.0 : 0.35; });
        ulra::set_presses(back, ulra::Live<bool>::by([] { return library_page().get() > 0; }));
        part_text(
            pager,
            [] {
              // Pages are counted from 0 and shown from 1: page 0 of 3 reads "1 / 3".
              return String(u"") + one_number(library_page().get() + 1) + u" / " +
                     one_number(library_page_count());
            },
            12, [] { return color_text_secondary(); }, 400);
        ulra::View on = part_icon_button(pager, String(u"chevron-right"), tr(u"下一页"), [] {
          // Stops at the last page: with 3 pages, going on from page 2 gives min(3, 2) = 2.
          library_page().set(std::min(library_page().untracked() + 1, library_page_count() - 1));
        });
        ulra::set_alpha(on, [] { return library_has_next_page() ? 1.0 : 0.35; });
        ulra::set_presses(on, ulra::Live<bool>::by([] { return library_has_next_page(); }));
      });
}

}  // namespace

// Returns a reference to one shared pair of callbacks, so the window's owner can assign its own.
// Until then the page counts as windowed and requests for fullscreen do nothing.
PreviewFullscreen& preview_fullscreen() {
  static PreviewFullscreen f{[] { return false; }, [](bool) {}};
  return f;
}

// The name, not the path, of the clip whose tile asks for confirmation. Empty means none does.
ulra::Signal<String>& pending_delete() {
  static ulra::Signal<String> s{String{}};
  return s;
}
// Holds the untranslated text and its arguments; library_notice_shown turns them into words when
// they are read.
ulra::Signal<NoticeWords>& library_notice() {
  static ulra::Signal<NoticeWords> s{NoticeWords{}};
  return s;
}

// Reads the signal, so a binding that calls this follows each new notice. A text with arguments
// goes through translate_format, one without through translate_text, and no text gives an empty
// string.
String library_notice_shown() {
  const NoticeWords& n = library_notice().get();
  if (n.text.empty()) return {};
  return n.args.empty() ? translate_text(n.text) : translate_format(n.text, n.args);
}

// Pass the source text, not a translated one: the translation happens at reading time. The new
// notice replaces the previous one whole, arguments included.
void set_library_notice(const String& text, std::vector<String> args) {
  library_notice().set(NoticeWords{text, std::move(args)});
}

// Says something only on failure: the callback given to reveal_in_folder puts the notice in the
// library's footer.
void library_reveal_action(const String& path) {
  reveal_in_folder(path, [] { set_library_notice(u"文件夹未能打开"); });
}

// One command with two steps: with the library closed it opens the page, and with the page already
// open it opens the clips folder on the desktop. Opening first stops the main playback and
// refreshes the list, so the page is built after the refresh was asked for.
void open_library_command() {
  if (!library_open().untracked()) {
    set_main_playing(false);
    refresh_library();
    library_open().set(true);
    return;
  }
  std::string dir = to_utf8(clips_dir());
  // The folder may not exist before the first clip is saved, so it is made before the desktop is
  // asked to open it.
  native::make_dirs(dir);
  open_or_say(dir, [] { set_library_notice(u"文件夹未能打开"); });
}

// A result of 1 counts as copied and any other as failure. The name serves only to fill {0} in the
// notice with the clip's title.
void library_copy_action(const String& path, const String& name) {
  if (copy_file_to_clipboard(path) == 1) {
    set_library_notice(u"已复制「{0}」，可直接粘贴到聊天或文件夹", {clip_title(name)});
  } else {
    set_library_notice(u"没能复制到剪贴板");
  }
}

// Moves the file to the trash and reports the result. Both outcomes end the same way: the
// confirmation is closed and the list is read again from what is really there, so a clip that
// could not be moved stays in the grid.
void library_delete_action(const String& path) {
  int code = native::recycle_files(to_utf8(path));
  if (code == 0) {
    set_library_notice(u"已移到废纸篓，可在废纸篓恢复");
  } else {
    set_library_notice(u"未能移到废纸篓（{0}），文件仍保留", {errno_words(code)});
  }
  pending_delete().set(String{});
  load_library();
  // Raised after the reload, because the slots and the body read library_clips() again when this
  // changes. In the other order they could run against the old list.
  library_version().set(library_version().untracked() + 1);
}

// The library's layer. It stays in the tree, and its content is built when library_open becomes
// true and taken away when it becomes false, so opening the library starts from fresh nodes and a
// fresh refresh timer.
void library_page(ulra::View root) {
  root.child([](ulra::View layer) {
    ulra::set_over(layer, true);
    // Under the preview page while a clip is open.
    ulra::set_over_all(layer, ulra::Live<bool>::by([] {
                         return library_open().get() && library_clip_path().get().empty();
                       }));
    ulra::set_padding(layer, ulra::Insets{0, kTitleBarHeight + 1, 0, 0});
    ulra::show(
        layer, [] { return library_open().get(); },
        [](ulra::View content) {
          ulra::set_grow(content, 1.0);
          ulra::set_ground(content, [] { return color_panel(); });
          // The page covers what lies below it, so it takes the presses that fall between its
          // tiles.
          ulra::set_presses(content, true);
          ulra::set_padding(content, ulra::Insets{28, 24, 28, 16});
          ulra::set_gap(content, 16.0);
          refresh_every_3s(content);
          content.child(library_body);
          content.child(library_footer);
        });
  });
}

// ---- the clip preview page ----

double& preview_drag_x() {
  static double x = 0;
  return x;
}
// Where the press went down, unclamped; preview_scrub_event measures the drag's first 4 points
// from it.
double& preview_press_x() {
  static double x = 0;
  return x;
}

// The share of the bar that is filled: from the drag while scrubbing, otherwise from the playback.
// A drag at 150 of 600 gives 0.25, and so does position 3000 of 12000. Divisors are at least 1, so
// a bar not yet laid out or a clip of length 0 does not divide by zero.
double preview_fraction(bool scrubbing, double drag_x, double width, double position,
                        double length) {
  if (scrubbing) return std::clamp(drag_x / std::max(1.0, width), 0.0, 1.0);
  return std::clamp(position / std::max(1.0, length), 0.0, 1.0);
}

// Turns a press, its moves and its release into seeks. With a width of 600 and a length of 12000,
// a press at 300 seeks to 6000; a move to 302 is ignored; a move to 310 starts scrubbing with
// quick_seek(6200); the release there does a full seek(6200). A release without scrubbing does
// nothing, as the press has already sought.
void preview_scrub_event(std::int32_t phase, double x, double width, double length,
                         const ScrubActions& act) {
  double f = std::clamp(x / std::max(1.0, width), 0.0, 1.0);
  double t = f * length;
  if (phase == ulra::DragEvent::Down) {
    preview_press_x() = x;
    preview_drag_x() = std::clamp(x, 0.0, std::max(0.0, width));
    act.seek(t);
  } else if (phase == ulra::DragEvent::Move) {
    // The threshold applies until scrubbing has begun. After that each move counts, so the pointer
    // can be brought back to where it was pressed.
    if (!library_scrubbing().untracked() && std::fabs(x - preview_press_x()) < 4) return;
    preview_drag_x() = std::clamp(x, 0.0, std::max(0.0, width));
    library_scrubbing().set(true);
    act.quick_seek(t);
  } else if (library_scrubbing().untracked()) {
    // Any phase other than Down and Move ends the scrub. The closing seek is a full one, where the
    // moves used the quick one.
    library_scrubbing().set(false);
    act.seek(t);
  }
}

// The largest size of this aspect that fits. Windowed it leaves 96 across and 138 down, of which
// the bars take 48 above (36 and a margin of 12) and 66 below (22 and 44). A 16:9 clip in a 1280
// by 800 window becomes about 1177 by 662, and in fullscreen 1280 by 720. A window smaller than
// those margins gives 0, not a negative size.
std::pair<double, double> preview_picture_size(double w, double h, double aspect, bool full) {
  // Keeps the division below finite when the aspect is still 0.
  double a = std::max(0.1, aspect);
  double wa = full ? w : w - 96, ha = full ? h : h - 138;
  double pw = std::max(0.0, std::min(ha * a, wa));
  return {pw, pw / a};
}

// Places the hover card relative to the bar. The picture is 240 wide inside 4 of padding on each
// side, and its height is held between 90 and 180. A 16:9 clip gives a picture height of 135, a
// card of 135 + 4 + 26 = 165 and a top of -171, which leaves 6 above the bar. On a bar 1000 wide,
// an anchor at 980 gives left 752, not 856, so the card does not run past the end.
PreviewCardBox preview_card_box(double anchor_x, double width, double aspect) {
  double p = std::clamp(240 / std::max(0.1, aspect), 90.0, 180.0);
  double h = p + 4 + 26;
  double left = std::clamp(anchor_x - 124, 0.0, std::max(0.0, width - 248));
  return {left, -h - 6, 248, h, p};
}

// Distances in milliseconds from the hovered time at which frames are fetched ahead: up to two
// seconds either way for a video, one second forward for a GIF.
std::vector<double> preview_warm_offsets(bool gif) {
  if (gif) return {1000};
  return {1000, -1000, 2000, -2000};
}

// Chooses the picture for the hovered time. A frame that is ready is remembered in last_ready. One
// that has a key but is not ready is returned together with last_ready. With no key the last ready
// frame is used, and before there has been one, none. The caller keeps last_ready from call to
// call, for one clip.
std::optional<ulra::ImageSource> preview_frame_picture(bool gif, double t, String& last_ready,
                                                       const PreviewFrameHooks& hooks) {
  for (double d : preview_warm_offsets(gif)) {
    // Times before the start are raised to 0, so hovering at 500 warms frame 0 for both -1000 and
    // -2000.
    String near = hooks.key_at(std::max(0.0, t + d));
    if (!near.empty()) hooks.warm(near);
  }
  String key = hooks.key_at(t);
  if (!key.empty()) {
    if (hooks.ready(key)) {
      last_ready = key;
      return ulra::ImageSource{key, String{}, kPreviewFrameDecode};
    }
    return ulra::ImageSource{key, last_ready, kPreviewFrameDecode};
  }
  if (last_ready.empty()) return std::nullopt;
  return ulra::ImageSource{last_ready, String{}, kPreviewFrameDecode};
}

// The first press of a pair runs tap at once, without waiting to see whether another follows; the
// second runs double_tap. What tap does therefore also happens at the start of each double press.
void preview_picture_taps(ulra::View box, std::function<void()> tap,
                          std::function<void()> double_tap) {
  box.on_press([box, tap, double_tap] {
    ulra::Tree& t = *box.tree;
    if (ulra::second_press(t, box.id(), box.tree_now(), t.pointer_x, t.pointer_y))
      double_tap();
    else
      tap();
  });
}

// The alpha, out of 255, of strip i from 0 to 15. It falls with the square of the distance from
// the screen's edge: from the top, strip 0 gives 0.62 * 255 = 158, strip 5 gives 70 and strip 15
// gives 0. For the bottom bar the order is reversed, so strip 15 is the darkest.
std::int32_t preview_shade_alpha(std::int32_t i, bool from_top) {
  double k = from_top ? i : 15 - i;
  double e = 1 - k / 15;
  return std::int32_t(std::lround(0.62 * e * e * 255));
}

// Windowed the bars are always wanted. In fullscreen any one of the four reasons keeps them, so
// they do not fade under the pointer, during a scrub or behind an open menu.
bool preview_bars_wanted(bool fullscreen, bool active, bool scrubbing, bool menu_open,
                         bool over_bar) {
  return !fullscreen || active || scrubbing || menu_open || over_bar;
}

// Maps a command's name to the player's actions and tells whether the name was known. Everything
// goes through act, so this function holds no state and reaches no global.
bool preview_key_command(const String& name, const PreviewKeyActions& act) {
  auto by = [&act](double d) { act.seek(act.position() + d); };
  if (name == u"play") {
    act.toggle_play();
  } else if (name == u"escape") {
    // Escape goes back one step at a time: the first press leaves fullscreen, the next closes the
    // clip.
    if (act.fullscreen()) {
      act.set_fullscreen(false);
    } else {
      act.close();
    }
  } else if (name == u"full") {
    act.set_fullscreen(!act.fullscreen());
  } else if (name == u"back5") {
    by(-5000);
  } else if (name == u"on5") {
    by(5000);
  } else if (name == u"back1") {
    by(-1000);
  } else if (name == u"on1") {
    by(1000);
  } else if (name == u"frame-back") {
    act.step_frames(-1);
  } else if (name == u"frame-on") {
    act.step_frames(1);
  } else if (name == u"home") {
    act.seek(0);
  } else if (name == u"latest") {
    // Paused before the seek, so the player rests at the end of the clip.
    act.pause();
    act.seek(act.length());
  } else if (name == u"mark-back" || name == u"page-back") {
    act.adjacent(-1);
  } else if (name == u"mark-on" || name == u"page-on") {
    act.adjacent(1);
  } else {
    return false;
  }
  return true;
}

// Binds the commands to the library's player. It returns false, leaving the key unhandled, when no
// clip is open or no player exists.
bool preview_key_command(const String& name) {
  if (library_clip_path().untracked().empty() || !library_player()) return false;
  // The speed menu closes first.
  if (name == u"escape" && overlay_menu_open().untracked()) return false;
  PreviewKeyActions act;
  act.toggle_play = [] { toggle_library_play(); };
  act.pause = [] { pause_library_player(); };
  act.seek = [](double t) { seek_library_player(t); };
  act.step_frames = [](std::int32_t n) { step_library_frames(n); };
  act.adjacent = [](std::int32_t d) { open_adjacent_clip(d); };
  // Asked inside ulra::untracked, since a key press needs the present value and should not
  // subscribe whatever is running.
  act.fullscreen = [] { return ulra::untracked([] { return preview_fullscreen().on(); }); };
  act.set_fullscreen = [](bool on) { preview_fullscreen().set(on); };
  act.close = [] { release_library_player(); };
  // The player is looked up at each call and not captured, because closing the clip releases it.
  // Without one, the position and the length are 0.
  act.position = [] {
    NativePlayer* p = library_player();
    return p ? p->position() : 0.0;
  };
  act.length = [] {
    NativePlayer* p = library_player();
    return p ? p->span() : 0.0;
  };
  return preview_key_command(name, act);
}

namespace {

// Closures that bind a look or a size call this bare, so they follow the change; event handlers
// wrap it in ulra::untracked.
bool full_now() { return preview_fullscreen().on(); }

// With reduced motion a fade takes 1 ms instead of its own time, so callers need no second path.
ulra::Way fade(double ms) { return ulra::Way::curve(reduced_motion() ? 1 : ms, 1, 0); }

// What the page hands its bars: the pointer-activity marker.
struct PreviewPage {
  // Called for each sign of the pointer moving; active then reads true for a while. Both come from
  // the same on_for timer in build_clip_preview.
  std::function<void()> mark;
  std::function<bool()> active;
  // Shared slots, empty when the page makes them and filled as each bar is built. Copies of this
  // struct are captured before that, and through the pointers they still see the views.
  std::shared_ptr<ulra::View> top_bar, bottom_panel;
};

// The card with a frame and its time above the bar. hover_x has no value when nothing is hovered;
// the card then fades out at the place of last_time instead of jumping. The caller's hover_time
// writes last_time, so both closures have to come from the same bar.
void preview_hover_card(ulra::View bar, ulra::Room* r, const String& path,
                        std::function<std::optional<double>()> hover_x,
                        std::function<double()> hover_time, std::shared_ptr<double> last_time,
                        std::function<double()> length) {
  bar.child([bar, r, path, hover_x, hover_time, last_time, length](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_presses(layer, false);
    // Keeps the card up for 120 ms after the pointer has left, so a short gap in the hover does
    // not start a fade.
    ulra::View::OnFor linger = layer.on_for(120);
    auto level = std::make_shared<ulra::Motion>(0.0);
    ulra::watch<bool>(
        layer, [hover_x] { return hover_x().has_value(); },
        [linger](const bool& on) {
          if (!on) linger.arm();
        });
    ulra::watch<bool>(
        layer, [hover_x, linger] { return hover_x().has_value() || linger.read(); },
        [layer, level](const bool& on) { level->go(on ? 1 : 0, fade(100), layer.tree_now()); });
    layer.child([=](ulra::View card) {
      auto box = [=] {
        std::optional<double> x = hover_x();
        double w = r->wide();
        // Without a hover the place is worked back from the last time: 3000 of 12000 on a bar 600
        // wide is 150, where the pointer was. The card thus stays put while it fades.
        double anchor = x ? *x : *last_time / std::max(1.0, length()) * w;
        return preview_card_box(anchor, w, library_aspect().get());
      };
      auto lvl = [card, level] { return level->value_on(card).first; };
      ulra::set_width(card, std::optional<double>(248));
      ulra::set_height(card, [box] { return std::optional<double>(box().height); });
      ulra::set_padding(card, ulra::Insets{4, 4, 4, 0});
      ulra::set_radius(card, 8.0);
      ulra::set_ground(card, 0x1E1F23FFu);
      ulra::set_edge(card, ulra::Edge{1, 0xFFFFFF1Fu});
      ulra::set_shadow(card, ulra::NodeShadow{28, 0x000000A6u});
      ulra::set_alpha(card, [lvl] { return std::max(0.0, lvl()); });
      // Once the fade has reached 0 the card is taken out of layout and paint together, so an
      // invisible card costs nothing on the bar.
      ulra::Live<bool> hidden = ulra::Live<bool>::by([lvl] { return lvl() <= 0; });
      ulra::set_nowhere(card, hidden);
      ulra::set_hides(card, hidden);
      ulra::set_offset(card, [box] {
        PreviewCardBox b = box();
        return ulra::Point{b.left, b.top};
      });
      card.child([=](ulra::View pic) {
        ulra::set_fills_across(pic, true);
        ulra::set_height(pic, [box] { return std::optional<double>(box().picture_height); });
        ulra::set_radius(pic, 5.0);
        ulra::set_clips(pic, true);
        ulra::set_ground(pic, 0x0F1012FFu);
        ulra::set_lies_along(pic, ulra::LiesAlong::center);
        ulra::set_lines_up(pic, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        ulra::set_image_contain(pic, true);
        // Lives as long as this picture node, so each page, and with it each clip, starts without
        // a remembered frame.
        auto last_ready = std::make_shared<String>();
        PreviewFrameHooks hooks;
        hooks.key_at = [path](double t) { return clip_frame_key(path, t); };
        hooks.warm = [pic](const String& k) { ulra::want_image(pic, k, kPreviewFrameDecode); };
        hooks.ready = [pic](const String& k) {
          return ulra::image_ready(pic, k, kPreviewFrameDecode);
        };
        bool gif = is_gif_clip(path);
        ulra::set_image(pic, ulra::Live<std::optional<ulra::ImageSource>>::by([gif, hover_time,
                                                                               last_ready, hooks] {
                          // New thumbnails of the clip ask again.
                          band_refresh().get();
                          return preview_frame_picture(gif, hover_time(), *last_ready, hooks);
                        }));
      });
      card.child([hover_time](ulra::View label) {
        ulra::set_height(label, std::optional<double>(26));
        ulra::set_fills_across(label, true);
        ulra::set_lies_along(label, ulra::LiesAlong::center);
        ulra::set_lines_up(label, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
        part_text(
            label, [hover_time] { return duration_clock(hover_time()); }, 12, 0xEDEEF0FFu, 500);
      });
    });
  });
}

// The scrubber: a track with hovered and played fills, a knob and the hover card, all driven by
// the few closures built here. They hold the address of the room that by_room passes in, so they
// may run only while by_room keeps that room.
void preview_progress_bar(ulra::View panel, const String& path, const PreviewPage& pg) {
  ulra::by_room(panel, [path, pg](ulra::View bar, ulra::Room& room) {
    ulra::Room* r = &room;
    ulra::set_height(bar, std::optional<double>(22));
    ulra::set_fills_across(bar, true);
    ulra::set_presses(bar, true);
    ulra::set_cursor(bar, std::optional<std::int32_t>(1));
    ulra::set_lies_along(bar, ulra::LiesAlong::center);
    bar.on_pointer_move([pg] { pg.mark(); });
    ulra::set_says(bar, ulra::Live<std::shared_ptr<const ulra::SaysRecord>>::by(
                            [] { return ulra::access_info(8, translate_text(u"播放进度")); }));
    // Repeats preview_drag_x as a signal. The plain static cannot wake a binding, so the fill, the
    // knob and the card read this one.
    auto drag_x = std::make_shared<ulra::Signal<double>>(0.0);
    auto length = [] {
      NativePlayer* p = library_player();
      return p ? p->span() : 1.0;
    };
    // While scrubbing, the playing position is not read at all. The knob then follows the drag
    // alone and does not move with the clock.
    auto fraction = [bar, drag_x, length, r] {
      bool scrubbing = library_scrubbing().get();
      return preview_fraction(scrubbing, drag_x->get(), r->wide(),
                              scrubbing ? 0 : library_position_at(bar), length());
    };
    // Quarter pixels, so jitter below that changes nothing downstream.
    auto hover_x = [bar, drag_x, r]() -> std::optional<double> {
      // During a scrub the drag is the hover, so the card stays with the knob even when the
      // pointer has left the bar.
      if (library_scrubbing().get()) return drag_x->get();
      // A pointer at 10.3 is kept as 41 and read back as 10.25.
      std::int32_t q = ulra::pointer_value(
          bar, [](double x, double) { return std::int32_t(std::lround(std::max(0.0, x) * 4)); });
      if (q < 0 || !bar.pointer_over()) return std::nullopt;
      return std::clamp(q * 0.25, 0.0, r->wide());
    };
    auto last_time = std::make_shared<double>(0);
    // Reading this also stores the time, so the last hovered one remains after the pointer has
    // left. A pointer at 150 of 600 in a clip of 12000 gives 3000.
    auto hover_time = [hover_x, last_time, length, r] {
      if (std::optional<double> x = hover_x())
        *last_time = std::clamp(*x / std::max(1.0, r->wide()), 0.0, 1.0) * length();
      return *last_time;
    };
    // 0 at rest and 1 while hovered or dragged. The same value thickens the track from 4 to 6 and
    // brings in the knob, so the two move together.
    auto level = std::make_shared<ulra::Motion>(0.0);
    ulra::watch<bool>(
        bar, [hover_x] { return hover_x().has_value(); },
        [bar, level](const bool& on) { level->go(on ? 1 : 0, fade(120), bar.tree_now()); });
    auto lvl = [bar, level] { return level->value_on(bar).first; };
    bar.on_drag([drag_x, length, r](const ulra::DragEvent& e) {
      ScrubActions act{[](double t) { seek_library_player(t); },
                       [](double t) {
                         if (NativePlayer* p = library_player()) p->quick_seek(t);
                       }};
      preview_scrub_event(e.phase, e.x, r->wide(), length(), act);
      // Taken after the event was handled, since preview_scrub_event is what clamps the place to
      // the bar.
      drag_x->set(preview_drag_x());
    });
    bar.child([fraction, hover_x, lvl, r](ulra::View track) {
      ulra::set_fills_across(track, true);
      ulra::set_height(track, [lvl] { return std::optional<double>(4 + 2 * lvl()); });
      ulra::set_radius(track, [lvl] { return (4 + 2 * lvl()) / 2; });
      ulra::set_ground(track, 0xFFFFFF2Eu);
      ulra::set_clips(track, true);
      track.child([hover_x, r](ulra::View hovered) {
        ulra::set_over(hovered, true);
        ulra::set_ground(hovered, 0xFFFFFF24u);
        // No hovered fill during a scrub: hover_x and the played fill would both end at the drag.
        ulra::set_width_fraction(hovered, [hover_x, r] {
          std::optional<double> x = hover_x();
          if (!x || library_scrubbing().get()) return 0.0;
          return std::clamp(*x / std::max(1.0, r->wide()), 0.0, 1.0);
        });
      });
      track.child([fraction](ulra::View played) {
        ulra::set_over(played, true);
        ulra::set_ground(played, 0xEDEEF0FFu);
        ulra::set_width_fraction(played, [fraction] { return fraction(); });
      });
    });
    // A layer beside the track and not inside it: the track clips its children and is at most 6
    // tall, which would cut the 12-point knob.
    bar.child([fraction, lvl, r](ulra::View knob_layer) {
      ulra::set_over(knob_layer, true);
      ulra::set_presses(knob_layer, false);
      ulra::set_lies_along(knob_layer, ulra::LiesAlong::center);
      knob_layer.child([fraction, lvl, r](ulra::View knob) {
        ulra::set_width(knob, std::optional<double>(12));
        ulra::set_height(knob, std::optional<double>(12));
        ulra::set_radius(knob, 6.0);
        ulra::set_ground(knob, 0xFFFFFFFFu);
        ulra::set_shadow(knob, ulra::NodeShadow{6, 0x00000073u});
        ulra::set_alpha(knob, [lvl] { return std::clamp(lvl(), 0.0, 1.0); });
        ulra::set_scale(knob, ulra::Live<double>::by([lvl] { return 0.5 + 0.5 * lvl(); }),
                        ulra::ScaleOrigin{}, 0);
        ulra::set_offset(knob, [fraction, r] {
          // Less half the knob's width, so its centre marks the position: at 0.25 of 600 the left
          // edge is at 144 and the centre at 150.
          return ulra::Point{r->wide() * fraction() - 6, 0};
        });
      });
    });
    preview_hover_card(bar, r, path, hover_x, hover_time, last_time, length);
  });
}

// The title, the file's facts and the copy, folder and close buttons. It stores its view in
// pg.top_bar, from which the page learns whether the pointer is over the bar.
void preview_top_bar(ulra::View area, const String& path, const PreviewPage& pg) {
  area.child([path, pg](ulra::View bar) {
    *pg.top_bar = bar;
    ulra::set_row(bar, true);
    ulra::set_height(bar, std::optional<double>(36));
    ulra::set_fills_across(bar, true);
    ulra::set_margin(bar, [] {
      // In fullscreen the shade lies behind the bar and its margins, so the large bottom margin
      // also gives it depth: 14 + 36 + 56 = 106.
      return full_now() ? ulra::Insets{20, 14, 14, 56} : ulra::Insets{0, 0, 0, 12};
    });
    ulra::set_gap(bar, 2.0);
    ulra::set_presses(bar, true);
    // Does nothing on purpose: it takes presses that miss the buttons, which would otherwise fall
    // to the page, whose handler closes the clip.
    bar.on_press([] {});
    bar.on_pointer_move([pg] { pg.mark(); });
    ulra::set_lines_up(bar, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    bar.child([path](ulra::View title) {
      ulra::set_row(title, true);
      ulra::set_grow(title, 1.0);
      ulra::set_basis(title, std::optional<double>(0));
      ulra::set_min_width(title, std::optional<double>(0), 0);
      ulra::set_shrink(title, 1.0);
      ulra::set_clips(title, true);
      ulra::set_gap(title, 10.0);
      ulra::set_lines_up(title, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      ulra::View t = part_text(
          title, [path] { return clip_title(base_name(path)); }, 13, 0xEDEEF0FFu, 600);
      single_line(t);
      ulra::set_shrink(t, 1.0);
      ulra::set_min_width(t, std::optional<double>(0), 0);
      ulra::View line = part_text(
          title,
          [path] {
            String line = size_text(native::file_size(to_utf8(path))) + u" · " +
                          duration_clock(clip_length(path));
            // Asked for GIFs alone; a file cut short gets a note after its size and length.
            if (is_gif_clip(path) && native::gif_truncated(to_utf8(path)))
              line += u" · " + translate_text(u"文件不完整，只显示读到的帧");
            return line;
          },
          12, 0xA4A8B0FFu, 400);
      single_line(line);
      // The facts keep their width while the title may shrink to nothing, so a narrow bar cuts the
      // name first.
      ulra::set_shrink(line, 0.0);
    });
    // When the last copy succeeded. The start value lies so far back that the 1600 ms test is
    // false until the first copy.
    auto copied = std::make_shared<ulra::Signal<double>>(-1e9);
    IconButtonLook look;
    look.on_dark = 1;
    look.placement = 1;
    look.tip_text = ulra::Live<String>([copied, bar] {
      return bar.tree_now() - copied->get() < 1600 ? translate_text(u"已复制")
                                                   : translate_text(u"复制到剪贴板");
    });
    part_icon_button(
        bar,
        [copied, bar] {
          return String(bar.tree_now() - copied->get() < 1600 ? u"check" : u"copy");
        },
        tr(u"复制"),
        [path, copied, bar] {
          // Only a success is marked; after a failure the icon and the tip stay as they were.
          if (copy_file_to_clipboard(path) == 1) {
            copied->set(bar.tree_now());
            (void)bar.at(bar.tree_now() + 1601, [copied] { copied->set(copied->untracked()); });
          }
        },
        look);
    // Copied from the copy button's look for its colours and placement. The tip text has to be
    // replaced, or it would still speak of copying.
    IconButtonLook folder = look;
    folder.tip_text = tr(is_mac() ? u"在 Finder 中显示" : u"在文件夹中显示");
    part_icon_button(
        bar, String(u"folder"), tr(is_mac() ? u"在 Finder 中显示" : u"打开位置"),
        [path] { library_reveal_action(path); }, folder);
    IconButtonLook close = look;
    close.tip_text = tr(u"关闭");
    close.shortcut = u"escape";
    part_icon_button(
        bar, String(u"close"), tr(u"关闭"), [] { release_library_player(); }, close);
  });
}

// Previous, play and next, then the time, and at the far end speed, sound and fullscreen. It is
// built anew for each clip, so values tied to the path may be read once.
void preview_controls_row(ulra::View panel, const String& path) {
  panel.child([path](ulra::View row) {
    ulra::set_row(row, true);
    ulra::set_height(row, std::optional<double>(44));
    ulra::set_gap(row, 2.0);
    ulra::set_lines_up(row, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    IconButtonLook look;
    look.on_dark = 1;
    look.placement = 1;
    // Tells whether there is a clip before (-1) or after (1) the open one. The signals are read so
    // that the buttons are judged again when another clip opens or the list changes.
    auto available = [](std::int32_t d) {
      (void)library_clip_path().get();
      (void)library_version().get();
      return adjacent_clip(d).has_value();
    };
    IconButtonLook prev = look;
    prev.tip_text = tr(u"上一个片段");
    prev.shortcut = u"clip-before";
    row.child([available, prev](ulra::View edge) {
      ulra::set_row(edge, true);
      // The button is 32 wide around an icon of 16, so 8 of empty ground lies on each side.
      // Pulling it out by 6 brings the icon to within 2 of the panel's edge; the fullscreen button
      // at the other end does the same.
      ulra::set_margin(edge, ulra::Insets{-6, 0, 0, 0});
      ulra::View back = part_icon_button(
          edge, String(u"skip-back"), tr(u"上一个片段"), [] { open_adjacent_clip(-1); }, prev);
      ulra::set_alpha(back, [available] { return available(-1) ? 1.0 : 0.3; });
      ulra::set_presses(back, ulra::Live<bool>::by([available] { return available(-1); }));
    });
    play_pause_button(
        row, [] { toggle_library_play(); }, [] { return library_playing().get(); }, true);
    IconButtonLook next = look;
    next.tip_text = tr(u"下一个片段");
    next.shortcut = u"clip-after";
    ulra::View on = part_icon_button(
        row, String(u"skip-forward"), tr(u"下一个片段"), [] { open_adjacent_clip(1); }, next);
    ulra::set_alpha(on, [available] { return available(1) ? 1.0 : 0.3; });
    ulra::set_presses(on, ulra::Live<bool>::by([available] { return available(1); }));
    row.child([path](ulra::View readout) {
      ulra::set_row(readout, true);
      ulra::set_margin(readout, ulra::Insets{12, 0, 0, 0});
      ulra::set_gap(readout, 5.0);
      ulra::set_lines_up(readout, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      // Made with empty words and given its closure afterwards, because the closure needs this
      // very view for library_position_at's clock.
      ulra::View pos = part_text(readout, String{}, 12, 0xEDEEF0FFu, 500);
      ulra::set_words(pos, [pos] { return duration_clock(library_position_at(pos)); });
      part_text(readout, String(u"/"), 12, 0x8F959EFFu, 400);
      part_text(readout, duration_clock(clip_length(path)), 12, 0xA4A8B0FFu, 400);
    });
    part_spacer(row);
    speed_menu_button(
        row, [] { return library_rate().get(); }, [](double r) { set_library_rate(r); }, true);
    row.child([](ulra::View gap) { ulra::set_width(gap, std::optional<double>(4)); });
    // The bar's tips stand above it: one beside the sound button lay over the full-screen
    // button, the bar's last.
    sound_control(
        row, [] { return library_rate().get(); }, SoundLook{true, 0, true});
    IconButtonLook full = look;
    full.placement = 0;
    full.shortcut = u"full";
    full.tip_text =
        ulra::Live<String>([] { return translate_text(full_now() ? u"退出全屏" : u"全屏"); });
    row.child([full](ulra::View edge) {
      ulra::set_row(edge, true);
      ulra::set_margin(edge, ulra::Insets{0, 0, -6, 0});
      part_icon_button(
          edge, [] { return String(full_now() ? u"unfull" : u"full"); },
          [] { return translate_text(full_now() ? u"退出全屏" : u"全屏"); },
          [] { preview_fullscreen().set(!ulra::untracked([] { return full_now(); })); }, full);
    });
  });
}

// Black strips fading away from the edge, behind a bar in fullscreen.
void preview_shade(ulra::View area, bool from_top) {
  // The strips exist only in fullscreen. They share the height equally, so the shade stretches
  // with whatever margins the bar has.
  ulra::show(
      area, [] { return full_now(); },
      [from_top](ulra::View shade) {
        ulra::set_over(shade, true);
        ulra::set_presses(shade, false);
        for (std::int32_t i = 0; i < 16; ++i) {
          shade.child([i, from_top](ulra::View strip) {
            ulra::set_grow(strip, 1.0);
            ulra::set_basis(strip, std::optional<double>(0));
            ulra::set_fills_across(strip, true);
            // Colours carry alpha in their lowest byte, and black leaves the other three at 0, so
            // the alpha is the whole colour: 158 is 0x0000009E.
            ulra::set_ground(strip, std::uint32_t(preview_shade_alpha(i, from_top)));
          });
        }
      });
}

// A bar area: in the column windowed; laid over the picture in fullscreen, where it fades
// with the bars and leaves layout and paint once faded.
void preview_bar_area(ulra::View column, bool top, std::shared_ptr<ulra::Motion> shown,
                      std::function<void(ulra::View)> fill) {
  column.child([top, shown, fill](ulra::View area) {
    ulra::set_over(area, ulra::Live<bool>::by([] { return full_now(); }));
    // In fullscreen the area covers the picture and must let presses through to it; the bar inside
    // takes its own.
    ulra::set_presses(area, ulra::Live<bool>::by([] { return !full_now(); }));
    ulra::set_fills_across(area, true);
    ulra::set_lies_along(area, top ? ulra::LiesAlong::start : ulra::LiesAlong::end);
    auto value = [area, shown] { return shown->value_on(area).first; };
    ulra::set_alpha(area, [value] { return std::clamp(value(), 0.0, 1.0); });
    // Tied to fullscreen as well as to the fade, so a windowed bar keeps its place in the column
    // even at level 0.
    ulra::Live<bool> hidden = ulra::Live<bool>::by([value] { return full_now() && value() <= 0; });
    ulra::set_nowhere(area, hidden);
    ulra::set_hides(area, hidden);
    // The shade lies behind the bar and its margins only.
    area.child([top, fill](ulra::View holder) {
      ulra::set_fills_across(holder, true);
      // Added before the bar, so the bar is drawn over it.
      preview_shade(holder, top);
      fill(holder);
    });
  });
}

// A video's preview frames come from the indexer: while it works, the counter the hover card
// reads is raised each 400 ms tick in which a clip or a file asked for was done (unless the
// band's own tick raised it meanwhile), and once more after it is done.
void refresh_while_indexing(ulra::View page, std::shared_ptr<std::int32_t> seen,
                            std::shared_ptr<std::int32_t> done_seen) {
  // The page may have been closed since this tick was set; returning here also ends the chain.
  if (!ulra::node_alive(page)) return;
  bool busy = native::index_pending_count() > 0;
  std::int32_t done = native::index_asked_done();
  std::int32_t count = band_refresh().untracked();
  // An unchanged count means nobody else has raised it since the last tick. If the band went from
  // 7 to 8 meanwhile, this tick leaves it at 8. The test for not busy lets the closing tick raise
  // it even when no further item was counted.
  if (count == *seen && (done != *done_seen || !busy)) band_refresh().set(count + 1);
  *done_seen = done;
  *seen = band_refresh().untracked();
  // Nothing is left to wait for, so no further tick is set.
  if (!busy) return;
  (void)page.at(main_view_now() + 400,
                [page, seen, done_seen] { refresh_while_indexing(page, seen, done_seen); });
}

// Builds the whole page for one clip: the picture between two bar areas, the watch that shows and
// hides the bars, and for videos the index ticks. It builds nothing without a path and a player,
// so the player must exist before the path reaches it.
void build_clip_preview(ulra::View layer, const String& path) {
  if (path.empty() || !library_player()) return;
  layer.child([path](ulra::View page) {
    ulra::set_grow(page, 1.0);
    ulra::set_fills_across(page, true);
    ulra::set_modal(page, true);
    ulra::set_presses(page, true);
    page.on_press([] {
      // Windowed, a press beside the picture closes the clip. In fullscreen the same press does
      // nothing, since the surround is then part of the screen being watched.
      if (!ulra::untracked([] { return full_now(); })) release_library_player();
    });
    // Opaque: the title bar's and the library's words would show through a backdrop that is not.
    ulra::set_ground(page, [] { return full_now() ? 0x000000FFu : 0x0B0C0EFFu; });
    ulra::set_lies_along(page, ulra::LiesAlong::center);
    ulra::set_lines_up(page, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
    // The pointer counts as active for two seconds after each mark, and moving again starts the
    // time anew.
    ulra::View::OnFor activity = page.on_for(2000);
    PreviewPage pg;
    pg.mark = [activity] { activity.arm(); };
    pg.active = activity.read;
    pg.top_bar = std::make_shared<ulra::View>();
    pg.bottom_panel = std::make_shared<ulra::View>();
    page.on_pointer_move([pg] { pg.mark(); });
    // A move reaches only one listening node under the pointer, not always one of the page's:
    // the pointer's place over the page is watched instead. Its first reading is no movement.
    auto first = std::make_shared<bool>(true);
    ulra::watch<std::int32_t>(
        page,
        [page] {
          // Packs both coordinates into one number, so a change in either is a change: (100, 50)
          // gives 100 * 16384 + 50 = 1638450. Holding y to 16383 or less keeps it from spilling
          // into x.
          return ulra::pointer_value(page, [](double x, double y) {
            return std::int32_t(std::lround(std::max(0.0, x))) * 16384 +
                   std::int32_t(std::lround(std::clamp(y, 0.0, 16383.0)));
          });
        },
        [pg, first](const std::int32_t&) {
          // std::exchange returns the old value and stores false, so the first reading is skipped
          // and each later one marks activity.
          if (!std::exchange(*first, false)) pg.mark();
        });
    if (!is_gif_clip(path)) {
      auto seen = std::make_shared<std::int32_t>(band_refresh().untracked());
      // No count of finished items is -1, so the first tick sees a difference and raises the
      // counter, unless something else has already done so.
      auto done_seen = std::make_shared<std::int32_t>(-1);
      (void)page.at(main_view_now() + 400,
                    [page, seen, done_seen] { refresh_while_indexing(page, seen, done_seen); });
    }
    // Starts at 1, so the bars are there when the clip opens.
    auto shown = std::make_shared<ulra::Motion>(1.0);
    ulra::Tree* tree = page.tree;
    // Both sizes from the window, so the picture never outgrows its column.
    auto size = [tree] {
      return preview_picture_size(tree->width_signal.get(), tree->height_signal.get(),
                                  library_aspect().get(), full_now());
    };
    page.child([path, pg, shown, size, tree](ulra::View column) {
      // Windowed, the column is as wide as the picture but at least 480, so the controls fit under
      // a narrow one: a 9:16 clip about 372 wide in a 1280 by 800 window gets 480. The window less
      // 96 is the limit, though not below 320.
      ulra::set_width(column, [size, tree] {
        double w = tree->width_signal.get();
        if (full_now()) return std::optional<double>(w);
        return std::optional<double>(
            std::min(std::max(size().first, 480.0), std::max(320.0, w - 96)));
      });
      // Windowed there is no set height, so the bars and the picture add up to it and the page
      // centres the whole.
      ulra::set_height(column, [tree] {
        return full_now() ? std::optional<double>(tree->height_signal.get()) : std::nullopt;
      });
      ulra::set_lies_along(column, ulra::LiesAlong::center);
      ulra::set_lines_up(column, std::optional<ulra::LinesUp>(ulra::LinesUp::center));
      preview_bar_area(column, true, shown,
                       [path, pg](ulra::View area) { preview_top_bar(area, path, pg); });
      column.child([size, pg](ulra::View box) {
        ulra::set_width(box, [size] { return std::optional<double>(size().first); });
        ulra::set_height(box, [size] { return std::optional<double>(size().second); });
        ulra::set_ground(box, 0x0F1012FFu);
        ulra::set_shadow(box, [] {
          return full_now() ? ulra::NodeShadow{} : ulra::NodeShadow{40, 0x00000099u};
        });
        ulra::set_clips(box, true);
        ulra::set_presses(box, true);
        preview_picture_taps(
            box, [] { toggle_library_play(); },
            [] { preview_fullscreen().set(!ulra::untracked([] { return full_now(); })); });
        box.on_pointer_move([pg] { pg.mark(); });
        box.child([size](ulra::View picture) {
          ulra::set_width(picture, [size] { return std::optional<double>(size().first); });
          ulra::set_height(picture, [size] { return std::optional<double>(size().second); });
          // The same record is registered under the picture's id and handed to the poll, so what
          // the poll stores is what belongs to this node.
          auto shown_pic = std::make_shared<ulra::StreamShown>();
          ulra::stream_views.set(picture.id(), shown_pic);
          // The function itself is passed and not its result, so no pointer to a player is kept
          // after it was released.
          poll_stream_each_frame(picture, shown_pic, library_player);
        });
        play_state_badge(
            box, library_play_badge(), [] { return library_playing().get(); }, [] { return true; });
      });
      preview_bar_area(column, false, shown, [path, pg](ulra::View area) {
        area.child([path, pg](ulra::View panel) {
          *pg.bottom_panel = panel;
          ulra::set_fills_across(panel, true);
          ulra::set_margin(panel, [] {
            return full_now() ? ulra::Insets{20, 64, 20, 10} : ulra::Insets{0, 0, 0, 0};
          });
          ulra::set_presses(panel, true);
          panel.on_press([] {});
          panel.on_pointer_move([pg] { pg.mark(); });
          preview_progress_bar(panel, path, pg);
          preview_controls_row(panel, path);
        });
      });
    });
    ulra::watch<bool>(
        page,
        [pg] {
          // The slot is empty until its bar is built, and the node may be gone later, so both are
          // tested before the pointer is asked for.
          auto over = [](const std::shared_ptr<ulra::View>& v) {
            return v->tree && ulra::node_alive(*v) && v->pointer_over();
          };
          return preview_bars_wanted(full_now(), pg.active(), library_scrubbing().get(),
                                     overlay_menu_open().get(),
                                     over(pg.top_bar) || over(pg.bottom_panel));
        },
        [page, shown](const bool& on) {
          shown->go(on ? 1 : 0, fade(on ? 120 : 200), page.tree_now());
          // The bars are unwanted only in fullscreen, so a windowed page does not hide the cursor.
          if (!on) hide_cursor();
        });
  });
}

}  // namespace

// The preview's layer, above the library's. It takes presses only while a clip is open, so an
// empty layer does not cover the pages below.
void clip_preview_page(ulra::View root) {
  root.child([](ulra::View layer) {
    ulra::set_over(layer, true);
    ulra::set_over_all(layer,
                       ulra::Live<bool>::by([] { return !library_clip_path().get().empty(); }));
    ulra::set_presses(layer,
                      ulra::Live<bool>::by([] { return !library_clip_path().get().empty(); }));
    ulra::show(
        layer, [] { return !library_clip_path().get().empty(); },
        [](ulra::View content) {
          ulra::set_grow(content, 1.0);
          // Gives each path opened its own key, as the grid's slots do with names. The list lives
          // in the content, so closing the clip starts it over, while stepping to a neighbour and
          // back returns to the first key.
          auto paths = std::make_shared<std::vector<String>>();
          // A new path builds the page afresh.
          ulra::pick_keyed(
              content,
              [paths] {
                String p = library_clip_path().get();
                std::int32_t k = index_of_text(*paths, p, -1);
                if (k < 0) {
                  paths->push_back(p);
                  k = std::int32_t(paths->size()) - 1;
                }
                return k;
              },
              [paths](ulra::View page, std::int32_t k) {
                ulra::set_grow(page, 1.0);
                build_clip_preview(page, (*paths)[std::size_t(k)]);
              },
              true);
        });
  });
}

}  // namespace rovel
