// Copied files reach other programs as a file list: xclip reads back the uri-list and the
// file manager's form from the host's own clipboard owner.
#include <gtest/gtest.h>
// After gtest: Xlib's None macro would rename gtest's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "host/window/file_clipboard.h"
#include "tools/recorder/tests/polling.h"

namespace {

bool eventually(const std::function<bool()>& done) { return standin::wait_for(done); }

// A desktop clipboard manager in miniature: owns CLIPBOARD_MANAGER; on SAVE_TARGETS it reads
// the uri-list from the clipboard's owner, takes the clipboard over and serves what it read.
struct FakeManager {
  // Both flags are atomic because the test's thread and run()'s thread share them. kept has no
  // lock and relies on order: run() fills it before answering SAVE_TARGETS, and the test reads it
  // only after hand_file_clipboard_over() has returned.
  std::atomic<bool> stop{false}, ready{false};
  std::string kept;
  std::thread thread;

  // Returns only once run() owns CLIPBOARD_MANAGER, so a hand-over that follows finds a manager to
  // ask.
  void start() {
    thread = std::thread([this] { run(); });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // run() looks at stop between waits of about 100 ms, so the join is short. joinable() covers an
  // object whose start() was never called.
  ~FakeManager() {
    stop = true;
    if (thread.joinable()) thread.join();
  }

  // Waits in rounds of at most 20 ms, so 100 ms means five rounds. XPending comes before poll
  // because an event may already sit in Xlib's own queue, where polling the socket would not show
  // it. A poll that wakes early still counts as a full round.
  bool next(Display* d, XEvent& e, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (XPending(d)) {
        XNextEvent(d, &e);
        return true;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
    return false;
  }

  void run() {
    Display* d = XOpenDisplay(nullptr);
    // Never mapped: the window exists only to own selections and to hold the property the
    // clipboard's data arrives in.
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    Atom save = XInternAtom(d, "SAVE_TARGETS", False);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom uri = XInternAtom(d, "text/uri-list", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    Atom prop = XInternAtom(d, "FAKE_MANAGER_KEPT", False);
    XSetSelectionOwner(d, manager, w, CurrentTime);
    // The server must have handled the ownership request before ready lets the test go on.
    XSync(d, False);
    ready = true;
    while (!stop) {
      XEvent e;
      if (!next(d, e, 100) || e.type != SelectionRequest) continue;
      XSelectionRequestEvent r = e.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = r.requestor;
      reply.selection = r.selection;
      reply.target = r.target;
      reply.time = r.time;
      // None tells the requestor it was refused. It stays for a selection or target that no branch
      // below handles.
      reply.property = None;
      if (r.selection == manager && r.target == save) {
        // The list is fetched while the host still owns the clipboard; after the takeover below,
        // this window would be asking itself. The answer comes later as a SelectionNotify, with
        // the data in prop.
        XConvertSelection(d, clipboard, uri, prop, w, CurrentTime);
        XEvent n;
        // Other events that arrive meanwhile are dropped; two seconds without an event end the
        // wait.
        while (next(d, n, 2000) && n.type != SelectionNotify) {
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length is in 32-bit units, so 1 << 20 reads up to 4 MiB. True deletes the property
        // once it is read to its end. A missing property also returns Success, hence the check on
        // data.
        if (XGetWindowProperty(d, w, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
          kept.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        }
        // From here the X server tells the host that it has lost the clipboard.
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        // There is nothing to send back for a save, so an empty property named in the reply stands
        // for success.
        XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        reply.property = r.property;
      } else if (r.selection == clipboard && r.target == uri) {
        XChangeProperty(d, r.requestor, r.property, uri, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kept.data()), int(kept.size()));
        reply.property = r.property;
      } else if (r.selection == clipboard && r.target == targets) {
        // Format 32 data is passed to Xlib as longs, which is what an Atom is, so the address of
        // uri serves as a list of one.
        XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&uri), 1);
        reply.property = r.property;
      }
      // The server does not announce the answer by itself; the owner sends it, after the property
      // is written, since the requestor reads it on this event.
      XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
    XSetSelectionOwner(d, manager, None, CurrentTime);
    XCloseDisplay(d);
  }
};

// A failed command shows only as missing output, because its exit status is dropped. Lines over
// 255 characters arrive in pieces and are joined again.
std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

// Slashes stay and a percent sign becomes %25. The uri-list ends each entry with CR LF, the last
// included, while the file manager's form starts with "copy" and has no final newline.
TEST(FileClipboard, ListsAreEscapedAddresses) {
  EXPECT_EQ(ulra::os::uri_list_of({"/a b/c%.mp4", "/x"}),
            "file:///a%20b/c%25.mp4\r\nfile:///x\r\n");
  EXPECT_EQ(ulra::os::gnome_copied_files_of({"/a b"}), "copy\nfile:///a%20b");
}

TEST(FileClipboard, OtherProgramsReadTheCopiedFile) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  ASSERT_TRUE(ulra::os::copy_files_to_clipboard({"/tmp/澜岫 clip.mp4"}));
  // Each UTF-8 byte outside ASCII is escaped: the two characters of three bytes each give six
  // escapes.
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o"),
            "file:///tmp/%E6%BE%9C%E5%B2%AB%20clip.mp4\r\n");
  EXPECT_EQ(run("xclip -selection clipboard -t x-special/gnome-copied-files -o"),
            "copy\nfile:///tmp/%E6%BE%9C%E5%B2%AB%20clip.mp4");
  std::string targets = run("xclip -selection clipboard -t TARGETS -o");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos);
  // Another owner takes over: the copy is no longer served.
  // Serves the one read below, then ends; away from the test's output, which the runner waits
  // to close.
  std::system("printf other | xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
  EXPECT_EQ(run("xclip -selection clipboard -o"), "other");
}

TEST(FileClipboard, WithoutAManagerTheCopyStaysServedHere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  ASSERT_TRUE(ulra::os::copy_files_to_clipboard({"/tmp/a.mp4"}));
  EXPECT_TRUE(ulra::os::file_clipboard_holds());
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(ulra::os::hand_file_clipboard_over(1500));
  // Ending well before the 1500 ms limit shows that the missing manager was noticed, not waited
  // for. This needs a display where no clipboard manager runs.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_TRUE(ulra::os::file_clipboard_holds());
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o"), "file:///tmp/a.mp4\r\n");
  // Another program's copy ends it.
  std::system("printf other | xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
  EXPECT_TRUE(eventually([] { return !ulra::os::file_clipboard_holds(); }));
  EXPECT_EQ(run("xclip -selection clipboard -o"), "other");
}

TEST(FileClipboard, AClipboardManagerKeepsTheCopy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  // Lives to the end of the test, because its thread must still answer the last xclip read.
  FakeManager manager;
  manager.start();
  ASSERT_TRUE(ulra::os::copy_files_to_clipboard({"/tmp/b c.mp4"}));
  EXPECT_TRUE(ulra::os::hand_file_clipboard_over(3000));
  EXPECT_EQ(manager.kept, "file:///tmp/b%20c.mp4\r\n");
  // The manager owns the clipboard now and serves the copy on its own.
  EXPECT_TRUE(eventually([] { return !ulra::os::file_clipboard_holds(); }));
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o"), "file:///tmp/b%20c.mp4\r\n");
}

}  // namespace
