/*
 * Drives image loading against a scripted test host. A test sets the value a host call will
 * return, starts a load, and then looks at the host's call log and at the table of pending
 * requests. That table, the current host and the completion setting are global, so the fixture
 * resets them around each test. Completions are simulated by calling host_request_done by hand.
 */
#include <gtest/gtest.h>

#include "paint/image_requests.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

class ImageRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    reset_host_requests();
    // Set for each test, because one test turns completions off.
    set_host_delivers_completions(true);
  }
  void TearDown() override {
    reset_host_requests();
    set_host(nullptr);
  }
  std::shared_ptr<testing::TestHost> host;
};

TEST_F(ImageRequests, ParseDecimal) {
  struct Case {
    const char16_t* text;
    std::optional<int32_t> want;
  } cases[] = {{u"007", 7},
               {u"", std::nullopt},
               {u"+7", std::nullopt},
               {u"-1", std::nullopt},
               {u" 1", std::nullopt},
               {u"2147483647", 2147483647},
               {u"2147483648", std::nullopt},
               {u"99999999999999999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.want);
}

TEST_F(ImageRequests, PdfKeys) {
  host->slots.render_pdf_page.value = 41;
  EXPECT_EQ(load_pdf_page_source(u"pdf:3/0", 512), 41);
  EXPECT_EQ(host->last_args("render_pdf_page"), "3, 0, 512");
  EXPECT_EQ(host_request_label(1, 41), "image 41 (PDF 3, page 0)");
  for (const char16_t* bad :
       {u"pdf:3/0/1", u"pdf:3", u"pdf:3/a", u"pdf:+3/1", u"pdf:3/", u"pdf:9999999999/1"})
    EXPECT_EQ(load_pdf_page_source(bad, 512), 0);
  // Still one call: the malformed keys return 0 without reaching the host.
  EXPECT_EQ(host->calls("render_pdf_page"), 1);
}

TEST_F(ImageRequests, LoadsLeavePendingRequestsUnlessTheyFailAtOnce) {
  host->slots.load_image.value = 5;
  // An image_info of -1 straight after the load means it has already failed. The id is still
  // returned, but nothing is left pending; with 0 the request stays open.
  host->slots.image_info.value = -1;
  EXPECT_EQ(load_image_from(u"/x/a.png", 256), 5);
  EXPECT_FALSE(host_request_pending(1, 5));
  host->slots.image_info.value = 0;
  host->slots.load_image.value = 6;
  load_image_from(u"/x/b.png", 256);
  EXPECT_EQ(host_request_label(1, 6), "image 6 /x/b.png");

  host->slots.load_image_bytes.value = 7;
  load_image_from_bytes(Bytes(10, 1), 128, "mem:k");
  EXPECT_EQ(host_request_label(1, 7), "image 7 (10 bytes) mem:k");
  // A bytes load the host refused at once must not wait for ever.
  host->slots.image_info.value = -1;
  host->slots.load_image_bytes.value = 8;
  load_image_from_bytes(Bytes(3, 1), 128, "mem:bad");
  EXPECT_FALSE(host_request_pending(1, 8));
}

TEST_F(ImageRequests, DropEndsThePendingRequestAndIdZeroIsIgnored) {
  picture_request_notice(1, 0, "nothing");
  EXPECT_EQ(host_request_count(), 0u);
  picture_request_notice(1, 9, "image 9 x");
  // Dropping both ends the wait and passes the id on to the host.
  host_drop_image(9);
  EXPECT_FALSE(host_request_pending(1, 9));
  EXPECT_EQ(host->last_args("drop_image"), "9");
}

TEST_F(ImageRequests, HostsWithoutCompletionsArePolled) {
  set_host_delivers_completions(false);
  // Without completions, poll_channel decides: a notice is recorded only when it answers true, as
  // the two halves show.
  host->slots.poll_channel.value = false;
  picture_request_notice(1, 3, "image 3");
  EXPECT_FALSE(host_request_pending(1, 3));
  host->slots.poll_channel.value = true;
  picture_request_notice(1, 3, "image 3");
  EXPECT_TRUE(host_request_pending(1, 3));
}

TEST_F(ImageRequests, ReplyClosures) {
  int runs = 0;
  host_request_done(1, 4);  // completes before anyone waits
  // The completion came first and is remembered, so the closure runs during this call.
  await_picture_reply(1, 4, [&] { return ++runs == 1; });
  EXPECT_EQ(runs, 1);
  host_request_done(1, 4);
  EXPECT_EQ(runs, 1);  // answered true: not kept
  // Returning false keeps the closure for the next completion. It runs at 2 and stays, runs at 3
  // and answers true, and the third completion finds nothing to call.
  await_picture_reply(1, 5, [&] { return ++runs >= 3; });
  host_request_done(1, 5);
  EXPECT_EQ(runs, 2);
  host_request_done(1, 5);
  EXPECT_EQ(runs, 3);
  host_request_done(1, 5);
  EXPECT_EQ(runs, 3);
}

TEST(ImageRequestDigest, Fnv1a) {
  // Empty input leaves the 64-bit FNV offset basis untouched, printed as 16 lowercase hex digits.
  EXPECT_EQ(fnv1a_hex({}), "cbf29ce484222325");
  EXPECT_EQ(fnv1a_hex({'a'}), "af63dc4c8601ec8c");
}

}  // namespace
}  // namespace ulra
