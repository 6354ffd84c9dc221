#include "paint/gif.h"

#include <gtest/gtest.h>

#include <cstring>

#include "paint/image_requests.h"
#include "paint/images.h"
#include "ulra/testing/test_host.h"
#include "walk/animated_frames.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// A GIF writer for fixtures: 4-colour palette, LZW codes of 3 bits kept from growing by a
// clear code before every pair of pixels.
struct GifBuilder {
  Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  GifBuilder(int w, int h) {
    b.push_back(w & 0xFF);
    b.push_back(w >> 8);
    b.push_back(h & 0xFF);
    b.push_back(h >> 8);
    b.push_back(0x81);  // global table of 4 entries
    b.push_back(0);
    b.push_back(0);
    const uint8_t palette[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    b.insert(b.end(), palette, palette + 12);
  }
  void control(int delay, int disposal, int transparent = -1) {
    b.insert(b.end(), {0x21, 0xF9, 4});
    b.push_back(static_cast<uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
    b.push_back(delay & 0xFF);
    b.push_back(delay >> 8);
    b.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
    b.push_back(0);
  }
  void image(int x, int y, int w, int h, const std::vector<int>& indices, bool interlace = false) {
    b.push_back(0x2C);
    for (int v : {x, y, w, h}) {
      b.push_back(v & 0xFF);
      b.push_back(v >> 8);
    }
    b.push_back(interlace ? 0x40 : 0);
    b.push_back(2);  // minimum code size
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](int c) {
      acc |= static_cast<uint32_t>(c) << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(acc & 0xFF);
        acc >>= 8;
        bits -= 8;
      }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
      if (i % 2 == 0) code(4);
      code(indices[i]);
    }
    code(5);
    if (bits) data.push_back(acc & 0xFF);
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), data.begin() + at, data.begin() + at + n);
    }
    b.push_back(0);
  }
  Bytes done() {
    b.push_back(0x3B);
    return b;
  }
};

class GifFrames : public ::testing::Test {
 protected:
  void TearDown() override {
    std::vector<String> keys;
    for (auto& [k, a] : gif_animations()) keys.push_back(k);
    for (auto& k : keys) gif_stop_animation(k);
    picture_bytes().clear();
  }
};

