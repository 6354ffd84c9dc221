/*
 * Each test owns an X connection and a 1x1 window whose id it publishes in the environment, then
 * calls post_to_recorder and reads back what reached that window. Where no X server answers, setup
 * skips the test before any window exists. Destroying or replacing the published id covers the
 * refusals.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "native/window/window_glue.h"

namespace rovel::native {
namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// A window standing in for the recorder's, and the command messages it receives.
class RecorderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    c.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get())) GTEST_SKIP() << "no X server";
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    window = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_flush(c.get());
    char id[32];
    std::snprintf(id, sizeof id, "%x", window);
    setenv("ROVEL_RECORDER_HWND", id, 1);
  }
  void TearDown() override { unsetenv("ROVEL_RECORDER_HWND"); }

  // The number and argument of every command message waiting for the window.
  std::vector<std::pair<uint32_t, uint32_t>> received() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The reply comes after every event the server had already queued for this connection, so the
    // poll below, which never waits, finds them all.
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(c.get())) {
      // The top bit marks an event sent by another client: 0xa1 masked with 0x7f gives 0x21, a
      // client message.
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        out.emplace_back(m->data.data32[0], m->data.data32[1]);
      }
      free(e);
    }
    return out;
  }

  // Closing the connection also destroys the window, so TearDown only clears the variable.
  std::unique_ptr<xcb_connection_t, Disconnect> c;
  xcb_window_t window = 0;
};

TEST_F(RecorderWindow, ACommandArrivesOnceWithItsNumber) {
  ASSERT_TRUE(post_to_recorder(kMarkMoment));
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, 0x8051u);
  EXPECT_EQ(got[0].second, uint32_t(kMarkMoment));
}

TEST_F(RecorderWindow, AStaleWindowAnswersFalseAndTheProcessLivesOn) {
  xcb_destroy_window(c.get(), window);
  // The destroy request is only buffered until this round trip, which returns once the server has
  // carried it out.
  free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
  EXPECT_FALSE(post_to_recorder(kOpenViewer));
  setenv("ROVEL_RECORDER_HWND", "1", 1);  // never a client window
  EXPECT_FALSE(post_to_recorder(kOpenViewer));
  EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace rovel::native
