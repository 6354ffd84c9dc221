// Host pictures without a window: JPEG and PNG files made at test time decode to the expected
// pixels, turned upright and scaled; local files only, within the caps; a PDF page renders.
// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/image/images.h"
#include "host/render/renderer.h"
#include "paint/png.h"

namespace image = ulra::os::image;

namespace {

std::string temp_dir() {
  static std::string d = [] {
    char t[] = "/tmp/image_test_XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return d;
}

// A picture whose left half is red and right half blue, top half opaque, bottom half half clear.
std::vector<uint8_t> halves(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
      p[3] = y < h / 2 ? 255 : 128;
    }
  return px;
}

// A JPEG of `w` x `h` stripes: column blocks of red, green, blue; an EXIF orientation when > 0.
std::vector<uint8_t> jpeg(int w, int h, int orientation) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 98, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (orientation > 0) {
    const uint8_t exif[] = {'E', 'x',  'i',  'f', 0,
                            0,   'I',  'I',  42,  0,
                            8,   0,    0,    0,   1,
                            0,   0x12, 0x01, 3,   0,
                            1,   0,    0,    0,   uint8_t(orientation),
                            0,   0,    0,    0,   0,
                            0,   0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) {
      int band = (x * 3) / w;
      bool top = c.next_scanline < static_cast<unsigned>(h / 2);
      row[x * 3 + 0] = band == 0 ? 255 : 0;
      row[x * 3 + 1] = band == 1 ? 255 : 0;
      row[x * 3 + 2] = band == 2 ? 255 : (top ? 0 : 255);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  free(buf);
  jpeg_destroy_compress(&c);
  return out;
}

// Straight-alpha RGBA rows as a PNG file.
bool write_png(const std::string& path, int w, int h, const std::vector<uint8_t>& px) {
  std::vector<uint8_t> png = image::encode_png_rgba(px.data(), w, h);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return !png.empty() && out.good();
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

const uint8_t* at(const image::Picture& p, int x, int y) {
  return &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
}

TEST(Images, PngDecodesPremultiplied) {
  std::string path = temp_dir() + "/halves.png";
  std::vector<uint8_t> px = halves(8, 4);
  ASSERT_TRUE(write_png(path, 8, 4, px));
  std::vector<uint8_t> bytes = file_bytes(path);
  image::Picture p;
  int32_t nw = 0, nh = 0;
  ASSERT_TRUE(image::decode_picture(bytes.data(), bytes.size(), 1024, p, nw, nh));
  EXPECT_EQ(p.width, 8);
  EXPECT_EQ(nw, 8);
  EXPECT_EQ(std::vector<uint8_t>(at(p, 1, 0), at(p, 1, 0) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(at(p, 6, 3), at(p, 6, 3) + 4),
            (std::vector<uint8_t>{0, 0, 128, 128}));
}

TEST(Images, JpegTurnsUprightAndScalesToTheLimit) {
  struct Case {
    int orientation;
    int limit;
    int w, h, natural_w, natural_h;
    int red_x, red_y;  // where the picture's red top-left part lands
  };
  const Case cases[] = {
      {0, 1024, 60, 30, 60, 30, 2, 2},
      {1, 1024, 60, 30, 60, 30, 2, 2},
      {6, 1024, 30, 60, 30, 60, 27, 2},
      {3, 1024, 60, 30, 60, 30, 57, 27},
      {8, 1024, 30, 60, 30, 60, 2, 57},
      {9, 1024, 60, 30, 60, 30, 2, 2},
      {6, 32, 16, 32, 30, 60, 14, 1},
      // Far below the stored size: decoded at a quarter, then scaled; the stored size stays.
      {1, 8, 8, 4, 60, 30, 0, 0},
      {6, 8, 4, 8, 30, 60, 3, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = jpeg(60, 30, c.orientation);
    image::Picture p;
    int32_t nw = 0, nh = 0;
    ASSERT_TRUE(image::decode_picture(bytes.data(), bytes.size(), c.limit, p, nw, nh));
    EXPECT_EQ(p.width, c.w) << c.orientation;
    EXPECT_EQ(p.height, c.h) << c.orientation;
    EXPECT_EQ(nw, c.natural_w);
    EXPECT_EQ(nh, c.natural_h);
    const uint8_t* red = at(p, c.red_x, c.red_y);
    EXPECT_GT(red[0], 200) << "orientation " << c.orientation;
    EXPECT_LT(red[1], 60);
    EXPECT_LT(red[2], 60);
  }
}

TEST(Images, OnlyLocalFilesWithinTheCaps) {
  EXPECT_EQ(image::local_path_of("http://example.invalid/a.png"), "");
  EXPECT_EQ(image::local_path_of("https://example.invalid/a.png"), "");
  EXPECT_EQ(image::local_path_of("file:///tmp/a.png"), "/tmp/a.png");
  // Only the exact prefix is an address; anything else names a file as written.
  EXPECT_EQ(image::local_path_of("FILE:///tmp/a.png"), "FILE:///tmp/a.png");
  EXPECT_EQ(image::local_path_of("ftp://x/a.png"), "ftp://x/a.png");
  EXPECT_EQ(image::local_path_of("/tmp/a.png"), "/tmp/a.png");
  // A PNG header claiming more pixels than the cap fails before any decoding.
  std::string path = temp_dir() + "/wide.png";
  std::vector<uint8_t> px(4 * 4, 255);
  ASSERT_TRUE(write_png(path, 2, 2, px));
  std::vector<uint8_t> bytes = file_bytes(path);
  // Width and height in the IHDR chunk (the CRC no longer matches either).
  bytes[16] = 0x7f;
  bytes[20] = 0x7f;
  image::Picture p;
  int32_t nw = 0, nh = 0;
  EXPECT_FALSE(image::decode_picture(bytes.data(), bytes.size(), 1024, p, nw, nh));
  std::vector<uint8_t> none = {1, 2, 3};
  EXPECT_FALSE(image::decode_picture(none.data(), none.size(), 1024, p, nw, nh));
}

// The width and height a JPEG's frame header declares, set in place (the scan stays as made).
void declare_jpeg_size(std::vector<uint8_t>& bytes, int w, int h) {
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      bytes[i + 5] = uint8_t(h >> 8);
      bytes[i + 6] = uint8_t(h);
      bytes[i + 7] = uint8_t(w >> 8);
      bytes[i + 8] = uint8_t(w);
      return;
    }
}

// A few bytes that declare a picture of more pixels than the largest texture are refused from
// their header, in every form the host reads; the same bytes within the cap still decode.
TEST(Images, PicturesDeclaringMoreThanTheCapAreRefusedFromTheirHeaders) {
  struct Case {
    const char* name;
    int w, h;
    bool decodes;
  };
  const Case cases[] = {
      {"a wide strip of 65,328 x 2,042", 65328, 2042, false},
      {"one pixel over 8192 x 8192", 8193, 8192, false},
      {"a tall one", 1024, 65535, false},
      {"within the cap", 64, 48, true},
  };
  std::string dir = temp_dir();
  std::vector<uint8_t> px(16 * 16 * 4, 200);
  ASSERT_TRUE(write_png(dir + "/small.png", 16, 16, px));
  const std::vector<uint8_t> small_png = file_bytes(dir + "/small.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::Picture p;
    int32_t nw = 0, nh = 0;
    std::vector<uint8_t> j = jpeg(16, 16, 0);
    declare_jpeg_size(j, c.w, c.h);
    EXPECT_EQ(image::decode_picture(j.data(), j.size(), 1024, p, nw, nh), c.decodes);
    if (c.decodes) {
      EXPECT_EQ(nw, c.w);
      EXPECT_EQ(nh, c.h);
    }
    // PNG: the size in the header chunk, its check sum made good.
    std::vector<uint8_t> png = small_png;
    for (int i = 0; i < 4; ++i) {
      png[16 + i] = uint8_t(uint32_t(c.w) >> (24 - 8 * i));
      png[20 + i] = uint8_t(uint32_t(c.h) >> (24 - 8 * i));
    }
    uint32_t crc = ulra::png_crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    if (!c.decodes) {
      EXPECT_FALSE(image::decode_picture(png.data(), png.size(), 1024, p, nw, nh));
      EXPECT_TRUE(image::png_to_dib(png.data(), png.size()).empty());
      // A bitmap of that size, header only.
      std::vector<uint8_t> dib(40, 0), out;
      dib[0] = 40;
      for (int i = 0; i < 4; ++i) {
        dib[4 + i] = uint8_t(uint32_t(c.w) >> (8 * i));
        dib[8 + i] = uint8_t(uint32_t(c.h) >> (8 * i));
      }
      dib[12] = 1;
      dib[14] = 32;
      EXPECT_FALSE(image::dib_to_png(dib.data(), dib.size(), out));
    }
  }
}

std::vector<uint8_t> dib_header(int w, int h, int bits, int compression, int colours) {
  std::vector<uint8_t> d(40, 0);
  auto put = [&](int at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, static_cast<uint32_t>(w), 4);
  put(8, static_cast<uint32_t>(h), 4);
  put(12, 1, 2);
  put(14, static_cast<uint32_t>(bits), 2);
  put(16, static_cast<uint32_t>(compression), 4);
  put(32, static_cast<uint32_t>(colours), 4);
  return d;
}

std::vector<uint8_t> decoded(const std::vector<uint8_t>& png) {
  image::Picture p;
  int32_t nw = 0, nh = 0;
  if (!image::decode_picture(png.data(), png.size(), 1024, p, nw, nh)) return {};
  return p.rgba;
}

TEST(ClipboardPictures, PngBecomesABottomUpBitmap) {
  // Top row red, bottom row green; the bottom row comes first in the bitmap.
  std::vector<uint8_t> px = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  std::vector<uint8_t> png = image::encode_png_rgba(px.data(), 2, 2);
  std::vector<uint8_t> dib = image::png_to_dib(png.data(), png.size());
  ASSERT_EQ(dib.size(), 56u);
  EXPECT_EQ(std::vector<uint8_t>(dib.begin(), dib.begin() + 16),
            (std::vector<uint8_t>{40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0}));
  EXPECT_EQ(dib[20], 16);
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 44),
            (std::vector<uint8_t>{0, 255, 0, 255}));
  // Half-clear red keeps straight alpha.
  std::vector<uint8_t> half = {255, 0, 0, 128};
  png = image::encode_png_rgba(half.data(), 1, 1);
  dib = image::png_to_dib(png.data(), png.size());
  ASSERT_EQ(dib.size(), 44u);
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.end()),
            (std::vector<uint8_t>{0, 0, 255, 128}));
  std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_TRUE(image::png_to_dib(junk.data(), junk.size()).empty());
}

