// Drops, picks and pastes with the test host: where each reaches, what is freed, and the
// codecs of host data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/files.h"
#include "field/field_window.h"
#include "hostapi/host_text.h"
#include "runtime/hostcall.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

// A window of three nodes: 1 the root, 2 a panel under it, 3 a text field in the panel; the
// point (x, 0) hits node x, and x = 9 is behind a modal layer.
struct Files : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  // The hooks set in SetUp hand out a pointer to this member, so the services work on the same
  // fields that the checks read.
  FieldWindow fields;
  // Child to parent, with 0 meaning no parent: from the field the way up is 3, 2, 1, 0.
  std::map<int32_t, int32_t> parents{{1, 0}, {2, 1}, {3, 2}};
  std::vector<int32_t> focused;
  // Ids the host was asked to free. A set holds no count, so an id freed twice looks the same as
  // one freed once.
  std::set<int32_t> freed_picks, freed_pastes;
  void SetUp() override {
    host = testing::install_test_host();
    hostcall_reset();
    file_services_reset();
    fields.make_field(3);
    FileServiceHooks& h = file_service_hooks();
    // Nothing hit and a modal layer in the way are different answers: no value at all for x = 0, a
    // Hit with its first member true and node 0 for x = 9.
    h.hit = [](double x, double) -> std::optional<FileServiceHooks::Hit> {
      if (x == 0) return std::nullopt;
      if (x == 9) return FileServiceHooks::Hit{true, 0};
      return FileServiceHooks::Hit{false, static_cast<int32_t>(x)};
    };
    // The count check comes first because operator[] would add a missing node to the map; an
    // unknown node ends the walk with 0.
    h.parent = [this](int32_t n) { return parents.count(n) ? parents[n] : 0; };
    h.fields = [this] { return &fields; };
    h.focus_field = [this](int32_t n) { focused.push_back(n); };
    host->slots.pick_free.fn = [this](int32_t id) { freed_picks.insert(id); };
    host->slots.paste_free.fn = [this](int32_t id) { freed_pastes.insert(id); };
  }
  void TearDown() override {
    file_services_reset();
    hostcall_reset();
  }
  // Dereferences field 3 unchecked, so it can't be called once a test has removed that field.
  String field_text() { return fields.field(3)->text; }
};

std::vector<DroppedEntry> paths(std::initializer_list<const char16_t*> list) {
  std::vector<DroppedEntry> out;
  for (const char16_t* p : list) out.push_back({p});
  return out;
}

TEST_F(Files, ADropOfPathsOnAFieldTypesThemJoinedByLineFeeds) {
  // Answer 0 means the drop was taken. The paths are already in the field as text by then, so pick
  // 41 has no further use and is freed at once.
  EXPECT_EQ(on_files_dropped(0, 3, 0, paths({u"/a/one.mp4", u"/b/two.png"}), 41), 0);
  EXPECT_EQ(field_text(), u"/a/one.mp4\n/b/two.png");
  EXPECT_EQ(focused, std::vector<int32_t>{3});
  EXPECT_TRUE(freed_picks.count(41));
}

// Answer 2 means nobody wanted the drop, and the pick stays unfreed; answer 1 means a modal layer
// swallowed it, and the pick is freed although nothing was delivered.
TEST_F(Files, DropAnswersByWhatIsUnderThePoint) {
  struct Case {
    const char* name;
    double x;
    int32_t answer;
    bool freed;
  } cases[] = {
      {"nothing hit", 0, 2, false},
      {"behind a modal layer", 9, 1, true},
      {"empty space without targets", 1, 2, false},
  };
  for (const Case& c : cases) {
    // Each case drops the same pick 7. Without this the id freed by the modal case would still be
    // there for the last case, which expects it unfreed.
    freed_picks.clear();
    EXPECT_EQ(on_files_dropped(0, c.x, 0, paths({u"/x"}), 7), c.answer) << c.name;
    EXPECT_EQ(freed_picks.count(7) == 1, c.freed) << c.name;
  }
}

