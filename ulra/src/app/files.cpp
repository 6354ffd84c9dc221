/*
 * Routes dropped files to handlers registered on view nodes, and brings picked files and clipboard
 * snapshots over from the host. A drop is resolved by node_at_point, then find_up_registered
 * climbs from that node to the nearest drop target that fits. Picks and pastes are asynchronous: a
 * request is noted, and a later reply leads to take_picked_files or take_paste_snapshot, which
 * copy everything out and free the host's slot. Whoever ends a pick or snapshot without reading it
 * has to free it. The registrations and file_service_hooks() are shared by all windows, and
 * handlers are copied before they are called because they may change those registrations.
 */
#include "app/files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "field/field_window.h"
#include "field/text_field.h"
#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "runtime/hostcall.h"

namespace ulra {

// Keyed by stable node id. A std::map keeps its entries in place while others come and go, which
// the pointers from find_up_registered depend on; they end when their own entry is erased.
std::map<int32_t, DropTarget> drop_targets;
std::map<int32_t, PasteItemsFn> paste_items_handlers;

namespace {

bool g_files_installed = false;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <class Chars>
Bytes decode_digits(const Chars& text) {
  // Each digit adds six bits and a byte leaves as soon as eight are there. "TWE=" holds 18 bits,
  // which give the two bytes of "Ma" with two bits left over and dropped. Old bits run off the top
  // of acc without harm, since only the lowest ones are read.
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (auto c : text) {
    int32_t v = base64_value(static_cast<char32_t>(c));
    // Padding, line breaks and any other foreign character are skipped rather than ending the
    // decoding.
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

double files_now_time() {
  FileServiceHooks& h = file_service_hooks();
  return h.now ? h.now() : 0.0;
}

FieldWindow* current_fields() {
  FileServiceHooks& h = file_service_hooks();
  return h.fields ? h.fields() : nullptr;
}

TextField* field_of(int32_t node) {
  FieldWindow* w = current_fields();
  // Node 0 means no node; a null answer covers that, a missing window and a node that is not a
  // text field.
  return w && node != 0 ? w->field(node) : nullptr;
}

void free_pick(int32_t pick) {
  host_call([pick](Host& h) {
    h.pick_free(pick);
    return 0;
  });
}

void free_paste(int32_t snap) {
  host_call([snap](Host& h) {
    h.paste_free(snap);
    return 0;
  });
}

// A paths or picks part matches when it accepts and belongs to the field under the point, or
// when no field is under the point or the part names no owner.
template <class Part>
bool part_matches(const std::optional<Part>& part, std::optional<int32_t> field) {
  if (!part) return false;
  if (field) {
    std::optional<int32_t> owner = part->owner ? part->owner() : std::nullopt;
    if (owner && *owner != *field) return false;
  }
  // A part without an accepts callback takes everything.
  return !part->accepts || part->accepts();
}

}  // namespace

// ---- codecs ----

int32_t base64_value(char32_t c) {
  // Both the standard and the URL-safe digits are read, so "+" and "-" are 62, "/" and "_" are 63.
  if (c >= U'A' && c <= U'Z') return static_cast<int32_t>(c - U'A');
  if (c >= U'a' && c <= U'z') return static_cast<int32_t>(c - U'a') + 26;
  if (c >= U'0' && c <= U'9') return static_cast<int32_t>(c - U'0') + 52;
  if (c == U'+' || c == U'-') return 62;
  if (c == U'/' || c == U'_') return 63;
  return -1;
}

std::string base64_encode(const Bytes& bytes) {
  std::string out;
  // Four characters for every group of three bytes begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // A short last group is filled with zero bits and its unused digits become "=". The single
    // byte 77 gives digits 19 and 16, so "TQ==".
    uint32_t n = uint32_t(bytes[i]) << 16;
    size_t left = bytes.size() - i;
    if (left > 1) n |= uint32_t(bytes[i + 1]) << 8;
    if (left > 2) n |= bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[n & 63] : '=';
  }
  return out;
}

Bytes base64_decode(std::u16string_view text) { return decode_digits(text); }
Bytes base64_decode(std::string_view text) { return decode_digits(text); }

std::string hex_encode(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string bytes_fnv_hex(const Bytes& bytes) {
  // 64-bit FNV-1a: each byte is mixed in before the multiplication, and overflow wraps as the hash
  // intends. It tells contents apart cheaply but is no cryptographic digest. Empty input gives the
  // starting value itself.
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

int64_t pick_decimal(std::u16string_view slice) {
  size_t i = 0;
  bool negative = false;
  if (!slice.empty() && slice[0] == u'-') {
    negative = true;
    i = 1;
  }
  // Empty text, a lone minus and any character that is not a digit all give -1.
  if (i >= slice.size()) return -1;
  int64_t v = 0;
  for (; i < slice.size(); ++i) {
    char16_t c = slice[i];
    if (c < u'0' || c > u'9') return -1;
    // Digits stop counting once v reaches 2^58, which keeps v * 10 + 9 within int64. The loop
    // still runs on, so a bad character later in a long number is noticed.
    if (v < (int64_t(1) << 58)) v = v * 10 + (c - u'0');
  }
  return negative ? -v : v;
}

// ---- files by path ----

Bytes picked_file_bytes(const PickedFile& file, size_t cap) {
  // Bytes already at hand win over the path, and the cap does not apply to them.
  if (!file.bytes.empty() || file.path.empty()) return file.bytes;
  std::filesystem::path p(host_text::to_utf8(file.path));
  std::error_code ec;
  // Folders, FIFOs and devices would block or never end: only regular files are read.
  std::filesystem::file_status st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return {};
  uintmax_t size = std::filesystem::file_size(p, ec);
  // A file over the cap is refused whole, not cut short. Empty bytes therefore mean unreadable,
  // too large or truly empty alike.
  if (ec || size > cap) return {};
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  Bytes out(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // A file that shrank meanwhile gives what was there.
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

// ---- registration ----

void set_drop_target(int32_t node, DropTarget target) { drop_targets[node] = std::move(target); }
void clear_drop_target(int32_t node) { drop_targets.erase(node); }

FileServiceHooks& file_service_hooks() {
  // Built on first use and then kept; a reset assigns new contents, so references to it stay
  // valid.
  static FileServiceHooks h;
  return h;
}

// ---- routing ----

std::optional<std::pair<std::optional<int32_t>, std::optional<int32_t>>> node_at_point(double x,
                                                                                       double y) {
  // There are three kinds of answer: nothing where no node lies, a pair of empties behind a
  // blocking layer, and otherwise the node, with the field set too when that node is a text field.
  FileServiceHooks& h = file_service_hooks();
  if (!h.hit) return std::nullopt;
  std::optional<FileServiceHooks::Hit> r = h.hit(x, y);
  if (!r) return std::nullopt;
  if (r->blocked) return std::make_pair(std::optional<int32_t>{}, std::optional<int32_t>{});
  std::optional<int32_t> field;
  if (field_of(r->node)) field = r->node;
  return std::make_pair(field, std::optional<int32_t>{r->node});
}

const DropTarget* find_up_registered(int32_t node,
                                     const std::function<bool(const DropTarget&)>& test) {
  FileServiceHooks& h = file_service_hooks();
  // The parent chain of a tree is finite; the bound keeps a broken hook from looping.
  for (int guard = 0; node != 0 && guard < 100000; ++guard) {
    auto it = drop_targets.find(node);
    if (it != drop_targets.end() && test(it->second)) return &it->second;
    node = h.parent ? h.parent(node) : 0;
  }
  return nullptr;
}

DropAt drop_target_at(double x, double y) {
  DropAt out;
  auto r = node_at_point(x, y);
  if (!r) return out;
  // Set for a blocking layer as well, so that callers do not look for something behind it.
  out.hit = true;
  if (!r->second) return out;
  const DropTarget* t =
      find_up_registered(*r->second, [](const DropTarget& d) { return d.point.has_value(); });
  if (t) {
    // Points into the drop_targets entry, so it must be used before that registration is changed
    // or cleared.
    out.point = &*t->point;
    // The search gives back the record without its id, so the id is found by comparing addresses.
    for (const auto& [node, target] : drop_targets)
      if (&target == t) out.node = node;
  }
  return out;
}

String join_dropped_paths(const std::vector<DroppedEntry>& entries) {
  String out;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The line feed goes between paths, not after the last: two paths a and b become "a\nb".
    if (i) out += u'\n';
    out += entries[i].path;
  }
  return out;
}

void insert_dropped_text(int32_t /*window*/, int32_t field_node, const String& text) {
  FieldWindow* w = current_fields();
  TextField* f = field_of(field_node);
  if (!w || !f) return;
  // Holds the field through the edit, whose handlers may remove it from its window.
  TextFieldPtr keep = f->shared_from_this();
  keep->edit(8, text, 0, 0, files_now_time());
  FileServiceHooks& h = file_service_hooks();
  if (h.focus_ring_off) h.focus_ring_off();
  if (h.focus_field) h.focus_field(field_node);
  fields_changed(*w);
}

int32_t on_files_dropped(int32_t window, double x, double y,
                         const std::vector<DroppedEntry>& entries, int32_t pick) {
  // Answers 0 when the files were taken, 1 when a blocking layer swallowed them and 2 when nobody
  // here wants them. The pick is freed or handed to a waiter for 0 and 1; for 2 it is untouched
  // and stays with the caller.
  auto r = node_at_point(x, y);
  if (!r) return 2;
  auto [field, node] = *r;
  if (!node) {
    free_pick(pick);
    return 1;
  }
  // Path handlers come first, and only when the host gave paths. They need no file contents, so
  // the pick can be freed right after the call.
  if (!entries.empty()) {
    const DropTarget* t = find_up_registered(
        *node, [&](const DropTarget& d) { return part_matches(d.paths, field); });
    if (t) {
      // Copied because the handler may clear its own drop target while it runs.
      auto handler = t->paths->handler;
      if (handler) handler(entries);
      free_pick(pick);
      return 0;
    }
  }
  if (const DropTarget* t = find_up_registered(
          *node, [&](const DropTarget& d) { return part_matches(d.picks, field); })) {
    // Reading the pick frees it.
    await_pick({PickJob{pick}}, "files dropped", t->picks->on_done);
    return 0;
  }
  // Over a text field a point receiver is not asked, so the paths can go in as text below.
  if (!field) {
    const DropTarget* t =
        find_up_registered(*node, [](const DropTarget& d) { return d.point.has_value(); });
    if (t && t->point->take) {
      if (auto handler = t->point->take(x, y)) {
        handler(await_pick({PickJob{pick}}, "files dropped", nullptr));
        return 0;
      }
    }
  }
  if (!entries.empty()) {
    int32_t target = 0;
    if (field) {
      if (FieldWindow* w = current_fields()) nudge_field_at(*w, *field, x, y, files_now_time());
      target = *field;
    } else {
      const DropTarget* t =
          find_up_registered(*node, [](const DropTarget& d) { return d.field.has_value(); });
      if (!t) return 2;
      target = t->field->field;
    }
    insert_dropped_text(window, target, join_dropped_paths(entries));
    free_pick(pick);
    return 0;
  }
  return 2;
}

// ---- picks ----

std::optional<std::vector<PickedFile>> take_picked_files(PickJob job) {
  const int32_t id = job.id;
  // 0 means not ready yet and leaves the pick alone for another try; 1 means ready; any other
  // state ends the pick with an empty list.
  int32_t s = host_call([id](Host& h) { return h.pick_count(id); });
  if (s == 0) return std::nullopt;
  std::vector<PickedFile> out;
  if (s != 1) {
    free_pick(id);
    return out;
  }
  host_call([&](Host& h) {
    int32_t n = h.pick_state(id);
    for (int32_t i = 0; i < n; ++i) {
      PickedFile f;
      f.name = h.picked_name(id, i);
      String extra = h.picked_path(id, i);
      std::vector<std::u16string_view> parts;
      size_t from = 0;
      // Runs one step past the end so that the last part is closed too. "7\t120\t/a/b" splits into
      // number 7, size 120 and path "/a/b"; any other count of parts means that the bytes are
      // fetched at once.
      for (size_t k = 0; k <= extra.size(); ++k) {
        if (k == extra.size() || extra[k] == u'\t') {
          parts.emplace_back(std::u16string_view(extra).substr(from, k - from));
          from = k + 1;
        }
      }
      if (parts.size() == 3) {
        // A host that names the file by path hands no bytes: they are read when wanted.
        f.number = pick_decimal(parts[0]);
        f.size = static_cast<double>(pick_decimal(parts[1]));
        f.path = String(parts[2]);
        if (f.path.empty()) f.bytes = h.picked_bytes(id, i);
      } else {
        f.bytes = h.picked_bytes(id, i);
        f.number = 0;
        f.size = static_cast<double>(f.bytes.size());
      }
      out.push_back(std::move(f));
    }
    // Freed only after every name, path and byte has been copied out, as the id is of no use
    // afterwards.
    h.pick_free(id);
    return 0;
  });
  return out;
}

bool PickWaiter::complete(size_t i,
                          const std::function<void(const std::vector<PickedFile>&)>& on_done) {
  // A second reply for the same job finds its slot filled and does nothing. False also covers a
  // pick that is not ready.
  if (i >= results.size() || results[i]) return false;
  std::optional<std::vector<PickedFile>> got = take_picked_files(jobs[i]);
  if (!got) return false;
  results[i] = std::move(got);
  finish_request(3, jobs[i].id, false);
  for (const auto& r : results)
    if (!r) return true;
  // The lists are joined in job order, not in order of arrival. With jobs 4 and 7, if 7 answers
  // first its files wait, and those of 4 still come before them.
  std::vector<PickedFile> all;
  for (const auto& r : results) all.insert(all.end(), r->begin(), r->end());
  files.set(all);
  // Called after files is set, so the callback finds the same list there.
  if (on_done) untracked([&] { on_done(all); });
  return true;
}

PickWaiterPtr await_pick(const std::vector<PickJob>& jobs, const std::string& label,
                         std::function<void(const std::vector<PickedFile>&)> on_done) {
  auto w = std::make_shared<PickWaiter>();
  w->jobs = jobs;
  // One empty slot for each job; an empty slot marks a reply still outstanding. With no jobs
  // nothing is awaited, and on_done is never called.
  w->results.resize(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    int32_t id = jobs[i].id;
    host_notice(3, id, label + " " + std::to_string(id));
    // The waiter holds its replies only weakly through the closure's own copy.
    await_host_reply(3, id, [w, i, on_done] { return w->complete(i, on_done); });
  }
  return w;
}

// ---- paste ----

std::optional<ClipboardSnapshot> take_paste_snapshot(int32_t snap) {
  // Reads like a pick: 0 is not ready, and any state but 1 frees the snapshot and gives back an
  // empty one with picture_state 3.
  int32_t r = host_call([snap](Host& h) { return h.paste_ready(snap); });
  if (r == 0) return std::nullopt;
  ClipboardSnapshot s;
  if (r != 1) {
    free_paste(snap);
    s.picture_state = 3;
    return s;
  }
  host_call([&](Host& h) {
    int32_t n = h.paste_file_count(snap);
    for (int32_t i = 0; i < n; ++i) {
      PickedFile f;
      f.name = h.paste_file_name(snap, i);
      f.bytes = h.paste_file_bytes(snap, i);
      f.size = static_cast<double>(f.bytes.size());
      s.files.push_back(std::move(f));
    }
    s.text = h.paste_text(snap);
    s.picture_state = h.paste_picture_state(snap);
    s.png = h.paste_png(snap);
    h.paste_free(snap);
    return 0;
  });
  return s;
}

void begin_field_paste(FieldWindow& window, int32_t field_node, int32_t snap) {
  // Only the newest paste of a window is applied; an older snapshot would hold its host slot
  // for ever.
  if (window.pending_paste && window.pending_paste->read != snap) {
    // Copied out before the reset, which destroys the value it comes from. Starting the same
    // snapshot again skips this step and just renews the field.
    int32_t old = window.pending_paste->read;
    window.pending_paste.reset();
    forget_request(9, old);
    free_paste(old);
  }
  window.pending_paste = PendingPaste{field_node, snap};
}

void field_deliver_changes(TextField& field) {
  // Change and edit handlers run inside the edit; what is left to hand over is a submit.
  if (field.submitted_text) {
    String text = std::move(*field.submitted_text);
    // Cleared before the handler runs, so the same submit is not delivered twice and a new one
    // made by the handler is not wiped out.
    field.submitted_text.reset();
    if (field.on_submit) {
      auto fn = field.on_submit;
      fn(text);
    }
  }
}

void apply_paste_snapshot(double time) {
  FieldWindow* w = current_fields();
  if (!w || !w->pending_paste) return;
  // A copy, because pending_paste is reset below while its node and snapshot id are still needed.
  PendingPaste pending = *w->pending_paste;
  TextField* f = w->field(pending.node);
  if (!f || f->removed) {
    // The field went away: nothing will take this paste, so its snapshot is let go of.
    if (host_call([&](Host& h) { return h.paste_ready(pending.read); }) != 0) {
      w->pending_paste.reset();
      forget_reply(9, pending.read);
      free_paste(pending.read);
    }
    return;
  }
  // A completion of another snapshot does not make this one ready.
  if (!request_done(9, pending.read)) return;
  std::optional<ClipboardSnapshot> s = take_paste_snapshot(pending.read);
  // Still not ready: pending_paste stays set, so a later call tries again.
  if (!s) return;
  w->pending_paste.reset();
  // Its early mark would otherwise be kept for the rest of the run.
  forget_reply(9, pending.read);
  finish_request(9, pending.read, true);
  auto items = paste_items_handlers.find(pending.node);
  // A handler for pasted items comes before the text and gets the files if there are any,
  // otherwise the picture. With neither, the paste goes on as plain text.
  if (items != paste_items_handlers.end() && items->second) {
    PasteItemsFn fn = items->second;
    if (!s->files.empty()) {
      fn(s->files);
      return;
    }
    if (s->picture_state == 1 && !s->png.empty()) {
      PickedFile png;
      png.name = u"image.png";
      png.bytes = std::move(s->png);
      png.size = static_cast<double>(png.bytes.size());
      fn({png});
      return;
    }
  }
  if (s->text.empty()) return;
  TextFieldPtr keep = f->shared_from_this();
  keep->edit(8, s->text, 0, 0, time);
  // The edit may have removed the field through a handler, and a removed field delivers no submit.
  if (!keep->removed) field_deliver_changes(*keep);
  fields_changed(*w);
}

void file_services_install() {
  if (g_files_installed) return;
  g_files_installed = true;
  // The host's replies reach the paste step through this hook.
  host_said_hooks().apply_paste_snapshot = [](double time) { apply_paste_snapshot(time); };
}

void file_services_reset() {
  drop_targets.clear();
  paste_items_handlers.clear();
  file_service_hooks() = FileServiceHooks{};
  g_files_installed = false;
}

}  // namespace ulra
