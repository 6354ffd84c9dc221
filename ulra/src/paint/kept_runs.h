#pragma once
// Kept runs: a paint that records its parts under keys keeps each part's instances from one
// frame to the next. A part whose stamp did not change is put out again from what was kept,
// where it lay without a copy, instead of being recorded anew; the instances that were recorded
// anew or moved are listed, so that the damage pass compares only those. Keys are unique within
// a frame; a part holds plain instances (shape pieces are not kept).
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ulra {

struct InstanceArray;
struct FrameOut;

struct KeptRuns {
  struct Run {
    uint64_t key{0}, stamp{0};
    int32_t first{0}, count{0};
  };

  // Starts a frame over `out`, whose count is set to 0; what it holds stays for the kept parts.
  // Scratch a painter writes past the count and takes back is noted by the count as it is
  // raised: a kept part that lay there comes from the kept copy. A painter that changes the
  // array otherwise passes `array_kept` false: kept parts then always come from the kept copy,
  // and one that lands where it lay is not listed.
  // `shown`: the frame output whose kept frame stands for the last frame's numbers when the
  // last end_frame was told it would (see end_frame) and the frame shown since is still that
  // frame; otherwise kept parts that do not lie where they were are recorded anew.
  void begin_frame(InstanceArray& out, bool array_kept = true, const FrameOut* shown = nullptr);
  // One part: answers true when it was put out from what was kept (the caller records nothing
  // for it), false when the caller records it now and closes it with end_part.
  bool keep_part(InstanceArray& out, uint64_t key, uint64_t stamp);
  void end_part(InstanceArray& out);
  // Ends the frame: the instances recorded anew or moved, or none when the frame cannot be
  // told apart from the last one by them (its count changed, or there was no last frame).
  // `shown`: the frame output that will compare this frame instance by instance and keep it;
  // then no copy of the frame is kept here, the next begin_frame reads the frame output's.
  std::optional<std::span<const int32_t>> end_frame(InstanceArray& out,
                                                    const FrameOut* shown = nullptr);
  // The array was written by something that ends no frame here: the frame output's kept frame
  // no longer stands for the last frame's numbers.
  void array_rewritten() { shown_from = kNoShown; }
  // Forgets every kept part: the next frame records them all.
  void forget();

  int32_t parts_kept() const { return kept_now; }
  int32_t parts_recorded() const { return recorded_now; }
  // Kept parts put out from the kept copy, not where they lay.
  int32_t parts_copied() const { return copied_now; }

 private:
  void list_range(int32_t first, int32_t end);
  // Lists what was recorded over [first, end), leaving out plain instances equal to the frame
  // shown at the same place: the damage step then reads neither.
  void list_recorded(const InstanceArray& out, int32_t first, int32_t end);
  void cover_loose(const InstanceArray& out);
  int32_t index_of(uint64_t key) const;

  std::vector<Run> last, now;
  // (key, index in `last`) sorted by key: a flat table, made again in its own storage when the
  // parts change, so a frame that keeps them allocates nothing for it.
  std::vector<std::pair<uint64_t, int32_t>> last_by_key;
  std::vector<double> kept;  // the numbers of the last frame, for parts that land elsewhere
  // Where kept parts are copied from this frame: `kept`, or the frame output's kept frame.
  const double* source{nullptr};
  size_t source_size{0};
  bool source_shown{false};  // `source` is the frame output's, the frame shown last
  // The frame output's count of frames compared and kept as the last frame ended it, when
  // that frame output keeps the frame instead of `kept`.
  static constexpr uint64_t kNoShown = ~uint64_t{0};
  uint64_t shown_from{kNoShown};
  std::vector<int32_t> listed;
  size_t cursor{0};
  int32_t open{-1};        // the first instance of the part being recorded; -1: none
  int32_t open_run{-1};    // the part's run in `last`; -1: a new part
  int32_t covered{0};      // instances up to here belong to parts
  int32_t last_count{-1};  // the last frame's count; -1: no last frame
  // The array as the last frame left it: a grown array kept only its counted instances.
  const double* last_data{nullptr};
  size_t last_size{0};
  bool reordered{true};  // `last_by_key` must be made again
  bool trust_array{true};
  // What the count was raised over between the last frame and this one.
  int32_t between_low{0}, between_high{0};
  int32_t kept_now{0}, recorded_now{0}, copied_now{0};
};

}  // namespace ulra