TEST_F(Files, APathsPartOfAnotherFieldMatchesOnlyWhereNoFieldIsUnderThePoint) {
  std::vector<DroppedEntry> got;
  DropTarget t;
  t.paths = DropTarget::PathsPart{[] { return std::optional<int32_t>{99}; },
                                  [&](const std::vector<DroppedEntry>& e) { got = e; },
                                  [] { return true; }};
  // The target sits on the root, so the drop on panel 2 below reaches it only by walking up
  // through the parent hook.
  set_drop_target(1, t);
  // Over the field: the part belongs to field 99, so the field takes the paths as text.
  EXPECT_EQ(on_files_dropped(0, 3, 0, paths({u"/f"}), 1), 0);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(field_text(), u"/f");
  // Over the panel: no field under the point, the part takes them.
  EXPECT_EQ(on_files_dropped(0, 2, 0, paths({u"/g"}), 2), 0);
  // ASSERT rather than EXPECT, since the next line reads element 0.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, u"/g");
}

TEST_F(Files, AnEmptyDropReachesThePicksPartWhichWaitsForTheJob) {
  std::vector<PickedFile> done;
  DropTarget t;
  t.picks = DropTarget::PicksPart{nullptr, [&](const std::vector<PickedFile>& f) { done = f; },
                                  [] { return true; }};
  set_drop_target(2, t);
  // The host could already answer at the time of the drop, yet the pick is read only when
  // on_host_said reports job 5.
  host->slots.pick_count.value = 1;
  host->slots.pick_state.value = 1;
  host->slots.picked_name.fn = [](int32_t, int32_t) { return String(u"clip.mp4"); };
  // The text is number, size and path, separated by tabs: here 0, 12 and /v/clip.mp4.
  host->slots.picked_path.fn = [](int32_t, int32_t) { return String(u"0\t12\t/v/clip.mp4"); };
  EXPECT_EQ(on_files_dropped(0, 2, 0, {}, 5), 0);
  EXPECT_FALSE(freed_picks.count(5));  // reading the pick frees it
  on_host_said(3, 5, 1);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].path, u"/v/clip.mp4");
  EXPECT_TRUE(freed_picks.count(5));
}

TEST_F(Files, PickedFilesTravelByPathWithTheirNumberAndSize) {
  int bytes_reads = 0;
  // The two slots play different parts: pick_count tells whether the dialog has answered, and the
  // two files expected below follow from pick_state being 2.
  host->slots.pick_count.value = 1;
  host->slots.pick_state.value = 2;
  host->slots.picked_name.fn = [](int32_t, int32_t i) { return String(i == 0 ? u"a" : u"b"); };
  host->slots.picked_bytes.fn = [&](int32_t, int32_t i) {
    ++bytes_reads;
    return i == 1 ? Bytes{1, 2, 3} : Bytes{};
  };
  host->slots.picked_path.fn = [](int32_t, int32_t i) {
    // File 0 has a path text and gets number 7 and size 1024 from it. File 1 has an empty one, so
    // its bytes are fetched, its size is their length, 3, and its number stays 0.
    return String(i == 0 ? u"7\t1024\t/data/seg.mp4" : u"");
  };
  auto files = take_picked_files({3});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].number, 7);
  EXPECT_EQ((*files)[0].size, 1024);
  EXPECT_EQ((*files)[0].path, u"/data/seg.mp4");
  EXPECT_TRUE((*files)[0].bytes.empty());
  EXPECT_EQ((*files)[1].number, 0);
  EXPECT_EQ((*files)[1].size, 3);
  EXPECT_EQ((*files)[1].path, u"");
  EXPECT_EQ(bytes_reads, 1);  // the file named by path was not read
  EXPECT_TRUE(freed_picks.count(3));

  // No value and an empty list must stay apart: count 0 gives no value, so the caller asks again
  // later, while -1 gives an engaged but empty list, which ends the wait.
  host->slots.pick_count.value = 0;
  EXPECT_FALSE(take_picked_files({4}));  // the dialog is still open
  host->slots.pick_count.value = -1;
  auto none = take_picked_files({4});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(Files, AWaiterOverTwoJobsPublishesOnlyWhenBothAnswered) {
  std::map<int32_t, int32_t> ready;
  host->slots.pick_count.fn = [&](int32_t id) { return ready.count(id) ? 1 : 0; };
  host->slots.pick_state.value = 1;
  host->slots.picked_name.fn = [](int32_t id, int32_t) {
    return String(id == 1 ? u"first" : u"second");
  };
  int calls = 0;
  PickWaiterPtr w = await_pick({{1}, {2}}, "test picks", [&](const auto&) { ++calls; });
  // The second job answers first on purpose, so that order of completion and order of request
  // differ.
  ready[2] = 1;
  on_host_said(3, 2, 1);
  EXPECT_FALSE(w->files.untracked());
  EXPECT_EQ(calls, 0);
  ready[1] = 1;
  on_host_said(3, 1, 1);
  ASSERT_TRUE(w->files.untracked());
  ASSERT_EQ(w->files.untracked()->size(), 2u);
  // Files come in the order the jobs were passed to await_pick, so job 1 leads although job 2
  // finished before it.
  EXPECT_EQ((*w->files.untracked())[0].name, u"first");
  EXPECT_EQ(calls, 1);
}

