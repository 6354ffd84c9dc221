// The image table and its decode pool, and PDF documents through Poppler. Three workers decode;
// finished pictures wait as CPU buffers until the window's thread makes their textures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "host/image/images.h"
#include "host/render/renderer.h"

namespace ulra::os::image {

namespace {

// Turns picture files, byte buffers and PDF pages into textures known by number. A load call
// queues a job and returns its id; a worker decodes it and parks the result in the id's record;
// report_finished_images, on the window's thread, uploads it and reports the outcome. PDF
// documents open on threads of their own, and a shared future tells page queries and render jobs
// when a document's fields may be read. Ids index lists that only grow, so a late result still
// finds its own record and sees whether it was dropped.
std::atomic<int32_t> g_live_docs{0};

struct PdfDoc {
  PdfDoc() { ++g_live_docs; }
  ~PdfDoc() { --g_live_docs; }
  PdfDoc(const PdfDoc&) = delete;
  PdfDoc& operator=(const PdfDoc&) = delete;
  // One document is used by one thread at a time; pages of different documents can still render
  // side by side.
  std::mutex render_lock;
  std::unique_ptr<poppler::document> document;
  std::vector<std::pair<double, double>> sizes;  // points
  int32_t pages = 0;                             // 0 opening, -1 failed
  // Ready once opening has ended. The fields above are written without a lock, so readers check
  // this first.
  std::shared_future<void> opened;
};

struct Record {
  // 0 while loading, which includes decoded but not yet uploaded, 1 with a texture, -1 failed or
  // dropped.
  int32_t state = 0;
  int32_t tex_w = 0, tex_h = 0, nat_w = 0, nat_h = 0;
  uint32_t texture = 0;
  // Decoded, texture not made yet. Once the texture is made the rows go: the texture is the
  // picture's one copy, and `image_pixels` reads it back.
  std::unique_ptr<Picture> pending;
  // Set when an outcome waits to be reported. A drop clears it, which makes the id left in the
  // finished list void.
  bool report_pending = false;
};

// Holds one source: a document with a page, a path, or the bytes themselves.
struct Job {
  int32_t id = 0;
  int32_t limit = 0;
  std::string path;
  std::string source;  // as the caller wrote it, for the timing line
  std::vector<uint8_t> bytes;
  std::shared_ptr<PdfDoc> doc;
  int32_t page = 0;
};

// A reference into the records holds only while the lock is held, since queueing another job may
// move them all.
struct Table {
  std::mutex lock;
  std::vector<Record> records = std::vector<Record>(1);  // slot 0 unused
  std::vector<int32_t> finished;
  std::deque<Job> jobs;
  // Jobs taken off the queue and not yet done; the table is idle when this is 0 and the queue is
  // empty.
  int running = 0;
  std::condition_variable work, idle;
  bool pool_made = false;
  bool timing = false;
  std::function<void()> wake;
  std::vector<std::shared_ptr<PdfDoc>> docs = std::vector<std::shared_ptr<PdfDoc>>(1);
  std::function<void(int32_t, int32_t)> pdf_opened;
};

Table& T() {
  static Table* t = new Table();  // workers outlive exit
  return *t;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes regular files of 1 to kMostFileBytes bytes, and is true only when the whole size seen at
// the start was read.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMostFileBytes;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t k = read(fd, out.data() + got, out.size() - got);
      if (k <= 0) break;
      got += static_cast<size_t>(k);
    }
    ok = got == out.size();
  }
  close(fd);
  return ok;
}

