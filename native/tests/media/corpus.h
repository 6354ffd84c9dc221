#pragma once
// Tiny media files made at test time with the ffmpeg command-line tool.
#include <string>
#include <vector>

namespace rovel::testing_media {

struct Clip {
  std::string name;   // file name inside the corpus folder
  std::string args;   // ffmpeg arguments between the inputs and the output
  std::string video;  // lavfi video source
  std::string audio;  // lavfi audio source, empty for none
};

const std::vector<Clip>& corpus_clips();
// Makes (once per process) and returns the corpus folder.
const std::string& corpus_dir();
std::string corpus_path(const std::string& name);
// A folder of this process for files the tests write; removed at exit.
const std::string& scratch_dir();
// Runs a shell command line built by the test from fixed parts; returns its stdout.
std::string run_capture(const std::string& command);

}  // namespace rovel::testing_media