TEST(ClipboardPictures, BitmapsBecomePng) {
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    std::vector<uint8_t> rgba;  // empty: refused
  };
  std::vector<Case> cases;
  // 24-bit, 2 x 2, bottom-up, rows padded to 8 bytes: bottom row blue, white; top row red, black.
  {
    std::vector<uint8_t> d = dib_header(2, 2, 24, 0, 0);
    d.insert(d.end(), {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0});
    cases.push_back(
        {"24-bit", d, {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}});
  }
  // 32-bit with masks after a 40-byte header: the pixels start 52 bytes in; top-down.
  {
    std::vector<uint8_t> d = dib_header(1, -1, 32, 3, 0);
    d.insert(d.end(), {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0});  // R, G, B masks
    d.insert(d.end(), {10, 20, 30, 0});
    cases.push_back({"bitfields", d, {30, 20, 10, 255}});
  }
  // 8-bit with two palette colours in use.
  {
    std::vector<uint8_t> d = dib_header(2, 1, 8, 0, 2);
    d.insert(d.end(), {0, 0, 255, 0, 0, 255, 0, 0});  // red, green
    d.insert(d.end(), {1, 0, 0, 0});
    cases.push_back({"palette", d, {0, 255, 0, 255, 255, 0, 0, 255}});
  }
  cases.push_back({"39 bytes", std::vector<uint8_t>(39, 0), {}});
  {
    // 256 colours need 1024 bytes of table; this one is a byte short.
    std::vector<uint8_t> d = dib_header(1, 1, 8, 0, 0);
    d.resize(40 + 1023);
    cases.push_back({"short table", d, {}});
  }
  {
    std::vector<uint8_t> d = dib_header(4, 4, 24, 0, 0);
    d.resize(40 + 4 * 12 - 1);  // four rows of 12 bytes, one byte short
    cases.push_back({"short pixels", d, {}});
  }
  for (const Case& c : cases) {
    std::vector<uint8_t> png;
    bool ok = image::dib_to_png(c.dib.data(), c.dib.size(), png);
    EXPECT_EQ(ok, !c.rgba.empty()) << c.name;
    if (ok) {
      EXPECT_EQ(decoded(png), c.rgba) << c.name;
    }
  }
}

class ImageTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ulra::os::render::start_offscreen()) GTEST_SKIP() << "no OpenGL device";
  }
  std::vector<std::pair<int, int>> report() {
    std::vector<std::pair<int, int>> got;
    image::wait_idle();
    image::report_finished_images([&](int32_t ch, int32_t id, int32_t state) {
      EXPECT_EQ(ch, 1);
      got.push_back({id, state});
    });
    return got;
  }
};

TEST_F(ImageTable, LoadsReportOnceAndMakeTextures) {
  std::string path = temp_dir() + "/t.png";
  std::vector<uint8_t> px = halves(40, 20);
  ASSERT_TRUE(write_png(path, 40, 20, px));
  int32_t a = image::load_image("file://" + path, 16);
  int32_t b = image::load_image("http://example.invalid/x.png", 64);
  int32_t c = image::load_image_bytes(jpeg(10, 10, 0), 64);
  int32_t d = image::load_image(temp_dir() + "/missing.png", 64);
  // A file beyond the byte cap (sparse: nothing is written) and a folder are refused unread.
  std::string big = temp_dir() + "/big.png";
  {
    std::ofstream make(big, std::ios::binary);
    make.write(reinterpret_cast<const char*>(image::encode_png_rgba(px.data(), 40, 20).data()), 8);
  }
  ASSERT_EQ(truncate(big.c_str(), image::kMostFileBytes + 1), 0);
  int32_t e = image::load_image(big, 64);
  int32_t f = image::load_image(temp_dir(), 64);
  std::vector<double> info(4);
  std::vector<std::pair<int, int>> got = report();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(image::image_info(e, info), -1);
  EXPECT_EQ(image::image_info(f, info), -1);
  EXPECT_EQ(image::image_info(a, info), 1);
  EXPECT_EQ(info, (std::vector<double>{16, 8, 40, 20}));
  EXPECT_EQ(image::image_info(b, info), -1);
  EXPECT_EQ(image::image_info(c, info), 1);
  EXPECT_EQ(image::image_info(d, info), -1);
  EXPECT_EQ(image::image_info(0, info), -1);
  int32_t w = 0, h = 0;
  EXPECT_NE(image::image_texture(a, w, h), 0u);
  image::drop_image(a);
  EXPECT_EQ(image::image_info(a, info), -1);
  EXPECT_EQ(image::image_texture(a, w, h), 0u);
  // Dropped while it loads: never reported, and it answers -1.
  int32_t g = image::load_image_bytes(jpeg(600, 400, 0), 1024);
  image::drop_image(g);
  EXPECT_TRUE(report().empty());
  EXPECT_EQ(image::image_info(g, info), -1);
}

