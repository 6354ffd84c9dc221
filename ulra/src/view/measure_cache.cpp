// The text-measure cache and the kit sheet's entry.
#include "view/measure_cache.h"

namespace ulra {

namespace {
// Files measures under prefixed keys, so "kit-sheet" becomes "measurekit-sheet" for put, drop and
// lookup alike; the kit sheet's size comes from its live entry, else from one process-wide
// fallback.
std::string key_of(const std::string& name) { return "measure" + name; }

// Built on first call, so installing a fallback during static initialisation is in order.
KitSheetFallback& fallback() {
  static KitSheetFallback fn;
  return fn;
}
}  // namespace

void MeasureCache::put(const std::string& name, const MeasureEntry& entry) {
  entries[key_of(name)] = entry;
}

void MeasureCache::drop(const std::string& name) { entries.erase(key_of(name)); }

std::optional<MeasureEntry> measure_text_cached(const MeasureCache& table,
                                                const std::string& name) {
  auto it = table.entries.find(key_of(name));
  // Version 0, the default, still answers; -1 reads as a miss though the entry stays stored.
  if (it == table.entries.end() || it->second.version < 0) return std::nullopt;
  return it->second;
}

std::optional<std::pair<double, double>> kit_sheet_entry(const MeasureCache& table) {
  std::optional<MeasureEntry> e = measure_text_cached(table, "kit-sheet");
  if (!e) return std::nullopt;
  return std::pair{e->width, e->height};
}

void set_kit_sheet_fallback(KitSheetFallback fn) { fallback() = std::move(fn); }

std::optional<std::pair<double, double>> kit_sheet_size(const MeasureCache& table) {
  if (auto e = kit_sheet_entry(table)) return e;
  // Calling an empty std::function would throw, hence the test; the answer is not cached.
  if (fallback()) return fallback()();
  return std::nullopt;
}

}  // namespace ulra
