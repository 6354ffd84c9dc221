// The primary display adapter, read from a sysfs tree made for the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "native/files/files.h"

namespace native = rovel::native;

namespace {

// A throwaway folder laid out like /sys, whose root is handed to the function under test so that
// the machine's own adapters play no part.
struct FakeSys {
  std::string root;
  FakeSys() {
    char tmpl[] = "/tmp/gpu_sysXXXXXX";
    root = ::mkdtemp(tmpl);
  }
  ~FakeSys() { std::system(("rm -rf '" + root + "'").c_str()); }
  void mkdirs(const std::string& rel) {
    std::system(("mkdir -p '" + root + "/" + rel + "'").c_str());
  }
  // The stream makes no folders, so mkdirs has to run for the path first; otherwise nothing is
  // written.
  void put(const std::string& rel, const std::string& text) {
    std::ofstream(root + "/" + rel) << text;
  }
  // A card whose device folder holds the ids, the boot flag and a driver link.
  void card(int k, const std::string& vendor, const std::string& device, bool boot,
            const std::string& driver) {
    std::string dev = "class/drm/card" + std::to_string(k) + "/device";
    mkdirs(dev);
    put(dev + "/vendor", vendor + "\n");
    put(dev + "/device", device + "\n");
    put(dev + "/boot_vga", boot ? "1\n" : "0\n");
    if (!driver.empty()) {
      // The driver's folder is made first so that the link to it resolves; an empty driver name
      // leaves the card without a link.
      mkdirs("bus/pci/drivers/" + driver);
      ::symlink((root + "/bus/pci/drivers/" + driver).c_str(),
                (root + "/" + dev + "/driver").c_str());
    }
  }
};

// The tree grows from step to step, so the order matters: card 0 stays in place, unflagged, while
// card 1 is the one named.
TEST(GpuDescription, NamesTheBootAdapterWithItsDriverAndVersion) {
  FakeSys s;
  EXPECT_EQ(native::gpu_description_in(s.root), "?") << "no adapter";

  s.card(0, "0x1af4", "0x1050", false, "virtio-pci");
  EXPECT_EQ(native::gpu_description_in(s.root), "?") << "no primary adapter";

  s.card(1, "0x8086", "0x3e92", true, "i915");
  // The ids lose their "0x" and line ends.
  EXPECT_EQ(native::gpu_description_in(s.root), "8086:3e92 i915") << "no module version";

  s.mkdirs("module/i915");
  // The version is looked up under the driver's name in module/, and its line end is dropped.
  s.put("module/i915/version", "1.6.0\n");
  EXPECT_EQ(native::gpu_description_in(s.root), "8086:3e92 i915, driver 1.6.0");
}

}  // namespace
