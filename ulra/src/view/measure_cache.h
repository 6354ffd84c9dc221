#pragma once
// The text-measure cache: measured sizes kept under a name, and the kit sheet's entry in it,
// which the paint side asks for through a provider installed at start-up.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace ulra {

// One cached measure. `slot` names the node record of the frame that made it (-1: none);
// an entry whose version is below 0 has been let go and is not answered.
struct MeasureEntry {
  int32_t version{0};
  double width{0};
  int32_t slot{-1};
  double height{0};
};

struct MeasureCache {
  std::unordered_map<std::string, MeasureEntry> entries;  // by "measure" + name
  void put(const std::string& name, const MeasureEntry& entry);
  void drop(const std::string& name);
};

std::optional<MeasureEntry> measure_text_cached(const MeasureCache& table, const std::string& name);
// The width and height kept for "kit-sheet".
std::optional<std::pair<double, double>> kit_sheet_entry(const MeasureCache& table);

// The paint side's question: the cache's entry first, else the installed fallback, else none.
using KitSheetFallback = std::function<std::optional<std::pair<double, double>>()>;
void set_kit_sheet_fallback(KitSheetFallback fn);
std::optional<std::pair<double, double>> kit_sheet_size(const MeasureCache& table);

}  // namespace ulra
