#pragma once
// What a client learns of one element and what it may ask of it, worked out from the element
// alone: the role it is shown as, its state set, its actions and the "a11y" event text an
// action sends to the framework. Free of the bus so that tests read it directly.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/a11y/access_tree.h"

namespace ulra::os::a11y {

// Role numbers of the desktop's accessibility protocol.
namespace role {
inline constexpr uint32_t Alert = 2, CheckBox = 7, CheckMenuItem = 8, ComboBox = 11, Dialog = 16,
                          Frame = 23, Image = 27, Label = 29, ListItem = 32, Menu = 33,
                          MenuBar = 34, MenuItem = 35, PageTab = 37, PageTabList = 38, Panel = 39,
                          ProgressBar = 42, PushButton = 43, RadioButton = 44, RadioMenuItem = 45,
                          ScrollPane = 49, Separator = 50, Slider = 51, StatusBar = 54, Table = 55,
                          TableCell = 56, TableColumnHeader = 57, ToggleButton = 62, ToolBar = 63,
                          ToolTip = 64, Application = 75, Entry = 79, Heading = 83, Section = 85,
                          Form = 87, Link = 88, TableRow = 90, ListBox = 98, Grouping = 99,
                          Landmark = 110;
}
namespace state {
inline constexpr uint32_t Active = 1, Checked = 4, Collapsed = 5, Editable = 7, Enabled = 8,
                          Expandable = 9, Expanded = 10, Focusable = 11, Focused = 12, Modal = 16,
                          Pressed = 20, Selectable = 22, Selected = 23, Sensitive = 24,
                          Showing = 25, Visible = 30, Indeterminate = 32, Checkable = 41,
                          ReadOnly = 43;
}

// The protocol's role of a role name; an unknown name is a panel.
uint32_t role_of(const std::string& name);
// The role's name as clients print it.
const char* role_text(uint32_t role);
bool offers_selection(const AccessElement& e);
// The two 32-bit words of the state set.
std::array<uint32_t, 2> state_words(const AccessElement& e, bool focused);

// One action a client may run; `request` is the framework's name for it.
struct ClientAction {
  std::string name, description;
};
std::vector<ClientAction> actions_of(const AccessElement& e);
// The framework's action for the client's action at that index: "" when nothing is to be
// sent, "!" when the element refuses it (disabled).
std::string action_request(const AccessElement& e, int32_t index);
// One step toward the wished value: "increment", "decrement" or "".
std::string value_request(const AccessElement& e, double wished);

// The "a11y" event texts.
std::string action_event_text(int32_t node_id, const std::string& action);
std::string set_text_event_text(int32_t node_id, const std::u16string& text);
// UTF-8 to UTF-16 for the text a client sets; bad bytes become U+FFFD.
std::u16string utf16_of(const std::string& s);

}  // namespace ulra::os::a11y
