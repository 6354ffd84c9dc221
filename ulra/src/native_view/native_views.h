#pragma once
// Native views as the framework keeps them: one record per view the host opened in a window (a
// web page, a site the app answers, a player page fed in byte ranges, a stream's layer), the
// player's report, the player's range requests, the site's requests and page state, and what
// each frame tells the host of a view's place, clip, covered parts, order and zoom.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/types.h"
#include "signals/signal.h"
#include "view/node.h"

namespace ulra {

// The player page's range reply: bytes, the resource's total size (-2: it cannot be read), and
// whether more pieces of the same answer follow.
using RangeReply = std::function<void(const Bytes& bytes, double total, bool more)>;
using RangeHandler =
    std::function<std::function<void()>(double offset, int32_t length, RangeReply)>;

struct SiteRequest {
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;
  bool page = false;
  Bytes body;
};

struct SiteResponse {
  int32_t view = 0, request = 0;
  bool head_sent = false, finished = false, gone = false;
  std::function<void()> on_gone = [] {};
  void head(int32_t status, const std::vector<std::pair<std::string, std::string>>& headers);
  void write(const Bytes& bytes);
  void end(const Bytes& last);
};

using SiteHandler = std::function<void(const SiteRequest&, std::shared_ptr<SiteResponse>)>;

struct NativeView {
  int32_t id = 0, kind = 0;
  RangeHandler range_handler;
  std::map<int32_t, std::function<void()>> pending_ranges;
  std::array<Signal<double>, 10> info;
  Signal<int32_t> state{0};
  double playing_since = -1.0;
  std::array<double, 12> placement{};
  std::array<double, 4> laid_rect{};
  std::array<double, 12> told_placement{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool told_visible = false;
  int32_t window = 0, told_window = 0;
  bool closed = false;
  SiteHandler site_handler;
  std::function<void(const std::string&)> on_leave = [](const std::string&) {};
  std::function<void(const std::string&)> on_said;
  std::map<int32_t, std::shared_ptr<SiteResponse>> pending_answers;
  std::string page_path, title;
  bool can_back = false, can_forward = false, loading = false;
  bool has_cookies = false, in_frame = false;
  Signal<int32_t> page_version{0};
  double zoom = 1.0, told_scale = 1.0, told_zoom = 1.0;
  std::string late_body;
  Bytes slow_tail;
  int32_t touch_mode = 0;  // 0 "all", 1 "through", 2 "pinch", 3 "vertical"
  std::string told_cutouts;
  // The view's node in the window's tree, and the first raised region painted after it.
  std::optional<NodeId> node;
  int32_t above_from = 0;
  bool text_list_asked = false;
  std::optional<std::vector<std::optional<double>>> text_list;
  Signal<int32_t> text_list_ready{0};

  static std::shared_ptr<NativeView> open(int32_t kind, const std::string& source,
                                          RangeHandler range_handler = {},
                                          SiteHandler site_handler = {});
  void close();
  void refresh_player(double now_ms);
  void answer_ranges();
  // The list behind text property 1, asked for once; none until the host has it.
  std::optional<std::vector<std::optional<double>>> read_text_list();
};

// At the start of each frame: the lists that were asked for and have come, and the players'
// reports of the views whose host events arrived.
void native_views_frame_start(double now_ms);
// Puts the views' steps into the frame step and the host's completions (once; opening a view
// does it).
void native_views_install();

// The host's page operations with their draw-log records.
Bytes serve_view_request_body(int32_t view, int32_t request);
std::string native_view_page_state(int32_t view);

// Every open view, in opening order.
std::vector<std::shared_ptr<NativeView>>& native_views();

// The name of a view kind in its opening note: "audio", "video", "web", "site", "kind N".
std::string native_view_kind_name(int32_t kind, const std::string& source);
const char* touch_mode_name(int32_t mode);

// The site's messages, then its page state (what changed marks the layout; answered true).
bool on_site_view_event(NativeView& view);

// Secret-bearing names and values are taken out of what the draw log writes.
bool is_sensitive_name(const std::string& name);
std::string redact_query(const std::string& path);
std::string redact_site_event(const std::string& text);
std::string redact_body(const std::string& bytes);

// A rectangle by its edges (left, top, right, bottom).
using Edges = std::array<double, 4>;
// The parts of `r` outside every rectangle of `list`.
std::vector<Edges> subtract_rects(const Edges& r, const std::vector<Edges>& list);

// A region the framework paints over the page after the views (a menu, a tip, a sheet): its
// edges in the window, and the raised layer that owns it, if one does.
struct RaisedRegion {
  Edges edges{};
  bool owned = false;
  bool placed = true;  // an owning layer that is not placed covers nothing
  std::optional<NodeId> layer;
};
// The rectangles a node is visible in (none when it is gone or cut away), or no list when the
// node's visibility is not known.
using VisibleRegion = std::function<std::optional<std::vector<Edges>>(NodeId)>;

// The parts of a view's clip that the framework's drawing covers: where its node is not
// visible, and every raised region from its `above_from` on, each cut to its layer's visible
// parts.
std::vector<Edges> clip_native_views(const NativeView& view,
                                     const std::vector<RaisedRegion>& regions,
                                     const VisibleRegion& visible);

struct Tree;
// The node's box in the window cut by every ancestor that clips; none for a node that is not
// live in the tree.
std::optional<std::vector<Edges>> node_visible_region(const Tree& tree, NodeId node);
// The tree's layers in paint order as raised regions; each open view of the tree's window gets
// the index of the first region painted after its node's layer (past the last for a view
// with no node).
std::vector<RaisedRegion> raised_regions(const Tree& tree, int32_t window);

// One frame's telling for the views of `window`: the paint instances (60 numbers each), the UI
// zoom the frame applied, and per view the rectangles drawn over it (raised layers, or parts
// where its node is not visible); the tree's scale puts the draw log's numbers in pixels.
void tell_native_views(std::span<const double> instances, int32_t count, double zoom,
                       int32_t window,
                       const std::function<std::vector<Edges>(const NativeView&)>& covered,
                       double tree_scale = 1.0);

}  // namespace ulra