// Unlike a decoded picture, a page is scaled up as well as down, so that its longer side meets the
// limit.
bool render_page(const Job& job, Picture& out, int32_t& nat_w, int32_t& nat_h) {
  PdfDoc* d = job.doc.get();
  if (!d) return false;
  // A page may be asked for while its document still opens. The wait is bounded so that a slow
  // opening cannot hold a worker for good.
  if (d->opened.valid() &&
      d->opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return false;
  if (!d->document || job.page < 0 || job.page >= d->pages) return false;
  auto [pw, ph] = d->sizes[job.page];
  // Written as negations so that NaN fails too. A page that could not be made while opening has
  // size 0 by 0 and stops here.
  if (!(pw > 0) || !(ph > 0)) return false;
  int32_t L = job.limit < 1 ? 1024 : std::min(job.limit, 8192);
  // Points are 1/72 inch, so 72 * f is the resolution: a 612 by 792 page at limit 396 gives f =
  // 0.5, 36 dpi and 306 by 396 pixels.
  double f = L / std::max(pw, ph);
  // Taken before the page is made, so the page is also destroyed before the lock is released.
  std::lock_guard<std::mutex> hold(d->render_lock);
  std::unique_ptr<poppler::page> page(d->document->create_page(job.page));
  if (!page) return false;
  poppler::page_renderer renderer;
  renderer.set_paper_color(0xffffffff);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  poppler::image img = renderer.render_page(page.get(), 72.0 * f, 72.0 * f);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0) return false;
  int32_t w = std::max(1, static_cast<int32_t>(std::floor(pw * f + 0.5)));
  int32_t h = std::max(1, static_cast<int32_t>(std::floor(ph * f + 0.5)));
  // Poppler rounds the image size by itself; taking the smaller keeps the copy below inside its
  // rows and columns.
  w = std::min(w, img.width());
  h = std::min(h, img.height());
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  const char* src = img.const_data();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(src + y * img.bytes_per_row() + x * 4);
      uint8_t* o = &out.rgba[(static_cast<size_t>(y) * w + x) * 4];
      if (img.format() == poppler::image::format_argb32 ||
          img.format() == poppler::image::format_bgr24) {
        // An argb32 pixel is a 32-bit word, which little-endian memory holds as B, G, R, A, so the
        // outer colours swap.
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        o[3] = img.format() == poppler::image::format_argb32 ? p[3] : 255;
      } else {
        o[0] = o[1] = o[2] = p[0];
        o[3] = 255;
      }
    }
  // The natural size is the page in whole points, whatever limit it was rendered at.
  nat_w = static_cast<int32_t>(std::floor(pw + 0.5));
  nat_h = static_cast<int32_t>(std::floor(ph + 0.5));
  return true;
}

// A decoded picture leaves the state at 0, because only the upload can make it 1; a failure sets
// -1 here already. Both are queued for the report.
void record_result(int32_t id, std::unique_ptr<Picture> pic, int32_t nat_w, int32_t nat_h) {
  Table& t = T();
  // Copied under the lock, as set_finished_wake may replace it, and called after unlocking.
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    Record& r = t.records[id];
    if (r.state != 0) return;  // dropped while loading
    if (pic) {
      r.tex_w = pic->width;
      r.tex_h = pic->height;
      r.nat_w = nat_w;
      r.nat_h = nat_h;
    }
    r.pending = std::move(pic);
    if (!r.pending) r.state = -1;
    r.report_pending = true;
    t.finished.push_back(id);
    wake = t.wake;
  }
  if (wake) wake();
}

void run_job(Job& job) {
  double start = now_ms();
  auto pic = std::make_unique<Picture>();
  int32_t nat_w = 0, nat_h = 0;
  bool ok;
  if (job.doc) {
    ok = render_page(job, *pic, nat_w, nat_h);
  } else {
    if (!job.path.empty() && job.bytes.empty()) ok = read_file(job.path, job.bytes);
    ok = !job.bytes.empty() &&
         decode_picture(job.bytes.data(), job.bytes.size(), job.limit, *pic, nat_w, nat_h);
  }
  if (ok && T().timing) {
    std::printf("image %dx%d -> %dx%d in %.1f ms: %s\n", nat_w, nat_h, pic->width, pic->height,
                now_ms() - start, job.source.empty() ? "(bytes)" : job.source.c_str());
    std::fflush(stdout);
  }
  record_result(job.id, ok ? std::move(pic) : nullptr, nat_w, nat_h);
}