uint32_t pixel(const Bytes& canvas, int w, int x, int y) {
  const uint8_t* p = &canvas[(y * w + x) * 4];
  return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

TEST_F(GifFrames, SizeRule) {
  GifBuilder still(2, 2);
  still.image(0, 0, 2, 2, {1, 1, 1, 1});
  EXPECT_FALSE(gif_within_budget(u"a", still.done()));
  EXPECT_TRUE(picture_bytes().empty());
  GifBuilder big(4000, 4000);
  big.image(0, 0, 1, 1, {1});
  big.image(0, 0, 1, 1, {2});
  EXPECT_FALSE(gif_within_budget(u"b", big.done()));
  EXPECT_FALSE(gif_within_budget(u"c", Bytes{'G', 'I', 'F', '8', '8', 'a', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(gif_animations().empty());
}

TEST_F(GifFrames, DelaysAndFrameTiming) {
  GifBuilder g(1, 1);
  g.control(1, 0);
  g.image(0, 0, 1, 1, {1});
  g.control(2, 0);
  g.image(0, 0, 1, 1, {2});
  g.image(0, 0, 1, 1, {3});  // no control: 100 ms
  Bytes bytes = g.done();
  EXPECT_EQ(gif_frame_delays(bytes, 25), (std::vector<double>{100, 20, 100}));
  ASSERT_TRUE(gif_within_budget(u"t", bytes));
  const GifAnimation& a = gif_animations().at(u"t");
  EXPECT_EQ(a.frame_ends, (std::vector<double>{100, 120, 220}));
  EXPECT_EQ(a.frame_at(0), 0);
  EXPECT_EQ(a.frame_at(110.0 / 220), 1);
  EXPECT_EQ(a.frame_at(0.999), 2);
  EXPECT_EQ(a.frame_at(1.5), 2);
  EXPECT_EQ(a.frame_keys[2], u"t#2");
  // Frame 0 is stored under its frame key and under the key itself.
  ASSERT_TRUE(picture_bytes().count(u"t#0"));
  EXPECT_EQ(picture_bytes()[u"t"], picture_bytes()[u"t#0"]);
  EXPECT_EQ(gif_frame_bytes(), 0);
}

TEST_F(GifFrames, DisposalAndTransparency) {
  GifBuilder g(2, 2);
  g.image(0, 0, 2, 2, {1, 1, 1, 1});  // red everywhere
  g.control(10, 2, 0);                // disposal 2, index 0 transparent
  g.image(1, 1, 1, 1, {2});           // green at (1, 1)
  g.control(10, 3);                   // disposal 3
  g.image(0, 0, 1, 1, {3});           // blue at (0, 0)
  g.image(0, 1, 2, 1, {0, 0});        // after restoring: black row
  GifDecoder d(g.done(), 2, 2, 25);
  ASSERT_TRUE(d.next_frame());
  EXPECT_EQ(pixel(d.canvas, 2, 1, 1), 0xFF0000FFu);
  ASSERT_TRUE(d.next_frame());
  EXPECT_EQ(pixel(d.canvas, 2, 1, 1), 0x00FF00FFu);
  ASSERT_TRUE(d.next_frame());  // frame 2 cleared to transparent black first
  EXPECT_EQ(pixel(d.canvas, 2, 1, 1), 0u);
  EXPECT_EQ(pixel(d.canvas, 2, 0, 0), 0x0000FFFFu);
  ASSERT_TRUE(d.next_frame());  // the canvas before frame 3 comes back
  EXPECT_EQ(pixel(d.canvas, 2, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel(d.canvas, 2, 0, 1), 0x000000FFu);
  EXPECT_FALSE(d.next_frame());
}

TEST_F(GifFrames, InterlacedRowsAndTruncatedData) {
  GifBuilder g(1, 5);
  g.image(0, 0, 1, 5, {1, 2, 3, 1, 2}, true);
  Bytes bytes = g.done();
  GifDecoder d(bytes, 1, 5, 25);
  ASSERT_TRUE(d.next_frame());
  EXPECT_EQ(d.rows_written, (std::vector<int32_t>{0, 4, 2, 1, 3}));
  EXPECT_EQ(pixel(d.canvas, 1, 0, 4), 0x00FF00FFu);  // the second index went to row 4
  Bytes cut(bytes.begin(), bytes.end() - 6);
  GifDecoder t(cut, 1, 5, 25);
  EXPECT_TRUE(t.next_frame());  // draws what it can, reads past the end as zero
  EXPECT_FALSE(t.next_frame());
}

TEST_F(GifFrames, EarlierFrameRestartsDecoding) {
  GifBuilder g(1, 1);
  for (int i = 0; i < 5; ++i) g.image(0, 0, 1, 1, {1 + i % 3});
  ASSERT_TRUE(gif_within_budget(u"r", g.done()));
  GifAnimation& a = gif_animations().at(u"r");
  a.ensure_frame(3);
  EXPECT_EQ(a.decoder->frames_decoded, 4);
  a.ensure_frame(1);
  EXPECT_EQ(a.decoder->frames_decoded, 2);
  EXPECT_GT(gif_frame_bytes(), 0);
  a.release_frame(1);
  a.release_frame(3);
  EXPECT_EQ(gif_frame_bytes(), 0);
  EXPECT_FALSE(picture_bytes().count(u"r#3"));
}

TEST_F(GifFrames, FrameTablesAreCapped) {
  GifBuilder g(1, 1);
  for (int i = 0; i < kGifMaxFrames + 50; ++i) g.image(0, 0, 1, 1, {1});
  ASSERT_TRUE(gif_within_budget(u"many", g.done()));
  EXPECT_EQ(gif_animations().at(u"many").frame_keys.size(), static_cast<size_t>(kGifMaxFrames));
}

TEST_F(GifFrames, DrawnAnimationsAreTrimmedToTheDueFrames) {
  // 64 frames of 512 x 256: about 0.5 MiB each, 32 MiB per animation; three animations all
  // drawn this frame hold 96 MiB, over the 64 MiB budget.
  GifBuilder g(512, 256);
  for (int i = 0; i < 64; ++i) g.image(0, 0, 1, 1, {1});
  Bytes bytes = g.done();
  for (const char16_t* key : {u"x", u"y", u"z"}) {
    ASSERT_TRUE(gif_within_budget(key, bytes));
    GifAnimation& a = gif_animations().at(key);
    for (int i = 0; i < 64; ++i) a.ensure_frame(i);
    gif_note_drawn(key, 7, 10);
  }
  EXPECT_GT(gif_frame_bytes(), kGifFrameByteBudget);
  gif_trim_budget(7);
  EXPECT_LE(gif_frame_bytes(), kGifFrameByteBudget);
  for (const char16_t* key : {u"x", u"y", u"z"}) {
    const GifAnimation& a = gif_animations().at(key);
    EXPECT_TRUE(a.held[0]);
  }
  const GifAnimation& x = gif_animations().at(u"x");
  EXPECT_TRUE(x.held[10]);
  EXPECT_TRUE(x.held[11]);
  EXPECT_FALSE(x.held[12]);
}

// The frame drawn is the one due at the frame clock when its decode is ready, else the nearest
// earlier ready one, else the key itself; the next boundary asks for a frame.
TEST_F(GifFrames, TheDueFrameShowsOnceDecodedAndTheNextBoundaryAsksForAFrame) {
  auto host = testing::install_test_host();
  reset_host_requests();
  image_store_reset();
  std::map<int32_t, int32_t> state;  // host image id -> 0 pending, 1 ready
  std::vector<int32_t> ids;
  host->slots.load_image_bytes.fn = [&](const Bytes&, int32_t) {
    const int32_t id = static_cast<int32_t>(ids.size()) + 1;
    ids.push_back(id);
    state[id] = 0;
    return id;
  };
  host->slots.image_info.fn = [&](int32_t id, std::span<double> out) {
    if (!state.count(id)) return -1;
    if (state[id] == 1) out[0] = out[1] = out[2] = out[3] = 1;
    return state[id];
  };
  auto ready = [&](int32_t id) {
    state[id] = 1;
    image_decode_done(id, 0);
  };
  GifBuilder g(1, 1);
  g.control(10, 0);
  g.image(0, 0, 1, 1, {1});
  g.control(2, 0);
  g.image(0, 0, 1, 1, {2});
  g.control(10, 0);
  g.image(0, 0, 1, 1, {3});
  ASSERT_TRUE(gif_within_budget(u"t", g.done()));  // frames end at 100, 120, 220
  EXPECT_EQ(animated_frame_key(u"still", 10, 10, {}), u"still");
  WindowTree& w = window_tree();
  w.frame_count = 5;
  w.frame_ms = 2200 + 110;  // frame 1 is due
  w.wished_frame_ms = -1;
  EXPECT_EQ(animated_frame_key(u"t", 10, 10, {}), u"t");  // nothing decoded yet
  EXPECT_EQ(w.wished_frame_ms, 2200 + 120);
  ASSERT_EQ(ids.size(), 2u);  // frames 1 and 2, none further ahead
  EXPECT_TRUE(gif_animations().at(u"t").held[2]);
  image_decode_at(u"t#0", 10, 5, 0);
  ready(3);
  EXPECT_EQ(animated_frame_key(u"t", 10, 10, {}), u"t#0");
  ready(1);
  EXPECT_EQ(animated_frame_key(u"t", 10, 10, {}), u"t#1");
  EXPECT_EQ(periodic_tickers().size(), 1u);  // one label, one ticker this frame
  w.frame_count = 6;
  w.frame_ms = 2200 + 130;  // frame 2 is due, decoded but not ready: frame 1 stays
  EXPECT_EQ(animated_frame_key(u"t", 10, 10, {}), u"t#1");
  ready(2);
  EXPECT_EQ(animated_frame_key(u"t", 10, 10, {}), u"t#2");
  EXPECT_EQ(w.wished_frame_ms, 2200 + 120);  // the earliest wish stays
  image_store_reset();
  set_host(nullptr);
}

TEST(PeriodicPhase, PhaseWithinThePeriodAndTheNextBoundary) {
  WindowTree& w = window_tree();
  w.frame_ms = 1050;
  w.wished_frame_ms = -1;
  EXPECT_EQ(periodic_phase(0, {}, "none"), 0);
  EXPECT_EQ(w.wished_frame_ms, -1);
  EXPECT_EQ(periodic_phase(200, {20, 100}, "a"), 50);
  EXPECT_EQ(w.wished_frame_ms, 1100);
  w.wished_frame_ms = -1;
  EXPECT_EQ(periodic_phase(200, {20, 40}, "b"), 50);  // no boundary left: the period's end
  EXPECT_EQ(w.wished_frame_ms, 1200);
}

}  // namespace
}  // namespace ulra
