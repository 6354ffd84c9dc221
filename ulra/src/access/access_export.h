#pragma once
// The window's accessibility export: while a screen reader listens, every frame describes the
// window as flat records with ids that stay the same from frame to frame, and hands the host
// either all of them or the ones that changed, as one text. What assistive technology asks a
// node to do comes back as "a11y" host events.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ulra {

class Tree;
using String = std::u16string;

// One exported record; compared field by field to find what changed.
struct AccessExportNode {
  int32_t id{0};  // 0 the root
  String role, states;
  double x{0}, y{0}, w{0}, h{0};  // x, y relative to the nearest exported ancestor
  String name, value, description;
  std::optional<std::array<double, 3>> range;  // min, now, max
  String actions;
  int32_t node_id{0};
  std::vector<int32_t> children;
  bool operator==(const AccessExportNode&) const = default;
};

String access_state_letters(std::optional<int32_t> checked, int32_t expanded, int32_t selected,
                            int32_t pressed, bool disabled, bool modal);
String access_action_letters(const std::vector<int32_t>& kinds);
// Rounded to three decimals, half up; NaN and huge values stay as they are.
double access_round(double v);
// The shortest decimal that reads back to the same double; integers without a point.
String access_number(double v);
// Line feeds and unit separators become spaces.
String access_clean(String s);
String access_record_text(const AccessExportNode& r);
String access_text(bool full, int32_t focus, const std::vector<AccessExportNode>& records);

// A view node's record id from its stable id, and back.
int32_t view_record_id(int32_t stable_id);
int32_t stable_id_of_record(int32_t record_id);

struct AccessExportState {
  std::unordered_map<int32_t, AccessExportNode> records;
  std::unordered_map<int32_t, int32_t> parents;  // child record id to parent record id
  int32_t focus{0};
  double scale{1.0};
  bool resend{false};
  int64_t exports{0};
  // Nodes the record walk visited, over the process: zero while nobody listens.
  int64_t nodes_walked{0};
};
AccessExportState& access_export_state();

// Updates the last export with the records and lists the ids that are gone.
std::vector<int32_t> access_diff(AccessExportState& state, bool full, int32_t focus,
                                 const std::vector<AccessExportNode>& records);

// The records of a window showing the tree (none: the root alone). `factor` turns layout
// units into the window's logical pixels. Answers the focused record's id.
int32_t tree_access_records(Tree* tree, double factor, double width, double height,
                            int32_t focused_stable_id, std::vector<AccessExportNode>& out,
                            int64_t& walked);

// One frame's export; `send` gets the text when there is one to send.
struct AccessFrame {
  bool listening{false};
  Tree* tree{nullptr};
  double factor{1.0}, width{0}, height{0}, scale{1.0};
  int32_t focused_stable_id{0};
};
void export_accessibility_frame(AccessExportState& state, const AccessFrame& frame,
                                const std::function<void(const String&)>& send);

// One "a11y" host event.
void on_access_action(const String& json_text);
// Puts the export into the frame step and the action handler into the host events.
void access_export_install();

}  // namespace ulra
