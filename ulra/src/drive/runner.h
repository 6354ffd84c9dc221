#pragma once
// The scripted driver: a script from the environment run line by line inside the frames of
// one window, input injected through the host's entry points, checks of what is on screen,
// shots, "DRIVE " log lines, and the process ended with 0 on a pass and 1 on a failure.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/node.h"

namespace ulra {

struct WindowTree;

// Words a wheel step follows as they move.
struct WheelFollow {
  NodeId node;
  std::string words;
  double first_y{0}, last_y{0}, start{0};
};

struct DriveRunner {
  std::vector<std::string> lines;
  int32_t index{0};
  int32_t window{0};
  double step_start{-1};
  double timeout{20000};
  double release_at{-1};
  double hold_x{0}, hold_y{0};
  double drag_x{0}, drag_y{0}, drag_dx{0}, drag_dy{0};
  double drag_from{0}, drag_end_hold{0};
  int32_t samples{1};
  bool apart{false};
  double drag_done{0}, drag_ms{0};
  double back_distance{0};
  int32_t back_edge{0};
  bool back_cancel{false};
  double back_from{0}, back_ms{0};
  double swipe_distance{0}, swipe_from{0}, swipe_ms{0}, swipe_done{0};
  double shot_wait_from{-1};
  int32_t outside_mark{0}, shown_mark{0}, shown_count{0};
  int32_t host_visibility{3};
  bool host_said{false};
  bool hosted{false};
  std::map<std::string, int32_t> answers, answers_used;
  int32_t answers_mark{0};
  std::map<std::string, std::string> runner_done;
  bool watched{false};
  size_t said_read{0};
  std::string typed_pending;
  std::string shot_dir;
  int32_t frame_mark{-1};
  std::optional<WheelFollow> wheel_report;
  bool contrast_armed{false};
  // A clipboard step's snapshot (0: none) and when a polling step looks again.
  int32_t paste_snap{0};
  // The words on screen just before the last press, for "changed".
  std::vector<std::string> before_press;
  double poll_at{-1};
  // The moves a "moveuntil" gave so far, and when it gave the last.
  int32_t moves_given{0};
  double moved_at{-1};
  // A step finished or a gesture ended: the next line wants a frame at once.
  bool frame_now{false};
};

// What the program said for scripts to read with "said", in order; `drive_say` appends.
const std::vector<std::string>& said_list();
void drive_say(const std::string& text);

// The run of this process, or null.
DriveRunner* drive_run();

// Reads the script and folders through the host, then starts a run when there is a script.
void drive_env_start();
void drive_begin(const std::string& script, const std::string& shot, const std::string& done);
// Runs the due lines of the run in a frame of its window; asks for the frames it needs.
void drive_frame(WindowTree& window);
void drive_end(int32_t code);
bool drive_shot(DriveRunner& run, const std::string& name);
void drive_runner_said(const std::string& event_text);
// The host's visibility word during a run.
void drive_host_visibility(int32_t word);

// Wires the driver into the frame step, the host loop's start and the visibility callback.
void drive_install();
// Drops the run (tests).
void drive_reset();

}  // namespace ulra
