/*
 * Decides for a row whether its last recording can stand in for painting it, and otherwise paints
 * it and tries to record the result. A recording holds flat instances, their pieces and the other
 * channel outputs; reuse shifts these by the row's movement and fits them to the clip in force. An
 * uncut row is recorded as it is painted, while a cut row is recorded under a grown band, undone,
 * and shown again through reuse. The open band recording, the change counter and the next-frame
 * flag are shared state of the whole file, so nested recordings must set the band aside and
 * restore it.
 */
#include "rides/retained_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "paint/blit.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {
bool again = false;
// Only differences matter: a recording compares the count before and after its paint, so a single
// call in between spoils it.
int32_t row_change_marks = 0;
std::string reason;
BandRecording band;

bool inside(const Rect4& outer, double l, double t, double r, double b, bool strict) {
  return strict ? (l > outer[0] && t > outer[1] && r < outer[2] && b < outer[3])
                : (l >= outer[0] && t >= outer[1] && r <= outer[2] && b <= outer[3]);
}

Rect4 rect_of(const ClipEntry& c) { return {c[0], c[1], c[2], c[3]}; }

// Overwrites just the rectangle of the top clip entry, which is the last kClipEntry numbers; the
// rest of the entry stays. The stack must not be empty.
void set_top_rect(const Rect4& r) {
  std::vector<double>& n = clip_stack().numbers;
  std::copy(r.begin(), r.end(), n.end() - kClipEntry);
}
}  // namespace

bool& frame_again() { return again; }
void mark_open_row_changed() { ++row_change_marks; }
BandRecording& band_recording() { return band; }

// Places skipped while growing keep owner -1 and height -1, which later mean that no owner or
// extent test applies.
void note_band_instance(int32_t place, int32_t owner, double top, double height) {
  if (!band.on || place < 0) return;
  size_t i = static_cast<size_t>(place);
  if (band.owners.size() <= i) {
    band.owners.resize(i + 1, -1);
    band.tops.resize(i + 1, 0);
    band.heights.resize(i + 1, -1);
  }
  band.owners[i] = owner;
  band.tops[i] = top;
  band.heights[i] = height;
}

std::function<bool(int32_t)>& band_owner_layered() {
  static std::function<bool(int32_t)> hook;
  return hook;
}
std::string& paint_change_reason() { return reason; }

// The first reason is kept while the string is non-empty; later changes still raise the flag but
// do not replace it.
void paint_changed(const std::string& why) {
  if (in_frame || frame_body_running || building_frame) {
    if (reason.empty()) reason = why;
    again = true;
  } else {
    request_frame_if_idle();
  }
}

void end_of_frame_requests() {
  if (!again) return;
  again = false;
  request_frame_if_idle();
}

RetainedRow make_retained_row() {
  RetainedRow r;
  r.watch = Watch([] { paint_changed("a retained row's paint changed"); });
  return r;
}

// Tells whether the instances from start on can be replayed, and fills one mark for each: 0 when
// it carries the row's clip exactly, 1 when it has its own clip inside that one. On a false answer
// the marks are incomplete.
bool row_clips_fit(WindowTree& w, int32_t start, const ClipEntry& clip, std::vector<int32_t>& marks,
                   bool band) {
  // Grouped instances are flattened first, so the loop sees each one as a plain entry of the
  // array.
  flatten_groups_from(w, start);
  marks.clear();
  for (int32_t i = start; i < w.instances.count; ++i) {
    const double* p = w.instances.at(i);
    double k = p[5];
    if (k == 5 || k == 6 || k == 7 || k == 9 || k == 12) return false;
    bool same = true;
    // The 24 clip numbers lie in three runs of an instance: 16-19 match entry numbers 0-3, 24-31
    // match 4-11, and 40-51 match 12-23.
    for (int s = 0; s < 4 && same; ++s) same = p[16 + s] == clip[static_cast<size_t>(s)];
    for (int s = 0; s < 8 && same; ++s) same = p[24 + s] == clip[static_cast<size_t>(4 + s)];
    for (int s = 0; s < 12 && same; ++s) same = p[40 + s] == clip[static_cast<size_t>(12 + s)];
    if (same) {
      marks.push_back(0);
      continue;
    }
    // An uncut row needs its inner clips strictly inside the row clip; in a band they may touch
    // the edge.
    if (!inside(rect_of(clip), p[16], p[17], p[18], p[19], !band)) return false;
    if (p[44] != 0 || p[45] != 0 || p[46] != 0 || p[47] != 0) return false;
    marks.push_back(1);
  }
  return true;
}

