/*
 * Maps role numbers to names by position in one table, and both functions read it through the same
 * range check.
 */
#include "window_input/role_names.h"

#include <array>
#include <string_view>

namespace ulra {

namespace {

// The index is the role number, so inserting or reordering entries renames the roles after that
// point.
constexpr std::array<std::u16string_view, 38> kRoles = {
    u"Text",          u"Group",        u"Button",     u"Link",       u"Checkbox",
    u"Switch",        u"Radio",        u"RadioGroup", u"Slider",     u"ProgressBar",
    u"Tab",           u"TabList",      u"TabPanel",   u"Dialog",     u"AlertDialog",
    u"Tooltip",       u"Menu",         u"MenuBar",    u"MenuItem",   u"MenuItemCheckbox",
    u"MenuItemRadio", u"Listbox",      u"Option",     u"Combobox",   u"Toolbar",
    u"Separator",     u"Image",        u"TextField",  u"Status",     u"Region",
    u"Navigation",    u"Form",         u"Heading",    u"ScrollArea", u"Table",
    u"Row",           u"ColumnHeader", u"Cell"};

}  // namespace

// Appends without clearing, so text already in out stays. Negative numbers fall back like too
// large ones: -1 and 38 both give "Cell".
void role_name(int32_t role, std::u16string& out) {
  out += role >= 0 && role < static_cast<int32_t>(kRoles.size()) ? kRoles[size_t(role)]
                                                                 : kRoles.back();
}

std::u16string role_to_string(int32_t role) {
  std::u16string out;
  out.reserve(8);
  role_name(role, out);
  return out;
}

}  // namespace ulra
