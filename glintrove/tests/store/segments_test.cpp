/*
 * Exercises the path from segment file names and their side files to the store's segment list, and
 * from that list to whatever depends on it. Most cases write files under the fixture's root, call
 * refresh_segments and read the result back through store-wide accessors such as segment_list,
 * view_offset and play_anchor. Hooks stand in for the thumbnail index and the player, so they are
 * set before the call they have to observe. Kept times count milliseconds from the start of the
 * buffer, which is why dropping old segments has to move them, while buffer_start, segment_at and
 * the marker lines use milliseconds since the epoch.
 */
#include "store_fixture.h"

#include <ctime>

namespace rovel::testing {

using Segments = StoreTest;

namespace {

// Uses timegm rather than mktime, so the result does not depend on the machine's time zone. A tm
// holds whole seconds, counts years from 1900 and months from 0; the milliseconds are therefore
// added after scaling to 1000.
double utc_ms(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return double(::timegm(&tm)) * 1000 + ms;
}

}  // namespace

TEST(SegmentNames, ParseToTheExactUtcMillisecond) {
  struct Case {
    const char16_t* name;
    double want;
  };
  // The last millisecond before the epoch is a real result: timegm gives -1 second, and -1000 +
  // 999 is -1. Neither -1 nor 0 can therefore mean a failed parse, so the loop tests for presence
  // before it compares the value.
  Case cases[] = {
      {u"20250131-090507-123.mp4", utc_ms(2025, 1, 31, 9, 5, 7, 123)},
      {u"19700101-000000-000.mp4", 0},
      {u"20000229-235959-999.mp4", utc_ms(2000, 2, 29, 23, 59, 59, 999)},
      {u"21000301-120000-001", utc_ms(2100, 3, 1, 12, 0, 0, 1)},
      {u"19691231-235959-999", -1},
      {u"20241027T013000x500_extra",
       utc_ms(2024, 10, 27, 1, 30, 0, 500)},  // separators may be any character
  };
  for (const auto& c : cases) {
    auto got = parse_segment_start(c.name);
    ASSERT_TRUE(got) << u8(c.name);
    EXPECT_EQ(*got, c.want) << u8(c.name);
  }
  // The first names break the digit layout: a seven-digit date, a letter among the digits, a dash
  // inside the date. The dated ones after them have the right shape but no such moment, for
  // instance 29 February in 2025 and in 2100, a century year that is not a leap year.
  for (const char16_t* bad :
       {u"2025013-090507-123", u"20250131-0905a7-123.mp4", u"2025-131-090507-123", u"x.mp4", u"",
        // no moment of the calendar
        u"20251301-090507-123.mp4", u"20250001-090507-123.mp4", u"20250100-090507-123.mp4",
        u"20250132-090507-123.mp4", u"20250431-090507-123.mp4", u"20250229-090507-123.mp4",
        u"21000229-090507-123.mp4", u"20250131-240000-000.mp4", u"20250131-096000-000.mp4",
        u"20250131-090560-000.mp4", u"99999999-999999-999.mp4"})
    EXPECT_FALSE(parse_segment_start(bad)) << u8(bad);
}

// A side file whose length no segment has leaves its segment out; a frame rate no recorder
// gives reads as none.
TEST_F(Segments, SideFileNumbersNoSegmentHasAreRefused) {
  // fps is compared when the side file is accepted, so its value in the refused rows has no
  // effect. 86400001 is one millisecond more than 24 hours; 59.94 is cut to 59, not rounded; a
  // length of 0 is accepted, and a missing frame rate reads as 0.
  struct Case {
    const char* json;
    bool listed;
    std::int32_t fps;
  } cases[] = {
      {"{\"durationMs\":-60000,\"fps\":30}", false, 0},
      {"{\"durationMs\":1e300,\"fps\":30}", false, 0},
      {"{\"durationMs\":86400001,\"fps\":30}", false, 0},
      {"{\"durationMs\":60000,\"fps\":-30}", true, 0},
      {"{\"durationMs\":60000,\"fps\":1e300}", true, 0},
      {"{\"durationMs\":60000,\"fps\":59.94}", true, 59},
      {"{\"durationMs\":0}", true, 0},
  };
  for (const auto& c : cases) {
    write("seg.json", c.json);
    auto meta = read_segment_meta(from_utf8(file("seg.json")));
    EXPECT_EQ(meta.has_value(), c.listed) << c.json;
    if (meta) {
      EXPECT_EQ(meta->fps, c.fps) << c.json;
    }
  }
}

TEST_F(Segments, RefreshListsSegmentsWithSideFilesOnly) {
  std::vector<std::string> queued;
  ThumbIndexHooks hooks;
  hooks.index_segment = [&](const std::string& p, double) { queued.push_back(p); };
  set_thumb_index_hooks(hooks);
  add_segment("20250131-090000-000", 60000);
  write("Buffer/20250131-090100-000.mp4", "video");  // side file not there yet
  write("Buffer/bad-name.mp4", "video");
  // This side file is valid, so the name without a start time is what keeps the segment out.
  write("Buffer/bad-name.json", "{\"durationMs\":1}");
  write("Buffer/20250131-085900-000.mp4", "video");
  // The length is a string here, not a number, which counts as having no usable side file. Were it
  // accepted, this earlier segment would take index 0.
  write("Buffer/20250131-085900-000.json", "{\"durationMs\":\"60000\"}");
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 1u);
  EXPECT_EQ(u8(segment_list()[0].path), root + "/Buffer/20250131-090000-000.mp4");
  EXPECT_EQ(segment_list()[0].sizeBytes, 5);
  EXPECT_EQ(segment_list()[0].fps, 30);
  EXPECT_EQ(queued.size(), 1u);

