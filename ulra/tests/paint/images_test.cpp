/*
 * Checks the image store from request to texture: which decode size is asked for, which decode
 * serves meanwhile, how pictures are placed and faded, and when textures are dropped. A fake host
 * numbers its loads from 1 and leaves them pending until a test sets their state and calls
 * image_decode_done, so the tests choose the moment a decode arrives. Requests through
 * image_decode_at also mark a picture as shown, which image_let_go_unshown relies on when it
 * counts passes per window. Store, frame data, clip stack and callbacks are shared state that the
 * fixture resets around each test.
 */
#include "paint/images.h"
#include "paint/kept_part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "paint/clip_stack.h"
#include "paint/gif.h"
#include "paint/image_requests.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

// What the fake host knows of one load: state is 0 while pending, 1 when ready and -1 when failed.
// w and h are the decoded size, sw and sh the size of the source, and side is the texture side the
// store asked for.
struct HostPicture {
  int32_t state{0};
  int32_t side{0};
  double w{0}, h{0}, sw{0}, sh{0};
};

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    reset_host_requests();
    image_store_reset();
    picture_bytes().clear();
    image_frame() = ImageFrame{};
    clip_stack() = ClipStack{};
    window.reset();
    push_clip_none();
    // Both loaders draw on one counter, so an id in a test is simply the position of that load
    // among all loads, whether from a path or from bytes.
    auto load = [this](int32_t side) {
      int32_t id = next_id++;
      pictures[id] = {0, side};
      return id;
    };
    host->slots.load_image.fn = [load](const String&, int32_t side) { return load(side); };
    host->slots.load_image_bytes.fn = [load](const Bytes&, int32_t side) { return load(side); };
    host->slots.image_info.fn = [this](int32_t id, std::span<double> out) {
      auto it = pictures.find(id);
      if (it == pictures.end()) return -1;
      // Sizes are reported for a ready picture alone; a pending or failed one leaves the output
      // untouched.
      if (it->second.state == 1) {
        out[0] = it->second.w;
        out[1] = it->second.h;
        out[2] = it->second.sw;
        out[3] = it->second.sh;
      }
      return it->second.state;
    };
  }
  void TearDown() override {
    // Tests set this callback with captures of their own locals. Clearing it here covers a test
    // that left early through a failed ASSERT, and it comes before the store is reset.
    image_window_key() = nullptr;
    image_store_reset();
    picture_bytes().clear();
    clip_stack() = ClipStack{};
    set_host(nullptr);
  }
  // Finishes a load at time now, which becomes the start of the fade for a first decode. The
  // source is reported as twice the decoded size, so a 512 x 256 decode gives a natural size of
  // 1024 x 512.
  void ready(int32_t id, double w, double h, double now = 0) {
    pictures[id] = {1, pictures[id].side, w, h, w * 2, h * 2};
    image_decode_done(id, now);
  }
  std::shared_ptr<testing::TestHost> host;
  std::map<int32_t, HostPicture> pictures;
  int32_t next_id = 1;
  InstanceArray window;
};

// The side is the smallest power of two that is not below the wanted size, held within the two
// limits: 129 gives 256, while 0 gives 64 and 10000 gives 8192.
TEST(ImageSides, PowersOfTwoFrom64To8192) {
  struct Case {
    double wanted;
    int32_t side;
  } cases[] = {{100, 128}, {64, 64}, {1, 64}, {0, 64}, {128, 128}, {129, 256}, {10000, 8192}};
  for (const auto& c : cases) EXPECT_EQ(texture_side(c.wanted), c.side) << c.wanted;
}

