#pragma once
// Host pictures: the image table, the decode pool (JPEG through libjpeg-turbo, PNG through
// libpng, PDF pages through Poppler), EXIF orientation, scaling to the longest-side limit, and
// the textures the renderer draws for image instances. Workers fill CPU buffers; textures are
// made on the window's thread when finished images are reported.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ulra::os::image {

// Outside input stays within these: larger files or pictures fail to load. A picture may
// hold at most as many pixels as the largest texture, 8192 x 8192, whatever its shape: its
// size is read from its header and checked before any pixel is decoded, so a few bytes that
// declare a huge picture cost neither time nor memory.
inline constexpr int64_t kMostFileBytes = int64_t{256} << 20;
inline constexpr int64_t kMostPixels = int64_t{8192} * 8192;
// Nor can its data claim more than it holds: a PNG whose chunk runs past the end of the file, or
// whose ancillary chunk (text, profile, metadata) is longer than this, and a picture whose
// compressed data is too short for the size it declares, are refused before any library reads
// them. Past those checks a decode's memory grows with the picture's own size and its file's
// size only, plus a library's fixed working memory (kDecodeSlackBytes).
inline constexpr uint32_t kMostAncillaryChunkBytes = 256u << 10;
inline constexpr int64_t kDecodeSlackBytes = int64_t{4} << 20;

// A place that shows a picture at most this many pixels across (an icon, a tile, a thumbnail)
// spends at most about 100 ms and kSmallPlaceBytes on it, whatever the file declares: rows are
// scaled down as they are read, and a picture whose decode would cost more than the place can
// show is refused. Nor may any JPEG's scans walk its blocks more than kMostScanPasses times.
inline constexpr int32_t kSmallPlaceSide = 512;
inline constexpr int64_t kSmallPlaceBytes = int64_t{24} << 20;
inline constexpr int64_t kSmallPlaceBlockVisits = int64_t{4} << 20;
inline constexpr int64_t kSmallPlacePixels = int64_t{4096} * 2160;
inline constexpr int64_t kSmallPlaceRawBytes = int64_t{3840} * 2160 * 4;
inline constexpr int64_t kMostScanPasses = 32;

// A decoded picture: premultiplied RGBA rows of width * 4 bytes.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// ---- decoding (any thread) ----

// JPEG or PNG bytes, upright by EXIF orientation, scaled down to the limit. The natural size is
// the upright size before scaling. False when the bytes are no picture or exceed the caps.
bool decode_picture(const uint8_t* data, size_t size, int32_t limit, Picture& out,
                    int32_t& natural_w, int32_t& natural_h);
// The EXIF orientation of JPEG bytes (1 when there is none or it is out of range).
int32_t exif_orientation(const uint8_t* data, size_t size);
// The source of a load: a local path ("file://" stripped), or empty for what is refused.
std::string local_path_of(const std::string& source);

// True when PNG bytes hold what they declare: whole chunks within the file, ancillary ones
// within their cap, and enough image data for the declared size at deflate's best ratio.
bool png_fits_its_data(const uint8_t* data, size_t size);
// Runs `read` on a stream of the PNG's signature and the chunks that make its pixels (the
// critical ones, transparency and colour space): text, profiles and metadata never reach the
// library, so none is inflated. False, without calling `read`, when the bytes fail
// png_fits_its_data.
bool with_png_stream(const uint8_t* data, size_t size, const std::function<bool(FILE*)>& read);

// ---- the clipboard's picture forms (any thread) ----

// A packed 32-bit bitmap (40-byte header, rows bottom-up, straight B, G, R, A) of PNG bytes;
// empty when the bytes are no PNG or the picture is too large for the form.
std::vector<uint8_t> png_to_dib(const uint8_t* data, size_t size);
// PNG bytes of a packed bitmap (header, colour table or masks, pixels); false when it is cut
// short or of a kind not read here.
bool dib_to_png(const uint8_t* dib, size_t size, std::vector<uint8_t>& png);
// PNG bytes of straight-alpha RGBA rows, with our own deflate.
std::vector<uint8_t> encode_png_rgba(const uint8_t* rgba, int32_t width, int32_t height);

// ---- the image table (window thread unless said) ----

int32_t load_image(const std::string& source, int32_t limit);
int32_t load_image_bytes(std::vector<uint8_t> bytes, int32_t limit);
// State 0 loading, 1 ready, -1 failed, dropped or never given; out = texture w, h, natural w, h.
int32_t image_info(int32_t id, std::span<double> out);
// True when a ready picture's full-size rows (premultiplied RGBA) were copied into `into`, which
// must hold width * height * 4 bytes.
bool image_pixels(int32_t id, std::span<uint8_t> into);
void drop_image(int32_t id);
// Makes the textures of finished images and calls `report(1, id, state)` for each.
void report_finished_images(const std::function<void(int32_t, int32_t, int32_t)>& report);
// The texture of a ready image (renderer look-ups), 0 otherwise.
uint32_t image_texture(int32_t id, int32_t& w, int32_t& h);
// Called by workers when an image finished (the window's thread is woken).
void set_finished_wake(std::function<void()> wake);
// Blocks until no job is queued or running (tests).
void wait_idle();

// ---- PDF documents ----

int32_t open_pdf(std::vector<uint8_t> bytes);
// -1 for an unknown document or one that failed; 0 while it is still opening.
int32_t pdf_page_count(int32_t doc);
void pdf_page_size(int32_t doc, int32_t page, std::span<double> out);
int32_t render_pdf_page(int32_t doc, int32_t page, int32_t limit);
void close_pdf(int32_t doc);
// Documents not yet freed: closed ones go once their last page render ends (tests).
int32_t live_pdf_documents();
// Called on the opening thread when a document finished opening (id, page count or -1).
void set_pdf_opened(std::function<void(int32_t doc, int32_t pages)> opened);

}  // namespace ulra::os::image