// Appends the recorded instances shifted by (dx, dy). The one refusal comes before anything is
// appended, so on false the caller can paint the row without undoing work.
bool reuse_retained_row(WindowTree& w, RetainedRow& R, int32_t index, double dx, double dy,
                        size_t c) {
  ClipEntry top = clip_entry_copy(c);
  const double l = top[0], t = top[1], r = top[2], b = top[3];
  const int32_t n = static_cast<int32_t>(R.instances.size() / kInstanceSize);
  // Modes: 0 drops the instance, 1 gives it the current clip rectangle, 2 moves its own clip
  // unchanged, 3 cuts its own clip to the part still visible.
  std::vector<int8_t> mode(static_cast<size_t>(n), 1);
  std::vector<Rect4> cut(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    if (static_cast<size_t>(k) >= R.clip_marks.size() || R.clip_marks[static_cast<size_t>(k)] != 1)
      continue;
    const double* p = R.instances.data() + static_cast<size_t>(k) * kInstanceSize;
    double ml = p[16] + dx, mt = p[17] + dy, mr = p[18] + dx, mb = p[19] + dy;
    if (ml > l && mt > t && mr < r && mb < b) {
      mode[static_cast<size_t>(k)] = 2;
    } else if (rect_outside_clip(c, ml, mt, mr, mb)) {
      mode[static_cast<size_t>(k)] = 0;
    } else {
      // An instance with any of numbers 40-51 set cannot have its clip cut here, so the whole
      // reuse is refused.
      for (int s = 40; s < 52; ++s)
        if (p[s] != 0) return false;
      mode[static_cast<size_t>(k)] = 3;
      cut[static_cast<size_t>(k)] = {std::max(ml, l), std::max(mt, t), std::min(mr, r),
                                     std::min(mb, b)};
    }
  }
  // Band mode: what an owner painted is dropped where the visible part misses the owner.
  if (R.band) {
    for (int32_t k = 0; k < n; ++k) {
      size_t uk = static_cast<size_t>(k);
      int8_t& m = mode[uk];
      if (m != 1 && m != 3) continue;
      Rect4 v = m == 3 ? cut[uk] : Rect4{l, t, r, b};
      int32_t off = uk < R.owner_offsets.size() ? R.owner_offsets[uk] : -1;
      if (off >= 0 && index + off < w.node_count) {
        const UiNode& o = w.node(index + off);
        bool outside =
            v[0] > o.x + o.laid_width || v[1] > o.y + o.laid_height || v[2] < o.x || v[3] < o.y;
        // A layered owner may paint away from its laid box, so the box alone does not drop its
        // instances.
        bool layered = band_owner_layered() && band_owner_layered()(index + off);
        if (outside && !layered) m = 0;
      }
      // Tops were noted at recording time and need dy added. With top 40, height 20 and dy -30 the
      // owner now spans 10 to 30, and a visible part starting at 35 drops the instance.
      if (m != 0 && uk < R.heights.size() && R.heights[uk] >= 0 &&
          (v[3] < R.tops[uk] + dy || v[1] > R.tops[uk] + dy + R.heights[uk]))
        m = 0;
    }
  }
  // Room is made for all n instances before any pointer into the array is taken, since growing may
  // move the storage.
  while (static_cast<size_t>(w.instances.count + n + 1) * kInstanceSize >
         w.instances.numbers.size())
    grow_instances(w.instances);
  for (int32_t k = 0; k < n; ++k) {
    int8_t m = mode[static_cast<size_t>(k)];
    if (m == 0) continue;
    double* p = w.instances.at(w.instances.count);
    std::memcpy(p, R.instances.data() + static_cast<size_t>(k) * kInstanceSize,
                kInstanceSize * sizeof(double));
    p[0] += dx;
    p[1] += dy;
    if (m == 1) {
      p[16] = l, p[17] = t, p[18] = r, p[19] = b;
    } else if (m == 3) {
      const Rect4& q = cut[static_cast<size_t>(k)];
      // A side counts as cut when the new edge differs from the moved one, so this must run before
      // the numbers are overwritten. With a recorded left of 10, dx 5 and a clip left of 20, the
      // moved edge is 15, the new one is 20, and the values of both left corners are cleared
      // because those corners no longer show.
      bool lc = q[0] != p[16] + dx, tc = q[1] != p[17] + dy, rc = q[2] != p[18] + dx,
           bc = q[3] != p[19] + dy;
      p[16] = q[0], p[17] = q[1], p[18] = q[2], p[19] = q[3];
      if (lc || tc) p[24] = p[28] = 0;
      if (rc || tc) p[25] = p[29] = 0;
      if (rc || bc) p[26] = p[30] = 0;
      if (lc || bc) p[27] = p[31] = 0;
    } else {
      p[16] += dx, p[18] += dx, p[17] += dy, p[19] += dy;
      // An all-zero second clip means there is none and must stay zero; shifting it would turn it
      // into a real rectangle.
      bool b_none = true;
      for (int s : {40, 41, 42, 43, 48, 49, 50, 51}) b_none = b_none && p[s] == 0;
      if (!b_none) p[40] += dx, p[42] += dx, p[41] += dy, p[43] += dy;
    }
    // Each of these positions moves only when the number that switches it on is set.
    if (p[32] != 0) p[33] += dx, p[34] += dy;
    if (p[53] > 0) p[52] += dy;
    if (p[55] > 0) p[54] += dy;
    if (p[57] > 0) p[56] += dx;
    if (p[59] > 0) p[58] += dx;
    if (holds_pieces(p[5])) {
      // Pieces are four numbers each, and the instance holds its first piece and a count. With g
      // 12, count 3 and value_base 10, recorded numbers 8 to 19 are appended and the instance is
      // pointed at their new start.
      double g = p[12], count = p[13];
      std::vector<double>& values = w.instances.pieces;
      p[12] = static_cast<double>(values.size() / 4);
      size_t from = static_cast<size_t>(std::max(0.0, (g - R.value_base) * 4));
      size_t to = std::min(R.values.size(),
                           static_cast<size_t>(std::max(0.0, (g + count - R.value_base) * 4)));
      if (from < to)
        values.insert(values.end(), R.values.begin() + static_cast<ptrdiff_t>(from),
                      R.values.begin() + static_cast<ptrdiff_t>(to));
    }
    if (R.owners_on && static_cast<size_t>(k) < R.owners.size()) {
      OwnerEntry e = R.owners[static_cast<size_t>(k)];
      e.owner = e.owner >= 0 ? index + e.owner : -1;
      put_owner_entry(w.instances.count, e);
    }
    ++w.instances.count;
  }
  channels_put_back(R.outputs, w, OffsetRecord{dx, dy, static_cast<int32_t>(c), R.band_rect});
  rides().kept_instances += n;
  return true;
}