TEST_F(Images, RequestsReuseAndGrow) {
  EXPECT_EQ(image_decode_at(u"/a.png", 100, 1, 0), nullptr);
  EXPECT_EQ(host->calls("load_image"), 1);
  EXPECT_EQ(host->last_args("load_image"), "\"/a.png\", 128");
  // 120 rounds up to the same side of 128 as the pending request, so no second load starts.
  EXPECT_EQ(image_decode_at(u"/a.png", 120, 1, 0), nullptr);
  EXPECT_EQ(host->calls("load_image"), 1);
  ready(1, 128, 64);
  EXPECT_EQ(image_decoded_bytes(), 128 * 64 * 4);
  // 300 needs a side of 512. The smaller decode is returned at once, to be shown enlarged until
  // the new one arrives.
  auto d = image_decode_at(u"/a.png", 300, 2, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->side, 128);
  EXPECT_EQ(host->calls("load_image"), 2);
  EXPECT_EQ(host->last_args("load_image"), "\"/a.png\", 512");
  ready(2, 512, 256);
  // A request at 100 now: the exact 128 decode.
  EXPECT_EQ(image_decode_at(u"/a.png", 100, 3, 0)->side, 128);
  EXPECT_EQ(image_natural_size(u"/a.png"), (SourceSize{{1024, 512}}));
}

TEST_F(Images, SmallestLargerDecodeServesWhileTheExactOneLoads) {
  image_decode_at(u"/b.png", 300, 1, 0);
  ready(1, 512, 512);
  auto d = image_decode_at(u"/b.png", 100, 2, 0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->side, 512);
  EXPECT_EQ(host->last_args("load_image"), "\"/b.png\", 128");
}

TEST_F(Images, FailuresAreNotRetried) {
  image_decode_at(u"/c.png", 100, 1, 0);
  pictures[1].state = -1;
  image_decode_done(1, 0);
  // The failure belongs to the key and not to the size, so asking for a larger side does not start
  // a load either.
  EXPECT_EQ(image_decode_at(u"/c.png", 500, 2, 0), nullptr);
  EXPECT_EQ(host->calls("load_image"), 1);
  auto status = image_status_for(u"/c.png");
  EXPECT_EQ(status.first, -1);
}

TEST_F(Images, ZeroSizedPictureIsNoPicture) {
  image_decode_at(u"/z.png", 100, 1, 0);
  // The host says ready but gives no area. Such a decode must not count as usable, or placing it
  // would divide by zero.
  pictures[1] = {1, 128, 0, 0, 0, 0};
  image_decode_done(1, 0);
  EXPECT_EQ(image_decode_at(u"/z.png", 100, 2, 0), nullptr);
  EXPECT_FALSE(image_has_ready(u"/z.png"));
  EXPECT_EQ(image_decoded_bytes(), 0);
  paint_image(window, u"/z.png", 0, 0, 50, 50, {}, 0, 1, false);
  EXPECT_EQ(window.count, 0);
  // A source size of 0 measures as no picture instead of dividing by it.
  image_entry(u"/q.png").size.set(SourceSize{{0, 0}});
  auto m = image_measure(u"/q.png", 40, 1, 0, 0);
  EXPECT_EQ(m.first, 40);
  EXPECT_EQ(m.second, 0);
  FitPlacement p = image_fit_place(0, 0, 10, 10, 0, 5, {});
  EXPECT_FALSE(p.drawn);
}

TEST_F(Images, NewBytesMakeStaleDecodesUntilTheFreshOneIsReady) {
  image_put_bytes(u"mem:k", Bytes(4, 1));
  image_decode_at(u"mem:k", 200, 1, 0);
  EXPECT_EQ(host->calls("load_image_bytes"), 1);
  ready(1, 256, 256, 1000);
  int32_t version = image_entry(u"mem:k").version.untracked();
  // Bytes are compared by content: a separate buffer with equal contents keeps the version, and
  // with it the decode.
  image_put_bytes(u"mem:k", Bytes(4, 1));  // the same bytes: nothing changes
  EXPECT_EQ(image_entry(u"mem:k").version.untracked(), version);
  image_put_bytes(u"mem:k", Bytes(4, 2));
  EXPECT_GT(image_entry(u"mem:k").version.untracked(), version);
  auto stale = image_decode_at(u"mem:k", 200, 2, 2000);
  ASSERT_TRUE(stale);
  // A side of 0 matches no real request, since the smallest is 64. The old texture can therefore
  // still be painted while the same size is loaded again.
  EXPECT_EQ(stale->side, 0);
  EXPECT_EQ(host->calls("load_image_bytes"), 2);
  ready(2, 256, 256, 3000);
  // The old texture is dropped only now that its replacement is ready, so there is no gap in which
  // nothing could be painted.
  EXPECT_EQ(host->last_args("drop_image"), "1");
  auto fresh = image_decode_at(u"mem:k", 200, 3, 3000);
  EXPECT_EQ(fresh->fade_start, 1000);  // inherited: no second fade
  EXPECT_EQ(image_decodes_of(u"mem:k")->size(), 1u);
}