void worker() {
  Table& t = T();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(t.lock);
      t.work.wait(hold, [&] { return !t.jobs.empty(); });
      job = std::move(t.jobs.front());
      t.jobs.pop_front();
      // Raised under the same lock that took the job, so wait_idle cannot see the queue empty
      // while this job is still uncounted.
      ++t.running;
    }
    run_job(job);
    // The job was declared before this lock and so is destroyed after it is released: if it holds
    // the last reference to a document, that is freed outside the lock.
    std::lock_guard<std::mutex> hold(t.lock);
    --t.running;
    if (t.jobs.empty() && t.running == 0) t.idle.notify_all();
  }
}

// Makes the record and hands the job to the pool, which starts with the first call. The id is the
// record's index, so the first one is 1.
int32_t queue(Job job, const std::string& shown_source) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  if (!t.pool_made) {
    t.pool_made = true;
    const char* bench = std::getenv("ULRA_BENCH");
    // Any number but zero turns the timing lines on: "1" does, while "0" and "yes" do not, since
    // strtod reads both as 0.
    t.timing = bench && *bench && std::strtod(bench, nullptr) != 0;
    for (int i = 0; i < 3; ++i) {
      // Starting a thread can throw; those that did start serve the queue.
      try {
        std::thread(worker).detach();
      } catch (...) {
      }
    }
  }
  int32_t id = static_cast<int32_t>(t.records.size());
  t.records.emplace_back();
  job.id = id;
  // Nothing to decode: a web address gives an empty path, and a closed or unknown document leaves
  // the job without one.
  if (job.path.empty() && job.bytes.empty() && !job.doc && !shown_source.empty()) {
    // A refused source fails at once, through the same report.
    t.records[id].state = -1;
    t.records[id].report_pending = true;
    t.finished.push_back(id);
    if (t.wake) t.wake();
    return id;
  }
  t.jobs.push_back(std::move(job));
  t.work.notify_one();
  return id;
}

}  // namespace

int32_t load_image(const std::string& source, int32_t limit) {
  Job job;
  job.limit = limit;
  job.path = local_path_of(source);
  job.source = source;
  // An empty source goes in as "-", because the refusal test in queue asks for a non-empty name.
  return queue(std::move(job), source.empty() ? "-" : source);
}

int32_t load_image_bytes(std::vector<uint8_t> bytes, int32_t limit) {
  Job job;
  job.limit = limit;
  job.bytes = std::move(bytes);
  return queue(std::move(job), "(bytes)");
}

// Returns the record's state, or -1 for an unknown id. The sizes are written only in state 1 and
// when there is room for all four.
int32_t image_info(int32_t id, std::span<double> out) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  if (id < 1 || id >= static_cast<int32_t>(t.records.size())) return -1;
  const Record& r = t.records[id];
  if (r.state == 1 && out.size() >= 4) {
    out[0] = r.tex_w;
    out[1] = r.tex_h;
    out[2] = r.nat_w;
    out[3] = r.nat_h;
  }
  return r.state;
}

// Copies the texture's number and size under the lock and reads it back after, so workers need not
// wait for the read.
bool image_pixels(int32_t id, std::span<uint8_t> into) {
  Table& t = T();
  uint32_t texture = 0;
  int32_t w = 0, h = 0;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (id < 1 || id >= static_cast<int32_t>(t.records.size())) return false;
    const Record& r = t.records[id];
    if (r.state != 1 || !r.texture) return false;
    texture = r.texture;
    w = r.tex_w;
    h = r.tex_h;
  }
  // Textures are made, read and deleted on the window's thread only: a drop cannot come
  // between the look-up and the read.
  return render::read_texture(texture, w, h, into);
}

