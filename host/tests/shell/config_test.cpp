// Configuration lookup, link schemes, the host event queue and completions, and the runner folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/shell/test_harness.h"
#include "host/window/config.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {
namespace {

namespace fs = std::filesystem;

// The process environment and the embedded block outlive a test, so this one unsets its variables
// before it reads and clears everything again at its end; a leftover ULRA_APP_ID would hide the
// embedded id.
TEST(Config, EnvironmentFirstThenTheEmbeddedDefaults) {
  // Lines may end in either CRLF or LF, and the blank line between two pairs is passed over.
  set_embedded_env("ULRA_APP_ID=Embedded\r\nULRA_X=a=b\n\nULRA_APP_NAME=Named\n");
  unsetenv("ULRA_APP_ID");
  unsetenv("ULRA_APP_NAME");
  EXPECT_EQ(app_id(), "Embedded");
  EXPECT_EQ(*config_value("ULRA_X"), "a=b");  // the first '=' separates
  EXPECT_FALSE(config_value("ULRA_Y"));
  EXPECT_EQ(app_name("Title"), "Named");
  setenv("ULRA_APP_ID", "", 1);  // present but empty: no id, whatever is embedded
  setenv("ULRA_APP_NAME", "", 1);
  EXPECT_EQ(app_id(), "");
  // With an empty id the class name is the bare "ulra", with no trailing space.
  EXPECT_EQ(window_class_name(), "ulra");
  EXPECT_EQ(app_name("Title"), "Title");
  setenv("ULRA_APP_ID", "Rovel", 1);
  EXPECT_EQ(window_class_name(), "ulra Rovel");
  // Setting ULRA_WINDOW adds a " window" suffix after the id, so the class name differs from the
  // one the same id gives without it.
  setenv("ULRA_WINDOW", "tray", 1);
  EXPECT_EQ(window_class_name(), "ulra Rovel window");
  unsetenv("ULRA_WINDOW");
  unsetenv("ULRA_APP_ID");
  unsetenv("ULRA_APP_NAME");
  set_embedded_env("");
}

TEST(Config, TheEmbeddedDefaultsAreReadAsPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Six pieces go in and four pairs come out: the line without '=' and the empty one between the
  // two carriage returns vanish. "B==2" splits at its first '=' and keeps "=2" as the value, "C="
  // keeps an empty value, and "=D" is kept under an empty name although no line end follows it.
  set_embedded_env("A=1\r\nno equals sign\r\rB==2\nC=\n=D");
  EXPECT_EQ(read_embedded_env(), (Pairs{{"A", "1"}, {"B", "=2"}, {"C", ""}, {"", "D"}}));
  set_embedded_env("");
  EXPECT_TRUE(read_embedded_env().empty());
  EXPECT_FALSE(config_value("A"));
}

TEST(Config, OwnSchemeLinks) {
  // The empty item between the commas must not count as a scheme, or ":glint" below would match
  // it.
  setenv("ULRA_SCHEMES", "glint,,rovel", 1);
  // A link is own when a listed name, in any letter case, is followed directly by a colon: "glint"
  // lacks the colon and "glintx:" only starts with a listed name.
  struct Case {
    const char* text;
    bool own;
  } cases[] = {
      {"GLINT://x", true}, {"rovel:open", true},  {":glint", false},
      {"glint", false},    {"glintx://a", false}, {"other://a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_scheme_link(c.text), c.own) << c.text;
  // Two arguments are own links; the first one wins and comes back with its capital letter intact.
  const char* argv[] = {"/bin/prog", "--flag", "Glint://open/a", "rovel:b"};
  set_command_line(4, argv);
  EXPECT_EQ(*command_line_link(), "Glint://open/a");
  unsetenv("ULRA_SCHEMES");
  EXPECT_FALSE(is_own_scheme_link("glint://x"));
}

TEST(Config, LinkSchemesAreRegisteredOnlyWhenOwnedExactly) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/host-schemes-XXXXXX";
  std::string base = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  setenv("ULRA_APP_ID", "Rovel", 1);
  // Neither the empty item nor the name with a space may reach the MimeType line, which leaves two
  // of the four items.
  setenv("ULRA_SCHEMES", "glint,,rovel,bad scheme", 1);
  std::string file = base + "/applications/Rovel-links.desktop";
  // Only the exact value "1" counts here; "yes" leaves no file behind.
  setenv("ULRA_OWN", "yes", 1);
  register_url_schemes();
  EXPECT_FALSE(fs::exists(file));
  setenv("ULRA_OWN", "1", 1);
  register_url_schemes();
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MimeType=x-scheme-handler/glint;x-scheme-handler/rovel;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\" %u\n"), std::string::npos) << text;
  for (const char* name : {"XDG_DATA_HOME", "ULRA_APP_ID", "ULRA_SCHEMES", "ULRA_OWN"})
    unsetenv(name);
  fs::remove_all(base);
}

