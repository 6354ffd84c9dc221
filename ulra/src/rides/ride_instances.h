#pragma once
// The geometry of kept paint: which slots of a kept instance move with its content (the
// move mask), putting kept instances out again at an offset and under a clip exactly as the
// renderer expands a reference instance, expanding references in the framework, and the
// small tests on instances and clip entries the retention code decides by.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

struct Ride;

using ClipEntry = std::array<double, 24>;
using Rect4 = std::array<double, 4>;

// Move-mask bits: 0-3 clip A sides, 4-7 clip B sides, 8 the turn pivot, 9-12 the fades.
int32_t ride_moves(const std::vector<double>& instances, size_t position, const double* clip_entry,
                   size_t entry_length);
void shift_by_moves(double* inst, int32_t mask, double dx, double dy);
void clip_into(double* inst, double left, double top, double right, double bottom);
void move_and_clip(double* inst, int32_t mask, double dx, double dy, double left, double top,
                   double right, double bottom);
// Writes stored instances [first, first + count) of the ride at `place`.
void put_out_run(const Ride& ride, int32_t first, int32_t count, std::vector<double>& instances,
                 int32_t place, double dx, double dy, double glyph_shift, const Rect4& clip);
// Writes the whole ride at `place`, expanding its references; answers the places written.
// Nested references expand at most two levels; deeper ones and ranges outside their group
// leave their places drawing nothing, as the renderer does.
int32_t ride_put_out(const Ride& ride, std::vector<double>& instances, int32_t place, double dx,
                     double dy, double glyph_shift, const Rect4& clip, int32_t depth = 0);
// Replaces the reference instance at `place` (and its room) by what it stands for.
void flat_from(std::vector<double>& instances, int32_t place);
bool same_ride_instances(const std::vector<double>& instances,
                         const std::vector<int32_t>& positions, const std::vector<double>& stored,
                         const std::vector<int32_t>& masks, const ClipEntry& clip);
struct PlaceRange {
  int32_t first{0}, end{0};
};
std::optional<std::vector<PlaceRange>> rebase_ranges(const std::vector<PlaceRange>& ranges,
                                                     const std::vector<int32_t>& positions);
bool instances_groupable(const std::vector<double>& instances, int32_t count);
bool is_whole_multiple(double a, double b);

// On the current clip stack; positions are number positions of an entry's first number.
bool clip_is_plain(size_t position);
ClipEntry clip_entry_copy(size_t position);
bool rect_outside_clip(size_t position, double left, double top, double right, double bottom);
bool box_inside_top_clip_on_an_axis(double width, double height, double x, double y);
Rect4 clip_rect_grown(size_t position);
ClipEntry clip_entry_with_rect(const ClipEntry& entry, const Rect4& rect);
size_t top_clip_position();
ClipEntry top_clip_entry();

// Stops the program on a broken invariant of the retention code: the message and its place
// on the standard output, the message alone on the error output.
[[noreturn]] void ride_fault(const std::string& message, const char* place);

}  // namespace ulra