// A mem: key has no file behind it, so without bytes there is nothing to load. An offscreen paint
// is marked incomplete, which tells its caller that a picture was absent.
TEST_F(Images, MemKeyWithoutBytesPaintsOnlyThePlaceholder) {
  image_frame().offscreen = true;
  paint_image(window, u"mem:none", 5, 5, 20, 10, {}, 2, 1, true, 8192, 0x808080FF);
  ASSERT_EQ(window.count, 1);
  EXPECT_EQ(window.at(0)[5], 0);
  EXPECT_TRUE(image_frame().offscreen_incomplete);
  EXPECT_EQ(host->calls("load_image_bytes"), 0);
}

TEST_F(Images, FitsAndFade) {
  image_decode_at(u"/f.png", 100, 1, 0);
  ready(1, 200, 100, 1000);
  image_frame().frame_clock = 1000;
  paint_image(window, u"/f.png", 0, 0, 100, 100, {3}, 0, 1, false);
  const double* c = window.at(0);
  // Contain scales 200 x 100 by one half to 100 x 50 and centres it, leaving 25 above and below.
  EXPECT_EQ(c[1], 25);
  EXPECT_EQ(c[2], 100);
  EXPECT_EQ(c[3], 50);
  EXPECT_EQ(c[20], 1);
  paint_image(window, u"/f.png", 0, 0, 100, 100, {0}, 0, 1, false);
  // Cover fills the height, so only half of the picture's width is visible, starting a quarter of
  // the way in.
  EXPECT_EQ(window.at(1)[14], 0.5);
  EXPECT_EQ(window.at(1)[12], 0.25);
  for (double t : {1000.0, 1075.0, 1150.0, 1300.0}) {
    image_frame().frame_clock = t;
    paint_image(window, u"/f.png", 0, 0, 100, 100, {4}, 0, 1, true);
    // The fade lasts 150 ms: at 1075 the alpha is 0.5, and from 1150 on it stays at 1.
    double want = std::min(1.0, (t - 1000) / 150);
    EXPECT_NEAR(window.last()[11], want, 1e-12) << t;
  }
  // An offscreen paint skips the fade. On screen the same clock value would give alpha 0.
  image_frame().offscreen = true;
  image_frame().frame_clock = 1000;
  paint_image(window, u"/f.png", 0, 0, 100, 100, {4}, 0, 1, true);
  EXPECT_EQ(window.last()[11], 1);
}

// A cover fit of a wide picture crops its sides, so the decode must be large enough for the
// picture's height to fill the box; contain and stretch only need the box's own side.
TEST_F(Images, TheDecodeAskedForIsTheSideTheFitNeeds) {
  struct Case {
    const char* name;
    ImageFit fit;
    int32_t max_side;
    int32_t side;
  } cases[] = {
      {"cover", {0}, 8192, 512},
      {"cover at an anchor", {2, 0, 0}, 8192, 512},
      {"contain", {3}, 8192, 128},
      {"stretch", {4}, 8192, 128},
      {"cover under a max side", {0}, 200, 256},
  };
  image_frame().display_scale = 1;
  for (const Case& c : cases) {
    // Without this reset a decode from the case before could serve the next one, and no new side
    // would be asked for.
    image_store_reset();
    const String key = u"/wide.png";
    // The source size is set beforehand, so the fit can work out its side before any decode
    // exists. Cover scales 400 x 100 to a height of 100, which makes it 400 wide and needs 512;
    // contain is 100 wide and needs 128. A limit of 200 rounds up to 256.
    image_entry(key).size.set(SourceSize{{400, 100}});
    paint_image(window, key, 0, 0, 100, 100, c.fit, 0, 1, false, c.max_side);
    ASSERT_FALSE(pictures.empty()) << c.name;
    // The map is ordered by id and ids keep rising across the cases, so the last entry is the
    // newest load.
    EXPECT_EQ(pictures.rbegin()->second.side, c.side) << c.name;
  }
}