TEST(PickedFileBytes, OnlyRegularFilesWithinTheCapAreRead) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  fs::path dir = fs::temp_directory_path() / ("ulra-picked-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "small.bin", std::ios::binary) << "hello";
  std::ofstream(dir / "big.bin", std::ios::binary) << std::string(4096, 'x');
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto file = [&](const char* name) {
    PickedFile f;
    f.path = host_text::from_utf8((dir / name).string());
    return f;
  };
  EXPECT_EQ(picked_file_bytes(file("small.bin")), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  // A file over the cap gives nothing rather than its first 1024 bytes; the next check shows that
  // a size equal to the cap is still read.
  EXPECT_TRUE(picked_file_bytes(file("big.bin"), 1024).empty());
  EXPECT_EQ(picked_file_bytes(file("big.bin"), 4096).size(), 4096u);
  EXPECT_TRUE(picked_file_bytes(file("pipe")).empty());  // would block
  EXPECT_TRUE(picked_file_bytes(file(".")).empty());     // a folder
  EXPECT_TRUE(picked_file_bytes(file("missing")).empty());
  // Bytes already in the record are returned as they are, with no path needed.
  PickedFile given;
  given.bytes = {9};
  EXPECT_EQ(picked_file_bytes(given), Bytes{9});
  fs::remove_all(dir);
}

TEST_F(Files, APastedTextReachesTheFieldThatAskedAndTheSnapshotIsFreed) {
  host->slots.paste_ready.value = 1;
  host->slots.paste_text.value = u"hello";
  begin_field_paste(fields, 3, 11);
  apply_paste_snapshot(0);
  EXPECT_EQ(field_text(), u"hello");
  EXPECT_FALSE(fields.pending_paste);
  EXPECT_TRUE(freed_pastes.count(11));
}

// Where the host tells completions, a paste waits for its own snapshot's, and its early mark
// goes once the paste is taken.
TEST_F(Files, APasteWaitsForItsOwnSnapshotAndLeavesNoEarlyMark) {
  // A global flag, so the test puts it back to false at its end.
  completions_delivered = true;
  host->slots.paste_ready.value = 1;
  host->slots.paste_text.value = u"hello";
  begin_field_paste(fields, 3, 11);
  early_replies.insert(request_key(9, 12));  // another snapshot's completion
  apply_paste_snapshot(0);
  // paste_ready is already 1 here, but with completions delivered that isn't enough: the mark for
  // snapshot 11 must be there too, and the one for 12 doesn't count.
  EXPECT_EQ(field_text(), u"");
  EXPECT_TRUE(fields.pending_paste);
  early_replies.insert(request_key(9, 11));
  apply_paste_snapshot(0);
  EXPECT_EQ(field_text(), u"hello");
  EXPECT_FALSE(fields.pending_paste);
  // Only the mark of the paste that was taken goes; the one for 12 is left for whoever waits on
  // it.
  EXPECT_EQ(early_replies, (std::set<RequestKey>{request_key(9, 12)}));
  completions_delivered = false;
}

TEST_F(Files, APastedPictureGoesToThePasteItemsHandlerAsImagePng) {
  host->slots.paste_ready.value = 1;
  host->slots.paste_picture_state.value = 1;
  host->slots.paste_png.value = Bytes{0x89, 'P', 'N', 'G'};
  std::vector<PickedFile> items;
  // Handlers are keyed by field, so this one gets what is pasted into field 3.
  paste_items_handlers[3] = [&](const std::vector<PickedFile>& f) { items = f; };
  begin_field_paste(fields, 3, 12);
  apply_paste_snapshot(0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, u"image.png");
  EXPECT_EQ(items[0].bytes.size(), 4u);
  // Without a handler a picture inserts nothing.
  paste_items_handlers.clear();
  begin_field_paste(fields, 3, 13);
  apply_paste_snapshot(0);
  EXPECT_EQ(field_text(), u"");
}

// The host holds eight snapshots: pastes that were replaced, or whose field went away, must
// give theirs back or pasting stops after eight.
TEST_F(Files, ReplacedAndAbandonedPastesGiveTheirSnapshotsBack) {
  std::set<int32_t> held;
  int32_t next = 0;
  // Ids start at 1, because 0 is the answer when all eight slots are held.
  host->slots.paste_begin.fn = [&] {
    if (held.size() >= 8) return 0;
    held.insert(++next);
    return next;
  };
  // This takes the place of the fixture's recorder, so freed_pastes stays empty in this test.
  host->slots.paste_free.fn = [&](int32_t id) { held.erase(id); };
  host->slots.paste_ready.value = 0;  // still decoding
  // Twenty rounds are well past the limit: if replaced snapshots were kept, the ninth paste_begin
  // would return 0 and the ASSERT would stop the test.
  for (int i = 0; i < 20; ++i) {
    int32_t snap = host->paste_begin();
    ASSERT_NE(snap, 0) << "paste " << i << " found every snapshot slot held";
    begin_field_paste(fields, 3, snap);
  }
  // The one left is the newest, still pending because it never became ready.
  EXPECT_EQ(held.size(), 1u);
  // The field goes away; once the snapshot is ready it is let go of.
  fields.remove_field(3);
  host->slots.paste_ready.value = 1;
  apply_paste_snapshot(0);
  EXPECT_TRUE(held.empty());
  EXPECT_FALSE(fields.pending_paste);
}

TEST(Codecs, Base64HexAndFnv) {
  Bytes hello{'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(base64_encode(hello), "aGVsbG8=");
  EXPECT_EQ(base64_encode({}), "");
  // Line breaks and spaces are skipped, and the closing padding may be missing.
  EXPECT_EQ(base64_decode(std::string_view("aGVs\nbG8=")), hello);
  EXPECT_EQ(base64_decode(std::string_view("aGV sbG8")), hello);
  EXPECT_EQ(base64_decode(std::u16string_view(u"aGVsbG8")), hello);
  // Both alphabets are accepted. The two characters stand for 62 and 63, bits 111110 111111; the
  // first eight make 0xFB and the four left over are dropped.
  EXPECT_EQ(base64_decode(std::string_view("-_")), Bytes{0xFB});
  EXPECT_EQ(base64_decode(std::string_view("+/")), Bytes{0xFB});
  EXPECT_TRUE(base64_decode(std::string_view("==\n")).empty());
  EXPECT_EQ(base64_value(U'-'), 62);
  EXPECT_EQ(base64_value(U'='), -1);
  EXPECT_EQ(hex_encode({0x00, 0xAB}), "00ab");
  // Empty input gives the 64-bit FNV offset basis unchanged; the value for 'a' is that of FNV-1a,
  // which xors before it multiplies.
  EXPECT_EQ(bytes_fnv_hex({}), "cbf29ce484222325");
  EXPECT_EQ(bytes_fnv_hex({'a'}), "af63dc4c8601ec8c");
  // Malformed text gives -1, but -7 parses as a number, so a caller can't treat every negative
  // result as a failure.
  for (auto [text, value] : std::vector<std::pair<std::u16string, int64_t>>{
           {u"12", 12}, {u"-7", -7}, {u"", -1}, {u"-", -1}, {u"1-2", -1}, {u"x", -1}})
    EXPECT_EQ(pick_decimal(text), value) << host_text::to_utf8(text);
}

}  // namespace
}  // namespace ulra
