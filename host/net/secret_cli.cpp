/*
 * Runs a command-line tool on a thread per job and keeps its exit code and output as one string
 * until the job is freed. secret_cli_run lists the job and starts runner, which picks a tool path,
 * spawns it, reads both outputs and hands the result to finish; that stores it and calls the done
 * callback. The caller then fetches the output and frees the job. A shared lock guards the list
 * and settings, and a job missing from the list tells its runner that it was freed.
 */
#include "host/net/secret_cli.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

extern char** environ;

namespace ulra::os {

namespace {

struct Job {
  int32_t id = 0;
  int pidfd = -1;  // the running tool; -1 before its start and after its end
  bool has_result = false;
  std::string result;
};

struct Jobs {
  std::shared_mutex lock;
  std::vector<std::shared_ptr<Job>> list;
  int32_t next = 1;
  SecretCliSettings settings;
};

Jobs& jobs() {
  static Jobs* j = new Jobs;
  return *j;
}

std::shared_ptr<Job> find(int32_t id) {
  for (auto& j : jobs().list)
    if (j->id == id) return j;
  return nullptr;
}

// Straight system calls: this C library's declarations of them lack C linkage in C++.
int pidfd_open(pid_t pid, unsigned flags) { return int(syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int sig, siginfo_t* info, unsigned flags) {
  return int(syscall(SYS_pidfd_send_signal, pidfd, sig, info, flags));
}

// explicit_bzero is used because a compiler may drop a plain memset on memory that is about to be
// freed.
void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
  s.shrink_to_fit();
}

bool owned_and_closed(const struct stat& st, uid_t owner) {
  return (st.st_uid == 0 || st.st_uid == owner) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Stores the result, or wipes it if the job was freed meanwhile. The callback is copied under the
// lock and called after its release, so it can call secret_cli_output or secret_cli_free, which
// take the same lock.
void finish(int32_t id, std::string result, bool signal) {
  std::function<void(int32_t)> done;
  {
    std::unique_lock<std::shared_mutex> held(jobs().lock);
    auto job = find(id);
    if (!job) {
      wipe(result);
      return;
    }
    if (job->pidfd >= 0) close(job->pidfd);
    job->pidfd = -1;
    job->result = std::move(result);
    job->has_result = true;
    done = jobs().settings.done;
  }
  if (signal && done) done(id);
}

// Same layout as a real result: code, output and error text, each ended by the byte 0x1f. Here the
// code is -1, the output is empty and the reason stands as the error text.
std::string not_run(const char* reason) { return std::string("-1\x1f\x1f") + reason + "\x1f"; }

bool job_alive(int32_t id) {
  std::shared_lock<std::shared_mutex> held(jobs().lock);
  return find(id) != nullptr;
}

void runner(int32_t id, std::string args) {
  if (!job_alive(id)) return;
  SecretCliSettings settings;
  {
    std::shared_lock<std::shared_mutex> held(jobs().lock);
    settings = jobs().settings;
  }
  std::string tool;
  for (const std::string& place : settings.places) {
    if (secret_cli_path_trusted(place, settings.owner)) {
      tool = place;
      break;
    }
  }
  if (tool.empty()) return finish(id, not_run("op not found"), true);
  std::vector<std::string> argv_text = {tool};
  // Each argument must end with 0x1f, the last one too: text after the final separator is not
  // passed on.
  for (size_t at = 0;;) {
    size_t sep = args.find('\x1f', at);
    if (sep == std::string::npos) break;
    argv_text.push_back(args.substr(at, sep - at));
    at = sep + 1;
  }
  wipe(args);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return finish(id, not_run("no pipe"), true);
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return finish(id, not_run("no pipe"), true);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Must follow the two dup2 actions, which copy the pipe ends to 1 and 2 before everything from 3
  // up is closed in the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = -1;
  // A job freed before the start never starts the tool.
  if (job_alive(id))
    rc = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
  else
    rc = -2;
  posix_spawn_file_actions_destroy(&fa);
  for (std::string& a : argv_text) wipe(a);
  // The parent's write ends must go, or the reads below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    if (rc != -2) finish(id, not_run("op did not start"), true);
    return;
  }
  int pidfd = pidfd_open(pid, 0);
  {
    std::unique_lock<std::shared_mutex> held(jobs().lock);
    auto job = find(id);
    // The job may have been freed while the tool was starting, when it had no pidfd to signal, so
    // the kill is done here. Otherwise the job gets a duplicate, and it and this thread each close
    // their own descriptor.
    if (!job) {
      if (pidfd >= 0)
        pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
      else
        kill(pid, SIGKILL);
    } else if (pidfd >= 0) {
      job->pidfd = fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
    }
  }
  // Both outputs at once, so neither pipe fills and stalls the tool.
  std::string text[2];
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::vector<char> buf(4096);
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p[i].fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p[i].fd);
        p[i].fd = -1;
        --open_pipes;
        continue;
      }
      // Grown by hand so no copy of the secret is left behind in a freed block.
      if (text[i].capacity() - text[i].size() < size_t(n)) {
        std::string bigger;
        bigger.reserve(std::max(text[i].capacity() * 2, text[i].size() + size_t(n) + 4096));
        bigger = text[i];
        wipe(text[i]);
        text[i] = std::move(bigger);
      }
      text[i].append(buf.data(), size_t(n));
    }
  }
  explicit_bzero(buf.data(), buf.size());
  for (pollfd& q : p)
    if (q.fd >= 0) close(q.fd);
  int status = 0;
  int code = 1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool ended by a signal has no exit status and keeps the code 1.
  if (WIFEXITED(status)) code = WEXITSTATUS(status);
  if (pidfd >= 0) close(pidfd);
  std::string result;
  result.reserve(text[0].size() + text[1].size() + 16);
  result = std::to_string(code) + "\x1f";
  result += text[0];
  result += "\x1f";
  result += text[1];
  result += "\x1f";
  wipe(text[0]);
  wipe(text[1]);
  finish(id, std::move(result), job_alive(id));
}

}  // namespace