TEST_F(Images, FadeIsToldOnceAndReusedPartsKeepPicturesFresh) {
  std::vector<std::string> told;
  image_fade_told() = [&](const std::string& label) { told.push_back(label); };
  image_decode_at(u"a.png", 100, 1, 0);
  ready(1, 100, 100, 1000);
  KeptPartSteps part;
  // While this points at a part, a request that finds a decode adds a step to the part. When the
  // part is later reused without painting, running its steps marks the picture as used in the
  // current frame; otherwise it would look unshown although it is still on screen.
  kept_part_being_built() = &part;
  ImageDecodePtr d = image_decode_at(u"a.png", 100, 3, 0);
  kept_part_being_built() = nullptr;
  ASSERT_TRUE(d);
  ASSERT_EQ(part.reuse_steps.size(), 1u);
  image_frame().frame_count = 40;
  part.reused();
  EXPECT_EQ(d->last_used, 40);
  image_decode_at(u"a.png", 100, 41, 0);
  EXPECT_EQ(part.reuse_steps.size(), 1u) << "no step outside the build of a kept part";
  // 1010 lies inside the fade from 1000 to 1150, so both paints are fading, yet the label is
  // reported once.
  image_frame().frame_clock = 1010;
  paint_image(window, u"a.png", 0, 0, 50, 50, {0}, 0, 1, true);
  paint_image(window, u"a.png", 0, 0, 50, 50, {0}, 0, 1, true);
  EXPECT_EQ(told, (std::vector<std::string>{"image \"a.png\" fading in"}));
  // The callback refers to the local vector above and must not outlive this test.
  image_fade_told() = nullptr;
}

// A picture fades in from the moment it started to show until its fade's end.
TEST_F(Images, APictureFadesInUntilItsFadeEnds) {
  image_decode_at(u"f.png", 100, 1, 0);
  ready(1, 100, 100, 1000);
  ImageDecodePtr d = image_decode_at(u"f.png", 100, 2, 0);
  ASSERT_TRUE(d);
  const double end = picture_fade_end(d->fade_start);
  EXPECT_EQ(end, d->fade_start + 150);
  struct Step {
    double at, alpha;
  } steps[] = {{d->fade_start, 0}, {(d->fade_start + end) / 2, 0.5}, {end, 1}, {end + 500, 1}};
  for (const Step& st : steps) {
    // Starting again from no instances makes the count below prove that this step painted
    // something.
    window.count = 0;
    image_frame().frame_clock = st.at;
    paint_image(window, u"f.png", 0, 0, 50, 50, {0}, 0, 1, true);
    ASSERT_GE(window.count, 1) << st.at;
    EXPECT_DOUBLE_EQ(window.last()[slot::alpha], st.alpha) << st.at;
  }
}

