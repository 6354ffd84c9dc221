/*
 * Runs a text script against the live app and logs what passed or failed. drive_begin fills the
 * one run slot; on a frame of the chosen window drive_frame calls drive_step, which runs lines
 * until one waits, acts or fails, and then asks for the next frame at the time the current line
 * needs it. run_step offers a line to the handlers in turn, and a handler returns nothing for a
 * word that is not its own. Marks in DriveRunner separate new events from those before the last
 * action. Ending destroys the run, so it must be looked up again after a step.
 */
#include "drive/runner.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "drive/contrast.h"
#include "drive/script_text.h"
#include "drive/targets.h"
#include "drive/wheel_report.h"
#include "effect/runtime.h"
#include "field/field_window.h"
#include "field/text_field.h"
#include "frame_watch/frame_watch.h"
#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "input/input_window.h"
#include "json/json.h"
#include "lint/corners.h"
#include "lint/lint_walk.h"
#include "paint/images.h"
#include "runtime/app.h"
#include "runtime/input.h"
#include "runtime/system.h"
#include "window/frame_glue.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

using host_text::from_utf8;
using host_text::to_utf8;

// The one owner of the running script; an empty slot means that no script runs.
std::unique_ptr<DriveRunner>& run_slot() {
  static std::unique_ptr<DriveRunner> run;
  return run;
}

void log(const std::string& line) { host_log_line(from_utf8(line)); }

bool tester_action(int32_t command, const std::string& text) {
  return host_test_command(command, from_utf8(text));
}

Tree* tree() { return main_view_tree.get(); }

FieldWindow* fields() { return input_routes().fields; }

// Gives an empty text both for an empty field and for no focused field at all, so the "empty" step
// passes in either case.
std::string focused_field_text() {
  FieldWindow* f = fields();
  if (!f || f->focused_id == 0) return {};
  auto it = f->fields.find(f->focused_id);
  return it == f->fields.end() || !it->second ? std::string()
                                              : to_utf8(it->second->composed_text());
}

// Looks through all fields, focused or not. An empty text is found in any field that exists.
bool any_field_holds(const std::string& text) {
  FieldWindow* f = fields();
  if (!f) return false;
  String want = from_utf8(text);
  for (const auto& [id, field] : f->fields)
    if (field && field->composed_text().find(want) != String::npos) return true;
  return false;
}

int32_t pending_outside() { return static_cast<int32_t>(awaiting_list(effect_runtime()).size()); }

