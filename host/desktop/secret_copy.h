#pragma once
// Secret text on the clipboard: marked for clipboard managers as a secret (kept out of their
// history), and taken off again after its time unless something else was copied since.
#include <functional>
#include <string>

namespace ulra::os {

// post runs a call on the window's thread (the clearing happens there).
void copy_secret_text(const std::string& utf8, double clear_after_ms,
                      std::function<void(std::function<void()>)> post);
// Takes the remembered secret off when it is still what the clipboard holds; says which.
void clear_secret_copy();

}  // namespace ulra::os
