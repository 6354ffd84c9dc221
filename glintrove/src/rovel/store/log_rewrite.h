#pragma once
// Rewriting a JSON-lines log that another program appends to, without holding it whole.

#include <functional>
#include <string>
#include <string_view>

namespace rovel {

// Streams the file into a temporary beside it, leaving out the lines `drop` names, and moves
// the copy over it. Lines longer than kMostLogLineBytes and a last line without its line feed
// are kept as they are (the latter gains one); blank lines go. Lines appended meanwhile,
// before and just after the move, reach the new file. False, with the file untouched, when
// it could not be read to its end or the copy could not be written; a missing file is
// rewritten empty.
bool rewrite_log_lines(const std::string& path, const std::function<bool(std::string_view)>& drop);

}  // namespace rovel
