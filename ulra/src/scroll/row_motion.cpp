// Row transitions of keyed lists.
#include "scroll/row_motion.h"

#include <algorithm>
#include <cmath>

#include "layout/curves.h"
#include "scroll/list.h"

namespace ulra {

namespace {

// Works out the height and slide of keyed rows while a batch of changes runs. keyed_shown_height
// finds or creates a row's motion, refits it when the batch, kind or target changes, and returns
// the height to show. Rows moving with the batch share one starting velocity, which
// keyed_shared_velocity_at settles after the frame that gathered their parts. keyed_slide_offset
// follows the same motion for the row's top, and keyed_note_row keeps the last height and top as
// starting values for later motions.
constexpr double kRowInf = std::numeric_limits<double>::infinity();

template <class M>
auto find_or(const M& m, int64_t key) -> std::optional<typename M::mapped_type> {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Null when the list has no keyed rows or the row is out of range; callers then fall back to the
// plain, unanimated answer.
const int64_t* key_of(const ListState& list, int32_t row) {
  const KeyedRows* k = list.keyed_rows.get();
  if (k == nullptr || row < 0 || size_t(row) >= k->keys.size()) return nullptr;
  return &k->keys[size_t(row)];
}

std::pair<double, double> piece_at(const MotionPiece& p, double t) {
  auto [r, dr] = handoff_remaining(t, p.start, p.end, p.velocity);
  // A motion is its resting value plus the share of the distance still left: base 40, delta 20 and
  // r = 0.25 give 45.
  return {p.base + p.delta * r, p.delta * dr};
}

}  // namespace

std::pair<double, double> handoff_remaining(double t, double start, double end, double v) {
  if (t <= start) return {1, v};
  Sample s = handoff_curve(1, v, t - start, end - start);
  return {s.value, s.velocity};
}

std::pair<double, double> RowMotion::at(double t) const {
  if (t < start && before) return piece_at(*before, t);
  return piece_at(MotionPiece{delta, target, start, end, velocity}, t);
}

std::optional<double> keyed_shared_velocity_at(KeyedRows& k, int32_t frame) {
  if (k.shared_velocity) return k.shared_velocity;
  // In the gathering frame the sum may still lack rows, so there is no answer until a later frame.
  if (k.velocity_frame >= frame) return std::nullopt;
  double D = 0, S = 0;
  for (const auto& [key, part] : k.velocity_parts) {
    D += part.first;
    S += part.second;
  }
  const double span = k.batch_end - k.batch_start;
  double v = 0;
  // The velocity is relative to the distance: D = 100 and S = -0.5 give -0.005 per ms. The upper
  // limit of 0 keeps rows from starting away from their targets, and the lower one bounds the
  // speed by the span. A total near 0 would make the quotient meaningless.
  if (!(std::fabs(D) < 0.5 || span <= 0 || !k.changing.empty()))
    v = std::min(0.0, std::max(S / D, -7.4 / span));
  k.shared_velocity = v;
  return v;
}

double keyed_shown_height(ListState& list, int32_t row, double a, double b, int32_t c) {
  const int64_t* kp = key_of(list, row);
  if (kp == nullptr) return a;
  KeyedRows& k = *list.keyed_rows;
  const int64_t key = *kp;
  (void)k.version.get();
  auto kind_it = k.kinds.find(key);
  if (kind_it == k.kinds.end()) return a;
  const RowKind kind = kind_it->second;
  const double target = kind.tag == 1 ? 0 : a;
  if (b >= k.batch_end - 0.001) {
    k.shown_pairs.erase(key);
    return target;
  }
  list.transitions_end = k.batch_end;
  if (k.fresh.erase(key) > 0) list.row_motions.erase(key);
  // velocity_batch starts as NaN, which equals nothing, so the first batch also gets its reset
  // here.
  if (k.batch_start != k.velocity_batch) {
    k.velocity_frame = c;
    k.velocity_batch = k.batch_start;
    k.velocity_parts.clear();
    k.shared_velocity.reset();
  }
  auto it = list.row_motions.find(key);
  if (it == list.row_motions.end()) {
    double from = a;
    if (kind.tag == 0)
      from = 0;
    else if (auto h = find_or(k.old_heights, key))
      from = *h;
    else if (auto h2 = find_or(list.row_heights_by_key, key))
      from = *h2;
    RowMotion m;
    m.kind = kind;
    // Distance from the target back to the start: a kept row laid at 50 that was 30 gets -20, so
    // it starts at 30. With no old height known, a kept row starts at its laid height and does not
    // move.
    m.delta = from - target;
    m.target = target;
    m.start = k.batch_start;
    m.end = k.batch_end;
    m.old_top = m.shown_top =
        find_or(list.row_slides_by_key, key).value_or(find_or(k.new_tops, key).value_or(0));
    k.velocity_parts[key] = {m.delta, 0};
    it = list.row_motions.emplace(key, std::move(m)).first;
  }
  RowMotion& m = it->second;
  // Asked again in one frame: the update starts from where the frame's first one did.
  if (m.frame == c && m.saved) {
    std::shared_ptr<const RowMotion> saved = m.saved;
    m = *saved;
    m.saved = saved;
  } else {
    m.frame = c;
    if (auto top = find_or(list.row_slides_by_key, key)) m.shown_top = *top;
    // Cleared before the copy is made, so that saved copies do not hold one another in a growing
    // chain.
    m.saved.reset();
    m.saved = std::make_shared<const RowMotion>(m);
  }
  const bool changing = k.changing.count(key) > 0;
  // Only the target changes here and delta stays, so the shown height shifts by the same amount as
  // the target.
  if (changing && kind.tag != 0) m.target = target;
  const bool batch_motion = m.start == k.batch_start && m.end == k.batch_end;
  if (batch_motion) {
    if (std::optional<double> v = keyed_shared_velocity_at(k, c)) m.velocity = *v;
  }
  if (m.kind == kind && m.start == k.batch_start && m.end != k.batch_end && b >= m.start) {
    const double n = m.at(b).first;
    m.end = k.batch_end;
    const double r = handoff_remaining(b, m.start, m.end, m.velocity).first;
    // Solves for the delta that keeps the height unchanged at this moment under the new end: shown
    // 30, target 50 and r = 0.5 give -40. Near the end r is too small to divide by, so the row
    // goes to its target.
    m.delta = r > 0.02 ? (n - m.target) / r : 0;
  } else if (!(m.kind == kind) || !batch_motion) {
    std::optional<MotionPiece> piece;
    double L, V;
    // The new motion starts from the height and velocity the old one has at the batch's start. If
    // that start is still ahead, the old motion is kept as a piece that applies until then.
    if (b >= k.batch_start) {
      std::tie(L, V) = m.at(k.batch_start);
    } else {
      const bool same_tag = m.kind.tag == kind.tag && (kind.tag == 2 || kind.tag == 0);
      if (b < kind.time && same_tag && m.kind.time == b) {
        // An infinite start is never passed, so this piece holds the row still at its present
        // height.
        piece = MotionPiece{m.at(b).first - m.target, m.target, kRowInf, kRowInf, 0};
      } else if (b < m.start) {
        piece = m.before ? *m.before : MotionPiece{m.delta, m.target, kRowInf, kRowInf, 0};
      } else {
        piece = MotionPiece{m.delta, m.target, m.start, m.end, m.velocity};
      }
      std::tie(L, V) = piece_at(*piece, k.batch_start);
    }
    m.before = piece;
    m.target = target;
    m.delta = L - target;
    m.start = k.batch_start;
    m.end = k.batch_end;
    m.velocity = 0;
    m.old_top = m.shown_top;
    m.kind = kind;
    // The old velocity is not given to this row alone; it goes into the sum from which the shared
    // velocity is made.
    k.velocity_parts[key] = {m.delta, V};
  } else if ((!changing || kind.tag == 0) && std::fabs(target - m.target) > 0.5) {
    const double n = m.at(b).first;
    const double r = handoff_remaining(b, m.start, m.end, m.velocity).first;
    // Before the start, the starting height is kept instead: target 50 with delta -20 becomes
    // target 60 with delta -30, and the row still starts at 30.
    m.delta = r > 0.02 && b >= m.start ? (n - target) / r : m.target + m.delta - target;
    m.target = target;
  }
  double sample = b;
  // Until the shared velocity is known the row stays at its starting value, since a sample taken
  // now would follow a curve with another velocity.
  if (m.start == k.batch_start && m.end == k.batch_end && !k.shared_velocity && b >= m.start)
    sample = m.start;
  const double shown = m.at(sample).first;
  if (kind.tag != 2) {
    if (k.first_seen.count(key) && !k.settled.count(key)) k.shown_pairs[key] = {shown, a};
    if (kind.tag == 0) k.settled.insert(key);
  }
  k.shown_heights[key] = shown;
  return shown;
}

bool keyed_still_moving(const ListState& list, int32_t row, double time) {
  const int64_t* key = key_of(list, row);
  return key != nullptr && time < list.keyed_rows->batch_end - 0.001 &&
         list.keyed_rows->changing.count(*key) > 0;
}

bool keyed_has_shown_pair(const ListState& list, int32_t row) {
  const int64_t* key = key_of(list, row);
  return key != nullptr && list.keyed_rows->shown_pairs.count(*key) > 0;
}

double keyed_content_shift(const ListState& list, int32_t row, double e, double d) {
  const int64_t* key = key_of(list, row);
  if (key == nullptr || d <= 0) return 0;
  const double o = find_or(list.keyed_rows->new_tops, *key).value_or(0);
  // Shown 30, laid 50 and a new top of 100 give -20 * 0.5 * 150 / 50 = -30. The laid height is the
  // divisor, hence the guard above.
  return (e - d) * 0.5 * (o + d) / d;
}

double keyed_slide_offset(const ListState& list, int32_t row, double time) {
  const int64_t* key = key_of(list, row);
  if (key == nullptr) return 0;
  const KeyedRows& k = *list.keyed_rows;
  auto kind = k.kinds.find(*key);
  auto m = list.row_motions.find(*key);
  if (kind == k.kinds.end() || kind->second.tag != 2 || m == list.row_motions.end() ||
      !(time < k.batch_end))
    return 0;
  // A kept row that stood at 120 and now belongs at 80 starts 40 lower, and the offset runs to 0
  // on the curve of its height.
  const double diff = m->second.old_top - find_or(k.new_tops, *key).value_or(0);
  if (time < m->second.start) return diff;
  if (std::fabs(diff) < 0.001) return 0;
  return diff * handoff_remaining(time, m->second.start, m->second.end, m->second.velocity).first;
}

void keyed_note_row(ListState& list, int32_t row, double height, double slide) {
  const int64_t* key = key_of(list, row);
  if (key == nullptr) return;
  const size_t bound = 2 * list.keyed_rows->keys.size() + 16;
  // Keys of rows long gone would pile up, so a map past the bound, 216 for 100 rows, is emptied.
  // This comes before the writes, so the present row's values survive.
  if (list.row_heights_by_key.size() > bound) list.row_heights_by_key.clear();
  if (list.row_slides_by_key.size() > bound) list.row_slides_by_key.clear();
  list.row_heights_by_key[*key] = height;
  list.row_slides_by_key[*key] = find_or(list.keyed_rows->new_tops, *key).value_or(0) + slide;
}

void keyed_drop_finished(ListState& list, double time) {
  // The tolerance matches the one in keyed_shown_height, so motions are dropped no earlier than
  // rows show their targets.
  if (!list.keyed_rows || time >= list.keyed_rows->batch_end - 0.001) list.row_motions.clear();
}

}  // namespace ulra
