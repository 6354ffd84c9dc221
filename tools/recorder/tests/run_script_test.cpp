// scripts/run picks the data folder and the program to start: run in a copy of the tree whose
// setup, build and programs are stand-ins that only say what they were started with.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "polling.h"

namespace {

struct RunScript : ::testing::Test {
  std::string tree;
  void SetUp() override {
    char tmpl[] = "/tmp/rovel-run-XXXXXX";
    tree = ::mkdtemp(tmpl);
    for (const char* dir : {"/scripts", "/bin", "/build", "/build/glintrove", "/home", "/data"})
      ::mkdir((tree + dir).c_str(), 0755);
    std::system(("cp '" RUN_SCRIPT "' '" + tree + "/scripts/run'").c_str());
    put("/scripts/setup", "exit 0\n");
    put("/bin/cmake", "exit 0\n");
    for (const char* program : {"glintrove-viewer", "Glintrove"})
      put(std::string("/build/glintrove/") + program,
          std::string("echo \"") + program + " $ROVEL_ROOT\" > '" + tree + "/started'\n");
  }
  void TearDown() override { std::system(("rm -rf '" + tree + "'").c_str()); }
  void put(const std::string& path, const std::string& body) {
    std::ofstream(tree + path) << "#!/usr/bin/env bash\n" << body;
    ::chmod((tree + path).c_str(), 0755);
  }
  std::string run(const std::string& env) {
    std::string cmd = "cd '" + tree + "' && env -u ROVEL_ROOT -u XDG_DATA_HOME HOME='" + tree +
                      "/home' PATH='" + tree + "/bin':\"$PATH\" " + env + " bash scripts/run >'" +
                      tree + "/said' 2>&1";
    std::system(cmd.c_str());
    return standin::read(tree + "/started");
  }
};

TEST_F(RunScript, AUsersOwnDataFolderIsUsedEvenWhenItHoldsNoSegments) {
  EXPECT_EQ(run("ROVEL_ROOT='" + tree + "/data'"), "glintrove-viewer " + tree + "/data\n");
}

TEST_F(RunScript, WithoutRecorderDataItRecordsADemoFolder) {
  EXPECT_EQ(run(""), "Glintrove " + tree + "/build/demo-data\n");
  EXPECT_NE(standin::read(tree + "/said").find("recording a demo data folder"), std::string::npos);
  // A demo folder made before is used again, and said so.
  ::mkdir((tree + "/build/demo-data").c_str(), 0755);
  ::mkdir((tree + "/build/demo-data/Buffer").c_str(), 0755);
  std::ofstream(tree + "/build/demo-data/Buffer/20260101-000000-000.mp4") << "x";
  EXPECT_EQ(run(""), "Glintrove " + tree + "/build/demo-data\n");
  EXPECT_NE(standin::read(tree + "/said").find("using the demo data folder"), std::string::npos)
      << standin::read(tree + "/said");
  // The recorder's own folder with segments in it is used.
  ::mkdir((tree + "/home/.local").c_str(), 0755);
  ::mkdir((tree + "/home/.local/share").c_str(), 0755);
  ::mkdir((tree + "/home/.local/share/Rovel").c_str(), 0755);
  ::mkdir((tree + "/home/.local/share/Rovel/Buffer").c_str(), 0755);
  std::ofstream(tree + "/home/.local/share/Rovel/Buffer/20260101-000000-000.mp4") << "x";
  EXPECT_EQ(run(""), "glintrove-viewer " + tree + "/home/.local/share/Rovel\n");
}

}  // namespace
