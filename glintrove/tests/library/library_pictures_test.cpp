// What the library's pictures cost: a clip thumbnail is held once, in the framework's image
// store, and a picture in a small box is decoded for that box, not at the thumbnail's size.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native/files/files.h"
#include "paint/clip_stack.h"
#include "paint/images.h"
#include "rides/rides.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/library_data.h"
#include "rovel/model/save_flow.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/text_format.h"
#include "rovel/views/library_view.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace rovel {
namespace {

// A 640 x 360 BMP of 32-bit pixels, as the preview frame service makes a tile picture.
std::vector<std::uint8_t> tile_bmp(std::uint8_t shade) {
  const std::uint32_t w = 640, h = 360, size = 54 + w * h * 4;
  std::vector<std::uint8_t> b(size, shade);
  auto put = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size);
  put(10, 54);
  put(14, 40);
  put(18, w);
  put(22, h);
  return b;
}

double held_bytes() {
  struct mallinfo2 m = ::mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

struct LibraryPictures : ::testing::Test {
  std::string dir;
  std::shared_ptr<ulra::testing::TestHost> host;
  void SetUp() override {
    char tmpl[] = "/tmp/rovel-library-pictures-XXXXXX";
    dir = ::mkdtemp(tmpl);
    ::setenv("ROVEL_OUT", dir.c_str(), 1);
    host = ulra::testing::install_test_host();
    ulra::image_store_reset();
    // The viewer's wiring: picture bytes put under a key go to the framework's store.
    ImageStoreHooks images;
    images.has = [](const String& key) { return ulra::image_has_bytes(key); };
    images.put_bytes = [](const String& key, std::vector<std::uint8_t> bytes) {
      ulra::image_put_bytes(key, bytes);
    };
    images.forget = [](const String& key) { ulra::image_forget(key); };
    set_image_store_hooks(std::move(images));
    library_hooks().now_ms = [] { return native::wall_clock_ms(); };
    library_hooks().later = [](std::function<void()>, double) {};
    save_busy_path().set(String{});
  }
  void TearDown() override {
    library_hooks() = {};
    set_image_store_hooks({});
    ulra::image_store_reset();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  String clip(const std::string& name) {
    std::ofstream(dir + "/" + name, std::ios::binary) << name;
    return from_utf8(dir + "/" + name);
  }
};

TEST_F(LibraryPictures, EachClipThumbnailIsHeldOnceAndGoesWithItsClip) {
  std::vector<String> paths;
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) paths.push_back(clip(name));
  load_library();
  library_hooks().preview_frame = [](const std::string&, const std::string&, double) {
    return tile_bmp(0x40);
  };
  const double picture = double(tile_bmp(0).size());
  const double before = held_bytes();
  std::vector<String> keys;
  for (const String& p : paths) keys.push_back(tile_thumbnail_key(p));
  const double grown = held_bytes() - before;
  // Four pictures once each, with room for the keys and the store's records; a second copy
  // of each would be twice this.
  EXPECT_LT(grown, 4 * picture * 1.25)
      << "held " << grown / (4 * picture) << " copies of each picture";
  for (const String& k : keys) {
    ASSERT_TRUE(ulra::image_has_bytes(k));
    EXPECT_NEAR(library_picture_aspect(k), 16.0 / 9, 1e-9);
  }
  // A clip that leaves the folder takes its picture along.
  std::remove((dir + "/a.mp4").c_str());
  load_library();
  EXPECT_FALSE(ulra::image_has_bytes(keys[0]));
  EXPECT_EQ(library_picture_aspect(keys[0]), 0);
  EXPECT_TRUE(ulra::image_has_bytes(keys[1]));
}

// A window clip whose window was off screen at its start begins with black frames: its tile
// picture is asked for again later in the clip, and the first that is not black is shown; a
// clip black all through shows its first picture.
TEST_F(LibraryPictures, ABlackStartIsPassedOverForTheFirstPictureThatIsNot) {
  if (std::system("command -v ffmpeg > /dev/null") != 0) GTEST_SKIP() << "needs ffmpeg";
  String path = from_utf8(dir + "/window.mp4");
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 "
                         "-t 4 -c:v libx264 -pix_fmt yuv420p '" +
                         to_utf8(path) + "'")
                            .c_str()),
            0);
  load_library();
  // What each key was given, beside the framework's store.
  std::map<String, std::uint8_t> stored;
  ImageStoreHooks images;
  images.has = [](const String& key) { return ulra::image_has_bytes(key); };
  images.put_bytes = [&stored](const String& key, std::vector<std::uint8_t> bytes) {
    stored[key] = bytes.size() > 100 ? bytes[100] : 0xFF;
    ulra::image_put_bytes(key, bytes);
  };
  images.forget = [](const String& key) { ulra::image_forget(key); };
  set_image_store_hooks(std::move(images));
  // 24-bit pixels, as the frame service writes them: black, or a grey picture.
  auto picture = [](std::uint8_t shade) {
    std::vector<std::uint8_t> b = tile_bmp(shade);
    b[28] = 24;
    b[29] = 0;
    b[2] = b[3] = 0;
    return b;
  };
  struct Case {
    const char* what;
    double bright_from;  // ms into the clip
    std::vector<double> asked;
    std::uint8_t shown;
  } cases[] = {
      {"a picture at once", 0, {0}, 0x80},
      {"black for the first second", 1000, {0, 1000}, 0x80},
      {"black for three seconds", 2500, {0, 1000, 2000, 3000}, 0x80},
      {"black all through", 1e9, {0, 1000, 2000, 3000}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case a file of its own: the key and the tries follow the file's size and time.
    std::ofstream(to_utf8(path), std::ios::app) << ' ';
    load_library();
    std::vector<double> asked;
    library_hooks().preview_frame = [&](const std::string&, const std::string&, double t) {
      asked.push_back(std::round(t));
      return picture(t >= c.bright_from ? 0x80 : 0);
    };
    String key = tile_thumbnail_key(path);
    ASSERT_TRUE(ulra::image_has_bytes(key));
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(stored[key], c.shown);
  }
}