TEST_F(Images, APictureNoWindowShowsLetsGoOfItsTextureAndComesBackWhenShownAgain) {
  image_put_bytes(u"mem:saved-clip-a", Bytes{1, 2, 3});
  image_decode_at(u"mem:saved-clip-a", 200, 1, 0);
  ready(1, 256, 144);
  // Shown in every frame: kept however many frames run.
  for (int32_t f = 2; f < 8; ++f) {
    // The request marks the picture as shown for this frame, and the pass that follows starts its
    // count of unshown passes over.
    ASSERT_TRUE(image_decode_at(u"mem:saved-clip-a", 200, f, 0));
    image_let_go_unshown();
  }
  EXPECT_EQ(host->calls("drop_image"), 0);
  // The page closes: its first frame without it still keeps it (a page flicking back finds
  // it) ...
  image_let_go_unshown();
  EXPECT_EQ(host->calls("drop_image"), 0);
  EXPECT_EQ(image_decoded_bytes(), 256 * 144 * 4);
  // ... the next, and the store holds nothing of it but its encoded bytes.
  image_let_go_unshown();
  // The drop comes on the second pass in a row without a request.
  EXPECT_EQ(host->calls("drop_image"), 1);
  EXPECT_EQ(host->last_args("drop_image"), "1");
  EXPECT_EQ(image_decoded_bytes(), 0);
  EXPECT_EQ(image_decodes_of(u"mem:saved-clip-a"), nullptr);
  EXPECT_TRUE(image_ready_decodes().empty());
  EXPECT_TRUE(image_has_bytes(u"mem:saved-clip-a"));
  // Shown again, it is decoded anew from those bytes and paints.
  EXPECT_EQ(image_decode_at(u"mem:saved-clip-a", 200, 20, 0), nullptr);
  EXPECT_EQ(host->calls("load_image_bytes"), 2);
  ready(2, 256, 144);
  window.reset();
  paint_image(window, u"mem:saved-clip-a", 0, 0, 200, 200, {3}, 0, 1, false);
  ASSERT_EQ(window.count, 1);
  // The texture is that of load 2, because the dropped id is not used again.
  EXPECT_EQ(window.last()[slot::texture], 2);
  EXPECT_EQ(image_decoded_bytes(), 256 * 144 * 4);
}

TEST_F(Images, OnlyTheDecodeShownStaysAndAPendingOrFailedOneIsLeftAlone) {
  // Two ready sizes of one picture: the one no longer asked for goes, one copy stays.
  image_decode_at(u"/two.png", 100, 1, 0);
  ready(1, 128, 128);
  image_decode_at(u"/two.png", 400, 2, 0);
  ready(2, 512, 512);
  image_decode_at(u"/pending.png", 100, 2, 0);  // 3, never ready
  image_decode_at(u"/failed.png", 100, 2, 0);   // 4
  pictures[4].state = -1;
  image_decode_done(4, 0);
  for (int32_t f = 3; f < 8; ++f) {
    // 400 rounds up to 512, so these frames ask for decode 2 exactly and decode 1 goes unused.
    ASSERT_EQ(image_decode_at(u"/two.png", 400, f, 0)->id, 2);
    image_let_go_unshown();
  }
  EXPECT_EQ(host->calls("drop_image"), 1);
  EXPECT_EQ(host->last_args("drop_image"), "1");
  ASSERT_TRUE(image_decodes_of(u"/two.png"));
  EXPECT_EQ(image_decodes_of(u"/two.png")->size(), 1u);
  EXPECT_EQ(image_decoded_bytes(), 512 * 512 * 4);
  // Neither of these two holds a ready texture, so there is nothing to drop. Keeping the failed
  // entry is also what stops the store from loading it again.
  EXPECT_TRUE(image_decodes_of(u"/pending.png"));
  EXPECT_TRUE(image_decodes_of(u"/failed.png"));
  EXPECT_EQ(host->calls("load_image"), 4);  // the failure is not asked for again
}

TEST_F(Images, APictureStaysWhileAnyWindowStillShowsIt) {
  int panel = 0, note = 0;
  const void* painting = &panel;
  // The key tells the store which window is painting. It reads painting by reference, so assigning
  // that variable switches windows; the two ints serve only as distinct addresses.
  image_window_key() = [&] { return painting; };
  image_decode_at(u"/both.png", 100, 1, 0);
  ready(1, 128, 128);
  painting = &note;
  image_decode_at(u"/both.png", 100, 1, 0);
  // The note window runs many frames without it while the panel, idle, still shows it.
  for (int i = 0; i < 10; ++i) image_let_go_unshown();
  EXPECT_EQ(host->calls("drop_image"), 0);
  // The panel's frames stop showing it too.
  painting = &panel;
  // Unshown passes are counted per window. The note let go during its ten passes, so the panel is
  // the last one holding the picture, and its own passes release it.
  for (int i = 0; i < kUnshownPasses; ++i) image_let_go_unshown();
  EXPECT_EQ(host->calls("drop_image"), 1);
  image_window_key() = nullptr;
}

