#pragma once
// What a whole frame tells the retained parts and lists it builds (which of them are asked to
// build again, and for which input), the input it remembers between frames to tell it, and
// the words that explain a frame by a part or a clock read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulra {

struct WindowTree;

struct FrameRecord {
  int32_t rebuild{0};         // parts are asked whether they must be built again
  int32_t inputs_changed{0};  // input or a host report came since the last frame
  int32_t input_kind{-1};     // the one kind of input the frame answers; -1 none or mixed
  int32_t input_only{0};      // the frame answers that input alone
  int32_t build_whole{0};     // every part is built again (the tree pass's repeated pass)
  // Something a retained part or a list's row read changed: which (a row below 0 is a kept
  // part or island, else a list's key and row) and the write that changed it.
  int32_t part_read_changed{0};
  std::pair<int32_t, int32_t> changed_part{0, -1};
  std::optional<std::string> part_write_label;
  int32_t in_part{0};       // a retained part is being built
  int32_t kept_rows_on{0};  // retained rows are reused
  // Rows shifted in place as (list key, row); a negative row belongs to another user.
  std::vector<std::pair<int32_t, int32_t>> moved_rows;
};
FrameRecord& frame_record();

// The input seen at the start of the last frame.
struct InputMemory {
  int32_t epoch{0};      // key plus pointer epochs
  int32_t focused{0};    // the focused node's id
  int64_t host_said{0};  // reports the host made
  int32_t carried_kind{-1};
};

struct FrameInputs {
  bool input_changed{false};  // an input event came, or only the focus moved
  bool focus_only{false};
  bool host_said{false};
};
// Compares the frame's input with the memory and remembers it.
FrameInputs take_frame_inputs(InputMemory& memory, int32_t epoch, int32_t focused,
                              int64_t host_said);
// The record a whole frame starts with; `kind` is the input kind taken for the frame and
// `has_reason` whether the frame has a reason beyond its layout.
void write_frame_record(FrameRecord& record, InputMemory& memory, const FrameInputs& inputs,
                        int32_t kind, bool has_reason);

// Names of the kept parts and islands, by (key, row), and of the lists, by key, with the
// places they were made at.
struct KeptPartName {
  std::string name;
  std::optional<std::string> made_at;
};
struct KeptPartNames {
  std::map<std::pair<int32_t, int32_t>, KeptPartName> parts;
  std::map<int32_t, KeptPartName> lists;
};
KeptPartNames& kept_part_names();

// Which part `FrameRecord::changed_part` names, in words; empty when it is not known.
std::string explain_kept_part(WindowTree& window);
// A clock reader in words: its motion's label when it has one, else its site. A motion's words
// become the frame's motion text unless they equal the site.
std::string describe_clock_reader(const std::string& site,
                                  const std::optional<std::string>& motion_label);
// The layout reason of a frame whose part or list row read something that changed.
std::string part_read_reason(WindowTree& window, const std::string& part_site);

}  // namespace ulra