void set_secret_cli_settings(SecretCliSettings settings) {
  std::unique_lock<std::shared_mutex> held(jobs().lock);
  jobs().settings = std::move(settings);
}

// Resolves links first, then checks the file and each folder above it: /usr/bin/op leads to
// /usr/bin, /usr and /. Each must belong to root or the owner and be writable by neither group nor
// others, so mode 0755 passes and 0775 fails.
bool secret_cli_path_trusted(const std::string& path, uid_t owner) {
  if (path.empty() || path[0] != '/') return false;
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return false;
  struct stat st {};
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR) ||
      !owned_and_closed(st, owner))
    return false;
  std::string folder = real;
  while (folder.size() > 1) {
    folder.resize(folder.find_last_of('/') == 0 ? 1 : folder.find_last_of('/'));
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !owned_and_closed(st, owner))
      return false;
  }
  return true;
}

// Returns without waiting for the tool. The done callback can run before the caller has the id,
// and runs on the caller's own thread if no thread could be started.
int32_t secret_cli_run(const std::string& args) {
  auto job = std::make_shared<Job>();
  {
    std::unique_lock<std::shared_mutex> held(jobs().lock);
    job->id = jobs().next++;
    jobs().list.push_back(job);
  }
  int32_t id = job->id;
  try {
    std::thread(runner, id, args).detach();
  } catch (...) {
    finish(id, not_run("no thread"), true);
  }
  return id;
}

// Empty means unknown or unfinished; a stored result holds at least its separators.
std::string secret_cli_output(int32_t id) {
  std::shared_lock<std::shared_mutex> held(jobs().lock);
  auto job = find(id);
  return job && job->has_result ? job->result : std::string();
}

// Kills a running tool but does not wait for it. The runner then sees the pipes close, reaps the
// process, and finish wipes the result because the job is gone from the list.
void secret_cli_free(int32_t id) {
  std::shared_ptr<Job> job;
  {
    std::unique_lock<std::shared_mutex> held(jobs().lock);
    job = find(id);
    if (!job) return;
    std::erase(jobs().list, job);
    if (job->pidfd >= 0) {
      pidfd_send_signal(job->pidfd, SIGKILL, nullptr, 0);
      close(job->pidfd);
      job->pidfd = -1;
    }
    wipe(job->result);
  }
}

}  // namespace ulra::os