  write("Buffer/20250131-090100-000.json", "{\"durationMs\":60000}");
  // Read after the first refresh, so the checks below measure the bump of the second one alone.
  std::int32_t v = buffer_version().untracked();
  refresh_segments();
  EXPECT_EQ(segment_list().size(), 2u);
  EXPECT_EQ(queued.size(), 2u);
  EXPECT_EQ(buffer_version().untracked(), v + 1);
  // Nothing changed: no bump, nothing queued again.
  refresh_segments();
  EXPECT_EQ(buffer_version().untracked(), v + 1);
  EXPECT_EQ(queued.size(), 2u);

  EXPECT_EQ(buffer_start(), utc_ms(2025, 1, 31, 9, 0, 0, 0));
  EXPECT_EQ(recorded_span(), 120000);
  // A segment covers its start but not its end: 59999 ms still falls in the first, 60000 is
  // already the second, and 120000, the end of the last, belongs to none.
  EXPECT_EQ(segment_at(buffer_start() + 59999), 0);
  EXPECT_EQ(segment_at(buffer_start() + 60000), 1);
  EXPECT_FALSE(segment_at(buffer_start() + 120000));
  EXPECT_FALSE(segment_at(buffer_start() - 1));
}

TEST_F(Segments, RetentionShiftsEveryKeptTimeByTheRemovedDuration) {
  add_segment("20250131-090000-000", 60000);
  add_segment("20250131-090100-000", 60000);
  add_segment("20250131-090200-000", 45000);
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 3u);
  current_segment_index() = 2;
  // The store is handed the address of this local, so the player has to stay alive through the
  // refresh that rewrites its times.
  NativePlayer player;
  player.pending_seek = SeekRequest{100000, 1};
  player.awaited_frame_mark = 0;
  player.position_after_seek = 95000;
  player.sound_entries = {{1, 90000}, {2, 91000}};
  set_main_player(&player);
  play_anchor().set(PlayAnchor{90000, 5, 1, 1});
  view_offset().set(70000.0);
  clip_selection_start().set(80000.0);
  clip_selection_end().set(100000.0);
  std::vector<String> forgotten;
  ThumbIndexHooks hooks;
  hooks.forget_segment_thumbs = [&](const std::string& p) { forgotten.push_back(from_utf8(p)); };
  set_thumb_index_hooks(hooks);

  remove_segment("20250131-090000-000");
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 2u);
  // The removed segment lasted 60000 ms, so 90000 becomes 30000. The anchor's other fields stay as
  // they were, since playback goes on at the same picture.
  EXPECT_EQ(play_anchor().untracked(), (PlayAnchor{30000, 5, 1, 1}));
  EXPECT_EQ(view_offset().untracked(), 10000);
  EXPECT_EQ(clip_selection_start().untracked(), 20000);
  EXPECT_EQ(clip_selection_end().untracked(), 40000);
  EXPECT_EQ(player.pending_seek->time, 40000);
  EXPECT_EQ(player.position_after_seek, 35000);
  EXPECT_EQ(player.sound_entries[0].time, 30000);
  EXPECT_EQ(player.sound_entries[1].time, 31000);
  // The segment being played is the same one; its index drops from 2 to 1 because one before it
  // left the list.
  EXPECT_EQ(current_segment_index(), 1);
  ASSERT_EQ(forgotten.size(), 1u);
  EXPECT_EQ(u8(forgotten[0]), root + "/Buffer/20250131-090000-000.mp4");
}