TEST_F(ImageTable, AReadyPictureAnswersItsPixelsUntilDropped) {
  std::vector<uint8_t> px = halves(6, 4);
  std::vector<uint8_t> png = image::encode_png_rgba(px.data(), 6, 4);
  image::Picture want;
  int32_t nw = 0, nh = 0;
  ASSERT_TRUE(image::decode_picture(png.data(), png.size(), 64, want, nw, nh));
  int32_t ready = image::load_image_bytes(png, 64);
  int32_t failed = image::load_image_bytes({1, 2, 3}, 64);
  std::vector<uint8_t> into(6 * 4 * 4, 0);
  EXPECT_FALSE(image::image_pixels(ready, into)) << "still loading";
  ASSERT_EQ(report().size(), 2u);
  struct Case {
    const char* name;
    int32_t id;
    size_t bytes;
    bool answers;
  };
  for (const Case& c :
       {Case{"ready", ready, into.size(), true}, Case{"larger room", ready, into.size() + 7, true},
        Case{"one byte short", ready, into.size() - 1, false},
        Case{"failed", failed, into.size(), false}, Case{"never given", 0, into.size(), false},
        Case{"past the last id", ready + 1000, into.size(), false}}) {
    std::vector<uint8_t> got(c.bytes, 0);
    EXPECT_EQ(image::image_pixels(c.id, got), c.answers) << c.name;
    if (c.answers) {
      got.resize(want.rgba.size());
      EXPECT_EQ(got, want.rgba) << c.name;
    }
  }
  // Premultiplied: the half-clear rows carry half their colour.
  ASSERT_TRUE(image::image_pixels(ready, into));
  EXPECT_EQ(into[(3 * 6 + 0) * 4 + 3], 128);
  EXPECT_NEAR(into[(3 * 6 + 0) * 4 + 0], 128, 1);
  image::drop_image(ready);
  EXPECT_FALSE(image::image_pixels(ready, into));
}

