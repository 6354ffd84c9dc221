#include "frame_watch/frame_record.h"

#include "frame_watch/frame_watch.h"

namespace ulra {

FrameRecord& frame_record() {
  static FrameRecord& r = *new FrameRecord;
  return r;
}

KeptPartNames& kept_part_names() {
  static KeptPartNames& n = *new KeptPartNames;
  return n;
}

FrameInputs take_frame_inputs(InputMemory& memory, int32_t epoch, int32_t focused,
                              int64_t host_said) {
  FrameInputs in;
  if (epoch != memory.epoch) {
    in.input_changed = true;
  } else if (focused != memory.focused) {
    in.input_changed = true;
    in.focus_only = true;
  }
  memory.epoch = epoch;
  memory.focused = focused;
  in.host_said = host_said != memory.host_said;
  memory.host_said = host_said;
  return in;
}

void write_frame_record(FrameRecord& r, InputMemory& memory, const FrameInputs& in, int32_t kind,
                        bool has_reason) {
  const bool carried = memory.carried_kind >= 0;
  r.rebuild = has_reason || in.input_changed ? 1 : 0;
  r.inputs_changed = in.input_changed || in.host_said ? 1 : 0;
  r.input_kind = in.host_said ? -1 : kind;
  r.input_only = 0;
  if (!in.host_said) {
    if (in.focus_only && kind >= 0) {
      r.input_only = 1;
    } else if (!in.input_changed && kind < 0 && carried) {
      // A frame that follows input of one kind with nothing new still answers that input.
      r.input_only = 1;
      r.input_kind = memory.carried_kind;
    }
  }
  memory.carried_kind =
      r.input_only == 1 && (in.input_changed || kind >= 0 || !carried) ? r.input_kind : -1;
  r.build_whole = 0;
}

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
}  // namespace

std::string explain_kept_part(WindowTree& /*window*/) {
  const auto [key, row] = frame_record().changed_part;
  const KeptPartNames& names = kept_part_names();
  if (row < 0) {
    auto it = names.parts.find({key, row});
    if (it == names.parts.end()) return {};
    const KeptPartName& p = it->second;
    if (p.name.empty()) return p.made_at ? "the part kept at " + *p.made_at : std::string();
    return "the island " + quoted(p.name);
  }
  auto it = names.lists.find(key);
  if (it == names.lists.end()) return {};
  std::string out = "a row of list " + quoted(it->second.name);
  if (it->second.made_at) out += " made at " + *it->second.made_at;
  return out;
}

std::string describe_clock_reader(const std::string& site,
                                  const std::optional<std::string>& motion_label) {
  if (!motion_label || motion_label->empty()) return site;
  std::string words = "a motion of " + *motion_label;
  if (words != site) frame_watch().motion_text = words;
  return words;
}

std::string part_read_reason(WindowTree& window, const std::string& part_site) {
  const FrameRecord& r = frame_record();
  std::string out = "what a part or a list's row read changed";
  if (std::string part = explain_kept_part(window); !part.empty()) out += ", " + part;
  if (r.part_write_label) out += ", set at " + *r.part_write_label;
  if (!part_site.empty())
    out += ", the clock read in it at " + describe_clock_reader(part_site, std::nullopt);
  return out;
}

}  // namespace ulra