TEST_F(Segments, PlayedSegmentGoneSeeksToTheStart) {
  add_segment("20250131-090000-000", 60000);
  add_segment("20250131-090100-000", 60000);
  refresh_segments();
  current_segment_index() = 0;
  std::vector<double> seeks;
  PlayerHooks hooks;
  hooks.seek_to = [&](double t) { seeks.push_back(t); };
  set_player_hooks(hooks);
  remove_segment("20250131-090000-000");
  refresh_segments();
  // No index can follow a segment that is gone, so it becomes -1 and the player is asked once to
  // seek to 0.
  EXPECT_EQ(current_segment_index(), -1);
  EXPECT_EQ(seeks, std::vector<double>{0});
}

// An empty buffer has a start of 0. Taking the shift from the difference between the old and new
// start would move the kept times by about 1.7e12 ms, so they are expected at 0 instead.
TEST_F(Segments, EmptiedBufferResetsKeptTimesInsteadOfShiftingByTheEpoch) {
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  play_anchor().set(PlayAnchor{5000, 0, 1, 0});
  view_offset().set(1000.0);
  clip_selection_end().set(3000.0);
  remove_segment("20250131-090000-000");
  refresh_segments();
  EXPECT_TRUE(segment_list().empty());
  EXPECT_EQ(play_anchor().untracked().position, 0);
  EXPECT_EQ(view_offset().untracked(), 0);
  EXPECT_EQ(clip_selection_end().untracked(), 0);
}

TEST_F(Segments, SameNameInTwoFoldersIsTwoSegments) {
  // Segments are gathered from the current folder and the old ones alike, and the full path tells
  // them apart, as both name and start time are equal here.
  write("buffers.json", "{\"current\":\"" + root + "/One\",\"old\":[\"" + root + "/Two\"]}");
  for (const char* f : {"One", "Two"}) {
    write(std::string(f) + "/20250131-090000-000.mp4", "v");
    write(std::string(f) + "/20250131-090000-000.json", "{\"durationMs\":1000}");
  }
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 2u);
  EXPECT_NE(segment_list()[0].path, segment_list()[1].path);
}

TEST_F(Segments, PurgeEmptiesAndCutsOffOlderEntries) {
  add_segment("20250131-090000-000", 60000);
  // This time is exactly 2025-01-31 09:00:00 UTC, the start of the segment. No tail call is
  // needed, because the refresh reads the markers too.
  write("markers.jsonl", "{\"at\":1738314000000}\n");
  refresh_segments();
  ASSERT_EQ(marker_list().size(), 1u);
  current_segment_index() = 0;
  purge_buffer();
  EXPECT_TRUE(segment_list().empty());
  EXPECT_TRUE(marker_list().empty());
  EXPECT_EQ(current_segment_index(), -1);
  EXPECT_EQ(playing().untracked(), 0);
  refresh_segments();  // the files are still there, but older than the cutoff
  EXPECT_TRUE(segment_list().empty());
  EXPECT_TRUE(marker_list().empty());
}

TEST_F(Segments, ActivityBinsFromSideFiles) {
  add_segment("20250131-090000-000", 10000);
  std::string levels(100, '\0');
  levels[5] = 9;    // 500-600 ms
  levels[60] = 40;  // 6.0-6.1 s
  write("Buffer/20250131-090000-000.levels", levels);
  refresh_segments();
  auto bins = activity_bins(0, 5, 2000, false);
  EXPECT_TRUE(bins.any);
  // One byte covers 100 ms. The byte at 6000 ms shows up in two bins, 4000 to 6000 and 6000 to
  // 8000, because the end of a bin is included.
  EXPECT_EQ(bins.peaks, (std::vector<std::int32_t>{9, 0, 40, 40, 0}));
  auto input = activity_bins(0, 5, 2000, true);
  // No input side file was written, so any is false, which tells missing data from silence.
  EXPECT_FALSE(input.any);
  EXPECT_EQ(activity_bins(-10, 2, 1000, false).peaks, (std::vector<std::int32_t>{0, 0}));
  // The first argument counts bins, not milliseconds: bin 100 of 1000 ms starts at 100 s, far past
  // the 10 s segment. As milliseconds it would have met the 9 at 500 ms.
  EXPECT_EQ(activity_bins(100, 2, 1000, false).peaks, (std::vector<std::int32_t>{0, 0}));

  std::vector<std::uint8_t> bytes(100);
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = std::uint8_t(k);
  std::vector<std::uint8_t> peaks;
  for (std::size_t k = 0; k < 7; ++k) peaks.push_back(block_peak(bytes, k));
  EXPECT_EQ(peaks.back(), 99);
  // Each byte equals its index, so the expected peak is the last index in range, end included.
  // Bounds outside the data are clamped, and -1 marks an empty or reversed range, which a level of
  // 0 could not.
  EXPECT_EQ(peak_in_range(bytes, peaks, 3, 70), 70);
  EXPECT_EQ(peak_in_range(bytes, peaks, -5, 500), 99);
  EXPECT_EQ(peak_in_range(bytes, peaks, 50, 40), -1);
  EXPECT_EQ(peak_in_range({}, {}, 0, 10), -1);
}