// A text of white space alone becomes empty; "  ok \n" becomes "ok".
std::string trim_report(const std::string& text) {
  size_t a = text.find_first_not_of(" \n\r\t"), b = text.find_last_not_of(" \n\r\t");
  return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

// Passed lets drive_step move on and run the next line in the same frame. Done means the step has
// moved on by itself and the frame's turn is over. Waiting runs the same line again later, Failed
// ends the script with the message in Ctx, and Ended means the run may no longer exist.
enum class Step { Passed, Done, Waiting, Failed, Ended };

// The whole file, or nothing when it cannot be read.
std::optional<std::string> file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built afresh for each try of a line. `now` is the frame's start time, while `elapsed` comes from
// the running clock, so the two must not be mixed.
struct Ctx {
  DriveRunner& run;
  WindowTree& window;
  double now;
  ScriptLine line;
  double elapsed;
  std::string message;  // of a failure
};

// Clears what belongs to a single line. The negative step_start makes drive_step stamp the next
// line when it first runs and clear frame_mark with it.
void advance(DriveRunner& run) {
  ++run.index;
  run.step_start = -1;
  run.shot_wait_from = -1;
  run.moves_given = 0;
  run.moved_at = -1;
}

// Tallies finished calls by name: "core: load (call 7)" adds one to "load". Entries without the
// "core: " prefix are passed over.
void count_answers(DriveRunner& run) {
  std::vector<std::string> done = awaiting_finished_since(effect_runtime(), run.answers_mark);
  for (const std::string& d : done) {
    if (d.rfind("core: ", 0) != 0) continue;
    std::string rest = d.substr(6);
    size_t call = rest.find(" (call ");
    ++run.answers[call == std::string::npos ? rest : rest.substr(0, call)];
  }
  // Moves past the entries that were skipped too, so nothing is looked at twice.
  run.answers_mark += static_cast<int32_t>(done.size());
}

// Closes a step that acted on the app. Moving the marks here means that a following "shown",
// "outside_done", "decoded" or "ready" looks only at what happened after the action.
void step_done(DriveRunner& run) {
  advance(run);
  count_answers(run);
  run.shown_mark = run.shown_count;
  run.outside_mark = awaiting_mark(effect_runtime());
  run.frame_now = true;
}

void ok_line(const Ctx& c) {
  log("DRIVE ok " + c.line.shown + " (" + whole_text(c.elapsed) + " ms)");
}

std::string not_so(const Ctx& c) { return "not so after " + whole_text(c.run.timeout) + " ms"; }
std::string not_so_outside(const Ctx& c) {
  return not_so(c) + " (awaiting " + std::to_string(pending_outside()) + " from outside)";
}

// Puts the message where drive_step picks it up, so a handler can fail in one return statement.
Step fail(Ctx& c, std::string message) {
  c.message = std::move(message);
  return Step::Failed;
}

// Waits while the condition does not hold, fails strictly after the time-out.
Step check(Ctx& c, bool holds, const std::string& message) {
  // The condition is tested before the time, so one that becomes true late still passes.
  if (holds) {
    ok_line(c);
    return Step::Passed;
  }
  if (c.elapsed > c.run.timeout) return fail(c, message);
  return Step::Waiting;
}

// Holds once, then passes in the first frame the window passed again.
Step one_more_frame(Ctx& c, bool holds, const std::string& message) {
  // A mark of 0 or more means the condition has held once; it is not asked again and the time-out
  // no longer applies. Held at frame count 40, the step passes at 41.
  if (c.run.frame_mark >= 0) {
    if (c.window.frame_count > c.run.frame_mark) {
      ok_line(c);
      return Step::Passed;
    }
    return Step::Waiting;
  }
  if (holds) {
    c.run.frame_mark = c.window.frame_count;
    return Step::Waiting;
  }
  if (c.elapsed > c.run.timeout) return fail(c, message);
  return Step::Waiting;
}

// Without a space the whole text is the first part. Just one space is taken away, so further ones
// stay at the front of the rest.
std::pair<std::string, std::string> cut_first_space(const std::string& s) {
  size_t sp = s.find(' ');
  if (sp == std::string::npos) return {s, {}};
  return {s.substr(0, sp), s.substr(sp + 1)};
}

bool cmd_meta() { return shortcut_platform() == 0; }

// Press and release go out in the same frame, with no time between them.
void tap_at(double x, double y, int32_t button) {
  on_pointer(0, x, y, button);
  on_pointer(2, x, y, button);
}

// A target step: acts at the chosen pressable point, waits, or fails with the diagnosis.
Step at_target(Ctx& c, const std::string& target, bool topmost,
               const std::function<void(double, double)>& act, bool log_at) {
  // "@X,Y" is the point itself: there are no words to look for.
  std::vector<DrivePoint> points;
  if (std::optional<DrivePoint> at = drive_point_literal(target))
    points.push_back(*at);
  else
    points = press_points(c.window, tree(), target);
  // Nothing to press yet is no failure: the words may still appear, so the line is tried again
  // until the time-out.
  if (points.empty()) {
    if (c.elapsed > c.run.timeout)
      return fail(c, find_pressable(c.window, tree(), target, c.run.timeout));
    return Step::Waiting;
  }
  DrivePoint p = topmost ? topmost_point(points) : lowest_point(points);
  // Taken before the act, because "changed" compares the later screen with these words.
  c.run.before_press = screen_words(c.window, tree());
  if (log_at)
    log("DRIVE " + c.line.word + " " + target + " at " + whole_text(p.first) + "," +
        whole_text(p.second));
  act(p.first, p.second);
  // Has to follow the act, so that the marks are set after it and whatever the act finishes at
  // once is not taken for a later result.
  step_done(c.run);
  return Step::Done;
}

// Lets the host type if it can and otherwise hands the text straight to the input.
Step type_text(Ctx& c, const std::string& text) {
  if (!tester_action(0, text)) {
    on_text(0, from_utf8(text), 0, 0);
  } else if (fields() && fields()->focused_id != 0) {
    // Text typed by the host may arrive later, so the next line is held back until some field
    // shows it. With no field focused there is nothing to wait for.
    c.run.typed_pending = text;
  }
  step_done(c.run);
  return Step::Done;
}

Step paste_text(Ctx& c, const String& text) {
  // The clipboard must be filled first, because the paste command carries no text of its own.
  host_copy_text(text);
  if (!tester_action(3, "")) on_text(8, text, 0, 0);
  step_done(c.run);
  return Step::Done;
}

Step runner_handshake(Ctx& c, bool typed) {
  const std::string& name = c.line.args;
  if (!c.run.watched)
    return fail(c,
                "the host watches no directory of the runner's (ULRA_DONE_DIR or ULRA_SHOT_DIR "
                "unset, or the host has none: a Tester's, the web's, iOS's)");
  // Reports are stored by name as they come in, so one that arrived before this line began is
  // found at once. It also stays stored, and a second line with the same name passes on it.
  auto it = c.run.runner_done.find(name);
  if (it == c.run.runner_done.end()) {
    if (c.elapsed > c.run.timeout)
      return fail(
          c, "not done after " + whole_text(c.run.timeout) + " ms (the runner said nothing of it)");
    return Step::Waiting;
  }
  std::string t = trim_report(it->second);
  if (typed) {
    // A report to be typed must carry something after "ok ": "ok 4821" types 4821, while a bare
    // "ok" fails.
    if (t.rfind("ok ", 0) == 0) return type_text(c, t.substr(3));
    return fail(c, "the runner did not do it: " + t);
  }
  // An empty report counts as success; any other text that does not start with "ok " is taken as
  // the reason for a failure.
  if (t.empty() || t == "ok" || t.rfind("ok ", 0) == 0) {
    ok_line(c);
    return Step::Passed;
  }
  return fail(c, "the runner did not do it: " + t);
}

// -- Gestures: one part per frame --

void end_gesture(DriveRunner& run) {
  // Unlike step_done this leaves outside_mark and shown_mark alone, so something that finished
  // while the gesture ran still counts for the next line.
  advance(run);
  run.frame_now = true;
}

// Does one frame's share of whichever gesture is running. Each branch clears the field that marks
// its gesture as running before end_gesture, or the gesture would go on into the next line.
void gesture_part(DriveRunner& run, WindowTree& w, double now) {
  if (run.release_at >= 0) {
    if (now < run.release_at) return;
    on_pointer(2, run.hold_x, run.hold_y, 0);
    run.release_at = -1;
    end_gesture(run);
  } else if (run.back_ms > 0) {
    // Progress follows the time, capped at 1, so slow frames make bigger steps but the gesture
    // still ends at its full distance.
    double f = std::min(1.0, (now - run.back_from) / run.back_ms);
    double x = run.back_edge == 1 ? w.width - f * run.back_distance : f * run.back_distance;
    on_back(1, x, f, run.back_edge);
    // The last progress is reported first, then the outcome: 3 if the script asked for "off", else
    // 2.
    if (f >= 1) {
      on_back(run.back_cancel ? 3 : 2, x, f, run.back_edge);
      run.back_ms = 0;
      end_gesture(run);
    }
  } else if (run.swipe_ms > 0) {
    double f = std::min(1.0, (now - run.swipe_from) / run.swipe_ms);
    // The wheel takes differences, so just the share since the last frame is sent. For distance
    // 120 over 300 ms, a first frame after 100 ms sends -40.
    on_wheel(w.width / 2, w.height / 2, (f - run.swipe_done) * -run.swipe_distance, 0, 0);
    run.swipe_done = f;
    if (f >= 1) {
      run.swipe_ms = 0;
      end_gesture(run);
    }
  } else if (run.drag_ms > 0) {
    // For "holdon" the start lies in the future; until then the pointer rests where it was
    // pressed.
    if (now < run.drag_from) return;
    double f = std::min(1.0, (now - run.drag_from) / run.drag_ms);
    // Fills in moves between the last place and this one. With 4 samples the loop sends the points
    // at a quarter, half and three quarters, and on_pointer below sends the last; with 1 sample it
    // sends none.
    for (int32_t k = 1; k < run.samples; ++k) {
      double g = run.drag_done + (f - run.drag_done) * k / run.samples;
      run_pointer_event(1, run.drag_x + g * run.drag_dx, run.drag_y + g * run.drag_dy, 0,
                        modifiers_signal().untracked(), run.apart ? 0 : 1, false);
    }
    run.drag_done = f;
    double x = run.drag_x + f * run.drag_dx, y = run.drag_y + f * run.drag_dy;
    on_pointer(1, x, y, 0);
    // Released once the way is covered and the rest at the end is over as well.
    if (f >= 1 && now >= run.drag_from + run.drag_ms + run.drag_end_hold) {
      run.drag_end_hold = 0;
      on_pointer(2, x, y, 0);
      run.drag_ms = 0;
      end_gesture(run);
    }
  }
}

// Idle values are -1 for release_at and 0 for the three durations. A gesture started with a
// duration of 0 would therefore not count as running.
bool gesture_running(const DriveRunner& r) {
  return r.release_at >= 0 || r.back_ms > 0 || r.swipe_ms > 0 || r.drag_ms > 0;
}

// When the running gesture next has something to do.
double gesture_due(const DriveRunner& r, double now) {
  if (r.release_at >= 0) return r.release_at;
  // A back swipe or wheel swipe has something to send in every frame, so it is due at once.
  if (r.back_ms > 0 || r.swipe_ms > 0) return now;
  if (now < r.drag_from) return r.drag_from;
  if (now < r.drag_from + r.drag_ms) return now;
  // The way is covered; the next thing to do is the release after the rest at the end.
  return r.drag_from + r.drag_ms + r.drag_end_hold;
}

// Presses now and leaves the moves to gesture_part. `ms` must be above zero, which the callers
// ensure by asking for at least 16.
Step start_drag(Ctx& c, double x, double y, double dx, double dy, double ms, double from,
                double end_hold) {
  DriveRunner& r = c.run;
  r.drag_x = x;
  r.drag_y = y;
  r.drag_dx = dx;
  r.drag_dy = dy;
  r.drag_ms = ms;
  r.drag_done = 0;
  r.drag_from = from;
  r.drag_end_hold = end_hold;
  log("DRIVE " + c.line.word + " " + c.line.args + " from " + whole_text(x) + "," + whole_text(y));
  on_pointer(0, x, y, 0);
  return Step::Waiting;
}

// The focused control as a script reads it: its spoken name (else its words), the widest edge
// it or a part inside it draws and whether it draws a focus ring, and where it lies.
struct FocusSeen {
  bool any{false};
  std::string name;
  double edge{0};
  bool ring{false};
  double x{0}, y{0};
};

FocusSeen focus_seen() {
  FocusSeen f;
  Tree* t = tree();
  if (t == nullptr || !t->is_live(t->focused)) return f;
  int32_t slot = t->focused.slot;
  const Node& n = t->node(slot);
  f.any = true;
  const std::shared_ptr<const SaysRecord>& says = n.cold_read().says;
  // An empty label counts as none, and the painted words are used instead.
  f.name = to_utf8(says && !says->label.empty() ? says->label : n.paint.words);
  f.ring = n.paint.ring.size != 0;
  // One walk over the placed nodes finds both the focused node's place and the widest edge among
  // its parts.
  t->each_placed_all([&](int32_t s, const PaintedRecord&, double x, double y, double, double) {
    if (s == slot) {
      f.x = x;
      f.y = y;
    }
    if (!t->is_inside(slot, s)) return;
    const Edge& e = t->node(s).paint.edge;
    // An edge whose colour has a zero low byte is left out, however wide it is.
    if ((e.colour & 0xffu) != 0) f.edge = std::max(f.edge, e.width);
  });
  return f;
}

// Reads like "Save" edge=2.0 ring=yes at 10,20, with the name in quotes, or "none" without a live
// focus.
std::string focus_words(const FocusSeen& f) {
  if (!f.any) return "none";
  std::ostringstream edge;
  edge.precision(1);
  edge << std::fixed << f.edge;
  return "\"" + f.name + "\" edge=" + edge.str() + " ring=" + (f.ring ? "yes" : "no") + " at " +
         whole_text(f.x) + "," + whole_text(f.y);
}

// Puts the words of a target back together: parts 10, 0, 300, Save, as, taken from 3, give "Save
// as".
std::string join_from(const std::vector<std::string>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) out += (i > from ? " " : "") + parts[i];
  return out;
}

