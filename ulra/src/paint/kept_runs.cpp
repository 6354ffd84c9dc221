#include "paint/kept_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "paint/frame_out.h"
#include "paint/instances.h"

namespace ulra {

namespace {

constexpr size_t kRunNumbers = kInstanceSize;

}  // namespace

void KeptRuns::begin_frame(InstanceArray& out, bool array_kept, const FrameOut* shown) {
  source = kept.data();
  source_size = kept.size();
  source_shown = false;
  // The frame output's kept frame is the last frame while exactly the frames it compared since
  // followed the one ended here (repaints in place among them) and it indexes as the array
  // did: no group reference was folded into it.
  if (shown != nullptr && shown_from != kNoShown && shown->frames_kept > shown_from &&
      shown->has_last && shown->group_positions.empty() && shown->frame_count == last_count &&
      shown->last_count == last_count) {
    source = shown->last_instances.data();
    source_size = std::min(shown->last_instances.size(), size_t(last_count) * kRunNumbers);
    source_shown = true;
  }
  // What the count was raised over since the last frame ended may hold other numbers now.
  between_low = out.count.raised() ? out.count.low : 0;
  between_high = out.count.raised() ? out.count.high : 0;
  out.count.unmark(0);
  trust_array = array_kept;
  now.clear();
  listed.clear();
  // As many as the last frame could list: a steady frame allocates nothing whatever it lists.
  if (last_count > 0) listed.reserve(size_t(last_count));
  cursor = 0;
  open = -1;
  covered = 0;
  kept_now = recorded_now = copied_now = 0;
}

void KeptRuns::list_range(int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) listed.push_back(i);
}

void KeptRuns::list_recorded(const InstanceArray& out, int32_t first, int32_t end) {
  if (!source_shown) {
    list_range(first, end);
    return;
  }
  // Compared while what was just recorded is still near. Only boxes, glyphs and shadows are
  // left out: glass, stream pictures, shapes with pieces and group references change more
  // than their own numbers show.
  const int32_t shown_end = int32_t(std::min<size_t>(source_size / kRunNumbers, INT32_MAX));
  for (int32_t i = first; i < end; ++i) {
    const double* now = out.at(i);
    const double kind = now[5];
    const bool plain =
        (kind == 0 || kind == 1 || kind == 2 || kind == 3) && !is_stream_picture(now[20]);
    if (plain && i < shown_end &&
        std::memcmp(now, source + size_t(i) * kRunNumbers, kRunNumbers * sizeof(double)) == 0)
      continue;
    listed.push_back(i);
  }
}

// Instances recorded between parts belong to none: they are compared every frame.
void KeptRuns::cover_loose(const InstanceArray& out) {
  if (out.count > covered) list_recorded(out, covered, out.count);
  covered = out.count;
}

// The part of a key in the last frame, -1 when it had none.
int32_t KeptRuns::index_of(uint64_t key) const {
  auto it = std::upper_bound(last_by_key.begin(), last_by_key.end(),
                             std::pair<uint64_t, int32_t>{key, INT32_MAX});
  if (it == last_by_key.begin() || (it - 1)->first != key) return -1;
  return (it - 1)->second;
}

// Asked for every part of a frame: what it calls is taken in, the growth of the lists with it.
[[gnu::flatten]] bool KeptRuns::keep_part(InstanceArray& out, uint64_t key, uint64_t stamp) {
  cover_loose(out);
  int32_t found = -1;
  if (cursor < last.size() && last[cursor].key == key) {
    found = int32_t(cursor);
  } else if (int32_t at = index_of(key); at >= 0) {
    found = at;
    reordered = true;  // the parts' order changed: `last_by_key` follows this frame's
  }
  if (found >= 0) cursor = size_t(found) + 1;
  if (found >= 0 && last[size_t(found)].stamp == stamp) {
    const Run& r = last[size_t(found)];
    // Nothing this frame wrote at or past the count, so the array still holds the last
    // frame's instances there unless it was grown since.
    // The part still lies where it was left unless the count was raised over it since: in
    // this frame past where the part now starts (scratch taken back), or between the frames.
    const int32_t end = r.first + r.count;
    const bool clean = out.count.high <= r.first && (between_high <= r.first || between_low >= end);
    const bool same_place = r.first == out.count;
    const bool in_place = trust_array && same_place && clean && out.numbers.data() == last_data &&
                          out.numbers.size() == last_size;
    const size_t need = (size_t(out.count) + size_t(r.count)) * kRunNumbers;
    if (in_place || (size_t(r.first) + size_t(r.count)) * kRunNumbers <= source_size) {
      if (!in_place) {
        while (need > out.numbers.size()) grow_instances(out);
        std::memcpy(out.at(out.count), source + size_t(r.first) * kRunNumbers,
                    size_t(r.count) * kRunNumbers * sizeof(double));
        ++copied_now;
        // Where it lay, it holds what the last frame showed there.
        if (!same_place) list_range(out.count, out.count + r.count);
      }
      now.push_back(Run{key, stamp, out.count, r.count});
      out.count += r.count;
      covered = out.count;
      ++kept_now;
      return true;
    }
  }
  if (found < 0) reordered = true;
  open = out.count;
  now.push_back(Run{key, stamp, out.count, 0});
  ++recorded_now;
  return false;
}

void KeptRuns::end_part(InstanceArray& out) {
  if (open < 0) return;
  now.back().count = out.count - open;
  list_recorded(out, open, out.count);
  covered = out.count;
  open = -1;
}

std::optional<std::span<const int32_t>> KeptRuns::end_frame(InstanceArray& out,
                                                            const FrameOut* shown) {
  end_part(out);
  cover_loose(out);
  const bool comparable = last_count >= 0 && last_count == out.count;
  // The kept copy follows the array: only what was written this frame differs from it.
  const size_t numbers = size_t(out.count) * kRunNumbers;
  shown_from = shown != nullptr ? shown->frames_kept : kNoShown;
  if (shown != nullptr) {
    // The frame output keeps this frame as it compares it: a second copy is not made. The
    // storage stays for a frame that must keep its own copy again.
    kept.clear();
  } else if (kept.size() != numbers || !comparable) {
    kept.assign(out.numbers.begin(), out.numbers.begin() + std::ptrdiff_t(numbers));
  } else {
    // The listed instances come mostly in runs of neighbours: one copy a run.
    for (size_t a = 0; a < listed.size();) {
      size_t b = a + 1;
      while (b < listed.size() && listed[b] == listed[b - 1] + 1) ++b;
      const int32_t first = listed[a];
      std::memcpy(kept.data() + size_t(first) * kRunNumbers, out.at(first),
                  (b - a) * kRunNumbers * sizeof(double));
      a = b;
    }
  }
  if (reordered || now.size() != last.size()) {
    last_by_key.clear();
    for (size_t i = 0; i < now.size(); ++i) last_by_key.emplace_back(now[i].key, int32_t(i));
    std::sort(last_by_key.begin(), last_by_key.end());
    reordered = false;
  }
  last.swap(now);
  last_count = out.count;
  out.count.unmark(out.count);
  last_data = out.numbers.data();
  last_size = out.numbers.size();
  if (!comparable) return std::nullopt;
  return std::span<const int32_t>(listed);
}

void KeptRuns::forget() {
  last.clear();
  now.clear();
  last_by_key.clear();
  kept.clear();
  listed.clear();
  last_count = -1;
  shown_from = kNoShown;
  last_data = nullptr;
  last_size = 0;
  reordered = true;
}

}  // namespace ulra
