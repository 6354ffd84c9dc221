#pragma once
// Nested rounded boxes kept concentric: which rounded record a record's corners answer to, the
// inset at which it sits in that record's corner, the cases that need not follow, the pass that
// works out derived radii after every layout, and the corner lint of the scripted driver.
// Corners are numbered 0 top left, 1 top right, 2 bottom right, 3 bottom left.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "window/window_tree.h"

namespace ulra {

struct Tree;

extern const std::array<const char*, 4> kCornerNames;

// The rounded record a record's corners answer to; `source` holds the corners that count
// (the container itself unless a coinciding surface lends them). For the window both name
// the root record.
struct CornerContainer {
  int32_t container{-1};
  int32_t source{-1};
  bool window{false};
};
// A record mapped to the rounded surface that coincides with it.
using LinkedSurfaces = std::unordered_map<int32_t, int32_t>;

// The shortest decimal text that reads back as the value ("8", "8.5").
std::string corner_number(double v);

double drawn_radius(const UiNode& r);
double drawn_corner(const UiNode& r, int32_t corner);
std::array<double, 4> record_corner_radii(const UiNode& r);
// The largest becomes the uniform radius; four that agree within 1e-6 keep no corners.
void set_record_corners(UiNode& r, const std::array<double, 4>& radii);
bool out_of_flow(const UiNode& r);
bool draws_box(const UiNode& r);
bool draws_own(const UiNode& r);
bool shows_corners(const UiNode& r);
bool wide_pressable(const UiNode& r);
// How far the inner record's corner stands in from the outer record's corner: (across, down).
std::pair<double, double> corner_offsets(const UiNode& outer, const UiNode& inner, int32_t corner);
bool corners_alike(const std::array<double, 4>& v);
bool on_corner_side(int32_t corner, double left, double top, double right, double bottom);
bool spans_corners(double left, double top, double right, double bottom, double r, double w,
                   double h);

bool fills_window(const WindowTree& w, int32_t i);
double window_corner(const WindowTree& w, int32_t corner);
bool below_allowance(const WindowTree& w, double a, double b);
bool radius_in_range(const WindowTree& w, double x);
bool inset_in_range(const WindowTree& w, double x);
double clamp_inset(const WindowTree& w, double r, double d);
std::optional<double> follow_radius(const WindowTree& w, double own, double half, double r,
                                    double d);

LinkedSurfaces linked_surfaces(const WindowTree& w);
std::optional<CornerContainer> corner_container(const WindowTree& w, int32_t i,
                                                const LinkedSurfaces& linked);
double container_radius(const WindowTree& w, const CornerContainer& c);
double container_corner(const WindowTree& w, const CornerContainer& c, int32_t corner);
double container_half_side(const WindowTree& w, const CornerContainer& c);
std::optional<double> corner_inset(const WindowTree& w, int32_t i, int32_t k, int32_t corner,
                                   double r);
bool corner_cut_by_clip(const WindowTree& w, int32_t i, int32_t k, int32_t corner);
bool corner_hidden(const WindowTree& w, int32_t i, int32_t corner);
// (scrolls vertically, scrolls sideways) between the record and the container record.
std::pair<bool, bool> scroll_axes_between(const WindowTree& w, int32_t i, int32_t k);
// The clip of the last paint, from the record up, does not meet it: it is scrolled away.
bool scrolled_away(const WindowTree& w, int32_t i);
bool exempt_from_following(const WindowTree& w, int32_t i, int32_t k, double radius, int32_t source,
                           const std::set<int32_t>& pictures);
std::set<int32_t> picture_records(const WindowTree& w);
double shared_zoom(const WindowTree& w, int32_t i, const CornerContainer& c);

// Refills the records of each radius mode; the pass reads them.
void sort_radius_modes(WindowTree& w);
// Works out derived radii over the window's records and the view tree laid in beside them, and
// keeps the sentences about the records whose radius cannot be worked out. Costs nothing when
// no record asks for a radius of its own.
void corner_pass(WindowTree& w, Tree* tree);
// The same pass with the view tree laid in as temporary window records, as the lint lays it:
// what the pass turns to when it has something to say.
void corner_pass_walked(WindowTree& w, Tree* tree);
// The theme's ladder and ranges and the window's corner radius taken as they stand, then the
// pass over the current view tree: what the window runs after every layout.
void refresh_corner_rules(WindowTree& w);
void corner_pass_after_layout(WindowTree& w);
// The pass's own work, over the records as they stand.
void corner_pass_check(WindowTree& w);
// The last pass's sentences, then one for every corner that breaks the rules.
std::vector<std::string> lint_corners(WindowTree& w);

// Takes the theme's corner ladder and ranges for the window.
void copy_corner_rules(WindowTree& w, const std::vector<double>& ladder,
                       const std::optional<std::array<double, 4>>& ranges);

double round_tenth(double x);

}  // namespace ulra