// A job already queued still runs, but the -1 left here makes record_result throw its picture away
// without a report.
void drop_image(int32_t id) {
  Table& t = T();
  uint32_t texture = 0;
  std::unique_ptr<Picture> pending;  // freed after unlocking
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (id < 1 || id >= static_cast<int32_t>(t.records.size())) return;
    Record& r = t.records[id];
    texture = r.texture;
    pending = std::move(r.pending);
    r = Record{};
    r.state = -1;
  }
  render::delete_texture(texture);
}

// Runs until the finished list is empty. Uploads and reports happen with the lock released, so the
// callback may load or drop pictures.
void report_finished_images(const std::function<void(int32_t, int32_t, int32_t)>& report) {
  Table& t = T();
  for (;;) {
    int32_t id = 0, state = 0;
    std::unique_ptr<Picture> pic;
    {
      std::lock_guard<std::mutex> hold(t.lock);
      while (!t.finished.empty() && id == 0) {
        int32_t next = t.finished.front();
        t.finished.erase(t.finished.begin());
        Record& r = t.records[next];
        // Dropped since it finished: go on to the next id. Real ids start at 1, so id 0 means none
        // found yet.
        if (!r.report_pending) continue;
        r.report_pending = false;
        id = next;
        pic = std::move(r.pending);
        state = pic ? 1 : -1;
      }
      if (id == 0) return;
    }
    uint32_t texture = 0;
    if (pic) {
      texture = render::upload_texture(0, pic->width, pic->height, pic->rgba.data(),
                                       static_cast<size_t>(pic->width) * 4);
      if (!texture) state = -1;
    }
    {
      std::lock_guard<std::mutex> hold(t.lock);
      Record& r = t.records[id];
      if (r.state == 0) {
        r.state = state;
        r.texture = texture;
        // The record owns the texture now; zeroing the local keeps the delete below from taking
        // it. If the record was dropped meanwhile, the local stays set and the new texture is
        // deleted.
        texture = 0;
      } else {
        state = -1;
      }
    }
    render::delete_texture(texture);
    if (report) report(1, id, state);
  }
}

uint32_t image_texture(int32_t id, int32_t& w, int32_t& h) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  if (id < 1 || id >= static_cast<int32_t>(t.records.size())) return 0;
  const Record& r = t.records[id];
  if (r.state != 1) return 0;
  w = r.tex_w;
  h = r.tex_h;
  return r.texture;
}

// A worker that has already copied the old wake may still call it after this returns.
void set_finished_wake(std::function<void()> wake) {
  std::lock_guard<std::mutex> hold(T().lock);
  T().wake = std::move(wake);
}

// Waits for decoding only: pictures may still await their upload and report, and documents being
// opened do not count.
void wait_idle() {
  Table& t = T();
  std::unique_lock<std::mutex> hold(t.lock);
  t.idle.wait(hold, [&] { return t.jobs.empty() && t.running == 0; });
}

// ---- PDF ----

