// The desktop side of the host without any desktop service: file names and downloads, the
// log-in entry, links, the hot-key grammar and table, the tray menu, notices kept and found,
// the settings' answers, and file reads that refuse links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host/desktop/desktop_settings.h"
#include "host/desktop/downloads.h"
#include "host/desktop/hotkeys.h"
#include "host/desktop/notices.h"
#include "host/desktop/tray.h"
#include "host/shell/file_slots.h"
#include "hostapi/host_text.h"

namespace ulra::os {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, which lets the waiting loops below call this before a
// script has written anything.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own new folder and removes it with all its contents afterwards.
struct TempDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ulra-desktop-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST(FileNames, AreMadeSafeAndNumberedWhenTaken) {
  // Each refused character becomes one underscore: the seven after w give seven. Names that are
  // empty or stand for a folder become "file", and other scripts pass unchanged.
  struct Case {
    std::string in, out;
  } cases[] = {{"a:b/c\x01.txt", "a_b_c_.txt"},
               {"..", "file"},
               {".", "file"},
               {"", "file"},
               {"w<>|?*\"\\", "w_______"},
               {"视频 1.mp4", "视频 1.mp4"}};
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
  // The limit is 200 UTF-16 units, not bytes, so the name is converted before it is measured; 254
  // units are cut to 200.
  EXPECT_EQ(host_text::from_utf8(sanitize_file_name(std::string(250, 'x') + ".mp4")).size(), 200u);
  // A pair of UTF-16 units is never cut in half.
  std::string emoji = "x";
  // Each emoji is two units, so the name has 1 + 240. A cut at 200 would split the hundredth pair,
  // so it falls after 1 + 99 * 2 = 199.
  for (int i = 0; i < 120; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(host_text::from_utf8(sanitize_file_name(emoji)).size(), 199u);

  // Number 1 means the plain name. Later numbers go before the last dot, but a dot at the very
  // start does not begin an extension, so ".profile" gets its number at the end.
  EXPECT_EQ(unique_download_name("/d", "clip.mp4", 1), "/d/clip.mp4");
  EXPECT_EQ(unique_download_name("/d", "clip.mp4", 2), "/d/clip (2).mp4");
  EXPECT_EQ(unique_download_name("/d", ".profile", 3), "/d/.profile (3)");
  EXPECT_EQ(unique_download_name("/d", "a.b.c", 2), "/d/a.b (2).c");
}

TEST_F(TempDir, SavesIntoTheDownloadsFolderUnderAFreeName) {
  // Points the downloads at a folder that does not exist yet, so the first save also has to create
  // it. The variable is process-wide and is removed at the end so later tests do not see it.
  setenv("ULRA_DOWNLOADS_DIR", (dir / "dl").c_str(), 1);
  std::vector<uint8_t> one{'1'}, two{'2'};
  ASSERT_TRUE(save_to_downloads("a:b.txt", one));
  ASSERT_TRUE(save_to_downloads("a:b.txt", two));
  EXPECT_EQ(slurp(dir / "dl/a_b.txt"), "1");
  EXPECT_EQ(slurp(dir / "dl/a_b (2).txt"), "2");
  unsetenv("ULRA_DOWNLOADS_DIR");
}

// Follows a download through its states: begin opens a temporary file in keep_folder, append adds
// to it, and finish puts it into the downloads under a free name. State 0 is running, 1 is
// finished, and -1 is failed, aborted or unknown.
TEST_F(TempDir, AKeptDownloadNeverWritesThroughAPlantedLinkNorOverAnExistingFile) {
  setenv("ULRA_DOWNLOADS_DIR", (dir / "dl").c_str(), 1);
  fs::create_directories(dir / "dl");
  std::ofstream(dir / "dl/clip.mp4") << "kept";
  std::ofstream(dir / "victim") << "victim";
  KeptDownloads k;
  // The name a shared temporary folder would have used, planted beforehand as a link.
  std::string folder = keep_folder();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // Mode 0700 and the user's own id mean that other ordinary users can neither list this folder
  // nor put names into it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  // The name is built from the process id and the number 1, which the next begin is expected to
  // use, so the link lies exactly where the temporary file would go.
  std::string planted = folder + "/ulra-keep-" + std::to_string(::getpid()) + "-1.part";
  ASSERT_EQ(::symlink((dir / "victim").c_str(), planted.c_str()), 0);
  // begin still returns an id when it cannot open its file; the failure shows only in the state.
  EXPECT_EQ(k.state(k.begin("clip.mp4")), -1) << "the planted link is not opened";
  EXPECT_EQ(slurp(dir / "victim"), "victim");
  ::unlink(planted.c_str());

  int32_t id = k.begin("clip.mp4");
  ASSERT_EQ(k.state(id), 0);
  std::vector<uint8_t> piece{'n', 'e', 'w'};
  EXPECT_TRUE(k.append(id, piece));
  EXPECT_TRUE(k.append(id, piece));
  // The path stays empty while the download runs, so nobody is pointed at a half-written file.
  EXPECT_EQ(k.path(id), "");
  EXPECT_TRUE(k.finish(id));
  EXPECT_EQ(k.state(id), 1);
  // clip.mp4 was put there at the start of the test, so finish moves on to number 2.
  EXPECT_EQ(k.path(id), (dir / "dl/clip (2).mp4").string());
  EXPECT_EQ(slurp(dir / "dl/clip.mp4"), "kept") << "the file that was there stays";
  EXPECT_EQ(slurp(dir / "dl/clip (2).mp4"), "newnew");
  EXPECT_FALSE(fs::exists(k.temporary_path(id)));
  // Aborting a finished download forgets its path; unknown ids answer nothing.
  k.abort(id);
  EXPECT_EQ(k.state(id), -1);
  EXPECT_EQ(k.path(id), "");
  EXPECT_EQ(k.state(999), -1);
  EXPECT_FALSE(k.append(999, piece));
  EXPECT_FALSE(k.finish(999));
  // Aborting an unknown id has no result to check; the call just has to return.
  k.abort(999);

  int32_t dropped = k.begin("gone.bin");
  EXPECT_TRUE(k.append(dropped, piece));
  // Asked for before the abort, because the check that the file is gone needs the path afterwards.
  std::string temp = k.temporary_path(dropped);
  k.abort(dropped);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(k.append(dropped, piece));
  unsetenv("ULRA_DOWNLOADS_DIR");
}

TEST_F(TempDir, TheLogInEntryIsWrittenAndRemoved) {
  // Moves the configuration folder into the temporary one, so the test leaves the user's real
  // log-in entries alone.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(set_autostart(true));
  EXPECT_TRUE(autostart_enabled());
  std::string entry = slurp(autostart_entry_path());
  EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
  // The program is written as a quoted absolute path, so it does not depend on the PATH at log-in
  // and may contain spaces.
  EXPECT_NE(entry.find("Exec=\"/"), std::string::npos) << entry;
  EXPECT_EQ(fs::path(autostart_entry_path()).parent_path(), dir / "autostart");
  EXPECT_TRUE(set_autostart(false));
  // Removing an entry that is already gone counts as success.
  EXPECT_TRUE(set_autostart(false));
  EXPECT_FALSE(autostart_enabled());
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(TempDir, OnlyWebAndMailLinksOpenAndEachGoesAsOneArgument) {
  // A stand-in for xdg-open that writes down the arguments it was given.
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  {
    std::ofstream s(bin / "xdg-open");
    // One write a call, so two openings running at once never mix their lines.
    s << "#!/bin/sh\nline=\nfor a in \"$@\"; do line=\"$line[$a]\"; done\nprintf '%s\\n' \"$line\" "
         ">> '"
      << (dir / "args").string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  std::vector<std::string> logged;
  LogHook log = [&](const std::string& s) { logged.push_back(s); };
  // The scheme is matched in any case but passed on as written. The script puts brackets around
  // each argument, so a space and $(rm x) inside one pair show that no shell split or ran the
  // text.
  EXPECT_TRUE(open_url("HTTPS://example.com/a b;$(rm x)", log));
  EXPECT_TRUE(open_url("mailto:a@b.c", log));
  EXPECT_FALSE(open_url("file:///etc/passwd", log));
  EXPECT_FALSE(open_url("javascript:alert(1)", log));
  // Each of the two refused links logs one line and the opened ones log none. This is counted
  // before reveal_file gets the same log.
  EXPECT_EQ(logged.size(), 2u);
  EXPECT_TRUE(reveal_file("", false, log)) << "asking whether files can be shown";
  EXPECT_FALSE(reveal_file((dir / "missing").string(), true, log));
  // The scripts run on after open_url returns and may end in either order, so this waits for both
  // lines, up to 100 * 20 ms = 2 s.
  for (int i = 0; i < 100 && (slurp(dir / "args").find("mailto") == std::string::npos ||
                              slurp(dir / "args").find("HTTPS") == std::string::npos);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string args = slurp(dir / "args");
  EXPECT_NE(args.find("[HTTPS://example.com/a b;$(rm x)]\n"), std::string::npos) << args;
  EXPECT_NE(args.find("[mailto:a@b.c]\n"), std::string::npos) << args;
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(TempDir, TheLinkEntryIsMadeTheDefaultHandlerOfItsSchemes) {
  fs::path bin = dir / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-mime") << "#!/bin/sh\necho \"$@\" > '" << (dir / "args").string()
                                  << "'\n";
  fs::permissions(bin / "xdg-mime", fs::perms::owner_all);
  std::string old_path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  setenv("ULRA_OWN", "1", 1);
  setenv("ULRA_APP_ID", "test.links", 1);
  // "bad scheme" has a space and is left out, while the other two go to xdg-mime in one call. The
  // dot in the app id becomes a dash in the entry's name.
  setenv("ULRA_SCHEMES", "rovel,bad scheme,x-y", 1);
  make_default_link_handler();
  for (int i = 0; i < 100 && !fs::exists(dir / "args"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the file before echo fills it, so its existence alone does not mean the line
  // is there yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slurp(dir / "args"),
            "default test-links-links.desktop x-scheme-handler/rovel x-scheme-handler/x-y\n");
  for (const char* v : {"ULRA_OWN", "ULRA_APP_ID", "ULRA_SCHEMES"}) unsetenv(v);
  setenv("PATH", old_path.c_str(), 1);
}

TEST(HotkeyGrammar, ReadsModifiersAndKeys) {
  // The modifiers are bits: 1 Cmd, 2 Ctrl, 4 Alt or Option, 8 Shift, 16 Super, Meta or Win. Naming
  // one bit three times still gives 16. F-keys count up from 0x70, so F5 is 0x74. Refused are
  // texts without a modifier, without a key, with an empty part, or with an F-key outside 1 to 12.
  struct Case {
    const char* text;
    int modifiers, key;  // 0, 0: refused
  } cases[] = {
      {"CmdOrCtrl+Shift+K", 2 | 8, 'K'},
      {" control + alt + f5 ", 2 | 4, 0x74},
      {"Cmd+K", 1, 'K'},
      {"Super+Meta+Win+1", 16, '1'},
      {"Ctrl+F01", 2, 0x70},
      {"Ctrl+F12", 2, 0x7B},
      {"Option+Esc", 4, 0x1B},
      {"Shift+Return", 8, 0x0D},
      {"Ctrl+Right", 2, 0x27},
      {"K", 0, 0},
      {"Ctrl", 0, 0},
      {"Ctrl+", 0, 0},
      {"Ctrl++K", 0, 0},
      {"Ctrl+F13", 0, 0},
      {"Ctrl+F0", 0, 0},
      {"Ctrl+Hyper", 0, 0},
      {"Foo+K", 0, 0},
      {"Ctrl+Shift", 0, 0},
  };
  for (const Case& c : cases) {
    std::optional<Accelerator> a = parse_hotkey(c.text);
    if (c.key == 0) {
      EXPECT_FALSE(a) << c.text;
    } else {
      ASSERT_TRUE(a) << c.text;
      EXPECT_EQ(a->modifiers, c.modifiers) << c.text;
      EXPECT_EQ(a->key, c.key) << c.text;
    }
  }
  // With true, CmdOrCtrl is accepted without a key and gives 1, the bit of Cmd, where parse_hotkey
  // gave 2, the bit of Ctrl.
  EXPECT_EQ(parse_accelerator("CmdOrCtrl", true), 1);
  // The id is escaped, so quotes inside it do not end the JSON string early.
  EXPECT_EQ(hotkey_event_text(u"say \"hi\""), "{\"id\":\"say \\\"hi\\\"\"}");
}

// Plays the system's side of the table: held mirrors what is grabbed at the moment, and refuse
// makes each further grab fail.
struct FakeGrabber : HotkeyGrabber {
  std::map<int, Accelerator> held;
  bool refuse = false;
  bool grab(int id, Accelerator a) override {
    if (refuse) return false;
    held[id] = a;
    return true;
  }
  void ungrab(int id) override { held.erase(id); }
};

TEST(HotkeyTable, ReplacesAnIdInItsSlotAndHoldsSixtyFour) {
  FakeGrabber g;
  HotkeyTable t(g);
  ASSERT_TRUE(t.add("show", "Ctrl+K"));
  int slot = t.slot_of("show");
  ASSERT_TRUE(t.add("other", "Ctrl+J"));
  ASSERT_TRUE(t.add("show", "Alt+K"));
  // Adding a known id again replaces its combination in place, so the slot number stays valid. Two
  // grabs remain, Alt+K and Ctrl+J.
  EXPECT_EQ(t.slot_of("show"), slot);
  EXPECT_EQ(g.held.size(), 2u) << "the first combination was given up";
  bool alt_k = false;
  for (auto& [id, a] : g.held) {
    alt_k = alt_k || (a.modifiers == 4 && a.key == 'K');
    if (a.modifiers == 4) {
      // The number given to the grabber leads back to the id, which is how a pressed combination
      // finds its name.
      EXPECT_EQ(t.id_of(id), "show");
    }
  }
  EXPECT_TRUE(alt_k);
  EXPECT_FALSE(t.add("bad", "K"));
  // "show" and "other" fill two slots, so counting from 2 fills the rest. All of them use Ctrl+1,
  // which shows that the table itself does not refuse a combination held by another id.
  for (int i = 2; i < HotkeyTable::kSlots; ++i)
    ASSERT_TRUE(t.add("k" + std::to_string(i), "Ctrl+1"));
  EXPECT_FALSE(t.add("sixty-fifth", "Ctrl+2"));
  t.remove("other");
  EXPECT_TRUE(t.add("sixty-fifth", "Ctrl+2"));
  // A combination the system refuses leaves nothing registered.
  g.refuse = true;
  // The id held Ctrl+2 until now. A refused replacement does not bring that back, so the slot is
  // given up as well.
  EXPECT_FALSE(t.add("sixty-fifth", "Ctrl+3"));
  EXPECT_EQ(t.slot_of("sixty-fifth"), -1);
  t.clear();
  EXPECT_TRUE(g.held.empty());
}

TEST(TrayMenu, KeepsSixteenItemsAndRunsTheChosenOne) {
  std::string items;
  // Twenty items are offered and sixteen kept. The entry with another role ahead of them is passed
  // over.
  for (int i = 0; i < 20; ++i)
    items += std::string(i ? "," : "") + "{\"title\":\"t" + std::to_string(i) + "\"}";
  std::vector<TrayItem> menu;
  ASSERT_TRUE(parse_tray_menu("[{\"role\":\"x\"},{\"role\":\"tray\",\"items\":[" + items + ",5]}]",
                              "App", menu));
  EXPECT_EQ(menu.size(), 16u);
  // The outer value must be an array, and its tray entry must have items. Either failure leaves
  // menu as it was.
  EXPECT_FALSE(parse_tray_menu("{\"role\":\"tray\",\"items\":[]}", "App", menu));
  EXPECT_FALSE(parse_tray_menu("[{\"role\":\"tray\"}]", "App", menu));
  EXPECT_EQ(menu.size(), 16u) << "a description without items leaves the menu";

  int back = 0, quit = 0;
  std::vector<std::string> events;
  // The hooks hold references to these locals, so they are reset at the end of the test before the
  // locals go away.
  set_tray_hooks(TrayHooks{nullptr, [&] { ++back; }, [&] { ++quit; },
                           [&](std::string e) { events.push_back(std::move(e)); }, nullptr});
  set_tray_menu(
      "[{\"role\":\"tray\",\"items\":[{\"title\":\"Open {app} {app}\",\"role\":\"show\","
      "\"action\":\"ignored\"},{\"separator\":true},{\"title\":\"Note\",\"action\":\"note "
      "\\\"a\\\"\"},"
      "{\"title\":\"Nothing\"},{\"title\":\"Quit\",\"role\":\"quit\"},{\"separator\":1,"
      "\"title\":5}]}]",
      "Rovel");
  ASSERT_EQ(tray_item_count(), 6u);
  std::vector<TrayItem> shown;
  parse_tray_menu(
      "[{\"role\":\"tray\",\"items\":[{\"title\":\"Open {app} "
      "{app}\"},{\"separator\":1,\"title\":5}]}]",
      "Rovel", shown);
  // Only the first {app} is replaced by the name.
  EXPECT_EQ(shown[0].title, "Open Rovel {app}");
  // A value of the wrong type counts as absent: separator 1 is not true, and title 5 gives an
  // empty title.
  EXPECT_FALSE(shown[1].separator);
  EXPECT_EQ(shown[1].title, "");
  // Choices count from 1, so 1 is the first item. It has the role "show", which calls the second
  // hook and ignores the item's action.
  tray_choose(1);
  EXPECT_EQ(back, 1);
  EXPECT_TRUE(events.empty()) << "show posts nothing";
  // 2 is the separator, 4 has neither role nor action, and 0 and 99 lie outside the menu; none of
  // them may post an event.
  tray_choose(2);
  tray_choose(4);
  tray_choose(0);
  tray_choose(99);
  EXPECT_TRUE(events.empty());
  tray_choose(3);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "{\"menu\":\"note \\\"a\\\"\"}");
  // An item with an action also calls the second hook, so the count goes from 1 to 2.
  EXPECT_EQ(back, 2);
  tray_choose(5);
  EXPECT_EQ(quit, 1);
  set_tray_hooks({});
}

TEST(Notices, AreKeptByKeyFoundByTheirWordsAndTakenOnce) {
  ::testing::internal::CaptureStdout();
  int activated = 0;
  set_notice_hooks(NoticeHooks{nullptr, [&] { ++activated; }});
  show_notice("k1", "Saved", "a<b & c", "p1");
  // The same key replaces the earlier notice with its payload, so three calls leave two notices.
  show_notice("k1", "Saved again", "body", "p1b");
  show_notice("k2", "Other", "has words", "p2");
  EXPECT_EQ(notice_count(), 2u);
  // With false this only looks, and finds the word in the second notice's body. With true it also
  // taps the notice, which calls the hook and removes it.
  EXPECT_EQ(notice_test_find(false, "words"), 1);
  EXPECT_EQ(notice_test_find(false, "nowhere"), 0);
  EXPECT_EQ(notice_count(), 2u);
  EXPECT_EQ(notice_test_find(true, ""), 1) << "the empty text matches the first notice";
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(notice_count(), 1u);
  // Asking with 1 gives nothing and leaves the payload in place. Asking with 0 hands it over once,
  // and it is the replacement's p1b.
  EXPECT_EQ(take_notice_activation(1), "");
  EXPECT_EQ(take_notice_activation(0), "p1b");
  EXPECT_EQ(take_notice_activation(0), "");
  withdraw_notice("k2");
  EXPECT_EQ(notice_count(), 0u);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The printed line carries the text as given; only notice_markup escapes it.
  EXPECT_NE(out.find("NOTICE k1\tSaved\ta<b & c\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NOTICE TAP k1\n"), std::string::npos) << out;
  EXPECT_EQ(notices_op(2), -1);
  EXPECT_EQ(notices_op(1), 0);
  EXPECT_EQ(notices_op(0), 0) << "no app id, no service";
  // An & in the text is escaped once, and those of the new entities are not escaped again.
  EXPECT_EQ(notice_markup("a<b & c>"), "a&lt;b &amp; c&gt;");
  set_notice_hooks({});
}

TEST(DesktopSettings, FollowThePortalsValuesAndTheSleepSignal) {
  std::vector<double> woke;
  int changes = 0;
  start_desktop_settings({[&] { ++changes; }, [&](double away) { woke.push_back(away); }}, 200);
  EXPECT_FALSE(desktop_dark());
  EXPECT_EQ(desktop_text_scale(), 1.0);
  // For color-scheme 1 means dark; 2 turns it off again.
  apply_desktop_setting("org.freedesktop.appearance", "color-scheme", 1);
  EXPECT_TRUE(desktop_dark());
  apply_desktop_setting("org.freedesktop.appearance", "color-scheme", 2);
  EXPECT_FALSE(desktop_dark());
  apply_desktop_setting("org.freedesktop.appearance", "contrast", 1);
  apply_desktop_setting("org.freedesktop.appearance", "reduced-motion", 1);
  EXPECT_TRUE(desktop_high_contrast());
  EXPECT_TRUE(desktop_reduced_motion());
  apply_desktop_setting("org.gnome.desktop.interface", "text-scaling-factor", 1.5);
  EXPECT_EQ(desktop_text_scale(), 1.5);
  apply_desktop_setting("org.gnome.desktop.interface", "text-scaling-factor", 0.8);
  EXPECT_EQ(desktop_text_scale(), 1.5) << "below 1 the factor stays";
  apply_desktop_setting("org.gnome.desktop.interface", "text-scaling-factor", 1.5);
  // Five calls changed something: dark on, dark off, contrast, motion and scale 1.5. The 0.8 is
  // ignored, and the second 1.5 equals the value already held.
  EXPECT_EQ(changes, 5) << "an unchanged value wakes nobody";
  // true marks the start of a sleep and false its end. The first end has no start to subtract, so
  // it reports 60000; the second gives 12000 - 5000 = 7000.
  apply_prepare_for_sleep(false, 1000);
  apply_prepare_for_sleep(true, 5000);
  apply_prepare_for_sleep(false, 12000);
  ASSERT_EQ(woke.size(), 2u);
  EXPECT_EQ(woke[0], 60000.0) << "no recorded start: a minute";
  EXPECT_EQ(woke[1], 7000.0);
}

TEST_F(TempDir, FileReadsRefuseLinksFifosAndDevices) {
  std::ofstream(dir / "real") << "abc";
  fs::create_symlink(dir / "real", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  // A plain open of a fifo without a writer waits, and /dev/zero has no end, so both must be
  // turned away without being read through. The time limit catches a read that lingers.
  EXPECT_TRUE(read_regular_file((dir / "fifo").string()).empty());
  EXPECT_TRUE(read_regular_file("/dev/zero").empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // The link leads to a readable regular file, so an empty answer shows that the link itself is
  // refused.
  EXPECT_TRUE(read_regular_file((dir / "link").string()).empty());
  EXPECT_EQ(read_regular_file((dir / "real").string()).size(), 3u);
  auto held = regular_files({(dir / "link").string(), (dir / "real").string()});
  ASSERT_EQ(held.size(), 1u) << "a link is not listed either";
  EXPECT_EQ(held[0].name, "real");
}

TEST(PasteSlots, APendingSnapshotAnswersNothingUntilItIsComplete) {
  PasteSlots p;
  // The last argument makes the snapshot pending. Its text is already stored, but ready stays 0
  // and the text empty until finish is called.
  int32_t id = p.begin("text", {}, true);
  EXPECT_EQ(p.ready(id), 0);
  EXPECT_EQ(p.text(id), u"");
  EXPECT_EQ(p.picture_state(id), 0);
  Bytes png{0x89, 'P', 'N', 'G'};
  EXPECT_TRUE(p.finish(id, {}, 1, png));
  EXPECT_EQ(p.ready(id), 1);
  EXPECT_EQ(p.text(id), u"text");
  EXPECT_EQ(p.picture_state(id), 1);
  EXPECT_EQ(p.png(id), png);
  p.free(id);
  // A finish that arrives after free must fail, so a late reader cannot fill an id its owner has
  // given up. The id then answers -1, not 0 for pending.
  EXPECT_FALSE(p.finish(id, {}, 1, png)) << "a freed snapshot is not brought back";
  EXPECT_EQ(p.ready(id), -1);
}

}  // namespace
}  // namespace ulra::os
