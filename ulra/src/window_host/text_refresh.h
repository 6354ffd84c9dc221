#pragma once
// When fonts, the text measure caches or the text scale change, the text of the view tree
// the window host builds is measured again (and the popups beside it placed anew).
namespace ulra {

// Nothing when no view tree is built.
void refresh_besides();

}  // namespace ulra