struct StillPictures : LibraryPictures {
  std::shared_ptr<ulra::Tree> tree;
  std::vector<std::int32_t> decode_sides;
  void SetUp() override {
    LibraryPictures::SetUp();
    ulra::current_window_tree = ulra::WindowTree::make();
    ulra::window_tree().width = 800;
    ulra::window_tree().height = 600;
    ulra::window_tree().scale = 1;
    ulra::window_size = {800, 600};
    ulra::clear_all_side_tables();
    ulra::rides() = ulra::RideState{};
    ulra::clip_stack().numbers.clear();
    host->slots.load_image_bytes.fn = [this](const ulra::Bytes&, std::int32_t side) {
      decode_sides.push_back(side);
      return std::int32_t(decode_sides.size() + 10);
    };
    host->slots.image_info.fn = [this](std::int32_t id, std::span<double> out) {
      // Decoded no larger than asked, keeping the picture's 16:9.
      const double side = std::min(640, decode_sides[std::size_t(id - 11)]);
      out[0] = side;
      out[1] = side * 9 / 16;
      out[2] = 640;
      out[3] = 360;
      return 1;
    };
    tree = std::make_shared<ulra::Tree>();
    ulra::current_view_tree = tree;
  }
  void TearDown() override {
    ulra::current_view_tree.reset();
    ulra::clear_all_side_tables();
    ulra::rides() = ulra::RideState{};
    LibraryPictures::TearDown();
  }
  void paint() {
    tree->set_size(800, 600, 0);
    tree->frame(0);
    ulra::window_tree().instances.count = 0;
    ulra::window_paint_pass(ulra::window_tree(), 0);
  }
  std::vector<const double*> pictures() {
    std::vector<const double*> out;
    for (std::int32_t i = 0; i < ulra::window_tree().instances.count; ++i) {
      const double* p = ulra::window_tree().instances.at(i);
      if (p[ulra::slot::texture] > 0) out.push_back(p);
    }
    return out;
  }
};

TEST_F(StillPictures, ACardsPictureIsDecodedForItsBoxAndGoesWithTheLastCard) {
  const String path = clip("saved.mp4");
  load_library();
  library_hooks().preview_frame = [](const std::string&, const std::string&, double) {
    return tile_bmp(0x80);
  };
  // The save notice's card: 128 x 72, the saved clip's thumbnail contained in it.
  auto card = [this, path] {
    return tree->root_view().child([path](ulra::View box) {
      ulra::set_width(box, std::optional<double>(128));
      ulra::set_height(box, std::optional<double>(72));
      still_picture(
          box, [path] { return tile_thumbnail_key(path); }, 128);
    });
  };
  ulra::View first = card();
  paint();
  paint();
  EXPECT_EQ(host->calls("create_stream"), 0);
  EXPECT_EQ(host->calls("stream_push_at"), 0);
  ASSERT_EQ(decode_sides, std::vector<std::int32_t>{128});
  auto pics = pictures();
  ASSERT_EQ(pics.size(), 1u);
  EXPECT_NEAR(pics[0][ulra::slot::w], 128, 1e-6);
  EXPECT_NEAR(pics[0][ulra::slot::h], 72, 1e-6);

  // A second card of the same clip shares the decode; the picture goes with the last card,
  // and its bytes stay for the next one.
  ulra::View second = card();
  paint();
  EXPECT_EQ(decode_sides.size(), 1u);
  first.remove();
  paint();
  EXPECT_EQ(host->calls("drop_image"), 0);
  EXPECT_EQ(pictures().size(), 1u);
  second.remove();
  paint();
  EXPECT_EQ(host->calls("drop_image"), 1);
  EXPECT_TRUE(pictures().empty());
  EXPECT_TRUE(ulra::image_has_bytes(tile_thumbnail_key(path)));
}

}  // namespace
}  // namespace rovel
