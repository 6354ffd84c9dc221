#pragma once
// Rewriting a JSON-lines log that another program appends to, without holding it whole.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rovel {

// Streams the file into a temporary beside it, leaving out the lines `drop` names, and moves
// the copy over it. Lines longer than kMostLogLineBytes and a last line without its line feed
// are kept as they are (the latter gains one); blank lines go. Lines appended meanwhile reach
// the new file: those written before the move at once, those a late writer puts into the old
// file after it by catch_up_rewritten_log. False, with the file untouched, when it could not
// be read to its end or the copy could not be written; a missing file is rewritten empty.
bool rewrite_log_lines(const std::string& path, const std::function<bool(std::string_view)>& drop);

// A writer that opened the log before a rewrite moved the copy over it may write into the old
// file at any time after. The old file is held open and what it receives is appended to the
// log here; it is let go once no process has it open for writing, seen at least a while after
// the move. Called before each read of the log; cheap when nothing is held.
void catch_up_rewritten_log(const std::string& path);
// How many old files of the log are still held (for tests).
std::size_t held_old_logs(const std::string& path);

// Appends whole lines (`lines` ends with a line feed) in one write. A last line left without
// its line feed by a writer that died mid-line is ended first, so it stays one bad line and
// the new ones parse.
bool append_log_lines(const std::string& path, std::string_view lines);

}  // namespace rovel