// Ends in one of three ways: the recording is shown, the row is painted plainly, or it is painted
// and recorded. Each path leaves the row painted once.
void paint_retained_row(WindowTree& w, MadeRowSlot& A, int32_t i, double opacity,
                        const RetentionContext& ctx, const RecordPaint& paint) {
  auto plainly = [&] { paint(w, i, opacity); };
  if (ctx.paint_mode != 0 || i < 0 || i >= w.node_count) return plainly();
  const UiNode& S = w.node(i);
  // 2. A row the clip cuts is kept only under a plain clip.
  const size_t c = top_clip_position();
  const ClipEntry C = clip_entry_copy(c);
  const bool part =
      S.x < C[0] || S.y < C[1] || S.x + S.laid_width > C[2] || S.y + S.laid_height > C[3];
  if (part && !clip_is_plain(c)) return plainly();
  // 3. Rows that may not be retained drop what they kept.
  if (!why_row_not_retained(w, A.facts, i, ctx).empty()) {
    if (A.retained) A.retained->watch.dispose();
    A.retained.reset();
    return plainly();
  }
  // 4. The row's retained state.
  if (!A.retained || A.retained->watch.is_stopped())
    A.retained = std::make_shared<RetainedRow>(make_retained_row());
  RetainedRow& R = *A.retained;
  const double dx = S.x - R.x, dy = S.y - R.y;
  // 5-6. Whether the recording may be shown here.
  bool clip_ok = R.has_clip && (R.band ? clip_is_plain(c) : C == R.clip);
  // An uncut recording needs an identical clip entry. A band recording accepts any plain clip
  // here, and the next test checks that it lies within the band.
  bool reusable = R.valid && !R.watch.is_stale() && clip_ok && A.facts.count == R.record_count &&
                  opacity == R.opacity && ctx.paint_opacity == R.paint_opacity &&
                  R.pass_running == 0 && R.range_state == ctx.range_on &&
                  R.owners_on == (ctx.owners_recording ? 1 : 0) &&
                  R.owners_target == ctx.owners_target;
  if (reusable && R.band) {
    // The band travels with the row: recorded from 100 to 500 and moved by dy -30, it covers 70 to
    // 470, and the clip must fit inside that.
    reusable = C[0] >= R.shown_rect[0] + dx && C[1] >= R.shown_rect[1] + dy &&
               C[2] <= R.shown_rect[2] + dx && C[3] <= R.shown_rect[3] + dy;
  } else if (reusable) {
    // Instances of an uncut row were recorded whole, so after the move none may reach past the
    // clip, nor may the row's own box.
    Rect4 rc = rect_of(R.clip);
    const int32_t n = static_cast<int32_t>(R.instances.size() / kInstanceSize);
    for (int32_t k = 0; reusable && k < n; ++k) {
      const double* p = R.instances.data() + static_cast<size_t>(k) * kInstanceSize;
      if (static_cast<size_t>(k) < R.clip_marks.size() && R.clip_marks[static_cast<size_t>(k)] == 1)
        reusable = inside(rc, p[16] + dx, p[17] + dy, p[18] + dx, p[19] + dy, true);
      reusable =
          reusable && inside(rc, p[0] + dx, p[1] + dy, p[0] + p[2] + dx, p[1] + p[3] + dy, false);
    }
    reusable = reusable && inside(rc, S.x, S.y, S.x + S.laid_width, S.y + S.laid_height, false);
  }
  reusable = reusable && is_whole_multiple(dx, w.scale) && is_whole_multiple(dy, w.scale);
  // The glyphs the recording samples must still sit where it found them in the atlas.
  reusable =
      reusable && (R.glyph_deps.empty() || !glyph_deps_hold() || glyph_deps_hold()(R.glyph_deps));
  // 7. Shown from the recording; an enclosing recording samples its glyphs too.
  if (reusable && reuse_retained_row(w, R, i, dx, dy, c)) {
    add_glyph_deps(R.glyph_deps);
    return;
  }
  // 8. A cut row whose band failed paints plainly.
  if (part && (R.no_band || reusable)) {
    // Being reusable here means the reuse itself refused. The mark keeps later frames from trying
    // again while the row stays cut; it is cleared once an uncut row is recorded.
    if (reusable) R.no_band = true;
    return plainly();
  }
  // 9. Record.
  R.no_band = false;
  const int32_t first = w.instances.count;
  const size_t L = w.instances.pieces.size();
  // The recording keeps only pieces appended from L on, so its instances must not share pieces
  // stored earlier.
  forget_shared_pieces();
  const double wish = w.wished_frame_ms;
  std::vector<int32_t> marks = channels_mark(row_channels(), w);
  R.clip = C;
  R.has_clip = true;
  R.band = part;
  R.band_rect = part ? clip_rect_grown(c) : rect_of(C);
  // The row's paint must push no clip reaching outside the row clip and read no clock.
  PaintState& ps = paint_state();
  // Only the watch fields are restored from this copy. The cut_off count is left raised, so an
  // enclosing recording notices a cut made in here too.
  const PaintState held = ps;
  const int32_t reads = w.clock_readers.reads;
  const int32_t changes = row_change_marks;
  if (!part) {
    ps.watch_set = true;
    ps.watch_left = C[0], ps.watch_top = C[1], ps.watch_right = C[2], ps.watch_bottom = C[3];
  } else {
    ps.watch_set = false;
  }
  const int64_t cut_off = ps.cut_off;
  // An outer band recording is set aside, so this row's notes do not mix with it.
  BandRecording held_band = std::move(band);
  band = BandRecording{};
  if (part) {
    // Painting under the grown rectangle records content beyond the visible part, which is what
    // lets a later scroll be served without painting.
    set_top_rect(R.band_rect);
    band.on = true;
    band.visible = rect_of(C);
    band.top = R.band_rect[1];
    band.bottom = R.band_rect[3];
  }
  // Glyphs go to this row's own list during the paint and are then added to the outer list,
  // because an enclosing recording samples them as well.
  std::vector<double>* outer_glyphs = glyph_dep_collector();
  R.glyph_deps.clear();
  glyph_dep_collector() = &R.glyph_deps;
  R.watch.run([&] { paint(w, i, opacity); });
  glyph_dep_collector() = outer_glyphs;
  if (outer_glyphs)
    outer_glyphs->insert(outer_glyphs->end(), R.glyph_deps.begin(), R.glyph_deps.end());
  if (part) set_top_rect(rect_of(C));
  const bool clean =
      ps.cut_off == cut_off && w.clock_readers.reads == reads && row_change_marks == changes;
  BandRecording taken = std::move(band);
  band = std::move(held_band);
  ps.watch_set = held.watch_set;
  ps.watch_left = held.watch_left, ps.watch_top = held.watch_top;
  ps.watch_right = held.watch_right, ps.watch_bottom = held.watch_bottom;
  // Taken whether or not the recording turns out valid, and before the band branch rewinds the
  // channels.
  R.outputs = channels_take(row_channels(), w, marks);
  R.x = S.x;
  R.y = S.y;
  R.opacity = opacity;
  R.paint_opacity = ctx.paint_opacity;
  R.record_count = A.facts.count;
  R.pass_running = 0;
  R.range_state = ctx.range_on;
  R.owners_on = ctx.owners_recording ? 1 : 0;
  R.owners_target = ctx.owners_target;
  R.plain_valid = false;
  bool fits = part || inside(rect_of(C), S.x, S.y, S.x + S.laid_width, S.y + S.laid_height, false);
  R.shown_rect = R.band_rect;
  // A band row was painted with the band as its clip rectangle, so its instances are compared with
  // that and not with the visible clip.
  ClipEntry fit_clip = part ? clip_entry_with_rect(C, R.band_rect) : C;
  // A changed frame wish, a stale watch or an unclean paint rejects the recording. row_clips_fit
  // comes last because it flattens groups and walks all the new instances.
  R.valid = fits && clean && !R.watch.is_stale() && w.wished_frame_ms == wish &&
            row_clips_fit(w, first, fit_clip, R.clip_marks, part);
  // With the owner log on, every instance belongs to the row's records or to none.
  R.owners.clear();
  if (R.valid && ctx.owners_recording) {
    for (int32_t k = first; k < w.instances.count && R.valid; ++k) {
      int32_t o = owner_of(k);
      if (o != -1 && (o < i || o >= i + A.facts.count)) R.valid = false;
      OwnerEntry e = owner_entry_at(k);
      e.owner = o == -1 ? -1 : o - i;
      R.owners.push_back(std::move(e));
    }
  }
  R.owner_offsets.clear();
  R.tops.clear();
  R.heights.clear();
  if (R.valid && part) {
    for (int32_t k = first; k < w.instances.count; ++k) {
      size_t uk = static_cast<size_t>(k);
      int32_t o = uk < taken.owners.size() ? taken.owners[uk] : -1;
      // Notes are indexed by the absolute place in the window's array, not from the row's start.
      // An owner outside the row's records becomes -1.
      R.owner_offsets.push_back(o >= i && o < i + A.facts.count ? o - i : -1);
      R.tops.push_back(uk < taken.tops.size() ? taken.tops[uk] : 0);
      R.heights.push_back(uk < taken.heights.size() ? taken.heights[uk] : -1);
    }
  }
  if (R.valid) {
    R.instances.assign(
        w.instances.at(first),
        w.instances.at(first) + static_cast<size_t>(w.instances.count - first) * kInstanceSize);
    // Remembers the piece index at which the kept values began, so reuse can turn an instance's
    // absolute piece index into an offset in them.
    R.value_base = static_cast<int32_t>(L / 4);
    R.values.assign(w.instances.pieces.begin() + static_cast<ptrdiff_t>(L),
                    w.instances.pieces.end());
  }
  // An uncut row's fresh instances are already this frame's paint, even when the recording was
  // rejected.
  if (!part) return;
  // A band recording is undone and shown through the reuse at once.
  w.instances.count = first;
  trim_group_refs(w);
  w.instances.pieces.resize(L);
  channels_rewind(row_channels(), w, marks);
  if (R.valid && reuse_retained_row(w, R, i, 0, 0, c)) return;
  R.valid = false;
  R.no_band = true;
  plainly();
}