// What every step reads of its line, split once.
struct StepWords {
  // The references point into the Ctx and its parsed line, so this must not outlive the Ctx it was
  // made from.
  DriveRunner& r;
  WindowTree& w;
  const std::string& word;
  const std::string& args;
  std::vector<std::string> parts;
};

// The script's own pace and the window it drives.
std::optional<Step> run_pacing_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  // Passes without a mark being moved, so the lines after a wait still see what finished during
  // it.
  if (word == "wait") return c.elapsed >= drive_number(args) ? Step::Passed : Step::Waiting;
  if (word == "timeout") {
    r.timeout = drive_number(args);
    return Step::Passed;
  }
  if (word == "samples") {
    // At least 1, because gesture_part divides by it.
    r.samples = std::max(1, drive_whole(drive_number(parts[0])));
    r.apart = parts.size() > 1 && parts[1] == "apart";
    return Step::Passed;
  }
  if (word == "window") {
    int32_t n = drive_whole(drive_number(args));
    // Refused at once rather than waited for: a serial of 0 means that no such window is open now.
    if (window_open_serial(n) == 0) return fail(c, "no window " + std::to_string(n) + " is open");
    r.window = n;
    return Step::Passed;
  }
  return std::nullopt;
}

// Steps that wait for, or check, what the app shows or says.
std::optional<Step> run_check_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  if (word == "empty") {
    std::string t = focused_field_text();
    // "empty now" judges this very moment, where plain "empty" waits.
    if (args == "now") {
      if (!t.empty()) return fail(c, "the focused field holds \"" + t + "\"");
      log("DRIVE ok " + c.line.shown);
      return Step::Passed;
    }
    return check(c, t.empty(), not_so(c));
  }
  if (word == "said") {
    const std::vector<std::string>& said = said_list();
    // Reading goes on behind the last match, so one saying serves one line, and sayings skipped on
    // the way are not looked at again. After a, b, a, the line "said b" leaves the third entry for
    // "said a".
    for (size_t p = r.said_read; p < said.size(); ++p) {
      if (said[p].find(args) == std::string::npos) continue;
      r.said_read = p + 1;
      log("DRIVE ok " + c.line.shown + " (" + whole_text(c.elapsed) + " ms): " + said[p]);
      return Step::Passed;
    }
    if (c.elapsed > r.timeout)
      return fail(c, "not said after " + whole_text(r.timeout) + " ms (the last: " +
                         (said.empty() ? std::string("none") : said.back()) + ")");
    return Step::Waiting;
  }
  if (word == "until") return check(c, !nodes_with_words(w, tree(), args).empty(), not_so(c));
  if (word == "untiln") {
    // "untiln 3 Save" waits for at least three nodes with the words. Without a space there are no
    // words to count, so it cannot hold.
    auto [n, text] = cut_first_space(args);
    bool spaced = args.find(' ') != std::string::npos;
    return check(c,
                 spaced && static_cast<int64_t>(nodes_with_words(w, tree(), text).size()) >=
                               drive_whole(drive_number(n)),
                 not_so(c));
  }
  if (word == "gone") return check(c, nodes_with_words(w, tree(), args).empty(), not_so(c));
  if (word == "field") {
    std::string t = args;
    // Turns a written backslash and n into a line break. Each round shortens the text by one, so
    // the loop ends.
    for (size_t p; (p = t.find("\\n")) != std::string::npos;) t.replace(p, 2, "\n");
    return check(c, any_field_holds(t), not_so(c));
  }
  if (word == "outside_done" || word == "decoded" || word == "ready") {
    std::vector<std::string> found;
    // Looks at what finished since outside_mark, that is, since the last step that acted.
    for (const std::string& d : awaiting_finished_since(effect_runtime(), r.outside_mark)) {
      bool m = word == "outside_done" ? d.find(args) != std::string::npos
                                      : drive_line_matches(word, args, d);
      if (m) found.push_back(d);
    }
    // For "outside_done" the text must single out one event; two matches fail at once instead of
    // one being chosen.
    if (word == "outside_done" && found.size() > 1) {
      std::string all;
      for (size_t i = 0; i < found.size(); ++i) all += (i ? "; " : "") + found[i];
      return fail(c, args + " names more than one thing done outside: " + all);
    }
    return one_more_frame(c, !found.empty(), not_so_outside(c));
  }
  // shown_count grows when the app turns from hidden to shown, so this waits for such a turn after
  // the last action.
  if (word == "shown") return one_more_frame(c, r.shown_mark < r.shown_count, not_so_outside(c));
  if (word == "answered") {
    int32_t used = r.answers_used[args];
    // Brings the tally up to date first; without it an answer from this frame would go unseen.
    count_answers(r);
    bool was_marked = r.frame_mark >= 0;
    Step s = one_more_frame(c, used < r.answers[args], not_so_outside(c));
    // One answer is used up by one line, so two "answered load" lines need two finished calls.
    if (s == Step::Passed && was_marked) ++r.answers_used[args];
    return s;
  }
  if (word == "image_ready") {
    if (args.empty()) return fail(c, "a picture source is required");
    auto [state, sources] = image_status_for(from_utf8(args));
    // 1 is ready, -1 could not be decoded and -2 fits several pictures. Any other state keeps
    // waiting, as the picture may not have been asked for yet.
    if (state == 1) {
      ok_line(c);
      return Step::Passed;
    }
    if (state == -1)
      return fail(c, "picture " + to_utf8(sources.front()) + " could not be decoded");
    if (state == -2) {
      std::string all;
      for (size_t i = 0; i < sources.size(); ++i) all += (i ? "; " : "") + to_utf8(sources[i]);
      return fail(c, args + " names more than one picture: " + all);
    }
    if (c.elapsed > r.timeout)
      return fail(c, "picture was not requested or is still decoding after " +
                         whole_text(r.timeout) + " ms");
    return Step::Waiting;
  }
  if (word == "done") return runner_handshake(c, false);
  if (word == "typedone") return runner_handshake(c, true);
  if (word == "notice" || word == "noticed" || word == "nonotice") {
    bool found = tester_action(word == "notice" ? 6 : 7, args);
    // "nonotice" passes the first time none is found; it does not watch for the whole time-out.
    bool holds = word == "nonotice" ? !found : found;
    if (!holds) {
      if (c.elapsed > r.timeout)
        return fail(c, "no such notification after " + whole_text(r.timeout) + " ms");
      return Step::Waiting;
    }
    ok_line(c);
    // "notice" goes through step_done and so moves the marks; the two that merely look go on with
    // the marks as they were.
    if (word == "notice") {
      step_done(r);
    } else {
      advance(r);
      r.frame_now = true;
    }
    return Step::Done;
  }
  if (word == "changed") {
    // The words on screen holding TEXT differ from what they were just before the last press.
    auto holding = [&](const std::vector<std::string>& all) {
      std::vector<std::string> out;
      for (const std::string& s : all)
        if (s.find(args) != std::string::npos) out.push_back(s);
      return out;
    };
    // The earlier list is the one taken by the last tap, tap1, tapxy, hover or rightclick; hold
    // and the drags do not renew it. Order and number count too, so a second copy of the same
    // words is a change.
    std::vector<std::string> before = holding(r.before_press),
                             now = holding(screen_words(w, tree()));
    std::string was;
    for (const std::string& s : before) was += (was.empty() ? "" : " | ") + s;
    return check(c, before != now, not_so(c) + " (still \"" + was + "\")");
  }
  if (word == "focus") {
    // Reports the focus as it is and passes, even when there is none.
    log("DRIVE FOCUS " + focus_words(focus_seen()));
    return Step::Passed;
  }
  if (word == "focused") {
    // Waits for the focus on a control whose name holds TEXT, then for the frame that draws it.
    FocusSeen f = focus_seen();
    bool holds = f.any && f.name.find(args) != std::string::npos;
    // Once the focus has matched, the next frame passes without asking again, and the line logged
    // then shows the focus as it is by that time.
    Step step = one_more_frame(c, holds, not_so(c) + " (the focus: " + focus_words(f) + ")");
    if (step == Step::Passed) log("DRIVE FOCUS " + focus_words(f));
    return step;
  }
  if (word == "controls") {
    for (const DriveControl& k : pressable_controls(w, tree()))
      log("DRIVE CONTROL " + k.name + " at " + whole_text(k.x) + "," + whole_text(k.y));
    return Step::Passed;
  }
  if (word == "file" || word == "nofile") {
    // "file PATH [TEXT]": the file exists (and holds TEXT); "nofile PATH": it does not.
    auto [path, text] = cut_first_space(args);
    std::optional<std::string> held = file_text(path);
    // A file that cannot be read counts as absent. With no TEXT the search is for an empty string,
    // which any readable file satisfies.
    bool holds = word == "nofile" ? !held : held && held->find(text) != std::string::npos;
    Step s =
        check(c, holds, not_so(c) + (held ? " (it holds \"" + held->substr(0, 200) + "\")" : ""));
    // A change on disk wakes no frame, so the step asks for another look itself.
    if (s == Step::Waiting) r.poll_at = c.now + 50;
    return s;
  }
  if (word == "clipboard") {
    // The clipboard's text or one of its files holds TEXT; asked again until it does.
    if (r.paste_snap == 0) {
      // The snapshot is taken once and its number kept in the run, since the host may need several
      // frames to fill it.
      std::optional<int32_t> snap = host_paste_begin();
      if (!snap || *snap == 0) return fail(c, "this host takes no clipboard snapshot");
      r.paste_snap = *snap;
    }
    if (host_paste_ready(r.paste_snap) == 0) {
      if (c.elapsed > r.timeout) {
        // Freed and set to zero before failing, so that neither the snapshot nor its number is
        // left behind.
        host_paste_free(r.paste_snap);
        r.paste_snap = 0;
        return fail(c, "the clipboard did not answer after " + whole_text(r.timeout) + " ms");
      }
      r.poll_at = c.now + 50;
      return Step::Waiting;
    }
    std::string held = to_utf8(host_paste_text(r.paste_snap));
    // File names are added after the text, one to a line, so one search covers both.
    for (int32_t i = 0, n = host_paste_file_count(r.paste_snap); i < n; ++i)
      held += "\n" + to_utf8(host_paste_file_name(r.paste_snap, i));
    // Given back after each reading, match or not. A miss then takes a new snapshot at the next
    // try, which is how a later change of the clipboard is seen.
    host_paste_free(r.paste_snap);
    r.paste_snap = 0;
    bool holds = held.find(args) != std::string::npos;
    Step s = check(c, holds, not_so(c) + " (it holds \"" + held.substr(0, 200) + "\")");
    if (s == Step::Waiting) r.poll_at = c.now + 200;
    return s;
  }
  return std::nullopt;
}

