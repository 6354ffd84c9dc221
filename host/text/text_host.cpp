/*
 * Answers text requests: it picks a face and features for a size, weight and font word, splits
 * strings into clusters, interns each cluster as a numbered run and draws runs in four offset
 * variants for an atlas. Shaping yields run ids, request_glyphs queues drawing on workers, and
 * fetch_glyph takes a result or draws it itself, keeping the pixels for one copy or upload step.
 * Formats, runs and layouts are used without a lock by one calling thread; glyph_lock guards jobs
 * and queues. Run ids die when atlas_generation resets the tables, so callers must watch its
 * number.
 */
#include "host/text/text_host.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unicode/ucol.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "host/text/faces.h"
#include "host/text/png_writer.h"
#include "host/text/raster.h"
#include "host/text/run_layout.h"
#include "hostapi/host_text.h"

namespace ulra::os {

// Each cut applies only where that family is available: with both present, size 10 takes the small
// family, 14 the text family and 20 the display family.
std::string ui_family_for_size(const UiFamilies& ui, double size) {
  if (ui.small_available && size < 10.5) return ui.small;
  if (ui.display_available && size >= 20) return ui.display;
  return ui.text;
}

// Bits 8 to 11 name a slot outright, and 0 as a result means the built-in family. Word 0x500 gives
// slot 5, or 0 when that is empty, without trying another slot. Otherwise bit 0x2 wins over 0x10
// and 0x4, and an empty slot 2 lets 0x10 fall through to the tests after it.
int32_t face_slot_for(int32_t word, const bool loaded[16]) {
  int32_t explicit_slot = (word >> 8) & 0xF;
  if (explicit_slot) return loaded[explicit_slot] ? explicit_slot : 0;
  if (word & 0x2) return loaded[3] ? 3 : 0;
  if ((word & 0x10) && loaded[2]) return 2;
  if (word & 0x4) return 0;
  return loaded[1] ? 1 : 0;
}

// Quotes and backslashes are escaped and control characters become spaces, so no other JSON escape
// is needed. An empty list gives [].
String family_list_json(const std::vector<String>& names) {
  String out = u"[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += u',';
    out += u'"';
    for (char16_t c : names[i]) {
      if (c == u'"' || c == u'\\') out += u'\\';
      out += c < 0x20 ? u' ' : c;
    }
    out += u'"';
  }
  out += u']';
  return out;
}

// Matches any part of the name after upper-casing it, so the entries in the table have to be upper
// case themselves.
bool is_oled_name(const std::string& monitor_name) {
  static const char* const oled[] = {
      "OLED",    "AW3225",  "AW2725",  "AW3423",  "PG32UCD", "PG27AQD", "PG27UCD",
      "PG34WCD", "XG27AQD", "MPG 321", "MPG 271", "MAG 321", "MAG 271", "MPG 341",
      "FO32U",   "FO27Q",   "MO34WQC", "G80SD",   "G60SD",   "32GS95",  "27GS95",
      "27GR95",  "34GS95",  "39GS95",  "45GS95",  "LG TV"};
  std::string upper = monitor_name;
  // The cast matters: toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* entry : oled)
    if (upper.find(entry) != std::string::npos) return true;
  return false;
}

// Returns 0 for no subpixel order, 1 for RGB and 2 for BGR. The order of tests decides: one OLED
// among several monitors turns it off for all, and an empty list gives 1 before the antialias
// setting is looked at.
int32_t cleartype_choice(const std::vector<std::string>& monitor_names, bool antialias, int rgba) {
  for (const std::string& name : monitor_names)
    if (is_oled_name(name)) return 0;
  if (monitor_names.empty()) return 1;
  if (!antialias) return 0;
  if (rgba == FC_RGBA_RGB || rgba == FC_RGBA_UNKNOWN) return 1;
  if (rgba == FC_RGBA_BGR) return 2;
  return 0;  // none, or a vertical order the rasteriser does not draw
}

// Finds the monitor name in an EDID base block, or returns an empty string when the header does
// not match or no name is there.
std::string edid_monitor_name(const uint8_t* edid, size_t size) {
  static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (!edid || size < 128 || std::memcmp(edid, header, 8) != 0) return {};
  // The four descriptors of 18 bytes start at 54, 72, 90 and 108; the last ends at 126, before the
  // block's final two bytes.
  for (size_t at = 54; at + 18 <= 126; at += 18) {
    const uint8_t* d = edid + at;
    // Two leading zero bytes tell a text descriptor from a timing, and tag 0xFC marks the monitor
    // name.
    if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC) continue;
    std::string name;
    // The text takes bytes 5 to 17, ends early at a line feed and may be padded with spaces, which
    // are trimmed below.
    for (size_t i = 5; i < 18 && d[i] != 0x0A; ++i)
      if (d[i] >= 0x20 && d[i] < 0x7F) name.push_back(static_cast<char>(d[i]));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }
  return {};
}

// Combines the names of the connected monitors with fontconfig's defaults. A connected monitor
// whose EDID gives no name is left out, so it counts as absent in the choice.
int32_t cleartype_wanted() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", error)) {
    std::ifstream status(entry.path() / "status");
    std::string state;
    // Entries that are not connectors have no status to read and are passed over here.
    if (!(status >> state) || state != "connected") continue;
    std::ifstream file(entry.path() / "edid", std::ios::binary);
    std::vector<uint8_t> edid((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    std::string name = edid_monitor_name(edid.data(), edid.size());
    if (!name.empty()) names.push_back(name);
  }
  FcPattern* p = FcPatternCreate();
  // Substituting into an empty pattern brings out the settings that apply to no font in
  // particular. The values set below stand when the pattern lacks them.
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  int rgba = FC_RGBA_UNKNOWN;
  FcBool antialias = FcTrue;
  FcPatternGetInteger(p, FC_RGBA, 0, &rgba);
  FcPatternGetBool(p, FC_ANTIALIAS, 0, &antialias);
  FcPatternDestroy(p);
  return cleartype_choice(names, antialias != FcFalse, rgba);
}

