#pragma once
// The host's copy of the main window's accessibility tree: the framework pushes its tree text
// (in full or the changed records), the table keeps one element per id with its parent worked
// out from the children lists, and the changes of elements a client already holds become events
// raised a moment later on the window's thread. The bus thread reads the same table to answer
// clients, so every access takes the table's lock.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulra::os::a11y {

struct AccessElement {
  int32_t id = 0;
  int32_t parent = 0;
  int32_t node_id = 0;
  std::string role, states;
  double x = 0, y = 0, w = 0, h = 0;
  std::string name, value, description;
  bool has_range = false;
  double range_min = 0, range_now = 0, range_max = 0;
  std::string actions;
  std::vector<int32_t> children;

  bool has_state(char c) const { return states.find(c) != std::string::npos; }
  bool has_action(char c) const { return actions.find(c) != std::string::npos; }
  bool transparent() const { return has_state('v'); }
};

// What a client is told, in the order of one raise.
struct AccessChange {
  enum Kind : int32_t { Text = 0, Integer = 1, Boolean = 2, Number = 3 };
  enum Property : int32_t {
    Name = 30005,
    ValueText = 30045,
    ToggleState = 30086,
    ExpandState = 30070,
    Selected = 30079,
    RangeNow = 30047,
  };
  int32_t id = 0, property = 0, kind = 0;
  std::string old_text, new_text;
  int32_t old_int = 0, new_int = 0;  // integers and Booleans
  double old_num = 0, new_num = 0;
  bool same() const;
};

// What the raise step hands the bus: property changes, then children added or removed under
// an element, then the focus.
struct RaisedEvents {
  std::vector<AccessChange> changes;
  struct Children {
    int32_t parent = 0, child = 0, index = 0;
    bool added = false;
  };
  std::vector<Children> children;
  bool structure = false;
  int32_t focus = 0;  // 0: no focus event
};

inline constexpr size_t kMostPendingChanges = 4096;

class AccessTree {
 public:
  struct Hooks {
    // Runs the call on the window's thread, later (the raise step).
    std::function<void(std::function<void()>)> post;
    // Whether a client listens and the root is offered.
    std::function<bool()> listening;
    // Takes the events of one raise (on the window's thread).
    std::function<void(RaisedEvents)> raise;
  };
  void set_hooks(Hooks h);

  // One push of the framework's tree text (UTF-8). Window thread.
  void push(std::string_view text);
  // The raise step; posted by a push, never called by one.
  void raise_events();

  // A copy of one element; false when the id is not in the table.
  bool element(int32_t id, AccessElement& out) const;
  int32_t last_focus() const;
  size_t size() const;
  // Marks the element as handed to a client: from now on its changes are raised.
  void hand_out(int32_t id);
  bool handed(int32_t id) const;
  size_t pending_changes() const;
  uint64_t pushes() const;

  // The answers a client asks for, all read under the lock.
  std::vector<int32_t> children_of(int32_t id) const;   // flattened past transparent containers
  int32_t visible_parent(int32_t id) const;             // 0: the root
  bool origin(int32_t id, double& x, double& y) const;  // in the window's logical pixels
  // The smallest element under a point of the window (logical pixels); -1 for none.
  int32_t element_at(double px, double py) const;

  // Merges a change into the pending list (lock held by the caller).
  void queue_change_locked(AccessChange c);

 private:
  std::vector<int32_t> children_locked(int32_t id, size_t depth) const;
  int32_t visible_parent_locked(const AccessElement& e) const;
  void origin_locked(const AccessElement& e, double& x, double& y) const;
  void compare_locked(const AccessElement& old, const AccessElement& now);

  mutable std::mutex mu_;
  Hooks hooks_;
  std::unordered_map<int32_t, AccessElement> nodes_;
  std::unordered_set<int32_t> handed_;
  std::vector<AccessChange> pending_;
  std::vector<RaisedEvents::Children> pending_children_;
  int32_t last_focus_ = 0;
  bool structure_ = false, focus_changed_ = false, raise_posted_ = false, raising_ = false;
  uint64_t pushes_ = 0;
};

// The numbers of the text as the host reads them: leading white space skipped, the longest
// prefix that forms a number, 0 for none.
double read_number(std::string_view field);
// Truncated toward zero into 32 bits; NaN gives 0 and values beyond the range clamp.
int32_t to_id(double v);

}  // namespace ulra::os::a11y