// Taps, holds, drags and swipes.
std::optional<Step> run_pointer_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  // Both press the words found; "tap1" takes the topmost match and "tap" the lowest.
  if (word == "tap" || word == "tap1")
    return at_target(
        c, args, word == "tap1", [](double x, double y) { tap_at(x, y, 0); }, true);
  if (word == "tapxy") {
    if (parts.size() < 2) return fail(c, "tapxy X Y");
    // Recorded here because this step does not go through at_target, which does it for the other
    // taps.
    r.before_press = screen_words(w, tree());
    tap_at(drive_number(parts[0]), drive_number(parts[1]), 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "hold") {
    size_t sp = args.find(' ');
    // "hold Save" uses 600 ms, "hold 900 Save" uses 900. Whatever stands before the first space is
    // read as the time, so words with a space in them need a time in front.
    double ms = sp == std::string::npos ? 600 : drive_number(args.substr(0, sp));
    std::string text = sp == std::string::npos ? args : args.substr(sp + 1);
    std::vector<DrivePoint> points = press_points(w, tree(), text);
    if (points.empty()) {
      if (c.elapsed > r.timeout) return fail(c, find_pressable(w, tree(), text, r.timeout));
      return Step::Waiting;
    }
    DrivePoint p = lowest_point(points);
    on_pointer(0, p.first, p.second, 0);
    r.hold_x = p.first;
    r.hold_y = p.second;
    // Setting this makes the hold a running gesture, and gesture_part releases the pointer at the
    // stored place.
    r.release_at = c.now + ms;
    return Step::Waiting;
  }
  if (word == "drag") {
    if (parts.size() < 4) return fail(c, "drag X Y DX DY [MS]");
    double x = drive_number(parts[0]), y = drive_number(parts[1]);
    // A negative start counts from the far side: in a window 400 wide, -10 is 390.
    if (x < 0) x += w.width;
    if (y < 0) y += w.height;
    // At least 16 ms: with 0 the drag would not count as running, and the same line would press
    // again in the next frame.
    double ms = parts.size() > 4 ? std::max(16.0, drive_number(parts[4])) : 300;
    return start_drag(c, x, y, drive_number(parts[2]), drive_number(parts[3]), ms, c.now, 0);
  }
  if (word == "dragon") {
    if (parts.size() < 4) return fail(c, "dragon DX DY MS TEXT");
    // The words come last because they may contain spaces.
    std::string text = join_from(parts, 3);
    std::vector<DrivePoint> points = press_points(w, tree(), text);
    if (points.empty()) {
      if (c.elapsed > r.timeout) return fail(c, find_pressable(w, tree(), text, r.timeout));
      return Step::Waiting;
    }
    DrivePoint p = lowest_point(points);
    return start_drag(c, p.first, p.second, drive_number(parts[0]), drive_number(parts[1]),
                      std::max(16.0, drive_number(parts[2])), c.now, 0);
  }
  if (word == "holdon") {
    if (parts.size() < 5) return fail(c, "holdon MS DX DY MOVE TEXT");
    std::string text = join_from(parts, 4);
    std::vector<DrivePoint> points;
    if (text.rfind("@", 0) == 0) {
      // A point that cannot be read leaves the list empty, so the line waits and fails at the
      // time-out like words that are not found.
      if (auto p = drive_point_literal(text)) points.push_back(*p);
    } else {
      points = press_points(w, tree(), text);
    }
    if (points.empty()) {
      if (c.elapsed > r.timeout) return fail(c, find_pressable(w, tree(), text, r.timeout));
      return Step::Waiting;
    }
    DrivePoint p = lowest_point(points);
    double ms = drive_number(parts[0]);
    // The same rest stands before and after the move. "holdon 500 0 80 200 Save" moves from 500 to
    // 700 ms and lets go at 1200.
    return start_drag(c, p.first, p.second, drive_number(parts[1]), drive_number(parts[2]),
                      std::max(16.0, drive_number(parts[3])), c.now + ms, ms);
  }
  if (word == "swipe") {
    r.swipe_distance = drive_number(parts[0]);
    r.swipe_ms = parts.size() > 1 ? std::max(16.0, drive_number(parts[1])) : 300;
    // Cleared because gesture_part sends differences from it; a leftover 1 from the last swipe
    // would send the wrong way first.
    r.swipe_done = 0;
    r.swipe_from = c.now;
    log("DRIVE swipe " + args);
    return Step::Waiting;
  }
  if (word == "backswipe") {
    r.back_ms = 300;
    r.back_edge = 0;
    r.back_cancel = false;
    // Options follow the distance in any order; what is neither "right" nor "off" is read as the
    // duration.
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] == "right")
        r.back_edge = 1;
      else if (parts[i] == "off")
        r.back_cancel = true;
      else
        r.back_ms = std::max(16.0, drive_number(parts[i]));
    }
    r.back_distance = drive_number(parts[0]);
    r.back_from = c.now;
    log("DRIVE backswipe " + args);
    // The start is sent here, at the edge itself; gesture_part sends the progress and the end.
    on_back(0, r.back_edge == 1 ? w.width : 0, 0, r.back_edge);
    return Step::Waiting;
  }
  return std::nullopt;
}