namespace {

constexpr int32_t kAtlasSide = 4096;
constexpr size_t kFormatCacheSize = 32;
// Must stay a power of two, because run_layout masks the run id with this size less one.
constexpr size_t kLayoutCacheSize = 256;
constexpr size_t kRunsBeforeReset = 65536;
// queue_job evicts once the ring is longer than this, so up to 2048 jobs are held.
constexpr size_t kRingMost = 2047;

// A font given either as a path, with null bytes, or as bytes, with an empty path.
struct Source {
  std::string path;
  std::shared_ptr<const Bytes> bytes;
};

// Holds either faces opened from sources or, when named is set, just the name of an installed
// family. The sources are kept because adding another one opens them all again.
struct FaceSlot {
  std::vector<Source> sources;
  std::vector<FaceRef> collection;
  std::string family;
  bool named = false;
  bool loaded() const { return !collection.empty() || named; }
};

// One interned piece of text with its format key. The text is an offset into run_text rather than
// a pointer, so growth of that string does no harm.
struct GlyphRun {
  int32_t offset = 0, length = 0;
  double size = 0;
  int32_t weight = 400, word = 0;
  double glyph_width = 0, glyph_height = 0, glyph_left = 0, glyph_top = 0;
  int32_t colour = 0;
  bool measured = false;
  RunBox box;
  // One bit per variant already queued or drawn, which stops it being queued again.
  uint8_t variants = 0;
};

// Drawing work for one run. A variant's bit moves from wanted to busy to done, and asked marks
// those in wanted that the caller needs first. These masks, the results and the cancelled flag
// change under glyph_lock; the text, format, scale and settings are fixed before the job is
// published, so workers read them unlocked.
struct GlyphJob {
  int32_t run_id = 0;
  String text;
  FormatRef format;
  double scale = 1.0;
  RasterSettings settings;
  uint8_t wanted = 0, asked = 0, busy = 0, done = 0;
  bool cancelled = false;
  GlyphResult results[4];
};
using JobRef = std::shared_ptr<GlyphJob>;

struct ShotTarget {
  int32_t width = 0, height = 0;
  double scale = 1.0;
  RasterSettings settings;
  Bytes rgba;
};

// The size enters in whole 64ths, so 14.0 counts as 896. Sizes closer than that may share a hash;
// intern_run tells them apart by comparing the exact values.
uint32_t run_hash(std::u16string_view text, double size, int32_t weight, int32_t word) {
  uint32_t h = 0x811C9DC5u;
  for (char16_t c : text) h = (h ^ c) * 16777619u;
  h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(std::trunc(size * 64)))) * 16777619u;
  h = (h ^ static_cast<uint32_t>(word)) * 16777619u;
  h = (h ^ static_cast<uint32_t>(weight)) * 16777619u;
  return h;
}

// Takes the first variable that names a real language and turns de_DE.UTF-8 into de-de. Empty, C
// and POSIX values pass on to the next variable.
std::string user_language() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (!v || !*v || std::strcmp(v, "C") == 0 || std::strcmp(v, "POSIX") == 0) continue;
    std::string s = v;
    s = s.substr(0, s.find_first_of(".@"));
    for (char& c : s) c = c == '_' ? '-' : static_cast<char>(std::tolower(c));
    return s;
  }
  return {};
}

}  // namespace

struct TextHost::Impl {
  // ---- the engine ----
  bool started = false;
  std::shared_ptr<FontCatalog> catalog;
  UiFamilies ui{kUiFamily, kUiFamily, kUiFamily, false, false};
  RasterSettings settings;
  // Set once the caller has chosen an order, so that start does not replace it with the detected
  // one.
  bool subpixel_set = false;
  // Slot 0 stays empty, because 0 stands for the built-in families.
  std::array<FaceSlot, 16> slots;
  struct FormatEntry {
    double size;
    int32_t weight, word;
    FormatRef format;
  };
  std::vector<FormatEntry> formats;
  // Indexed by the four bits typography_for builds. The lists depend on nothing else, so resetting
  // the fonts leaves them in place.
  std::array<std::optional<std::vector<hb_feature_t>>, 16> typographies;

  // ---- runs ----
  std::vector<GlyphRun> runs;
  String run_text;
  // An open-addressed table with linear probing; its size is a power of two.
  std::vector<int32_t> index;  // run id + 1, 0 empty
  struct LayoutEntry {
    int32_t run = -1;
    std::unique_ptr<RunLayout> layout;
  };
  std::vector<LayoutEntry> layouts;
  Shaper shaper;
  RunLayout scratch;
  int32_t generation = 0;
  bool reset_pending = false;

  // ---- glyphs ----
  double scale = 1.0;
  std::unique_ptr<RasterContext> raster;
  std::mutex glyph_lock;
  std::condition_variable work, result;
  std::vector<JobRef> job_of_run;
  // The ring lists jobs from oldest to newest for eviction. The queues may still hold cancelled
  // jobs, which workers pass over.
  std::deque<JobRef> ring, asked_queue, background_queue;
  std::vector<std::thread> workers;
  bool stopping = false;
  int32_t drawing = 0;  // variants being drawn by workers (tests wait for 0)
  // The key whose pixels are held in kept, or -1.
  int32_t kept_key = -1;
  GlyphResult kept;
  AtlasUpload atlas_upload;
  Counts counts;

  std::optional<ShotTarget> shot;