TEST_F(Segments, ThumbnailImagesByTime) {
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  std::vector<std::string> prioritised;
  double th = -1;
  ThumbIndexHooks hooks;
  // th is captured by reference, so assigning it later changes the hook's answer: -1 leads to an
  // empty key and a request to index the segment first, -2 means its thumbnails failed.
  hooks.thumbnail_time_at = [&](const std::string&, double) { return th; };
  hooks.thumbnail_bytes_at = [&](const std::string&, double) {
    return std::vector<std::uint8_t>{1, 2, 3};
  };
  hooks.prioritise_index = [&](const std::string& p) { prioritised.push_back(p); };
  set_thumb_index_hooks(hooks);
  EXPECT_EQ(thumbnail_image_at(1500), u"");
  EXPECT_EQ(prioritised.size(), 1u);
  th = 1000;
  String key = thumbnail_image_at(1500);
  // The key carries the thumbnail's own time, 1000, not the 1500 asked for, so nearby times that
  // resolve to one thumbnail share an image.
  EXPECT_EQ(u8(key), "ix:" + root + "/Buffer/20250131-090000-000.mp4:1000");
  EXPECT_TRUE(image_has(key));
  EXPECT_EQ(thumb_key_count(segment_list()[0].path), 1u);
  th = -2;
  EXPECT_TRUE(thumbnails_failed_at(10));
  // 70000 lies past the 60000 ms segment, so there is no segment whose thumbnails could have
  // failed.
  EXPECT_FALSE(thumbnails_failed_at(70000));
}

}  // namespace rovel::testing

namespace rovel::testing {

TEST_F(Segments, FollowsFolderChangesBetweenRefreshes) {
  write("buffers.json", "{\"current\":\"" + root + "/One\",\"old\":[\"" + root + "/Two\"]}");
  auto put = [&](const std::string& folder, const std::string& stem) {
    write(folder + "/" + stem + ".json", "{\"durationMs\":60000}");
    write(folder + "/" + stem + ".mp4", "v");
  };
  put("One", "20250131-090100-000");
  put("Two", "20250131-090000-000");
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 2u);
  // A segment moved in from elsewhere, one deleted and made again unchanged.
  write("elsewhere/20250131-090200-000.mp4", "v");
  write("One/20250131-090200-000.json", "{\"durationMs\":60000}");
  ASSERT_EQ(::rename(file("elsewhere/20250131-090200-000.mp4").c_str(),
                     file("One/20250131-090200-000.mp4").c_str()),
            0);
  native::remove_file(file("One/20250131-090100-000.mp4"));
  write("One/20250131-090100-000.mp4", "v");
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 3u);
  // The list is ordered by start time across folders: the one from Two comes first, then the two
  // from One.
  EXPECT_EQ(u8(segment_list()[2].path), root + "/One/20250131-090200-000.mp4");
  // The old folder leaves buffers.json: its segment leaves the buffer and the kept times move.
  view_offset().set(90000.0);
  write("buffers.json", "{\"current\":\"" + root + "/One\"}");
  refresh_segments();
  ASSERT_EQ(segment_list().size(), 2u);
  // The segment from Two was the earliest and lasted 60000 ms, so 90000 becomes 30000, just as
  // when its file is deleted.
  EXPECT_EQ(view_offset().untracked(), 30000);
  // Listing everything afresh gives the same list.
  std::vector<String> before;
  for (const auto& s : segment_list()) before.push_back(s.path);
  // Both the remembered refresh state and the list are dropped, so the next refresh builds from
  // nothing and can be compared with the list reached step by step.
  forget_refresh_state();
  segment_list().clear();
  refresh_segments();
  std::vector<String> after;
  for (const auto& s : segment_list()) after.push_back(s.path);
  EXPECT_EQ(after, before);
}

}  // namespace rovel::testing

namespace rovel::testing {

TEST_F(Segments, TraceLineOnlyWhenTheListChanges) {
  ::setenv("ROVEL_TRACE", "1", 1);
  add_segment("20250131-090000-000", 60000);
  view_offset().set(1500.0);
  ::testing::internal::CaptureStderr();
  refresh_segments();
  refresh_segments();
  std::string out = ::testing::internal::GetCapturedStderr();
  // The comparison is exact, so a second line from the unchanged refresh would fail it. from is
  // the view offset set above, and current is -1 as nothing is playing.
  EXPECT_EQ(out, "ROVEL_REFRESH segments=1 from=1500 current=-1\n");
  ::unsetenv("ROVEL_TRACE");
}

}  // namespace rovel::testing
