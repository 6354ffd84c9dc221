// A save over segments cut short (as a crash leaves them) says in words, in the user's language,
// why nothing was saved, whether saved as recorded or re-encoded, and shows no reader's code;
// the log names each file.
#include <dirent.h>
#include <unistd.h>

#include "drive_fixture.h"

namespace {

using namespace drive_test;

struct DamagedSaveDrive : DriveViewer {};

TEST_F(DamagedSaveDrive, SaysInWordsWhyNothingWasSavedAndTheLogNamesTheFiles) {
  // The suite's demo folder, every segment cut to a tenth of a megabyte: none can be read.
  std::string root = dir + "/damaged";
  ASSERT_EQ(std::system(("cp -r '" + data + "/data' '" + root + "'").c_str()), 0);
  // Its buffer list names the suite's own folder: the copy's buffer is its own.
  std::ofstream(root + "/buffers.json") << "{\"current\":\"" << root << "/Buffer\",\"old\":[]}";
  std::vector<std::string> segments;
  if (DIR* d = opendir((root + "/Buffer").c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).ends_with(".mp4")) segments.push_back(e->d_name);
    closedir(d);
  }
  ASSERT_FALSE(segments.empty());
  for (const std::string& s : segments)
    ASSERT_EQ(::truncate((root + "/Buffer/" + s).c_str(), 100000), 0);
  struct Case {
    const char* language;
    const char* script;
  };
  const Case cases[] = {
      {"en",
       "until Paused\ntap =Clip\nuntil =Whole screen\ntap =Save…\nuntil Save "
       "clip\ntap =Original\ntap =Save\nuntil Couldn't save: recording damaged\ntimeout 1000\ngone "
       "-1094995529\nexit"},
      {"zh_CN",
       "until 已暂停\ntap =剪辑\nuntil =整屏\ntap =保存…\nuntil 保存片段\ntap "
       "=原样\ntap =保存\nuntil 没能保存：录像已损坏\ntimeout 1000\ngone -1094995529\nexit"},
      {"en",
       "until Paused\ntap =Clip\nuntil =Whole screen\ntap =Save…\nuntil Save "
       "clip\ntap =Custom\ntap =Save\nuntil Couldn't save: recording damaged\ntimeout 1000\ngone "
       "-1094995529\nexit"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.script);
    std::string sub = dir + "/run" + std::to_string(++n);
    std::system(("mkdir -p '" + sub + "/state'").c_str());
    extra_env.clear();
    std::string folder = use_clip_folder(sub, extra_env);
    extra_env.push_back("ROVEL_ROOT=" + root);
    extra_env.push_back("XDG_STATE_HOME=" + sub + "/state");
    extra_env.push_back(std::string("LANGUAGE=") + c.language);
    std::string out;
    EXPECT_EQ(run(c.script, out), 0) << out;
    EXPECT_TRUE(saved_file(folder).empty()) << out;
    // The log's masking cuts long paths whole; each file's own name is still there.
    std::system(
        ("cat '" + sub + "'/state/*/logs/*.log > '" + sub + "/all.log' 2>/dev/null").c_str());
    std::string log = read(sub + "/all.log");
    for (const std::string& s : segments)
      EXPECT_NE(log.find("; " + s + " is left out"), std::string::npos) << s << "\n" << log;
  }
}

}  // namespace