  ~Impl() {
    {
      // The flag is set under the lock so that a worker about to wait cannot miss it. The threads
      // are joined here because they use the members destroyed afterwards.
      std::lock_guard<std::mutex> hold(glyph_lock);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
  }

  // The engine starts on the first text operation.
  void start() {
    if (started) return;
    started = true;
    catalog = std::make_shared<FontCatalog>();
    // Monitor detection runs only when no order was set beforehand.
    if (!subpixel_set) settings.subpixel = cleartype_wanted();
    raster = std::make_unique<RasterContext>();
  }

  bool loaded_slots(bool out[16]) const {
    for (int i = 0; i < 16; ++i) out[i] = i > 0 && slots[static_cast<size_t>(i)].loaded();
    return true;
  }

  int32_t slot_for(int32_t word) const {
    bool loaded[16];
    loaded_slots(loaded);
    return face_slot_for(word, loaded);
  }

  const std::vector<hb_feature_t>& typography_for(int32_t word) {
    int32_t s = slot_for(word);
    bool custom = s == 1 || s == 2;
    // Word 0x28 in slot 1 gives 1 + 2 + 8 = 11. Only slots 1 and 2 count as custom. The reference
    // returned stays valid, as the array never moves its entries.
    size_t feature_index = ((word & 0x8) ? 1 : 0) + ((word & 0x20) ? 2 : 0) +
                           ((word & 0x40) ? 4 : 0) + (custom ? 8 : 0);
    auto& cached = typographies[feature_index];
    if (cached) return *cached;
    std::vector<hb_feature_t> features;
    auto add = [&](const char* tag, uint32_t value) {
      features.push_back(hb_feature_t{hb_tag_from_string(tag, 4), value, HB_FEATURE_GLOBAL_START,
                                      HB_FEATURE_GLOBAL_END});
    };
    if (word & 0x8) add("liga", 0), add("clig", 0);
    if (word & 0x20) add("tnum", 1);
    if (word & 0x40) add("pwid", 1), add("kern", 1);
    if (custom) add("cv11", 1), add("ss01", 1), add("kern", 1);
    cached = std::move(features);
    return *cached;
  }

  // A filled slot uses its own family. Otherwise bit 0x2 wins over 0x4, and with neither the size
  // picks a UI family.
  std::string family_of(double size, int32_t word, int32_t s) const {
    if (s > 0) return slots[static_cast<size_t>(s)].family;
    if (word & 0x2) return kMonoFamily;
    if (word & 0x4) return kSerifFamily;
    return ui_family_for_size(ui, size);
  }

  // Finds or builds the format for an exact size, weight and word. The result is shared, so a job
  // keeps its format after it leaves this cache. The primary face can still be null when even
  // sans-serif finds none, and callers have to test for that.
  FormatRef font_for_size(double size, int32_t weight, int32_t word) {
    for (const FormatEntry& e : formats)
      if (e.size == size && e.weight == weight && e.word == word) return e.format;
    auto f = std::make_shared<Format>();
    f->size = size;
    f->weight = weight;
    f->word = word;
    f->italic = (word & 0x1) != 0;
    int32_t s = slot_for(word);
    // A slot with opened faces is matched within those faces; a named slot goes through the
    // catalogue by family.
    if (s > 0 && !slots[static_cast<size_t>(s)].named) {
      f->collection = slots[static_cast<size_t>(s)].collection;
      f->primary = catalog->match_in(f->collection, weight, f->italic);
    } else {
      f->primary = catalog->match(family_of(size, word, s), weight, f->italic);
    }
    if (!f->primary) f->primary = catalog->match("sans-serif", weight, f->italic);
    f->features = typography_for(word);
    FormatEntry entry{size, weight, word, f};
    if (formats.size() >= kFormatCacheSize) {
      // The first entry goes; the last takes its place and the new one the last.
      formats.front() = std::move(formats.back());
      formats.back() = std::move(entry);
    } else {
      formats.push_back(std::move(entry));
    }
    return f;
  }

  // ---- runs ----

  std::u16string_view text_of(const GlyphRun& r) const {
    return std::u16string_view(run_text).substr(static_cast<size_t>(r.offset),
                                                static_cast<size_t>(r.length));
  }

  // Expects a run that is not in the table yet and at least one free slot, or the probe would not
  // end.
  void index_insert(int32_t id) {
    const GlyphRun& r = runs[static_cast<size_t>(id)];
    size_t mask = index.size() - 1;
    size_t slot = run_hash(text_of(r), r.size, r.weight, r.word) & mask;
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = id + 1;
  }

  // Equal text, size, weight and word give the same id, so equal clusters share their drawn
  // glyphs.
  int32_t intern_run(std::u16string_view text, double size, int32_t weight, int32_t word) {
    if (!index.empty()) {
      size_t mask = index.size() - 1;
      size_t slot = run_hash(text, size, weight, word) & mask;
      // The probe stops at an empty slot, which exists because the table is at most half full.
      while (int32_t entry = index[slot]) {
        const GlyphRun& r = runs[static_cast<size_t>(entry - 1)];
        if (r.length == static_cast<int32_t>(text.size()) && r.size == size && r.weight == weight &&
            r.word == word && text_of(r) == text)
          return entry - 1;
        slot = (slot + 1) & mask;
      }
    }
    if (runs.capacity() == 0) runs.reserve(1024);
    // Reserving double and a little more keeps a long series of short appends from copying the
    // string each time.
    if (run_text.capacity() < run_text.size() + text.size())
      run_text.reserve((run_text.size() + text.size()) * 2 + 4096);
    GlyphRun r;
    r.offset = static_cast<int32_t>(run_text.size());
    r.length = static_cast<int32_t>(text.size());
    r.size = size;
    r.weight = weight;
    r.word = word;
    run_text.append(text);
    runs.push_back(r);
    int32_t id = static_cast<int32_t>(runs.size() - 1);
    // Run 2049 needs 4098 slots, so the table goes from 4096 to 8192. The new run is already in
    // runs, so the rebuild inserts it as well and the other branch must not run too.
    if (index.size() < 2 * runs.size()) {
      size_t capacity = index.empty() ? 4096 : index.size() * 2;
      index.assign(capacity, 0);
      for (int32_t i = 0; i <= id; ++i) index_insert(i);
    } else {
      index_insert(id);
    }
    return id;
  }

  // Each id has one possible entry: runs 5 and 261 share entry 5 and push each other out. The
  // reference is good until another run lands on the same entry.
  RunLayout& run_layout(int32_t id) {
    if (layouts.empty()) layouts.resize(kLayoutCacheSize);
    LayoutEntry& e = layouts[static_cast<size_t>(id) & (kLayoutCacheSize - 1)];
    if (e.run == id && e.layout) return *e.layout;
    if (!e.layout) e.layout = std::make_unique<RunLayout>();
    const GlyphRun& r = runs[static_cast<size_t>(id)];
    shaper.lay_out(*catalog, *font_for_size(r.size, r.weight, r.word), text_of(r), *e.layout);
    e.run = id;
    return *e.layout;
  }

  // The box is stored in the run, so it outlives the layout's cache entry; reset_text_caches makes
  // it due again.
  void measure_run(const RunLayout& layout, GlyphRun& r) {
    if (r.measured) return;
    r.box = measure_layout(layout);
    r.measured = true;
  }

  // A slot takes a new source only when every face of its sources, the new one with them,
  // opens; otherwise it stays as it was.
  bool add_font_source(int32_t slot, Source source) {
    FaceSlot& s = slots[static_cast<size_t>(slot)];
    // All work is done on copies, and the slot is written only after the last check that can
    // refuse the source.
    std::vector<Source> sources = s.sources;
    sources.push_back(std::move(source));
    std::vector<FaceRef> collection;
    for (const Source& src : sources) {
      std::vector<FaceRef> faces = catalog->open_all(src.path, src.bytes);
      if (faces.empty()) return false;
      collection.insert(collection.end(), faces.begin(), faces.end());
    }
    // The first face of the first source names the slot, so later sources do not rename it.
    std::string family = collection.front()->family;
    if (family.empty()) return false;
    s.sources = std::move(sources);
    s.collection = std::move(collection);
    s.family = family;
    s.named = false;
    reset_text_caches();
    return true;
  }

  void reset_text_caches() {
    // Anything derived from the fonts goes, but the runs and their ids stay usable until
    // atlas_generation sees the pending reset.
    layouts.clear();
    formats.clear();
    for (GlyphRun& r : runs) {
      r.measured = false;
      r.glyph_width = r.glyph_height = r.glyph_left = r.glyph_top = 0;
      r.colour = 0;
      r.variants = 0;
    }
    reset_glyph_results();
    generation += 1;
    reset_pending = true;
  }

  // ---- glyph jobs ----

  void reset_glyph_results() {
    for (GlyphRun& r : runs) r.variants = 0;
    std::lock_guard<std::mutex> hold(glyph_lock);
    for (JobRef& job : ring) {
      // Clearing the entry lets the same run get a new job. A worker still drawing the old one
      // holds its own reference, sees the cancelled flag and drops the result.
      if (static_cast<size_t>(job->run_id) < job_of_run.size())
        job_of_run[static_cast<size_t>(job->run_id)] = nullptr;
      job->cancelled = true;
      job->wanted = 0;
    }
    ring.clear();
  }

  void start_workers() {
    if (!workers.empty()) return;
    unsigned cpus = std::thread::hardware_concurrency();
    // One core is left for the caller, within 1 to 4 workers: 4 cores give 3. An unknown count of
    // 0 still gives one worker.
    int32_t count = std::clamp(static_cast<int32_t>(cpus) - 1, 1, 4);
    for (int32_t i = 0; i < count; ++i) workers.emplace_back([this] { worker_loop(); });
  }

  // Call with glyph_lock held, and pass a reference of your own rather than the element in
  // job_of_run: that element is cleared here while the job is still needed.
  void forget_job_locked(const JobRef& job) {
    if (static_cast<size_t>(job->run_id) < job_of_run.size() &&
        job_of_run[static_cast<size_t>(job->run_id)] == job)
      job_of_run[static_cast<size_t>(job->run_id)] = nullptr;
    auto it = std::find(ring.begin(), ring.end(), job);
    if (it != ring.end()) ring.erase(it);
    job->cancelled = true;
    job->wanted = 0;
  }

  // Creates the single job a run may have and returns whether one was queued; waking the workers
  // is left to the caller. It returns false when the run already has a job.
  bool queue_job(int32_t id, uint8_t wanted, uint8_t asked) {
    if (id < 0 || static_cast<size_t>(id) >= runs.size() || wanted == 0) return false;
    start_workers();
    GlyphRun& r = runs[static_cast<size_t>(id)];
    {
      std::lock_guard<std::mutex> hold(glyph_lock);
      if (static_cast<size_t>(id) < job_of_run.size() && job_of_run[static_cast<size_t>(id)])
        return false;
      if (ring.size() > kRingMost) {
        JobRef oldest = ring.front();
        // A job being drawn is not evicted, and waiting would stall the caller, so the new job is
        // simply not queued.
        if (oldest->busy) return false;
        // The evicted results and pending variants are lost, so their bits are cleared and they
        // can be queued again.
        if (static_cast<size_t>(oldest->run_id) < runs.size())
          runs[static_cast<size_t>(oldest->run_id)].variants &=
              static_cast<uint8_t>(~(oldest->done | oldest->wanted));
        forget_job_locked(oldest);
      }
    }
    r.variants |= wanted;
    auto job = std::make_shared<GlyphJob>();
    job->run_id = id;
    job->text = String(text_of(r));
    job->format = font_for_size(r.size, r.weight, r.word);
    job->scale = scale;
    job->settings = settings;
    job->wanted = wanted;
    job->asked = wanted & asked;
    // The lock was free while the text and format were copied. The earlier check still holds, as
    // only the calling thread adds jobs.
    std::lock_guard<std::mutex> hold(glyph_lock);
    size_t needed = std::max(2 * runs.size(), 2 * static_cast<size_t>(id) + 2);
    if (job_of_run.size() < needed) job_of_run.resize(needed);
    job_of_run[static_cast<size_t>(id)] = job;
    ring.push_back(job);
    // A worker takes one asked variant per queue entry, so each gets an entry; a single background
    // entry covers all the others.
    for (int b = 0; b < 4; ++b)
      if (job->asked & (1 << b)) asked_queue.push_back(job);
    if (job->wanted & ~job->asked) background_queue.push_back(job);
    return true;
  }

  // Each worker has its own shaper, layout and raster context, so the slow steps run without the
  // lock. Asked variants go before background ones, and the lock is held whenever masks or queues
  // change.
  void worker_loop() {
    // Background work runs below the window's thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    RasterContext context;
    Shaper own_shaper;
    RunLayout layout;
    std::shared_ptr<FontCatalog> fonts = catalog;
    std::unique_lock<std::mutex> hold(glyph_lock);
    for (;;) {
      work.wait(hold,
                [&] { return stopping || !asked_queue.empty() || !background_queue.empty(); });
      if (stopping) return;
      JobRef job;
      uint8_t take = 0;
      if (!asked_queue.empty()) {
        job = std::move(asked_queue.front());
        asked_queue.pop_front();
        uint8_t open = job->asked & job->wanted;
        // Keeps only the lowest set bit: 0110 becomes 0010.
        take = open & static_cast<uint8_t>(-open);  // the lowest variant
      } else {
        job = std::move(background_queue.front());
        background_queue.pop_front();
        // Variants asked for since the job was queued have entries of their own and are left to
        // them.
        take = job->wanted & static_cast<uint8_t>(~job->asked);
      }
      if (job->cancelled || !context.ready()) take = 0;
      // Without a rasteriser the variants stay wanted: fetches draw them on the window's thread.
      if (take == 0) {
        // An entry was removed without any drawing, and wait_for_workers may be waiting for just
        // that.
        result.notify_all();
        continue;
      }
      // The bits move to busy before the lock is released, so a fetch sees that the variant is on
      // its way and waits for it.
      job->busy |= take;
      job->wanted &= static_cast<uint8_t>(~take);
      job->asked &= static_cast<uint8_t>(~take);
      drawing += 1;
      hold.unlock();

      bool has_layout = job->format && job->format->primary;
      RunBox box;
      if (has_layout) {
        // One layout and box serve all the variants taken in this round.
        own_shaper.lay_out(*fonts, *job->format, job->text, layout);
        box = measure_layout(layout);
      }
      for (int v = 0; v < 4; ++v) {
        uint8_t bit = static_cast<uint8_t>(1 << v);
        if (!(take & bit)) continue;
        hold.lock();
        // Checked before each variant, so a cancelled job stops early. Without a face the bit is
        // cleared and never marked done, which leaves the drawing to the fetch.
        bool skip = job->cancelled || !has_layout;
        if (skip) job->busy &= static_cast<uint8_t>(~bit);
        hold.unlock();
        if (!skip) {
          GlyphResult r = context.rasterise(layout, box, job->scale, variant_offset(v) / job->scale,
                                            job->format->weight, job->settings);
          hold.lock();
          job->busy &= static_cast<uint8_t>(~bit);
          // The job may have been cancelled during drawing; the result is then dropped.
          if (!job->cancelled) {
            job->results[v] = std::move(r);
            job->done |= bit;
            counts.worker_variants += 1;
          }
          hold.unlock();
        }
        // Told after each variant, so a fetch waiting for one does not wait for the whole job.
        result.notify_all();
      }
      hold.lock();
      drawing -= 1;
      if (drawing == 0) result.notify_all();
    }
  }

  // Returns a worker's result for the variant, or nothing, in which case the caller has to draw
  // it. It may block, but only while a worker is drawing that very variant.
  std::optional<GlyphResult> take_worker_result(int32_t id, int32_t v) {
    std::unique_lock<std::mutex> hold(glyph_lock);
    if (static_cast<size_t>(id) >= job_of_run.size()) return std::nullopt;
    JobRef job = job_of_run[static_cast<size_t>(id)];
    if (!job) return std::nullopt;
    std::optional<GlyphResult> out;
    uint8_t bit = static_cast<uint8_t>(1 << v);
    if (job->wanted & bit) {
      // No worker drew it yet: the window's thread draws it, the workers never will.
      job->wanted &= static_cast<uint8_t>(~bit);
      job->asked &= static_cast<uint8_t>(~bit);
    } else {
      result.wait(hold, [&] { return !(job->busy & bit); });
      // A result drawn at another scale is not handed out. One that fits is moved out, so it can
      // be taken once.
      if ((job->done & bit) && job->scale == scale) {
        out = std::move(job->results[v]);
        job->done &= static_cast<uint8_t>(~bit);
      }
    }
    // The job goes once nothing in it is pending, being drawn or ready, or when its scale is out
    // of date.
    if (!((job->done | job->busy | job->wanted) && job->scale == scale)) forget_job_locked(job);
    return out;
  }

  void drop_kept() {
    kept_key = -1;
    kept = GlyphResult{};
  }

  // ---- the shot ----
  void composite(ShotTarget& t, const PixelBlock& b, int32_t colour) {
    // The colour is packed as 0xRRGGBB.
    double cr = ((colour >> 16) & 0xFF), cg = ((colour >> 8) & 0xFF), cb = (colour & 0xFF);
    for (int32_t y = 0; y < b.height; ++y) {
      int32_t ty = b.top + y;
      // Parts of the block outside the target are clipped pixel by pixel, so text may start off
      // the image.
      if (ty < 0 || ty >= t.height) continue;
      for (int32_t x = 0; x < b.width; ++x) {
        int32_t tx = b.left + x;
        if (tx < 0 || tx >= t.width) continue;
        const uint8_t* s = &b.pixels[(static_cast<size_t>(y) * b.width + x) * 4];
        uint8_t* d = &t.rgba[(static_cast<size_t>(ty) * t.width + tx) * 4];
        if (b.colour_mode) {
          // Premultiplied colour over the target.
          double inv = 1.0 - s[3] / 255.0;
          for (int ch = 0; ch < 3; ++ch)
            d[ch] = static_cast<uint8_t>(std::min(255.0, s[ch] + d[ch] * inv + 0.5));
        } else {
          const double ink[3] = {cr, cg, cb};
          for (int ch = 0; ch < 3; ++ch) {
            // Each channel has its own coverage, which is how subpixel edges survive. Black ink
            // over 255 with coverage 51 leaves 255 * 0.8 = 204.
            double a = s[ch] / 255.0;
            d[ch] = static_cast<uint8_t>(d[ch] * (1.0 - a) + ink[ch] * a + 0.5);
          }
        }
        d[3] = 255;
      }
    }
  }
};

// The engine is created on first use and never freed, so its destructor, which joins the workers,
// does not run at exit.
TextHost& text_host() {
  static TextHost* engine = new TextHost();
  return *engine;
}

TextHost::TextHost() : impl_(std::make_unique<Impl>()) {}

TextHost::~TextHost() = default;

void TextHost::font_metrics(double size, int32_t weight, int32_t font, std::span<double> out) {
  Impl& m = *impl_;
  m.start();
  // These values stand in when no face was found.
  double upem = 2048, ascent = 2210, descent = 514;
  double h_top = 0, h_depth = 0, c_top = 0, c_depth = 0;
  double c_upem = upem, c_ascent = ascent, c_descent = descent;
  FormatRef format = m.font_for_size(size, weight, font);
  const FaceAt* face = format->primary.get();
  // Measures how far a character reaches above and below the baseline. When the face lacks it, the
  // cap height and a depth of 0 remain.
  auto measure = [](const FaceAt* at, char32_t ch, double* top, double* depth) {
    *top = at->face->cap_height;
    *depth = 0;
    hb_codepoint_t glyph = 0;
    hb_glyph_extents_t e;
    if (hb_font_get_nominal_glyph(at->font, ch, &glyph) && glyph != 0 &&
        hb_font_get_glyph_extents(at->font, glyph, &e)) {
      *top = e.y_bearing;
      *depth = -(e.y_bearing + e.height);
    }
  };
  FaceAtRef cjk;
  if (face) {
    upem = face->face->upem, ascent = face->face->ascent, descent = face->face->descent;
    c_upem = upem, c_ascent = ascent, c_descent = descent;
    measure(face, 'H', &h_top, &h_depth);
    // The ideograph is measured in the main face if it has one, otherwise in the CJK family, whose
    // own ascent, descent and em then apply.
    if (face->has(0x56FD)) {
      measure(face, 0x56FD, &c_top, &c_depth);
    } else if ((cjk = m.catalog->match(kCjkFamily, weight, format->italic))) {
      c_upem = cjk->face->upem, c_ascent = cjk->face->ascent, c_descent = cjk->face->descent;
      measure(cjk.get(), 0x56FD, &c_top, &c_depth);
    }
  }
  // Splits the face's height so that the character sits in its middle. With top 1456, depth 0,
  // ascent 2210 and descent 514, c is 728 and mid 1362, giving 2090 above the baseline and 634
  // below: 634 units are free on both sides and the sum is still 2724.
  auto centred = [size](double top, double depth, double a, double d, double em, double* o0,
                        double* o1) {
    double c = (top - depth) / 2, mid = (a + d) / 2;
    *o0 = (c + mid) * size / em;
    *o1 = (mid - c) * size / em;
  };
  double values[6] = {0, 0, 0, 0, 0, 0};
  centred(h_top, h_depth, ascent, descent, upem, &values[0], &values[1]);
  // The line height is rounded to a whole number, halves away from zero: size 14 gives 19.88, so
  // 20.
  double line = size * 1.42;
  values[2] = line < 0 ? -std::floor(-line + 0.5) : std::floor(line + 0.5);
  centred(c_top, c_depth, c_ascent, c_descent, c_upem, &values[3], &values[4]);
  for (size_t i = 0; i < out.size() && i < 6; ++i) out[i] = values[i];
}

// Writes start, length, width and run id for each cluster and returns how many were written.
// Clusters beyond the room in the output are left out. Line breaks, spaces and tabs get id -1, as
// there is nothing to draw for them.
int32_t TextHost::shape_text(const String& text, double size, int32_t weight, int32_t font,
                             std::span<double> out) {
  Impl& m = *impl_;
  m.start();
  size_t room = out.size() / 4;
  if (room == 0 || text.empty()) return 0;
  FormatRef format = m.font_for_size(size, weight, font);
  if (!format->primary) return 0;
  m.shaper.lay_out(*m.catalog, *format, text, m.scratch);
  size_t written = 0;
  for (const LayoutCluster& c : m.scratch.clusters) {
    if (written >= room) break;
    char16_t first = text[static_cast<size_t>(c.start)];
    double advance = c.width;
    double id;
    if (first == u'\n' || c.newline) {
      advance = 0;
      id = -1;
    } else if (first == u' ' || first == u'\t') {
      id = -1;
    } else {
      // Only the cluster's own text is interned, so it is later laid out by itself, without its
      // neighbours.
      id = m.intern_run(std::u16string_view(text).substr(static_cast<size_t>(c.start),
                                                         static_cast<size_t>(c.length)),
                        size, weight, font);
    }
    double* o = &out[written * 4];
    o[0] = c.start;
    o[1] = c.length;
    o[2] = std::max(0.0, advance);
    o[3] = id;
    ++written;
  }
  return static_cast<int32_t>(written);
}

int32_t TextHost::glyph_run_id(const String& text, double size, int32_t weight, int32_t font) {
  impl_->start();
  return impl_->intern_run(text, size, weight, font);
}

// More than a getter: when a reset is pending or there are over 65536 runs, it drops them all and
// raises the number. Ids obtained before that then name nothing or some other run, so call it
// before interning text for a new round.
int32_t TextHost::atlas_generation() {
  Impl& m = *impl_;
  if (m.reset_pending || m.runs.size() > kRunsBeforeReset) {
    m.reset_pending = false;
    // Layouts and jobs are found by run id, and the ids start again from 0, so both have to go
    // along with the runs.
    m.reset_glyph_results();
    m.layouts.clear();
    if (m.runs.capacity() > 1024) {
      std::vector<GlyphRun>().swap(m.runs);
      String().swap(m.run_text);
    } else {
      m.runs.clear();
      m.run_text.clear();
    }
    std::vector<int32_t>().swap(m.index);
    m.drop_kept();
    m.generation += 1;
  }
  return m.generation;
}

void TextHost::request_glyphs(std::span<const int32_t> keys, int32_t count) {
  Impl& m = *impl_;
  if (count <= 0 || !m.started) return;
  size_t n = std::min(keys.size(), static_cast<size_t>(count));
  bool queued = false;
  for (size_t i = 0; i < n; ++i) {
    int32_t key = keys[i];
    if (key < 0) continue;
    // A key holds the run id in its low 26 bits and the variant in the two above: variant 2 of run
    // 5 is 134217728 + 5.
    int32_t id = key & 0x3FFFFFF;
    if (static_cast<size_t>(id) >= m.runs.size()) continue;
    uint8_t bit = static_cast<uint8_t>(1 << ((key >> 26) & 3));
    bool handled = false;
    // Without workers there can be no jobs, so the lock is not needed.
    if (!m.workers.empty()) {
      std::lock_guard<std::mutex> hold(m.glyph_lock);
      if (static_cast<size_t>(id) < m.job_of_run.size() && m.job_of_run[static_cast<size_t>(id)]) {
        const JobRef& job = m.job_of_run[static_cast<size_t>(id)];
        handled = true;
        // A variant still waiting in the background is moved forward by its asked bit and an entry
        // in the faster queue. Those taken or finished need nothing.
        if ((job->wanted & bit) && !(job->asked & bit) && !job->cancelled) {
          job->asked |= bit;
          m.asked_queue.push_back(job);
          queued = true;
        }
      }
    }
    if (!handled) {
      // The first request for a run queues all its variants not yet marked, with only the
      // requested one put first.
      uint8_t missing = static_cast<uint8_t>(~m.runs[static_cast<size_t>(id)].variants & 0xF);
      queued = m.queue_job(id, missing, bit) || queued;
    }
  }
  if (queued) m.work.notify_all();
}

// Writes two zeros, then width, height, left, top and the colour flag; a bad key writes zeros
// throughout. The pixels are kept only until the next fetch, so copy or upload them before asking
// for another glyph.
void TextHost::fetch_glyph(int32_t key, std::span<double> out) {
  Impl& m = *impl_;
  auto write = [&](const double(&v)[7]) {
    for (size_t i = 0; i < out.size() && i < 7; ++i) out[i] = v[i];
  };
  int32_t id = key & 0x3FFFFFF;
  if (key < 0 || !m.started || static_cast<size_t>(id) >= m.runs.size()) {
    write({0, 0, 0, 0, 0, 0, 0});
    return;
  }
  int32_t v = (key >> 26) & 3;
  uint8_t bit = static_cast<uint8_t>(1 << v);
  m.drop_kept();
  GlyphRun& r = m.runs[static_cast<size_t>(id)];
  r.glyph_width = r.glyph_height = 0;
  std::optional<GlyphResult> got = m.take_worker_result(id, v);
  if (got) {
    r.variants |= bit;
    m.counts.taken += 1;
  } else {
    // No result was waiting, so the glyph is drawn on the calling thread from the cached layout.
    RunLayout& layout = m.run_layout(id);
    m.measure_run(layout, r);
    got = m.raster->rasterise(layout, r.box, m.scale, variant_offset(v) / m.scale, r.weight,
                              m.settings);
    r.variants |= bit;
    m.counts.drawn_here += 1;
    // One variant was needed, so the others are queued as background work.
    if ((r.variants & 0xF) != 0xF && m.queue_job(id, static_cast<uint8_t>(~r.variants & 0xF), 0))
      m.work.notify_all();
  }
  GlyphRun& run = m.runs[static_cast<size_t>(id)];
  run.glyph_width = got->width;
  run.glyph_height = got->height;
  run.glyph_left = got->left;
  run.glyph_top = got->top;
  run.colour = got->colour;
  write({0, 0, got->width, got->height, got->left, got->top, static_cast<double>(got->colour)});
  // A glyph without pixels, such as a blank one, leaves nothing kept, and an upload with its key
  // does nothing.
  if (!got->pixels.empty()) {
    m.kept = std::move(*got);
    m.kept_key = key;
  }
}

// Works only for the key fetched last, and needs room for all its bytes. The pixels stay kept, so
// an upload may still follow.
bool TextHost::copy_glyph_pixels(int32_t key, std::span<uint8_t> into) {
  Impl& m = *impl_;
  if (key < 0 || key != m.kept_key || m.kept.pixels.empty()) return false;
  if (into.size() < m.kept.pixels.size()) return false;
  std::memcpy(into.data(), m.kept.pixels.data(), m.kept.pixels.size());
  return true;
}

void TextHost::upload_glyph(int32_t key, int32_t x, int32_t y) {
  Impl& m = *impl_;
  if (key < 0 || key != m.kept_key || m.kept.pixels.empty()) return;
  upload_atlas_rect(x, y, m.kept.width_px, m.kept.height_px, m.kept.pixels);
  // An upload uses up the pixels: a second one with the same key does nothing.
  m.drop_kept();
}

bool TextHost::upload_atlas_rect(int32_t x, int32_t y, int32_t w, int32_t h, const Bytes& pixels) {
  // Comparing x with the side less the width avoids the overflow that x + w could cause. For a
  // width of 96 the last valid x is 4000.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > kAtlasSide - w || y > kAtlasSide - h) return false;
  if (pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return false;
  // With no receiver set the pixels go nowhere, yet the call still reports success.
  if (impl_->atlas_upload) impl_->atlas_upload(x, y, w, h, pixels.data());
  return true;
}

int32_t TextHost::glyph_atlas_size(bool colour) { return colour ? 0 : kAtlasSide; }

bool TextHost::add_font_file(int32_t slot, const Bytes& path, int32_t /*flags*/) {
  Impl& m = *impl_;
  m.start();
  std::string p(path.begin(), path.end());
  // The path ends at the first zero byte, whatever follows it.
  if (size_t nul = p.find('\0'); nul != std::string::npos) p.resize(nul);
  if (slot < 1 || slot > 15 || p.empty()) return false;
  return m.add_font_source(slot, Source{p, nullptr});
}

bool TextHost::add_font_bytes(int32_t slot, const Bytes& data, int32_t /*flags*/) {
  Impl& m = *impl_;
  m.start();
  if (slot < 1 || slot > 15 || data.empty()) return false;
  // The data is copied, so the caller may release its own, while the slot can open the font again
  // when another source is added.
  return m.add_font_source(slot, Source{std::string(), std::make_shared<const Bytes>(data)});
}

void TextHost::drop_font(int32_t slot) {
  Impl& m = *impl_;
  if (slot < 1 || slot > 15 || !m.slots[static_cast<size_t>(slot)].loaded()) return;
  // Words that name this slot fall back to the built-in families from here on.
  m.slots[static_cast<size_t>(slot)] = FaceSlot{};
  m.reset_text_caches();
}

bool TextHost::set_font_family(int32_t slot, const String& family) {
  Impl& m = *impl_;
  m.start();
  if (slot < 1 || slot > 15 || family.empty() || family.size() > 127) return false;
  std::string name = linux_family(host_text::to_utf8(family));
  // The family is checked before the slot is touched, so an unknown name leaves the slot as it
  // was. A known one replaces any fonts loaded there.
  if (!m.catalog->has_family(name)) return false;
  FaceSlot& s = m.slots[static_cast<size_t>(slot)];
  s = FaceSlot{};
  s.family = name;
  s.named = true;
  m.reset_text_caches();
  return true;
}

String TextHost::font_families() {
  Impl& m = *impl_;
  m.start();
  std::string lang = user_language();
  std::vector<String> names;
  for (const std::string& n : m.catalog->families(lang)) names.push_back(host_text::from_utf8(n));
  UErrorCode status = U_ZERO_ERROR;
  std::string locale = lang;
  // ICU writes its locales with underscores: de-de becomes de_de.
  std::replace(locale.begin(), locale.end(), '-', '_');
  UCollator* coll = ucol_open(locale.c_str(), &status);
  if (U_SUCCESS(status) && coll) {
    // At this strength accents count and case does not. The stable sort leaves names that compare
    // equal in the catalogue's order, and without a collator the whole list keeps that order.
    ucol_setStrength(coll, UCOL_SECONDARY);
    std::stable_sort(names.begin(), names.end(), [&](const String& a, const String& b) {
      return ucol_strcoll(coll, reinterpret_cast<const UChar*>(a.data()),
                          static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.data()),
                          static_cast<int32_t>(b.size())) == UCOL_LESS;
    });
  }
  if (coll) ucol_close(coll);
  return family_list_json(names);
}

void TextHost::set_shot_target(double width, double height, double scale, int32_t background) {
  Impl& m = *impl_;
  m.start();
  // The previous target goes first, so a refused size leaves no target at all.
  m.shot.reset();
  double pw = std::floor(scale * width + 0.5), ph = std::floor(scale * height + 0.5);
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(scale > 0) || !(pw >= 1) || !(ph >= 1) || pw > 16384 || ph > 16384) return;
  ShotTarget t;
  t.width = static_cast<int32_t>(pw);
  t.height = static_cast<int32_t>(ph);
  t.scale = scale;
  // Subpixel order is used only below a scale of 1.25.
  t.settings.subpixel = scale < 1.25 ? m.settings.subpixel : 0;
  t.rgba.resize(static_cast<size_t>(t.width) * t.height * 4);
  for (size_t i = 0; i < t.rgba.size(); i += 4) {
    t.rgba[i] = static_cast<uint8_t>((background >> 16) & 0xFF);
    t.rgba[i + 1] = static_cast<uint8_t>((background >> 8) & 0xFF);
    t.rgba[i + 2] = static_cast<uint8_t>(background & 0xFF);
    t.rgba[i + 3] = 255;
  }
  m.shot = std::move(t);
}

