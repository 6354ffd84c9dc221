// A run: its lines in frames, the log it writes, its end and the frames it asks for.
#include <algorithm>

#include "drive/wheel_report.h"
#include "drive_fixture.h"
#include "paint/images.h"
#include "view/binding.h"

namespace ulra {
namespace {

// An empty script makes no run at all, so drive_run() stays null even after a frame. The loop
// tests the beginning of a line: rfind with position 0 can match nowhere else, so a log line that
// merely mentions DRIVE further on would pass.
TEST_F(DriveRun, NoScriptNoRunNoLine) {
  start("");
  host->run_frame();
  EXPECT_EQ(drive_run(), nullptr);
  for (const std::string& l : host->lines) EXPECT_NE(l.rfind("DRIVE", 0), 0u) << l;
}

TEST_F(DriveRun, AKeyStepLogsItsCodeAndTheRunPasses) {
  start("key ctrl+a\nlog after");
  // run_until_exit() is asserted rather than expected because the last check dereferences
  // host->exit_code, which is empty until the run has ended.
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_TRUE(logged("DRIVE start: 2 lines")) << log_text();
  // The code is 1000 plus the character's own code, here 1000 + 97 for "a", and the second number
  // holds the modifier bits, with 2 for ctrl.
  EXPECT_TRUE(logged("DRIVE key ctrl+a (1097 2)")) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG after"));
  EXPECT_TRUE(logged("DRIVE PASS"));
  EXPECT_EQ(*host->exit_code, 0);
}

TEST_F(DriveRun, AFailureAfterAnEmptyLineNamesLineThree) {
  // The count of driver lines below is exact, so whatever the host logged before the script has to
  // go first.
  host->clear_log();
  start("log a\n\nnosuch x");
  ASSERT_TRUE(run_until_exit()) << log_text();
  std::vector<std::string> driver;
  for (const std::string& l : host->lines)
    if (l.rfind("DRIVE", 0) == 0 || l.rfind("SHOT", 0) == 0) driver.push_back(l);
  ASSERT_EQ(driver.size(), 6u) << log_text();
  EXPECT_EQ(driver[2], "DRIVE FAIL line 3: nosuch x: no such step");
  EXPECT_EQ(driver[3].rfind("DRIVE FAIL on screen: ", 0), 0u);
  EXPECT_EQ(driver[4], "SHOT fail");
  EXPECT_EQ(driver[5], "DRIVE END 1");
  EXPECT_EQ(*host->exit_code, 1);
  // The picture of the failure is the last command sent: code 4 with the path of the file to
  // write.
  EXPECT_EQ(commands.back(), std::make_pair(4, std::string("./fail.png")));
}

TEST_F(DriveRun, StepFailuresWithTheirMessages) {
  struct Case {
    const char* script;
    const char* line;
  } cases[] = {
      {"resize 800", "DRIVE FAIL line 1: resize 800: resize W H"},
      {"wheel 1 meta", "DRIVE FAIL line 1: wheel 1 meta: wheel DY [cmd+ctrl+alt+shift]: meta"},
      {"key ctrl+", "DRIVE FAIL line 1: key ctrl+: no such key"},
      {"mods hyper", "DRIVE FAIL line 1: mods hyper: mods cmd+ctrl+alt+shift, or none"},
      {"pasten 2147483647 ab",
       "DRIVE FAIL line 1: pasten 2147483647 ab: pasten makes at most 1048576 characters"},
      {"window 1", "DRIVE FAIL line 1: window 1: no window 1 is open"},
      {"drop /tmp/x", "DRIVE FAIL line 1: drop /tmp/x: this host lets no script drop files"},
      {"now move 3", "DRIVE FAIL line 1: now move 3: move X Y"},
  };
  for (const Case& c : cases) {
    // The framework has already called SetUp once before this body and calls TearDown once more
    // after it. Both therefore have to bear two calls in a row; in return each script gets a fresh
    // host and log.
    SetUp();
    start(c.script);
    ASSERT_TRUE(run_until_exit()) << c.script;
    EXPECT_TRUE(logged(c.line)) << c.script << "\n" << log_text();
    EXPECT_EQ(*host->exit_code, 1) << c.script;
    TearDown();
  }
}

TEST_F(DriveRun, HostCommandsCarryTheirArguments) {
  // The host's reply to a command is decided by this function. Here it agrees to code 8, the
  // resize, and declines the rest; the paste and the shot pass all the same.
  answer = [](int32_t c, const std::string&) { return c == 8; };
  start("resize 800 600\npasten 5 ab\nshot one");
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_EQ(commands[0], std::make_pair(8, std::string("800x600")));
  EXPECT_EQ(commands[1], std::make_pair(3, std::string()));
  // The paste command itself carries no text, which travels through copy_text instead. The text is
  // repeated whole until it has at least the 5 characters asked for: three times "ab" makes 6, and
  // it is not cut back to 5.
  EXPECT_EQ(host->last_args("copy_text"), "\"ababab\"");
  EXPECT_EQ(commands[2], std::make_pair(4, std::string("./one.png")));
  EXPECT_TRUE(logged("SHOT one"));
  EXPECT_TRUE(logged("DRIVE PASS"));
}

TEST_F(DriveRun, TheRunnersReportIsLoggedTrimmedAndDone) {
  // Code 9 asks the host to watch a directory. Agreeing to it is what lets a done step wait for a
  // report instead of failing at once.
  answer = [](int32_t c, const std::string&) { return c == 9; };
  // The watched directory is this one with /done added, as the command and the start line below
  // both show.
  host->env_vars[u"ULRA_SHOT_DIR"] = u"/tmp/shots";
  start("done t");
  host->run_frame();
  EXPECT_EQ(commands[0], std::make_pair(9, std::string("/tmp/shots/done")));
  EXPECT_TRUE(logged("DRIVE start: 1 lines (the runner's directory /tmp/shots/done watched)"))
      << log_text();
  // In a raw string the \n stays two characters, so it reaches the JSON reader as an escape and
  // becomes a line break there. The step has to trim that and the spaces before it compares the
  // word with "ok".
  host->push_event("runner", R"({"done":"t","said":" ok \n"})");
  host->complete(11, 0, 0);
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_TRUE(logged("DRIVE runner done t: ok")) << log_text();
  // A finished run is gone, so code that looks at drive_run() after the exit must expect null.
  EXPECT_EQ(drive_run(), nullptr);
  EXPECT_TRUE(logged("DRIVE PASS"));
}

TEST_F(DriveRun, TheRunnersReportsAndTheirFailures) {
  struct Case {
    // Whether the host agrees to watch the directory; without that, a done step fails at once with
    // the reason.
    bool watched;
    const char* said;  // null: no report
    const char* script;
    const char* line;  // the pass or failure line looked for
  } cases[] = {
      {false, nullptr, "done t",
       "DRIVE FAIL line 1: done t: the host watches no directory of the runner's (ULRA_DONE_DIR "
       "or ULRA_SHOT_DIR unset, or the host has none: a Tester's, the web's, iOS's)"},
      {true, nullptr, "timeout 100\ndone t",
       "DRIVE FAIL line 2: done t: not done after 100 ms (the runner said nothing of it)"},
      {true, "okay", "done t", "DRIVE FAIL line 1: done t: the runner did not do it: okay"},
      {true, "ok", "typedone t", "DRIVE FAIL line 1: typedone t: the runner did not do it: ok"},
      {true, " ok done  ", "done t\ndone t\nlog twice", "DRIVE LOG twice"},
  };
  // The first word said must be exactly "ok", so "okay" counts as a refusal, and typedone also
  // needs words after it to type. The last case passes two done steps on one report: unlike what a
  // said step matches, a report is not used up.
  for (const Case& c : cases) {
    SetUp();
    // The function below outlives this turn of the loop as a member of the fixture, so it captures
    // a copy of the flag.
    bool watched = c.watched;
    answer = [watched](int32_t code, const std::string&) { return watched && code == 9; };
    host->env_vars[u"ULRA_SHOT_DIR"] = u"/tmp/shots";
    start(c.script);
    // The report arrives before any frame has run the script, so it must be kept until a step asks
    // for it.
    if (c.said) host->push_event("runner", std::string(R"({"done":"t","said":")") + c.said + "\"}");
    host->complete(11, 0, 0);
    ASSERT_TRUE(run_until_exit()) << c.script << "\n" << log_text();
    EXPECT_TRUE(logged(c.line)) << c.script << "\n" << log_text();
    TearDown();
  }
}

TEST_F(DriveRun, TypedoneTypesTheWordsAfterOk) {
  answer = [](int32_t c, const std::string&) { return c == 9; };
  host->env_vars[u"ULRA_SHOT_DIR"] = u"/tmp/shots";
  start("typedone t\nlog after");
  host->push_event("runner", R"({"done":"t","said":" ok hello there \n"})");
  host->complete(11, 0, 0);
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG after")) << log_text();
  // The typed words go out as command 0, without "ok" and without the space around them. The list
  // is searched because other commands, such as the watch, are in it too.
  EXPECT_NE(
      std::find(commands.begin(), commands.end(), std::make_pair(0, std::string("hello there"))),
      commands.end());
}

TEST_F(DriveRun, SaidStepsConsumeWhatWasSaidInOrder) {
  // Both are said before the run exists, so they have to be kept for its steps.
  drive_say("saved a.mp4");
  drive_say("saved b.mp4");
  // Two steps with the same text take the two lines in turn, the older first. The third finds none
  // left and times out, yet its message still names the last line said, although that one has been
  // used.
  start("said saved\nsaid saved\ntimeout 50\nsaid saved");
  ASSERT_TRUE(run_until_exit()) << log_text();
  std::vector<std::string> oks;
  for (const std::string& l : host->lines)
    if (l.rfind("DRIVE ok said", 0) == 0) oks.push_back(l.substr(l.find("): ") + 3));
  EXPECT_EQ(oks, (std::vector<std::string>{"saved a.mp4", "saved b.mp4"})) << log_text();
  EXPECT_TRUE(logged("DRIVE FAIL line 4: said saved: not said after 50 ms (the last: saved b.mp4)"))
      << log_text();
  // A new fixture must also forget what was said before, or the message below would name "saved
  // b.mp4" instead of none.
  SetUp();
  start("timeout 10\nsaid x");
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_TRUE(logged("DRIVE FAIL line 2: said x: not said after 10 ms (the last: none)"));
}

// Without the window's wheel routing the wheel reaches nothing.
TEST_F(DriveRun, AWheelOverNothingSaysSoAndAWaitPassesInItsFrame) {
  start("wait 0\nwheel 30\nlog next");
  ASSERT_TRUE(run_until_exit()) << log_text();
  // The place of the wheel is not fixed by this test, so the line is matched by its beginning and
  // by the text after the coordinates.
  bool found = false;
  for (const std::string& l : host->lines)
    found = found || (l.rfind("DRIVE wheel 30 at ", 0) == 0 &&
                      l.find(": went to nowhere; the tree's found none, taken by none; nearest no "
                             "words of the tree's; moving: nothing") != std::string::npos);
  EXPECT_TRUE(found) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG next"));
}

TEST_F(DriveRun, FollowedWordsThatAreNoLongerDrawnEndTheFollowing) {
  // The run is built by hand and given no tree, so the report functions are tested without a host
  // frame.
  DriveRunner run;
  drive_wheel_line(run, nullptr, 10.7, 20.2, "-5", 1, ScrollSpot{}, std::nullopt, std::nullopt,
                   NearWords{NodeId{3, 1}, "Clips", 40.5}, {"list 7"}, 1000);
  // The coordinates are cut to whole numbers, 10.7 to 10 and 20.2 to 20, while the y of the words
  // keeps its fraction.
  EXPECT_TRUE(
      logged("DRIVE wheel -5 at 10,20: went to the window's tree; the tree's found none, "
             "taken by none; nearest \"Clips\" at y 40.5; moving: list 7"))
      << log_text();
  ASSERT_TRUE(run.wheel_report);
  // The wheel came at 1000, so 1200.9 is reported as +200 ms, cut and not rounded. With no tree
  // the followed words cannot be found, which ends the following and clears wheel_report.
  drive_wheel_report(run, nullptr, 1200.9);
  EXPECT_TRUE(logged("DRIVE wheel +200 ms: \"Clips\" no longer drawn")) << log_text();
  EXPECT_FALSE(run.wheel_report);
  EXPECT_EQ(scroll_diagnosis(ScrollSpot{12, true, false}),
            "what scrolls there, 12, a list at its end that way");
  EXPECT_EQ(scroll_diagnosis(ScrollSpot{12, true, true}),
            "what scrolls there, 12, a list not at its end that way");
  EXPECT_EQ(y_text(40), "40");
  // y_text gives the shortest digits that read back as the same double, hence no ".0" after 40 and
  // the long form for 0.1 + 0.2.
  EXPECT_EQ(y_text(0.1 + 0.2), "0.30000000000000004");
}

TEST_F(DriveRun, ImageReadyAsksThePictureStore) {
  struct Case {
    const char* script;
    const char* line;
  } cases[] = {
      {"image_ready mem:a", "DRIVE ok image_ready mem:a (0 ms)"},
      {"image_ready mem:",
       "DRIVE FAIL line 1: image_ready mem:: mem: names more than one "
       "picture: mem:a; mem:b"},
      {"image_ready", "DRIVE FAIL line 1: image_ready: a picture source is required"},
      {"timeout 10\nimage_ready mem:c",
       "DRIVE FAIL line 2: image_ready mem:c: picture was not "
       "requested or is still decoding after 10 ms"},
  };
  for (const Case& c : cases) {
    SetUp();
    // The picture store outlives a fixture, so it is emptied before and after each case; pictures
    // left over could change which names "mem:" matches.
    image_store_reset();
    int32_t next_id = 100;
    // next_id is held by reference and lives for one turn of the loop, so this function must not
    // be called after that turn.
    host->slots.load_image_bytes.fn = [&](const Bytes&, int32_t) { return next_id++; };
    host->slots.image_info.fn = [](int32_t, std::span<double> out) {
      out[0] = out[1] = out[2] = out[3] = 64;
      return 1;
    };
    // Both pictures are decoded before the script starts, so the first case passes after 0 ms.
    // "mem:" fits both names and fails at once instead of choosing one, while mem:c was never put
    // in the store and has to time out.
    for (const char16_t* key : {u"mem:a", u"mem:b"}) {
      image_put_bytes(key, Bytes{1, 2, 3});
      ASSERT_NE(image_decode_at(key, 64, 1, 0), nullptr);
    }
    start(c.script);
    ASSERT_TRUE(run_until_exit()) << c.script;
    EXPECT_TRUE(logged(c.line)) << c.script << "\n" << log_text();
    image_store_reset();
    TearDown();
  }
}

// A host runs frames only when asked: every one of these lines must still lead to the next.
TEST_F(DriveRun, StepsThatCauseNoRedrawStillReachTheNextLine) {
  // The wait lets the app's own first frames settle before the step.
  const char* scripts[] = {"wait 200\nmods shift\nlog next", "wait 200\nmove 5000 5000\nlog next",
                           "wait 200\nkey ctrl+q\nlog next", "wait 200\nresize 10 10\nlog next",
                           "wait 200\ntapxy 5000 5000\nlog next"};
  for (const char* s : scripts) {
    SetUp();
    host->env_vars[u"ULRA_DRIVE_KEEP_OPEN"] = u"1";
    start(s);
    // The result is not checked because a program kept open sets no exit code; the log tells
    // whether the run passed.
    run_until_exit(5000);
    EXPECT_TRUE(logged("DRIVE LOG next")) << s << "\n" << log_text();
    EXPECT_TRUE(logged("DRIVE PASS")) << s;
    TearDown();
  }
}

TEST_F(DriveRun, AHeldGestureEndsAtItsOwnTimeNotAtTheTimeOut) {
  // With the time-out far away, only frames asked at the gesture's due times end it soon.
  start("timeout 600000\nholdon 300 10 0 50 @100,100\nlog next");
  double begun = host->clock_ms;
  ASSERT_TRUE(run_until_exit(5000)) << log_text();
  EXPECT_TRUE(logged("DRIVE holdon 300 10 0 50 @100,100 from 100,100")) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG next"));
  // This is the host's clock, moved by the test and not by real time. A gesture ended by the
  // time-out would take it to 600000.
  EXPECT_LT(host->clock_ms - begun, 2000);
}

TEST_F(DriveRun, AGestureAsksNoFrameWhileNothingIsDue) {
  start("timeout 10\nholdon 1000 10 0 50 @100,100");
  host->run_frame();
  host->advance(16);
  host->run_frame();  // pressed; the move is due 1000 ms on
  int frames = 0;
  // Thirty steps of 16 ms make 480 ms, well short of the 1000 ms the press is held.
  for (int i = 0; i < 30; ++i) {
    host->advance(16);
    if (host->frame_wanted()) {
      ++frames;
      host->run_frame();
    }
  }
  // The press's own redraw at most; no frame after frame while the gesture waits.
  EXPECT_LE(frames, 1);
  // The index counts from 0, so 1 is the holdon line. The run is still there although far more
  // than its time-out of 10 ms has gone by: the hold is not cut short by it.
  EXPECT_EQ(drive_run()->index, 1);
}

TEST_F(DriveRun, WaitsAndChecksPassInOneFrame) {
  start("wait 100\nlog a\nlog b\nkey esc\nlog c");
  host->run_frame();
  // The wait began in the first frame, so 99 ms is one short of its end and the next single
  // millisecond completes it.
  host->advance(99);
  host->run_frame();
  EXPECT_FALSE(logged("DRIVE LOG a")) << log_text();
  host->advance(1);
  host->run_frame();
  // The wait ends, the checks and the key run in its frame; the line after the key waits.
  EXPECT_TRUE(logged("DRIVE LOG a")) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG b"));
  EXPECT_TRUE(logged("DRIVE key esc (17 0)"));
  EXPECT_FALSE(logged("DRIVE LOG c"));
  host->advance(16);
  host->run_frame();
  EXPECT_TRUE(logged("DRIVE LOG c"));
}

// The first frames of a start can take seconds between their start and their present's end; a
// wait reached after such a present still lasts its time from then.
TEST_F(DriveRun, AWaitCountsFromWhenItsStepBeganNotFromItsFramesStart) {
  start("wait 8000\nlog done");
  int slow = 1;
  double began = -1, done = -1;
  auto before = frame_step_hooks().after_present;
  frame_step_hooks().after_present = [&](WindowTree& w) {
    if (before) before(w);
    // Only the first present is slow, taking 3000 ms of the host's clock.
    if (slow > 0) {
      --slow;
      host->advance(3000);
    }
  };
  host->run_frame();
  began = host->clock_ms;  // the wait's line was reached after this frame's present
  // The loop acts as the host would: a frame 16 ms on if one is wanted, otherwise a jump to the
  // wake time, and a stop if neither is asked for. At 16 ms a frame the wait needs about 500
  // turns, so 1000 is ample.
  for (int guard = 0; guard < 1000 && done < 0 && !host->exit_code; ++guard) {
    if (host->frame_wanted())
      host->advance(16);
    else if (host->wake_at >= 0)
      host->clock_ms = std::max(host->clock_ms, host->wake_at);
    else
      break;
    host->run_frame();
    if (logged("DRIVE LOG done")) done = host->clock_ms;
  }
  ASSERT_GE(done, 0) << log_text();
  // A wait counted from the start of its frame would end 3000 ms early, about 5000 ms after began.
  EXPECT_GE(done - began, 8000) << log_text();
  EXPECT_LE(done - began, 8000 + 100) << log_text();
}

TEST_F(DriveRun, KeepOpenLeavesTheProgramRunning) {
  host->env_vars[u"ULRA_DRIVE_KEEP_OPEN"] = u"1";
  start("log a");
  host->run_frame();
  EXPECT_TRUE(logged("DRIVE PASS"));
  EXPECT_FALSE(host->exit_code);
}

TEST_F(DriveRun, PicksAndHostStepsAnswerForAHostWithout) {
  // The host answers a step with a text: the step's first word and a refusal. For picks that text
  // is just logged and the run goes on, while for system it is the reason for a failure.
  host->slots.run_script_step.fn = [](const String& s) {
    std::string w = host_text::to_utf8(s);
    return host_text::from_utf8(w.substr(0, w.find(' ')) +
                                ": this host takes no such step of a script");
  };
  start("picks x\nsystem y");
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_TRUE(logged("DRIVE picks: picks: this host takes no such step of a script")) << log_text();
  EXPECT_TRUE(
      logged("DRIVE FAIL line 2: system y: system: this host takes no such step of a script"));
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST_F(DriveRun, AClosedWindowHandsTheRunBackToTheFirst) {
  start("window 1\nwait 50\nlog back");
  // The window has to be known as open before the first frame, or the window step would fail with
  // "no window 1 is open".
  note_window_opened(1);
  host->run_frame();
  ASSERT_EQ(drive_run()->window, 1);
  // 100 ms is past the wait of 50, so the line is held back by the window alone and not by the
  // time.
  host->advance(100);
  host->run_frame();  // a frame of window 0: not the run's
  EXPECT_FALSE(logged("DRIVE LOG back"));
  host->complete(17, 1, 0);  // the host closed window 1
  host->advance(16);
  host->run_frame();
  host->advance(16);
  host->run_frame();
  EXPECT_TRUE(logged("DRIVE LOG back")) << log_text();
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST_F(DriveRun, ABase64ScriptRunsWhenThePlainOneIsEmpty) {
  host->env_vars[u"ULRA_DRIVE_B64"] = u"bG9nIGI2NA==";  // "log b64"
  // The plain script is empty here as in the first test, but the encoded one is set, so there is a
  // run.
  start("");
  ASSERT_TRUE(run_until_exit()) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG b64")) << log_text();
}

TEST_F(DriveRun, LintStepsPassWhateverTheyFindAndContrastTakesTwoFrames) {
  start("squeeze\ncorners\ncontrast\nlog after");
  host->run_frame();
  EXPECT_FALSE(logged("DRIVE LOG after"));  // the contrast step waits for a painted frame
  ASSERT_TRUE(run_until_exit(1000)) << log_text();
  EXPECT_TRUE(logged("DRIVE LOG after"));
  EXPECT_EQ(*host->exit_code, 0);
}

// An id holds a slot and a generation, and the drawn key is added to the slot number only when
// both fit the node living there. No id at all gives "none".
TEST(DriveNodeTag, NamesTheDrawnKeyOfTheNodeItWasGivenOnly) {
  Tree t;
  View icon = t.root_view().child(nullptr);
  set_drawn_as(icon, String(u"/icon/play/"));
  const std::string slot = std::to_string(icon.slot);
  EXPECT_EQ(node_tag(&t, icon.id()), slot + " (/icon/play/)");
  // An id of an earlier node in the same slot does not borrow the key of the node there now.
  EXPECT_EQ(node_tag(&t, NodeId{icon.slot, icon.generation + 1}), slot);
  EXPECT_EQ(node_tag(&t, std::nullopt), "none");
}

}  // namespace
}  // namespace ulra