TEST(HostEvents, QueueOrderAndTheCompletionRule) {
  // The shell is shared by the tests of this program, so events left from earlier ones are drained
  // first: take() makes posted events readable and returns their number, next() hands them out
  // until none is left.
  Shell& s = shell();
  while (s.events().take() > 0)
    while (s.events().next()) {
    }
  s.post_host_event("system", "{\"a\":1}");
  s.post_host_event("runner", "{}", Bytes{1, 2});
  s.post_host_event("", "dropped");
  EXPECT_EQ(s.events().take(), 2);
  EXPECT_EQ(s.events().take(), 2);  // taken earlier and not read count too
  auto first = s.events().next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tag, u"system");
  auto second = s.events().next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, (Bytes{1, 2}));
  EXPECT_FALSE(s.events().next());

  // A completion whose callback asks for a frame keeps the window dirty.
  static Shell* seen = nullptr;
  // The handlers below capture nothing, so they reach the shell through this static pointer.
  seen = &s;
  // The flag is set before the call, seen as false inside the callback and true again afterwards,
  // so here the callback itself asked for the frame that the flag now stands for.
  s.slot(0).dirty = true;
  s.set_completion_handler([](int32_t, int32_t, int32_t) { EXPECT_FALSE(seen->slot(0).dirty); });
  s.notify_completion(11, 0);
  EXPECT_TRUE(s.slot(0).dirty);
  s.slot(0).dirty = false;
  s.set_completion_handler([](int32_t, int32_t, int32_t) { seen->request_frame(); });
  s.notify_completion(11, 0);
  EXPECT_TRUE(s.slot(0).dirty);
  s.slot(0).dirty = false;
  s.set_completion_handler(nullptr);
  s.notify_completion(11, 0);  // no callback: the window polls on its next frame
  EXPECT_TRUE(s.slot(0).dirty);
  s.slot(0).dirty = false;
}

TEST(HostEvents, ALinkIsPostedEscapedAndLoggedByItsSchemeOnly) {
  Shell& s = shell();
  while (s.events().take() > 0)
    while (s.events().next()) {
    }
  testing::internal::CaptureStdout();
  s.handle_link(u"glint://open/secret\"path");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "win: opened with a link (glint://)\n");
  ASSERT_EQ(s.events().take(), 1);
  auto e = s.events().next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text, u"{\"link\":\"glint://open/secret\\\"path\"}");
}

TEST(Runner, TheFolderIsPrivateAndEachNewFileIsOneCommand) {
  char tmpl[] = "/tmp/host-runner-XXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string loose = base + "/loose";
  mkdir(loose.c_str(), 0777);
  // mkdir's mode is cut down by the umask, so chmod is needed to make the folder really writable
  // by everyone.
  chmod(loose.c_str(), 0777);
  EXPECT_FALSE(drive_start(loose));  // another user could drop commands there
  std::string folder = base + "/runner";
  std::ofstream(base + "/placeholder").close();
  ASSERT_TRUE(drive_start(folder));
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Shell& s = shell();
  while (s.events().take() > 0)
    while (s.events().next()) {
    }
  std::vector<HostEvent> got;
  // Polls for at most 200 rounds of 10 ms, about 2 s, and returns without failing when time runs
  // out; the size check further down decides.
  auto wait_for = [&](size_t n) {
    for (int i = 0; i < 200 && got.size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s.events().take();
      while (auto e = s.events().next()) got.push_back(*e);
    }
  };
  // Writing under a dot name and renaming makes the full text appear as cmd1 in one step, so a
  // half-written command can't be read. The temporary stream closes at the end of this statement,
  // before the rename.
  std::ofstream(folder + "/.cmd.tmp") << "click \"ok\"\n";
  fs::rename(folder + "/.cmd.tmp", folder + "/cmd1");
  wait_for(1);
  std::ofstream(folder + "/cmd1") << "again";  // a name already used is ignored
  std::ofstream(folder + "/big") << std::string(5000, 'z');
  wait_for(2);
  // Leaves time for a wrong third event, such as one for the reused cmd1, to turn up before the
  // count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.events().take();
  while (auto e = s.events().next()) got.push_back(*e);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].tag, u"runner");
  EXPECT_EQ(got[0].text, u"{\"done\":\"cmd1\",\"said\":\"click \\\"ok\\\"\\n\"}");
  // Of the 5000 bytes written, the first 4095 are reported and the rest is cut off.
  EXPECT_EQ(got[1].text,
            host_text::from_utf8("{\"done\":\"big\",\"said\":\"" + std::string(4095, 'z') + "\"}"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace ulra::os