void TextHost::lay_out_text_shot(const String& text, double size, int32_t weight, int32_t font,
                                 double x, double y, int32_t colour, std::span<double> out) {
  Impl& m = *impl_;
  for (size_t i = 0; i < out.size() && i < 5; ++i) out[i] = 0;
  if (!m.shot) return;
  FormatRef format = m.font_for_size(size, weight, font);
  if (!format->primary) return;
  RunLayout layout;
  m.shaper.lay_out(*m.catalog, *format, text, layout);
  // Plain glyphs take the colour, colour glyphs keep their own: drawn as two layers.
  RunLayout part = layout;
  // The copy also holds the faces, so its glyph pointers stay valid. Colour glyphs come second and
  // lie over plain ones where they meet.
  for (bool colour_glyphs : {false, true}) {
    part.glyphs.clear();
    for (const PlacedGlyph& g : layout.glyphs)
      if (g.face->face->colour == colour_glyphs) part.glyphs.push_back(g);
    if (part.glyphs.empty()) continue;
    RunBox box = measure_layout(part);
    PixelBlock block =
        m.raster->draw_block(part, box, m.shot->scale, x, y, weight, m.shot->settings, 16384);
    if (block.width > 0) m.composite(*m.shot, block, colour);
  }
  if (!out.empty()) out[0] = layout.width;
}