TEST_F(Images, AClosedWindowsPicturesGoAtItsCloseUnlessAnotherWindowShowsThem) {
  int panel = 0, note = 0;
  const void* painting = &panel;
  image_window_key() = [&] { return painting; };
  image_decode_at(u"/panel.png", 100, 1, 0);
  ready(1, 128, 128);
  image_decode_at(u"/both.png", 100, 1, 0);
  ready(2, 64, 64);
  image_decode_at(u"/late.png", 100, 1, 0);  // 3, still loading when the panel closes
  painting = &note;
  image_decode_at(u"/both.png", 100, 1, 0);
  // Closing does not wait for unshown passes: picture 1, shown by the panel alone, goes at once.
  // Picture 2 stays because the note asked for it too, and picture 3 because it is still loading.
  image_window_closed(&panel);
  EXPECT_EQ(host->calls("drop_image"), 1);
  EXPECT_EQ(host->last_args("drop_image"), "1");
  EXPECT_FALSE(image_decodes_of(u"/panel.png"));
  EXPECT_EQ(image_decoded_bytes(), 64 * 64 * 4);
  EXPECT_TRUE(image_decodes_of(u"/late.png"));
  // The note's own frames go on as before; the panel's count is not held for it.
  for (int i = 0; i < kUnshownPasses; ++i) image_let_go_unshown();
  // The closed panel no longer holds picture 2, so the note's passes alone are enough to drop it.
  EXPECT_EQ(host->calls("drop_image"), 2);
  image_window_key() = nullptr;
}

TEST_F(Images, MeasureAndStatus) {
  image_entry(u"/m.png").size.set(SourceSize{{400, 200}});
  // At a display scale of 2 the 400 x 200 source measures 200 x 100, the natural size in the cases
  // below.
  image_frame().display_scale = 2;
  // The number after each length is its mode: 0 leaves that side free, 1 fixes it and 2 sets an
  // upper limit. A free side follows from the picture's proportions, so a fixed width of 100 gives
  // a height of 50.
  EXPECT_EQ(image_measure(u"/m.png", 100, 1, 0, 0), (std::pair<double, double>{100, 50}));
  EXPECT_EQ(image_measure(u"/m.png", 0, 0, 30, 1), (std::pair<double, double>{60, 30}));
  EXPECT_EQ(image_measure(u"/m.png", 0, 0, 0, 0), (std::pair<double, double>{200, 100}));
  EXPECT_EQ(image_measure(u"/m.png", 100, 2, 0, 0), (std::pair<double, double>{100, 50}));
  // The width limit of 500 does not bind, but the height limit of 40 does, and the width shrinks
  // with it to 80.
  EXPECT_EQ(image_measure(u"/m.png", 500, 2, 40, 2), (std::pair<double, double>{80, 40}));
  image_decode_at(u"/x/a.png", 100, 1, 0);
  image_decode_at(u"/y/a.png", 100, 1, 0);
  auto s = image_status_for(u"a.png");
  // A bare file name may match several keys. The status is then -2 and the matching keys are
  // listed, whereas a full key gives that picture's own state.
  EXPECT_EQ(s.first, -2);
  EXPECT_EQ(s.second, (std::vector<String>{u"/x/a.png", u"/y/a.png"}));
  EXPECT_EQ(image_status_for(u"/x/a.png").first, 0);
  EXPECT_EQ(image_status_for(u"none").second.size(), 0u);
}

TEST(CornerRadii, DefaultsAndRound) {
  // A given radius is cut to half the shorter side, here from 30 to 10. A radius of 0 asks for a
  // default: 10 for the 20 x 24 box, which is half its width, and 8 for the 100 x 40 one.
  EXPECT_EQ(corner_radius_default(30, 40, 20), 10);
  EXPECT_EQ(corner_radius_default(0, 20, 24), 10);
  EXPECT_EQ(corner_radius_default(0, 100, 40), 8);
  // Here 0 means fully round, half the shorter side, and a given radius that fits is kept.
  EXPECT_EQ(corner_radius_or_round(0, 30, 10), 5);
  EXPECT_EQ(corner_radius_or_round(3, 30, 10), 3);
}

}  // namespace
}  // namespace ulra