int32_t open_pdf(std::vector<uint8_t> bytes) {
  Table& t = T();
  auto doc = std::make_shared<PdfDoc>();
  int32_t id;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    // The slot is taken before the opening thread starts, so the task can report under this id.
    id = static_cast<int32_t>(t.docs.size());
    t.docs.push_back(doc);
  }
  // Opening runs on a thread of its own; the window's thread goes on and hears of the end.
  // The task holds the document weakly: the document keeps the task's future, and a strong
  // hold would keep both alive for good.
  auto task = std::make_shared<std::packaged_task<void()>>(
      [weak = std::weak_ptr<PdfDoc>(doc), id, data = std::move(bytes)]() mutable {
        // Held strongly from here to the end of the task, so closing the document meanwhile does
        // not free it under the opening.
        std::shared_ptr<PdfDoc> doc = weak.lock();
        // Moved out of the task, which would otherwise keep the file's bytes for as long as the
        // task itself lives.
        std::vector<uint8_t> held = std::move(data);
        if (!doc) return;  // closed before it could open
        std::vector<char> raw(held.begin(), held.end());
        std::vector<uint8_t>().swap(held);
        std::unique_ptr<poppler::document> d;
        if (!raw.empty()) d.reset(poppler::document::load_from_data(&raw));
        int32_t pages = -1;
        // A document that needs a password counts as failed.
        if (d && !d->is_locked()) {
          pages = d->pages();
          doc->sizes.assign(static_cast<size_t>(std::max(pages, 1)), {0.0, 0.0});
          for (int32_t i = 0; i < pages; ++i) {
            std::unique_ptr<poppler::page> p(d->create_page(i));
            if (p) {
              poppler::rectf r = p->page_rect();
              doc->sizes[i] = {r.width(), r.height()};
            }
          }
          doc->document = std::move(d);
          // 0 already means still opening, so a document without pages is reported as failed.
          if (pages == 0) pages = -1;
        }
        doc->pages = pages;
        std::function<void(int32_t, int32_t)> opened;
        {
          std::lock_guard<std::mutex> hold(T().lock);
          opened = T().pdf_opened;
        }
        // Runs on the opening thread. The future turns ready only after the task returns, so
        // pdf_page_count called inside this callback still gives 0.
        if (opened) opened(id, pages);
      });
  doc->opened = task->get_future().share();
  try {
    std::thread([task] { (*task)(); }).detach();
  } catch (...) {
    // The task is destroyed without having run, which makes its future ready with a broken
    // promise; wait_for does not throw on that, so readers go on to see the -1.
    doc->pages = -1;
  }
  return id;
}

// Polls without waiting: 0 while opening, -1 when failed, closed or unknown.
int32_t pdf_page_count(int32_t doc) {
  Table& t = T();
  std::shared_ptr<PdfDoc> d;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    if (doc < 1 || doc >= static_cast<int32_t>(t.docs.size())) return -1;
    d = t.docs[doc];
  }
  if (!d) return -1;
  if (d->opened.valid() && d->opened.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return 0;
  return d->pages;
}

void pdf_page_size(int32_t doc, int32_t page, std::span<double> out) {
  if (out.size() < 2) return;
  out[0] = out[1] = 0;
  // A positive count proves that the id is in range and that opening has ended, so the sizes are
  // settled. The document may still be closed before the look-up below, hence the null test.
  if (pdf_page_count(doc) <= 0) return;
  std::shared_ptr<PdfDoc> d;
  {
    std::lock_guard<std::mutex> hold(T().lock);
    d = T().docs[doc];
  }
  if (!d || page < 0 || page >= d->pages) return;
  out[0] = d->sizes[page].first;
  out[1] = d->sizes[page].second;
}

// May be called before the document is open; the worker does the waiting.
int32_t render_pdf_page(int32_t doc, int32_t page, int32_t limit) {
  Job job;
  job.limit = limit;
  job.page = page;
  {
    std::lock_guard<std::mutex> hold(T().lock);
    if (doc >= 1 && doc < static_cast<int32_t>(T().docs.size())) job.doc = T().docs[doc];
  }
  return queue(std::move(job), "(page)");
}

// The emptied slot stays, so later ids keep their places and closing twice does nothing more.
void close_pdf(int32_t doc) {
  std::lock_guard<std::mutex> hold(T().lock);
  // Pages still rendering keep their own reference.
  if (doc >= 1 && doc < static_cast<int32_t>(T().docs.size())) T().docs[doc].reset();
}

// Counts closed documents too while a job or the opening task still holds them.
int32_t live_pdf_documents() { return g_live_docs.load(); }

void set_pdf_opened(std::function<void(int32_t, int32_t)> opened) {
  std::lock_guard<std::mutex> hold(T().lock);
  T().pdf_opened = std::move(opened);
}

}  // namespace ulra::os::image
