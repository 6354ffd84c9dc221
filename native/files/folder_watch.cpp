/*
 * Tells a caller which .mp4 files came to or went from a folder since its last call, using one
 * inotify descriptor per folder. The first call starts the watch and returns the whole listing
 * with full set; later calls drain the queued events without blocking. When events were lost or
 * the folder itself went away, the watch is rebuilt and the whole listing given again. One mutex
 * guards the table of watches, so calls from several threads take turns.
 */
#include "native/files/folder_watch.h"

#include "native/files/files.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>

namespace rovel::native {

namespace {

struct Watch {
  // -1 means no watch is running, which makes the next call list the folder in full.
  int fd{-1};
};

std::mutex watch_mutex;
std::map<std::string, Watch>& watches() {
  static std::map<std::string, Watch> w;
  return w;
}

bool has_suffix(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

FolderChanges list_whole(const std::string& folder) {
  FolderChanges c;
  c.full = true;
  std::string listing = list_segment_files(folder);
  std::size_t at = 0;
  while (at < listing.size()) {
    // list_segment_files ends each name with a line feed, so the search always finds one.
    std::size_t nl = listing.find('\n', at);
    c.names.emplace_back(listing, at, nl - at);
    at = nl + 1;
  }
  return c;
}

void close_watch(Watch& w) {
  if (w.fd >= 0) ::close(w.fd);
  w.fd = -1;
}

}  // namespace

FolderChanges segment_folder_changes(const std::string& folder) {
  static const std::string suffix = ".mp4";
  std::lock_guard<std::mutex> lock(watch_mutex);
  Watch& w = watches()[folder];
  auto start = [&] {
    // The watch starts before the listing, so nothing made meanwhile is missed.
    w.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd >= 0 && ::inotify_add_watch(w.fd, folder.c_str(),
                                         IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0)
      close_watch(w);
    return list_whole(folder);
  };
  // Also the path taken when inotify could not be set up: each call then falls back to a full
  // listing.
  if (w.fd < 0) return start();
  // Net effect per name, in event order.
  std::map<std::string, bool> present;
  bool lost = false;
  // Events are read in place through a cast pointer, hence the alignment.
  alignas(inotify_event) char buf[65536];
  for (;;) {
    ssize_t n = ::read(w.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor does not block, so an empty queue ends the loop with an error result.
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Advances before the tests below, so that continue still moves on; len includes the padding
      // after the name.
      p += sizeof(inotify_event) + e->len;
      if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        lost = true;
        continue;
      }
      if ((e->mask & IN_ISDIR) || e->len == 0) continue;
      std::string name(e->name);
      if (!has_suffix(name, suffix) || !is_valid_utf8(name)) continue;
      // The last event wins: a file created and then deleted is reported as removed. A rename from
      // a.mp4 to b.mp4 puts a.mp4 in removed and b.mp4 in names.
      present[name] = (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    }
  }
  if (lost) {
    close_watch(w);
    return start();
  }
  FolderChanges c;
  for (auto& [name, here] : present) {
    if (here)
      c.names.push_back(name);
    else
      c.removed.push_back(name);
  }
  return c;
}

void stop_watching_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(watch_mutex);
  auto it = watches().find(folder);
  if (it == watches().end()) return;
  close_watch(it->second);
  // Dropping the entry makes a later call start over with a full listing.
  watches().erase(it);
}

void stop_watching_all_folders() {
  std::lock_guard<std::mutex> lock(watch_mutex);
  for (auto& [f, w] : watches()) close_watch(w);
  watches().clear();
}

}  // namespace rovel::native