bool TextHost::save_text_shot(const String& name) {
  Impl& m = *impl_;
  if (!m.shot) return false;
  // The target is used up even when the name is refused or writing fails, so each target gives one
  // attempt.
  ShotTarget t = std::move(*m.shot);
  m.shot.reset();
  String n = name.substr(0, std::min<size_t>(name.size(), 1024));
  // The name stays inside the shot folder.
  if (n.empty() || n == u"." || n == u".." || n.find(u'/') != String::npos ||
      n.find(u'\0') != String::npos)
    return false;
  const char* dir = std::getenv("ULRA_SHOT_DIR");
  std::string path = std::string(dir && *dir ? dir : ".") + "/" + host_text::to_utf8(n) + ".png";
  return write_png_rgba(path, t.width, t.height, t.rgba.data(), static_cast<size_t>(t.width) * 4);
}

void TextHost::set_glyph_scale(double scale) {
  Impl& m = *impl_;
  // The negated test also refuses NaN. An unchanged scale returns early and keeps the drawn
  // glyphs.
  if (!(scale > 0) || scale == m.scale) return;
  m.scale = scale;
  // Runs and layouts stay, as they are in logical pixels; only the drawn glyphs depend on the
  // scale. The raised generation tells callers to fetch them again.
  m.reset_glyph_results();
  m.generation += 1;
}

