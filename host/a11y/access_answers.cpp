// Roles, states, actions and the action texts of one element.
#include "host/a11y/access_answers.h"

#include <array>
#include <cstdio>
#include <unordered_map>

namespace ulra::os::a11y {

uint32_t role_of(const std::string& name) {
  static const std::unordered_map<std::string, uint32_t> table = {
      {"Text", role::Label},
      {"Group", role::Panel},
      {"Button", role::PushButton},
      {"Link", role::Link},
      {"Checkbox", role::CheckBox},
      {"Switch", role::ToggleButton},
      {"Radio", role::RadioButton},
      {"RadioGroup", role::Grouping},
      {"Slider", role::Slider},
      {"ProgressBar", role::ProgressBar},
      {"Tab", role::PageTab},
      {"TabList", role::PageTabList},
      {"TabPanel", role::Panel},
      {"Dialog", role::Dialog},
      {"AlertDialog", role::Alert},
      {"Tooltip", role::ToolTip},
      {"Menu", role::Menu},
      {"MenuBar", role::MenuBar},
      {"MenuItem", role::MenuItem},
      {"MenuItemCheckbox", role::CheckMenuItem},
      {"MenuItemRadio", role::RadioMenuItem},
      {"Listbox", role::ListBox},
      {"Option", role::ListItem},
      {"Combobox", role::ComboBox},
      {"Toolbar", role::ToolBar},
      {"Separator", role::Separator},
      {"Image", role::Image},
      {"TextField", role::Entry},
      {"Status", role::StatusBar},
      {"Region", role::Section},
      {"Navigation", role::Landmark},
      {"Form", role::Form},
      {"Heading", role::Heading},
      {"ScrollArea", role::ScrollPane},
      {"Table", role::Table},
      {"Row", role::TableRow},
      {"ColumnHeader", role::TableColumnHeader},
      {"Cell", role::TableCell},
  };
  auto it = table.find(name);
  return it == table.end() ? role::Panel : it->second;
}

const char* role_text(uint32_t r) {
  switch (r) {
    case role::Alert:
      return "alert";
    case role::CheckBox:
      return "check box";
    case role::CheckMenuItem:
      return "check menu item";
    case role::ComboBox:
      return "combo box";
    case role::Dialog:
      return "dialog";
    case role::Frame:
      return "frame";
    case role::Image:
      return "image";
    case role::Label:
      return "label";
    case role::ListItem:
      return "list item";
    case role::Menu:
      return "menu";
    case role::MenuBar:
      return "menu bar";
    case role::MenuItem:
      return "menu item";
    case role::PageTab:
      return "page tab";
    case role::PageTabList:
      return "page tab list";
    case role::ProgressBar:
      return "progress bar";
    case role::PushButton:
      return "push button";
    case role::RadioButton:
      return "radio button";
    case role::RadioMenuItem:
      return "radio menu item";
    case role::ScrollPane:
      return "scroll pane";
    case role::Separator:
      return "separator";
    case role::Slider:
      return "slider";
    case role::StatusBar:
      return "status bar";
    case role::Table:
      return "table";
    case role::TableCell:
      return "table cell";
    case role::TableColumnHeader:
      return "table column header";
    case role::ToggleButton:
      return "toggle button";
    case role::ToolBar:
      return "tool bar";
    case role::ToolTip:
      return "tool tip";
    case role::Application:
      return "application";
    case role::Entry:
      return "entry";
    case role::Heading:
      return "heading";
    case role::Section:
      return "section";
    case role::Form:
      return "form";
    case role::Link:
      return "link";
    case role::TableRow:
      return "table row";
    case role::ListBox:
      return "list box";
    case role::Grouping:
      return "grouping";
    case role::Landmark:
      return "landmark";
    default:
      return "panel";
  }
}

bool offers_selection(const AccessElement& e) {
  return e.role == "Tab" || e.role == "Option" || e.role == "Radio" || e.role == "MenuItemRadio";
}

std::array<uint32_t, 2> state_words(const AccessElement& e, bool focused) {
  std::array<uint32_t, 2> w{0, 0};
  auto set = [&](uint32_t s) { w[s / 32] |= 1u << (s % 32); };
  if (!e.has_state('d')) {
    set(state::Enabled);
    set(state::Sensitive);
  }
  if (e.w > 0 && e.h > 0) {
    set(state::Visible);
    set(state::Showing);
  }
  if (e.has_action('f') || focused) set(state::Focusable);
  if (focused) set(state::Focused);
  if (e.has_state('c')) {
    set(state::Checkable);
    if (e.has_state('C')) set(state::Checked);
    if (e.has_state('M')) set(state::Indeterminate);
  }
  if (e.has_state('e')) {
    set(state::Expandable);
    set(e.has_state('E') ? state::Expanded : state::Collapsed);
  }
  if (offers_selection(e)) set(state::Selectable);
  if (e.has_state('s')) set(state::Selected);
  if (e.has_state('P')) set(state::Pressed);
  if (e.has_state('m')) set(state::Modal);
  if (e.role == "TextField" || e.role == "Combobox") {
    if (e.has_action('t')) {
      set(state::Editable);
    } else {
      set(state::ReadOnly);
    }
  }
  return w;
}

namespace {

// The action kinds a client sees, in the order it lists them.
enum class Kind { Click, Toggle, ExpandCollapse, Select };

std::vector<Kind> kinds_of(const AccessElement& e) {
  std::vector<Kind> out;
  bool toggles = e.has_state('c'), expands = e.has_state('e');
  if (e.has_action('a') && !toggles && !expands) out.push_back(Kind::Click);
  if (toggles) out.push_back(Kind::Toggle);
  if (expands) out.push_back(Kind::ExpandCollapse);
  if (offers_selection(e) && !toggles) out.push_back(Kind::Select);
  return out;
}

}  // namespace

std::vector<ClientAction> actions_of(const AccessElement& e) {
  std::vector<ClientAction> out;
  for (Kind k : kinds_of(e)) {
    switch (k) {
      case Kind::Click:
        out.push_back({"click", "Presses the control"});
        break;
      case Kind::Toggle:
        out.push_back({"toggle", "Turns the control on or off"});
        break;
      case Kind::ExpandCollapse:
        out.push_back({"expand or contract", "Opens or closes"});
        break;
      case Kind::Select:
        out.push_back({"select", "Selects the item"});
        break;
    }
  }
  return out;
}

std::string action_request(const AccessElement& e, int32_t index) {
  std::vector<Kind> kinds = kinds_of(e);
  if (index < 0 || index >= static_cast<int32_t>(kinds.size())) return "";
  switch (kinds[index]) {
    case Kind::Click:
    case Kind::Toggle:
      return e.has_state('d') ? "!" : "activate";
    case Kind::ExpandCollapse:
      if (e.has_state('E')) return e.has_action('c') ? "collapse" : "activate";
      return e.has_action('e') ? "expand" : "activate";
    case Kind::Select:
      return e.has_state('s') ? "" : "activate";
  }
  return "";
}

std::string value_request(const AccessElement& e, double wished) {
  if (!e.has_range) return "";
  if (wished > e.range_now && e.has_action('i')) return "increment";
  if (wished < e.range_now && e.has_action('d')) return "decrement";
  return "";
}

std::string action_event_text(int32_t node_id, const std::string& action) {
  if (node_id == 0) return "";
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"id\":%d,\"action\":\"%s\"}", node_id, action.c_str());
  return buf;
}

namespace {

void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string set_text_event_text(int32_t node_id, const std::u16string& text) {
  if (node_id == 0) return "";
  std::string out = "{\"id\":" + std::to_string(node_id) + ",\"action\":\"set_text\",\"text\":\"";
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      put_utf8(out, c);
    }
  }
  out += "\"}";
  return out;
}

std::u16string utf16_of(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else if ((b >> 5) == 6 && i + 1 < s.size()) {
      cp = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if ((b >> 4) == 14 && i + 2 < s.size()) {
      cp = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if ((b >> 3) == 30 && i + 3 < s.size()) {
      cp = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace ulra::os::a11y
