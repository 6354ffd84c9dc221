#pragma once
// One thread per message bus (the session bus and the system bus), each with its own
// connection. Work is handed to the bus's thread; nothing here calls into the framework:
// results reach the window's thread through the shell's posted calls.
#include <functional>
#include <string>

struct sd_bus;

namespace ulra::os {

class BusThread {
 public:
  // Started on first use; with no bus to connect to, work is dropped (post answers false).
  static BusThread& session();
  static BusThread& system();
  // Runs the work on the bus's thread; false when there is no connection.
  bool post(std::function<void(sd_bus*)> work);
  // Runs it there and waits for it (at most wait_ms); false when it did not run.
  bool run_and_wait(std::function<void(sd_bus*)> work, int wait_ms);

 private:
  explicit BusThread(bool system_bus);
  struct State;
  State* s_;
};

// org.freedesktop.FileManager1.ShowItems of one file address; false when no file manager answers.
bool show_in_file_manager(const std::string& uri);

}  // namespace ulra::os