double TextHost::glyph_scale() const { return impl_->scale; }

void TextHost::set_atlas_upload(AtlasUpload upload) { impl_->atlas_upload = std::move(upload); }

void TextHost::set_subpixel(int32_t order) {
  impl_->settings.subpixel = std::clamp(order, 0, 2);
  impl_->subpixel_set = true;
}

std::string TextHost::family_for(double size, int32_t weight, int32_t font) {
  impl_->start();
  FormatRef f = impl_->font_for_size(size, weight, font);
  return f->primary ? f->primary->face->family : std::string();
}

// Gives the family of the first glyph in each cluster, in text order. A tab or line break has no
// glyph and gives an empty string.
std::vector<std::string> TextHost::cluster_families(const String& text, double size, int32_t weight,
                                                    int32_t font) {
  Impl& m = *impl_;
  m.start();
  std::vector<std::string> out;
  FormatRef format = m.font_for_size(size, weight, font);
  if (!format->primary) return out;
  RunLayout layout;
  m.shaper.lay_out(*m.catalog, *format, text, layout);
  for (const LayoutCluster& c : layout.clusters) {
    std::string family;
    for (const PlacedGlyph& g : layout.glyphs)
      if (g.cluster == c.start) {
        family = g.face->face->family;
        break;
      }
    out.push_back(family);
  }
  return out;
}

TextHost::Counts TextHost::counts() const {
  // Workers update their counter under this lock.
  std::lock_guard<std::mutex> hold(impl_->glyph_lock);
  return impl_->counts;
}

int32_t TextHost::worker_count() const { return static_cast<int32_t>(impl_->workers.size()); }

int32_t TextHost::run_count() const { return static_cast<int32_t>(impl_->runs.size()); }

// Returns once both queues are empty and no variant is being drawn, and at once if no worker was
// ever started.
void TextHost::wait_for_workers() {
  Impl& m = *impl_;
  std::unique_lock<std::mutex> hold(m.glyph_lock);
  m.result.wait(
      hold, [&] { return m.drawing == 0 && m.asked_queue.empty() && m.background_queue.empty(); });
}

void TextHost::reset_caches() {
  impl_->reset_text_caches();
  // Carries out the pending reset at once instead of at the caller's next query, so the generation
  // rises by two.
  atlas_generation();
}

}  // namespace ulra::os