std::string tiny_pdf() {
  // One 612 x 792 point page with a black square.
  std::string content = "0 0 0 rg 100 100 200 200 re f";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TEST_F(ImageTable, PdfOpensOffTheWindowThreadAndRendersAPage) {
  int32_t live = image::live_pdf_documents();
  std::string pdf = tiny_pdf();
  std::atomic<int32_t> opened_doc = 0, opened_pages = 0;
  std::thread::id opened_on;
  image::set_pdf_opened([&](int32_t doc, int32_t pages) {
    opened_on = std::this_thread::get_id();
    opened_pages = pages;
    opened_doc = doc;
  });
  int32_t doc = image::open_pdf(std::vector<uint8_t>(pdf.begin(), pdf.end()));
  int32_t page = image::render_pdf_page(doc, 0, 0);  // queued before the document is open
  std::vector<std::pair<int, int>> got = report();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::make_pair(page, 1));
  for (int i = 0; i < 500 && opened_doc == 0; ++i) usleep(2000);
  EXPECT_EQ(opened_doc, doc);
  EXPECT_EQ(opened_pages, 1);
  // Opened on a thread of its own: the caller's thread never waited for it.
  EXPECT_NE(opened_on, std::this_thread::get_id());
  EXPECT_EQ(image::pdf_page_count(doc), 1);
  std::vector<double> size(2);
  image::pdf_page_size(doc, 0, size);
  EXPECT_EQ(size, (std::vector<double>{612, 792}));
  std::vector<double> info(4);
  EXPECT_EQ(image::image_info(page, info), 1);
  EXPECT_EQ(info, (std::vector<double>{791, 1024, 612, 792}));
  // Past the last page, on a closed document, and bytes that are no PDF all fail.
  int32_t past = image::render_pdf_page(doc, 1, 100);
  image::close_pdf(doc);
  EXPECT_EQ(image::pdf_page_count(doc), -1);
  int32_t closed = image::render_pdf_page(doc, 0, 100);
  int32_t junk = image::open_pdf(std::vector<uint8_t>{1, 2, 3});
  got = report();
  EXPECT_EQ(image::image_info(past, info), -1);
  EXPECT_EQ(image::image_info(closed, info), -1);
  for (int i = 0; i < 100 && image::pdf_page_count(junk) == 0; ++i) usleep(10000);
  EXPECT_EQ(image::pdf_page_count(junk), -1);
  // Closed documents are freed once the work queued on them ends, the one that failed to open
  // too.
  for (int i = 0; i < 500 && image::live_pdf_documents() != live + 1; ++i) usleep(2000);
  EXPECT_EQ(image::live_pdf_documents(), live + 1);
  image::close_pdf(junk);
  for (int i = 0; i < 500 && image::live_pdf_documents() != live; ++i) usleep(2000);
  EXPECT_EQ(image::live_pdf_documents(), live);
  // One closed while it still opens goes once the opening ends.
  int32_t quick = image::open_pdf(std::vector<uint8_t>(pdf.begin(), pdf.end()));
  image::close_pdf(quick);
  for (int i = 0; i < 500 && image::live_pdf_documents() != live; ++i) usleep(2000);
  EXPECT_EQ(image::live_pdf_documents(), live);
  image::set_pdf_opened(nullptr);
}

}  // namespace

namespace {

// The app's own frame pictures: 32-bit BMP, top-down or bottom-up, become RGBA; other BMP
// forms and short files are refused.
TEST(BmpPictures, TopDownAndBottomUpDecodeToRgba) {
  auto bmp = [](int32_t w, int32_t h, uint16_t bits, size_t cut) {
    std::vector<uint8_t> b(54 + size_t(w) * std::abs(h) * 4, 0);
    auto put = [&b](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(10, 54);
    put(14, 40);
    put(18, uint32_t(w));
    put(22, uint32_t(h));
    b[26] = 1;
    b[28] = uint8_t(bits);
    // First stored row: blue, green, red, alpha = 10, 20, 30, 255; the others 0.
    for (int32_t x = 0; x < w; ++x) {
      b[54 + x * 4] = 10;
      b[55 + x * 4] = 20;
      b[56 + x * 4] = 30;
      b[57 + x * 4] = 255;
    }
    b.resize(b.size() - cut);
    return b;
  };
  image::Picture p;
  int32_t nw = 0, nh = 0;
  std::vector<uint8_t> top = bmp(3, -2, 32, 0);
  ASSERT_TRUE(image::decode_picture(top.data(), top.size(), 4096, p, nw, nh));
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.rgba[0], 30);
  EXPECT_EQ(p.rgba[1], 20);
  EXPECT_EQ(p.rgba[2], 10);
  std::vector<uint8_t> bottom = bmp(3, 2, 32, 0);
  ASSERT_TRUE(image::decode_picture(bottom.data(), bottom.size(), 4096, p, nw, nh));
  EXPECT_EQ(p.rgba[0], 0);
  EXPECT_EQ(p.rgba[3 * 4], 30);
  std::vector<uint8_t> short_file = bmp(3, -2, 32, 5);
  EXPECT_FALSE(image::decode_picture(short_file.data(), short_file.size(), 4096, p, nw, nh));
  std::vector<uint8_t> paletted = bmp(3, -2, 8, 0);
  EXPECT_FALSE(image::decode_picture(paletted.data(), paletted.size(), 4096, p, nw, nh));
}

}  // namespace