// Replays only channel outputs and adds no instances. It relies on a valid recording whose watch
// is not stale, since that is the evidence that nothing the row's paint read has changed.
void paint_retained_row_plain(WindowTree& w, MadeRowSlot& A, int32_t i, double opacity,
                              const RetentionContext& ctx, const RecordPaint& paint,
                              std::vector<int32_t>* rows) {
  auto plainly = [&] { paint(w, i, opacity); };
  if (band.on || i < 0 || i >= w.node_count || !A.retained) return plainly();
  RetainedRow& R = *A.retained;
  if (!R.valid || R.watch.is_stale() || R.record_count != A.facts.count || i != A.facts.first ||
      !A.facts.retention_on)
    return plainly();
  // Row passes make the stored outputs unfit, so they are dropped and the next plain paint
  // collects them anew.
  if (ctx.row_passes) {
    R.plain_valid = false;
    return plainly();
  }
  const UiNode& S = w.node(i);
  const size_t c = top_clip_position();
  const ClipEntry C = clip_entry_copy(c);
  const bool plain = clip_is_plain(c);
  const double dx = S.x - R.plain_x, dy = S.y - R.plain_y;
  if (R.plain_valid && plain && opacity == R.plain_opacity && C[0] >= R.plain_band[0] + dx &&
      C[1] >= R.plain_band[1] + dy && C[2] <= R.plain_band[2] + dx &&
      C[3] <= R.plain_band[3] + dy) {
    if (rows) rows->push_back(i);
    channels_put_back(R.plain_outputs, w,
                      OffsetRecord{dx, dy, static_cast<int32_t>(c), R.plain_band});
    return;
  }
  R.plain_valid = false;
  if (!plain) return plainly();
  std::vector<int32_t> marks = channels_mark(row_channels(), w);
  R.plain_band = clip_rect_grown(c);
  // As with a band recording, the outputs are collected for the grown rectangle, so they keep
  // serving until the clip leaves it.
  set_top_rect(R.plain_band);
  const size_t scratch = w.paint_scratch.size();
  paint(w, i, opacity);
  set_top_rect(rect_of(C));
  R.plain_outputs = channels_take(row_channels(), w, marks);
  // The outputs are withdrawn and put back below, so this pass receives them in the same way a
  // later replay does, with the real clip's position.
  channels_rewind(row_channels(), w, marks);
  // Paint that left something in the scratch store has results the channels did not capture, so
  // the outputs serve this pass but not a later one.
  R.plain_valid = w.paint_scratch.size() == scratch;
  R.plain_x = S.x;
  R.plain_y = S.y;
  R.plain_opacity = opacity;
  channels_put_back(R.plain_outputs, w, OffsetRecord{0, 0, static_cast<int32_t>(c), R.plain_band});
}

}  // namespace ulra
