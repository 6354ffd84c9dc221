#pragma once
// Watched words: after each layout the laid words of the rich nodes under each watched node are
// gathered into one record per key, and readers of a record that changed run again.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "words/laid_words.h"

namespace ulra {

struct WordsWatch {
  String key;
  int32_t selection_start = 0, selection_end = 0;  // no selection when start >= end
  uint32_t selection_colour = 0;
  double selection_radius = 0;
};

struct WordsPart {
  LaidWordsPtr laid;
  double x = 0, y = 0, width = 0, height = 0;
  int32_t offset = 0;
};

struct WordsRecord {
  String text;
  std::vector<WordsPart> parts;
};

struct WordsSelectionPart {
  int32_t start = 0, end = 0;
  uint32_t colour = 0;
  double radius = 0;
  bool starts_here = false, ends_here = false;
};

// What the pass reads of one window-tree node record.
constexpr int32_t kRichNodeKind = 7;
struct WatchTreeNode {
  int32_t kind = 0;
  std::vector<int32_t> children;
  std::optional<WordsWatch> watch;
  LaidWordsPtr laid;    // rich nodes: the kept layout
  double x = 0, y = 0;  // window position of the node's text
};

struct WordsWatchState {
  std::vector<std::pair<String, WordsRecord>> words_records;  // in insertion order
  std::map<int32_t, WordsSelectionPart> words_selection;
  // Keys read since the last read-back check, with whether a record existed then.
  std::map<String, bool> words_of_reads, words_shape_of_reads;
  // Marks the window's layout dirty with a reason and a label (the source place).
  std::function<void(const std::string& reason, const std::string& label)> mark_layout_dirty;
  // Each watched key's version, raised whenever its stored record's text or parts change; a
  // key whose record went has none.
  std::map<String, int32_t> versions;
  int32_t last_version = 0;
  // Hears every read with the key's version then, for the read-back check.
  std::function<void(const String& key, int32_t version, bool shape)> on_read;

  const WordsRecord* record(const String& key) const;
  std::optional<int32_t> version_of(const String& key) const;
};

// The read-back of a key's laid words while view code builds: the record of the last layout
// (none when nothing watches the key). Each read is noted with whether a record existed, and
// told with the key's version.
const WordsRecord* words_of(WordsWatchState& state, const String& key);
// The same record, read for its shape (line counts and sizes) only.
const WordsRecord* words_shape_of(WordsWatchState& state, const String& key);

void rich_nodes_under(const std::vector<WatchTreeNode>& nodes, int32_t index,
                      std::vector<int32_t>& out);
bool words_parts_same(const std::vector<WordsPart>& a, const std::vector<WordsPart>& b);
bool words_parts_same_shape(const std::vector<WordsPart>& a, const std::vector<WordsPart>& b);

// The window tree's watch_words.
void watch_words(WordsWatchState& state, const std::vector<WatchTreeNode>& nodes,
                 std::source_location place = std::source_location::current());

}  // namespace ulra