// The wheel, the pointer's moves and the latency probe.
std::optional<Step> run_wheel_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  if (word == "wheel") {
    auto [dy, mods] = cut_first_space(args);
    auto [bits, bad] = wheel_mods(mods);
    if (bits < 0) return fail(c, "wheel DY [cmd+ctrl+alt+shift]: " + bad);
    double x = w.width / 2, y = w.height / 2, amount = drive_number(dy);
    // Read before the wheel is sent, since the report compares these words and this spot with what
    // comes after.
    std::optional<NearWords> near = nearest_words(tree(), x, y);
    ScrollSpot spot = scroll_spot_at(w, x, y, amount);
    // Cleared so that what is read after on_wheel comes from this wheel alone.
    input().wheel_state = 0;
    if (Tree* t = tree()) t->last_wheel_hit = t->last_wheel_taker = NodeId{-1, -1};
    // The modifiers go four bits up: 2 is sent as 32.
    on_wheel(x, y, 0, amount, bits * 16);
    auto known = [](NodeId n) { return n.slot >= 0 ? std::optional<NodeId>(n) : std::nullopt; };
    Tree* t = tree();
    drive_wheel_line(
        r, t, x, y, dy, input().wheel_state, spot, t ? known(t->last_wheel_hit) : std::nullopt,
        t ? known(t->last_wheel_taker) : std::nullopt, near, moving_lists(w), frame_start_ms);
    step_done(r);
    return Step::Done;
  }
  if (word == "wheelat" || word == "wheelxat") {
    size_t sp = args.find(' ');
    if (sp == std::string::npos) return fail(c, word + " D TEXT");
    double d = drive_number(args.substr(0, sp));
    std::string text = args.substr(sp + 1);
    // Searches all nodes with the words, not just pressable ones, as a wheel needs nothing to
    // press.
    std::vector<TargetPoint> points = nodes_with_words(w, tree(), text);
    if (points.empty()) {
      if (c.elapsed > r.timeout) return fail(c, find_pressable(w, tree(), text, r.timeout));
      return Step::Waiting;
    }
    std::vector<DrivePoint> ps;
    for (const TargetPoint& p : points) ps.push_back({p.x, p.y});
    DrivePoint p = lowest_point(ps);
    log("DRIVE " + word + " " + text + " at " + whole_text(p.first) + "," + whole_text(p.second));
    if (word == "wheelat")
      on_wheel(p.first, p.second, 0, d, 0);
    else
      on_wheel(p.first, p.second, d, 0, 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "move") {
    if (parts.size() < 2) return fail(c, "move X Y");
    on_pointer(1, drive_number(parts[0]), drive_number(parts[1]), 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "moveuntil") {
    // What a move brings up for a while (bars that fade again at rest) can run out before a
    // window held up for as long draws it: the pointer is moved again, a pixel on and back,
    // each time the words are looked for and not there, as a hand that goes on moving.
    auto [x, rest] = cut_first_space(args);
    auto [y, text] = cut_first_space(rest);
    if (x.empty() || y.empty() || text.empty()) return fail(c, "moveuntil X Y TEXT");
    // The words are looked for before the pointer is moved, so if they already show nothing is
    // sent.
    if (!nodes_with_words(w, tree(), text).empty()) {
      ok_line(c);
      return Step::Passed;
    }
    if (c.elapsed > r.timeout) return fail(c, not_so(c));
    // At most one move per 100 ms, whatever the frame rate.
    if (r.moves_given == 0 || c.now - r.moved_at >= 100) {
      // Alternates 0 and 1, so for 50,60 the pointer goes to 50,60, then 51,61, then back. Two
      // moves to the same point would be no movement.
      const double by = r.moves_given++ % 2;
      on_pointer(1, drive_number(x) + by, drive_number(y) + by, 0);
      r.moved_at = c.now;
    }
    // Asks to be run again when the next move is due, rather than at the time-out.
    r.poll_at = r.moved_at + 100;
    return Step::Waiting;
  }
  if (word == "hover")
    return at_target(
        c, args, false, [](double x, double y) { on_pointer(1, x, y, 0); }, true);
  if (word == "rightclick")
    return at_target(
        c, args, false, [](double x, double y) { tap_at(x, y, 2); }, true);
  if (word == "latency") {
    auto [kind, target] = cut_first_space(args);
    // The middle of the window is used when there is no target, and also when an "@" target cannot
    // be read as a point.
    DrivePoint p{w.width / 2, w.height / 2};
    if (!target.empty()) {
      if (target[0] == '@') {
        if (auto q = drive_point_literal(target)) p = *q;
      } else {
        std::vector<TargetPoint> points = nodes_with_words(w, tree(), target);
        if (points.empty()) {
          if (c.elapsed > r.timeout) return fail(c, find_pressable(w, tree(), target, r.timeout));
          return Step::Waiting;
        }
        std::vector<DrivePoint> ps;
        for (const TargetPoint& q : points) ps.push_back({q.x, q.y});
        p = lowest_point(ps);
      }
    }
    log("DRIVE latency " + kind + " at " + whole_text(p.first) + "," + whole_text(p.second));
    char buf[96];
    // The host gets the kind and the point in one text, such as "scroll 200 300".
    std::snprintf(buf, sizeof buf, " %g %g", p.first, p.second);
    if (!tester_action(12, kind + buf))
      return fail(c, "latency: this host measures no input latency, or not " + kind +
                         " (type, scroll, drag, anim)");
    step_done(r);
    return Step::Done;
  }
  return std::nullopt;
}

// Typed text, keys and modifiers.
std::optional<Step> run_text_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  if (word == "type") return type_text(c, args);
  if (word == "mark") {
    // If the host does not take it, the text goes in directly with its length in String units as
    // the third value.
    if (!tester_action(1, args))
      on_text(1, from_utf8(args), static_cast<int32_t>(from_utf8(args).size()), 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "enter") {
    if (!tester_action(2, "")) on_key(7, 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "clear" || word == "backspace") {
    // "clear" is "backspace" with one key sent before it.
    if (word == "clear") on_key(12, 0);
    if (!tester_action(5, "")) on_key(1, 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "back") {
    on_back(2, 0, 0, 0);
    step_done(r);
    return Step::Done;
  }
  if (word == "paste") return paste_text(c, from_utf8(args));
  if (word == "pasten") {
    size_t sp = args.find(' ');
    // Without a count in front the whole text is pasted once.
    if (sp == std::string::npos) return paste_text(c, from_utf8(args));
    double n = drive_number(args.substr(0, sp));
    std::optional<std::u16string> text = repeat_to(from_utf8(args.substr(sp + 1)), drive_whole(n));
    // The repeating gives nothing back when the count is beyond the limit, and the step fails
    // before the clipboard is touched.
    if (!text) return fail(c, "pasten makes at most " + std::to_string(kPasteMost) + " characters");
    return paste_text(c, *text);
  }
  if (word == "mods") {
    int32_t bits = parse_mods(args, cmd_meta());
    if (bits < 0) return fail(c, "mods cmd+ctrl+alt+shift, or none");
    log("DRIVE mods " + args + " (" + std::to_string(bits) + ")");
    on_key(0, bits);
    step_done(r);
    return Step::Done;
  }
  if (word == "key") {
    // The code and its modifiers depend on the platform's shortcut key, which cmd_meta tells.
    auto key = drive_key_code(args, cmd_meta());
    if (!key) return fail(c, "no such key");
    log("DRIVE key " + args + " (" + std::to_string(key->first) + " " +
        std::to_string(key->second) + ")");
    on_key(key->first, key->second);
    step_done(r);
    return Step::Done;
  }
  return std::nullopt;
}

// Events the system would send: its messages, the input method, the trackpad.
std::optional<Step> run_host_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  if (word == "system" || word == "viewsaid" || word == "appsaid" || word == "ime" ||
      word == "picks") {
    // These words are passed on whole. An empty answer is success and any other is the reason for
    // failing, except for "picks", whose answer is what was asked for.
    std::string answer = to_utf8(host_run_script_step(from_utf8(word + " " + args)));
    if (word == "picks") {
      if (!answer.empty()) log("DRIVE picks: " + answer);
      return Step::Passed;
    }
    if (!answer.empty()) return fail(c, answer);
    step_done(r);
    return Step::Done;
  }
  if (word == "trackpad") {
    if (parts.size() == 1 && parts[0] == "begin")
      on_text(9, {}, 0, 0);
    else if (parts.size() == 1 && parts[0] == "end")
      on_text(11, {}, 0, 0);
    else if (parts.size() == 2)
      on_text(10, {}, drive_whole(drive_number(parts[0]) * 64),
              drive_whole(drive_number(parts[1]) * 64));
    else
      return fail(c, "trackpad begin | DX DY | end");
    step_done(r);
    return Step::Done;
  }
  return std::nullopt;
}

// The window, pictures of it, and the script's end.
std::optional<Step> run_window_step(Ctx& c, const StepWords& in) {
  auto& [r, w, word, args, parts] = in;

  if (word == "resize") {
    if (parts.size() < 2 || args.empty()) return fail(c, "resize W H");
    // A host that cannot resize is logged and the script goes on; this is no failure.
    if (!tester_action(
            8, whole_text(drive_number(parts[0])) + "x" + whole_text(drive_number(parts[1]))))
      log("DRIVE resize: the host cannot");
    step_done(r);
    return Step::Done;
  }
  if (word == "shot") {
    // The first try asks the host. If it cannot save the picture, drive_shot has logged a SHOT
    // line, and the script stands still for 1500 ms so that the screen can be captured from
    // outside before another line changes it.
    if (r.shot_wait_from < 0) {
      if (drive_shot(r, args)) {
        return Step::Passed;
      }
      r.shot_wait_from = c.now;
      return Step::Waiting;
    }
    if (c.now >= r.shot_wait_from + 1500) {
      return Step::Passed;
    }
    return Step::Waiting;
  }
  if (word == "infront") {
    // The host has said the app is shown and in front: its first map's events are all in.
    return check(c, r.host_said && (r.host_visibility & 3) == 3, not_so(c));
  }
  if (word == "hosted") {
    // From here on drive_keeps_front answers false, and the app takes the visibility the host last
    // gave.
    r.hosted = true;
    log("DRIVE ok hosted: the host's word on the app taken (" + std::to_string(r.host_visibility) +
        ")");
    set_app_visibility(r.host_visibility);
    return Step::Passed;
  }
  if (word == "screen") {
    // "screen boxes" logs the boxes; any other argument gives the summary.
    if (args == "boxes") {
      log("DRIVE SCREEN BOXES " + screen_boxes(w, tree()));
      return Step::Passed;
    }
    log("DRIVE SCREEN " + screen_summary(w, tree(), 0));
    return Step::Passed;
  }
  if (word == "log") {
    log("DRIVE LOG " + args);
    return Step::Passed;
  }
  if (word == "drop") {
    if (!tester_action(13, args)) return fail(c, "this host lets no script drop files");
    ok_line(c);
    step_done(r);
    return Step::Done;
  }
  if (word == "squeeze") {
    for (const String& f : lint_squeeze(w)) log("DRIVE SQUEEZE " + to_utf8(f));
    return Step::Passed;
  }
  if (word == "corners") {
    // Refreshed before the walk, whose callback runs the check that reads them.
    refresh_corner_rules(w);
    std::vector<std::string> found;
    lint_tree_walk(
        w, tree(), [&] { found = lint_corners(w); }, false, false, false);
    for (const std::string& f : found) log("DRIVE CORNER " + f);
    return Step::Passed;
  }
  if (word == "contrast") {
    // Takes two visits. The first arms the owner log and has the window painted again; the second
    // stops it and audits the frame painted in between.
    if (!r.contrast_armed) {
      // The next frame paints with its owners logged.
      r.contrast_armed = true;
      contrast_probe_reset(w);
      lint_contrast();
      mark_layout_dirty();
      return Step::Waiting;
    }
    r.contrast_armed = false;
    // Stopped before the audit, which needs the log but no further logging.
    contrast_probe_stop(w);
    for (const std::string& l : contrast_audit(w, tree(), 1.25)) log("DRIVE CONTRAST " + l);
    // Has the window painted once more, now without owners.
    mark_layout_dirty();
    return Step::Passed;
  }
  if (word == "exit") {
    drive_end(0);
    return Step::Ended;
  }
  if (word == "ends") {
    // There is no way to pass: the step is over when the app itself goes away, and waiting too
    // long is a failure.
    if (c.elapsed > r.timeout)
      return fail(c, "the app did not end by itself within " + whole_text(r.timeout) + " ms");
    return Step::Waiting;
  }
  if (word == "linger") {
    log("DRIVE PASS");
    // Replaces the whole script, so nothing after this line runs. The pass is already logged and
    // "quit" logs no second one. `args` belongs to the Ctx and not to the old lines, so it is
    // still valid here.
    r.lines = {"wait " + args, "quit"};
    r.index = 0;
    r.step_start = -1;
    r.frame_now = true;
    return Step::Done;
  }
  if (word == "quit") {
    // Destroys the run that `r` refers to, so nothing after this may use it.
    run_slot().reset();
    drive_stepping = false;
    host_exit(0);
    return Step::Ended;
  }
  return std::nullopt;
}

Step run_step(Ctx& c) {
  const StepWords in{c.run, c.window, c.line.word, c.line.args, split_spaces(c.line.args)};
  // Tries the handlers in this order until one knows the word; a word that none knows fails at
  // once, without waiting.
  for (auto run : {run_pacing_step, run_check_step, run_pointer_step, run_wheel_step, run_text_step,
                   run_host_step, run_window_step})
    if (std::optional<Step> step = run(c, in)) return *step;
  return fail(c, "no such step");
}

// Logs the line, the screen and the focused field, counting lines from 1 for the reader.
void drive_fail(DriveRunner& run, WindowTree& w, const std::string& message) {
  std::string text = run.index < static_cast<int32_t>(run.lines.size())
                         ? run.lines[static_cast<size_t>(run.index)]
                         : "(the script's end)";
  log("DRIVE FAIL line " + std::to_string(run.index + 1) + ": " + text + ": " + message);
  log("DRIVE FAIL on screen: " + screen_summary(w, tree()));
  std::string field = focused_field_text();
  if (!field.empty()) log("DRIVE FAIL in the field: " + field);
  // Has to come before drive_end, which destroys the run this picture takes its directory from.
  drive_shot(run, "fail");
  drive_end(1);
}

void drive_step(WindowTree& w) {
  DriveRunner* run = drive_run();
  if (!run) return;
  // Steps see the time the frame started at, the time their input is stamped with.
  double now = frame_start_ms;
  // A running gesture owns the frame. Its line is not parsed again until the gesture ends, or it
  // would start a second time.
  if (gesture_running(*run)) {
    gesture_part(*run, w, now);
    return;
  }
  // The slot is asked before `run` is used, because a step may have destroyed the run. Quick lines
  // follow one another here within a single frame.
  while (drive_run() && run->index < static_cast<int32_t>(run->lines.size())) {
    // A step's own time runs from when it began to run: the frame's start can lie seconds
    // before it when the frame's present was slow (the first frames of a start).
    double clock = host_now_ms();
    if (run->step_start < 0) {
      run->step_start = clock;
      run->frame_mark = -1;
    }
    Ctx c{*run,
          w,
          now,
          parse_line(run->lines[static_cast<size_t>(run->index)]),
          std::max(0.0, clock - run->step_start),
          {}};
    // Holds back the line after a typing step until its text has landed in some field. The waiting
    // counts against that line's time-out.
    if (!run->typed_pending.empty()) {
      if (any_field_holds(run->typed_pending)) {
        run->typed_pending.clear();
      } else if (c.elapsed > run->timeout) {
        drive_fail(*run, w,
                   "the words typed (\"" + run->typed_pending + "\") never reached a field after " +
                       whole_text(run->timeout) + " ms");
        return;
      } else {
        return;
      }
    }
    if (c.line.comment) {
      advance(*run);
      continue;
    }
    Step s = run_step(c);
    if (s == Step::Failed) {
      drive_fail(*run, w, c.message);
      return;
    }
    // Only a passed line goes on in this frame; Done has already moved the index, and Waiting must
    // leave it alone.
    if (s != Step::Passed) return;
    advance(*run);
  }
  // Running out of lines is how a script passes.
  if (drive_run() && run->index >= static_cast<int32_t>(run->lines.size())) drive_end(0);
}

}  // namespace

DriveRunner* drive_run() { return run_slot().get(); }

namespace {
// Kept apart from the run, so things said before a script starts can still be found by it.
std::vector<std::string>& said_store() {
  static std::vector<std::string> said;
  return said;
}
}  // namespace

const std::vector<std::string>& said_list() { return said_store(); }

void drive_say(const std::string& text) {
  said_store().push_back(text);
  // A "said" step waiting for it looks again in the next frame.
  if (drive_run()) host_request_frame();
}

void drive_env_start() {
  DriveEnv& e = drive_env_record();
  std::string script = to_utf8(e.drive);
  // The plain script text wins; the Base64 variable is read only when there is none.
  if (script.empty()) script = decode_b64(to_utf8(host_env(u"ULRA_DRIVE_B64")));
  if (script.empty()) return;
  std::string shot = to_utf8(e.shot_dir), done = to_utf8(e.done_dir);
  // Without a directory of its own, the runner's reports are looked for in "done" below the
  // picture directory.
  if (done.empty() && !shot.empty()) done = shot + "/done";
  drive_begin(script, shot, done);
}

void drive_begin(const std::string& script, const std::string& shot, const std::string& done) {
  drive_stepping = false;
  auto run = std::make_unique<DriveRunner>();
  run->lines = split_script(script);
  run->shot_dir = shot;
  // Counts as watched only if the host accepts the directory; runner_handshake fails at once
  // otherwise, instead of running into the time-out.
  run->watched = !done.empty() && tester_action(9, done);
  if (run->watched)
    on_message(u"runner",
               [](const String& text, const Bytes&) { drive_runner_said(to_utf8(text)); });
  // Both marks start at the present, so work finished before the script began is not taken for its
  // results.
  run->outside_mark = awaiting_mark(effect_runtime());
  run->answers_mark = awaiting_mark(effect_runtime());
  // Read before the move below, which leaves `run` empty.
  size_t n = run->lines.size();
  run_slot() = std::move(run);
  log("DRIVE start: " + std::to_string(n) + " lines" +
      (run_slot()->watched ? " (the runner's directory " + done + " watched)" : ""));
}

void drive_frame(WindowTree& window) {
  DriveRunner* run = drive_run();
  if (!run) return;
  // A window that closed hands the run back to the first one.
  if (run->window != 0 && window_open_serial(run->window) == 0) run->window = 0;
  // Several windows may have frames; just the one the script has chosen runs its steps.
  if (host_current_window() != run->window) return;
  drive_stepping = true;
  drive_step(window);
  drive_stepping = false;
  // Fetched again, because the step may have ended the run and the old pointer would dangle.
  run = drive_run();
  if (!run) return;
  drive_wheel_report(*run, tree(), frame_start_ms);
  double now = host_now_ms();
  // Infinity means nothing is due and no frame is asked for.
  double t = std::numeric_limits<double>::infinity();
  // The followed words' last line is due 1500 ms after the wheel.
  if (run->wheel_report) t = run->wheel_report->start + 1501;
  if (gesture_running(*run)) {
    // While a gesture runs only its own next move is due, never the line's time-out.
    t = std::min(t, gesture_due(*run, now));
  } else {
    if (run->shot_wait_from >= 0) t = std::min(t, run->shot_wait_from + 1500);
    if (run->step_start >= 0 && run->index < static_cast<int32_t>(run->lines.size())) {
      const std::string& line = run->lines[static_cast<size_t>(run->index)];
      // A wait is due at its own end: "wait 500" begun at 10000 asks for 10500. Other lines are
      // due at the time-out, so that it is noticed even if no other frame comes.
      if (line.rfind("wait ", 0) == 0)
        t = std::min(t, run->step_start + drive_number(line.substr(5)));
      else
        t = std::min(t, run->step_start + run->timeout);
      // Both of these need one more painted frame and not a later time, so it is asked for now.
      if ((run->frame_mark >= 0 || run->contrast_armed) && now < t) t = now;
    }
    // Comes after the line's own time because it overrides it.
    if (run->frame_now) t = now;
    if (run->poll_at >= 0) t = std::min(t, std::max(run->poll_at, now));
  }
  // Both wishes last for one frame; a step that still needs to be woken sets them again at its
  // next try.
  run->poll_at = -1;
  run->frame_now = false;
  if (std::isfinite(t)) want_frame_at(std::max(t, now), false, "the driver");
}

void drive_end(int32_t code) {
  log(code == 0 ? "DRIVE PASS" : "DRIVE END " + std::to_string(code));
  // Cleared before the host is asked to exit, so no step runs while the app shuts down or stays
  // open.
  run_slot().reset();
  drive_stepping = false;
  // Staying open is for a passed script only; a failure exits with its code regardless.
  if (code == 0 && host_env(u"ULRA_DRIVE_KEEP_OPEN") == u"1") return;
  host_exit(code);
}

// Returns whether the host saved the picture itself. If not, the SHOT line is left for someone
// outside to act on; without a directory the path starts at the current one.
bool drive_shot(DriveRunner& run, const std::string& name) {
  std::string path = (run.shot_dir.empty() ? std::string(".") : run.shot_dir) + "/" + name + ".png";
  if (tester_action(4, path)) return true;
  log("SHOT " + name);
  return false;
}

void drive_runner_said(const std::string& event_text) {
  DriveRunner* run = drive_run();
  if (!run) return;
  JsonReadOptions o;
  o.max_depth = 1024;
  std::optional<JsonValue> v = parse_json(event_text, o);
  // Anything but an object with the strings "done" and "said" is ignored without a word.
  if (!v || !v->is_object()) return;
  const JsonValue* done = v->find_string("done");
  const JsonValue* said = v->find_string("said");
  if (!done || !said) return;
  log("DRIVE runner done " + done->text + ": " + trim_report(said->text));
  // A later report under the same name replaces the earlier one.
  run->runner_done[done->text] = said->text;
  // The step waiting for this report runs in the next frame.
  host_request_frame();
}

void drive_host_visibility(int32_t word) {
  DriveRunner* run = drive_run();
  if (!run) return;
  // Counts the turn from hidden to shown, not each message: going from 1 to 3 adds nothing, from 0
  // to 1 adds one.
  if ((word & 1) && !(run->host_visibility & 1)) ++run->shown_count;
  run->host_visibility = word;
  // Kept apart from the value, as a value of 0 may be the host's word or mean that it has not
  // spoken yet; "infront" needs to know.
  run->host_said = true;
}

void drive_install() {
  frame_step_hooks().drive_frame = [](WindowTree& w) { drive_frame(w); };
  frame_step_hooks().drive_begin = [] { drive_env_start(); };
  // The app is kept in front while a script runs, until its "hosted" line hands that over to the
  // host.
  drive_keeps_front() = [] { return drive_run() && !drive_run()->hosted; };
  // Gives the time until which the script needs nothing, known just for a plain "wait" that has
  // begun. If anything else is pending the answer is -1, so no frame that a step relies on is put
  // off.
  frame_step_hooks().drive_waits_until = []() -> double {
    const DriveRunner* run = drive_run();
    if (!run || run->step_start < 0 || run->frame_now || run->frame_mark >= 0 ||
        run->contrast_armed || run->shot_wait_from >= 0 || run->wheel_report || run->poll_at >= 0 ||
        gesture_running(*run) || run->index >= static_cast<int32_t>(run->lines.size()))
      return -1;
    const std::string& line = run->lines[static_cast<size_t>(run->index)];
    if (line.rfind("wait ", 0) != 0) return -1;
    return run->step_start + drive_number(line.substr(5));
  };
  drive_app_state_hook() = [](int32_t word) { drive_host_visibility(word); };
}

void drive_reset() {
  // The probe's switches live outside the run, so dropping the run alone would leave them on.
  if (current_window_tree) contrast_probe_stop(*current_window_tree);
  said_store().clear();
  run_slot().reset();
  drive_stepping = false;
}

}  // namespace ulra
