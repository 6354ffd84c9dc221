"""The real viewer following a growing buffer: beside it a writer appends a 2 s segment every
2 s (or a longer one as often, --segment-seconds) (with its side files and log lines, a marker
every 20th) while the view stays at the live edge. Reports the viewer's share of a core over
the appends, its frames over 100 ms outside the present, its RSS growth over the run and its
RSS 60 s after the appends stop, against the figure at their start.

  live_bench.py VIEWER DEMO_MAKER [--minutes M] [--buffer-minutes B] [--rest S]
               [--segment-seconds N] [--markers K] [--still-dot] [--paused]

--markers K puts K markers inside the buffer before the viewer starts, evenly spread.

--paused leaves the buffer as it is and the recorder stopped (no appends, no state): the
viewer rests, paused on the newest picture, for M minutes from its start. Reports its share of
a core in every 10 s (from /proc) against 5 % from the first minute on, and its peak RSS. With
--hover-after S the pointer moves onto the middle of the strip S seconds after the start (and
away again 10 s later), and the time until the hover card shows a thumbnail is read off the
screen (the card's picture region grabbed until it holds a picture's many colours), against 2 s.

With ULRA_RENDER_TRACE=1 in the environment it also reports the pixels drawn and moved per
segment (the trace waits for the drawing to finish, so the share of a core is then not the
viewer's own).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SEG_MS = 2000


def stem_of(ms):
    return time.strftime("%Y%m%d-%H%M%S", time.gmtime(ms // 1000)) + "-%03d" % (ms % 1000)


def put(path, data):
    tmp = path + ".tmp.%d" % os.getpid()
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def append(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


class Writer:
    """Segments made by hard links to two encoded ones, so that a long buffer costs no disk
    and an append costs what the recorder's rename does."""

    def __init__(self, root, sources):
        self.root, self.buffer, self.sources, self.count = root, os.path.join(root, "Buffer"), \
            sources, 0

    def segment(self, start_ms):
        stem = os.path.join(self.buffer, stem_of(start_ms))
        src = self.sources[self.count % len(self.sources)]
        os.link(src, stem + ".partial.mp4")
        os.replace(stem + ".partial.mp4", stem + ".mp4")
        put(stem + ".json", json.dumps({"durationMs": SEG_MS, "fps": 30}).encode())
        put(stem + ".levels", bytes((self.count * 7 + i * 13) % 200 for i in range(20)))
        put(stem + ".input", bytes((self.count + i) % 5 for i in range(20)))
        apps = ["firefox", "code", "gnome-terminal", "nautilus"]
        app = apps[(self.count // 3) % len(apps)]
        append(os.path.join(self.root, "apps.jsonl"), json.dumps({"at": start_ms, "app": app}))
        append(os.path.join(self.root, "windows.jsonl"), json.dumps(
            {"at": start_ms, "screen": [0, 0, 1920, 1080],
             "w": [[100 + self.count % 50, 0, app, app + " window", 0, 0, 1280, 800, 0]]}))
        if self.count % 20 == 19:
            append(os.path.join(self.root, "markers.jsonl"), json.dumps({"at": start_ms + 1500}))
        self.count += 1

    def state(self):
        put(os.path.join(self.root, "state.json"), json.dumps({
            "at": int(time.time() * 1000), "status": "recording", "statusCode": "recording",
            "recording": True, "codec": "h264", "width": 960, "height": 540,
            "screenWidth": 1920, "screenHeight": 1080, "bufferDir": self.buffer,
            "diskTight": False, "displayHz": 60, "framesEncoded": self.count * 60,
            "framesSkipped": 0}).encode())


def status_kb(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return -1


def rss_kb(pid):
    return status_kb(pid, "VmRSS")


def cpu_s(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def perf_lines(path):
    with open(path, errors="replace") as f:
        return [l for l in f.read().splitlines() if l.startswith("PERF t=")]


def trace_lines(path):
    with open(path, errors="replace") as f:
        return [l for l in f.read().splitlines() if l.startswith("RENDER_TRACE ")]


def field(line, name):
    at = line.find(" " + name + "=")
    if at < 0:
        return None
    at += len(name) + 2
    end = line.find(" ", at)
    try:
        return float(line[at:end if end >= 0 else len(line)])
    except ValueError:
        return None


def window_origin():
    """The viewer window's place on the screen, from the X server (xdotool)."""
    try:
        ids = subprocess.run(["xdotool", "search", "--name", "^Glintrove$"], capture_output=True,
                             text=True, timeout=10).stdout.split()
        for wid in ids:
            geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                                 capture_output=True, text=True, timeout=10).stdout
            v = dict(l.split("=", 1) for l in geo.splitlines() if "=" in l)
            if int(v.get("WIDTH", 0)) >= 1000:
                return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])
    except (OSError, ValueError, subprocess.TimeoutExpired):
        pass
    return None


def colours_in(x, y, w, h):
    """Distinct colours of a screen rectangle, grabbed from the X server."""
    try:
        ppm = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "ppm:-"], capture_output=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return -1
    # P6 header: magic, width, height, maximum, each ended by white space.
    parts, at = [], 0
    while len(parts) < 4 and at < len(ppm):
        while at < len(ppm) and ppm[at:at + 1].isspace():
            at += 1
        start = at
        while at < len(ppm) and not ppm[at:at + 1].isspace():
            at += 1
        parts.append(ppm[start:at])
    data = ppm[at + 1:]
    return len({data[i:i + 3] for i in range(0, len(data) - 2, 3)})


def hover_card_time(strip_y):
    """Moves the pointer onto the strip's middle; seconds until its card shows a thumbnail."""
    origin = window_origin()
    if not origin:
        return None
    ox, oy, ww, _ = origin
    px, py = ox + ww // 2, oy + strip_y + 16
    subprocess.run(["xdotool", "mousemove", str(px), str(py)], timeout=10)
    began = time.monotonic()
    while time.monotonic() - began < 30:
        # The card's picture stands over the pointer; the waiting words have a few greys.
        if colours_in(px - 120, oy + strip_y - 210, 240, 120) > 400:
            return time.monotonic() - began
        time.sleep(0.05)
    return float("inf")


def rest(a, p, out, segments):
    """The viewer left alone: its share of a core in every 10 s from its start."""
    began = time.monotonic()
    windows = []
    last_cpu, last_t = cpu_s(p.pid), began
    end = began + a.minutes * 60
    hovered = None
    while time.monotonic() < end and p.poll() is None:
        if a.hover_after > 0 and hovered is None and time.monotonic() - began >= a.hover_after:
            hovered = hover_card_time(782)
            time.sleep(max(0.0, 10 - (hovered or 0) if hovered != float("inf") else 0))
            subprocess.run(["xdotool", "mousemove", "0", "0"], timeout=10)
        time.sleep(max(0.0, last_t + 10 - time.monotonic()))
        now, cpu = time.monotonic(), cpu_s(p.pid)
        windows.append((now - began, (cpu - last_cpu) / (now - last_t)))
        last_cpu, last_t = cpu, now
    peak = status_kb(p.pid, "VmHWM")
    rss = rss_kb(p.pid)
    frames = len(perf_lines(out))
    p.terminate()
    p.wait()
    later = [share for at, share in windows if at > 60.5]
    print("load average %s, %d cores" % (tuple(round(x, 1) for x in os.getloadavg()),
                                         os.cpu_count()))
    print("buffer %d segments of %g s, %d markers inside; the viewer at rest for %.0f s" % (
        segments, a.segment_seconds, a.markers, a.minutes * 60))
    print("share of a core, each 10 s: " + " ".join("%.1f" % (100 * s) for _, s in windows))
    if later:
        print("after the first minute: most %.1f %% (budget 5 %%: ratio %.2f), mean %.1f %%" % (
            100 * max(later), max(later) / 0.05, 100 * sum(later) / len(later)))
    print("frames %d; rss at the end %.1f MB, peak %.1f MB" % (frames, rss / 1024, peak / 1024))
    if a.hover_after > 0:
        if hovered is None:
            print("hover: the viewer's window was not found")
        else:
            print("hover %.0f s after the start: the card's thumbnail after %.2f s (budget 2 s: "
                  "ratio %.2f)" % (a.hover_after, hovered, hovered / 2))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("viewer")
    ap.add_argument("demo")
    ap.add_argument("--minutes", type=float, default=5)
    ap.add_argument("--buffer-minutes", type=float, default=30)
    ap.add_argument("--rest", type=float, default=60)
    ap.add_argument("--settle", type=float, default=40)
    ap.add_argument("--segment-seconds", type=float, default=2)
    ap.add_argument("--markers", type=int, default=0)
    ap.add_argument("--paused", action="store_true",
                    help="no appends and no recorder: the viewer rests on the buffer as it is")
    ap.add_argument("--hover-after", type=float, default=0,
                    help="paused: seconds after the start to hover the strip and time its card")
    ap.add_argument("--still-dot", action="store_true",
                    help="hold the recording dot still (its pulse runs while the window is in front)")
    ap.add_argument("--keep", help="leave the run's folder and viewer log here")
    a = ap.parse_args()
    global SEG_MS
    SEG_MS = int(a.segment_seconds * 1000)
    base = a.keep or tempfile.mkdtemp(prefix="rovel-live-bench-")
    os.makedirs(base, exist_ok=True)
    try:
        made = os.path.join(base, "made")
        if not os.path.isdir(made):
            seg_s = "%g" % a.segment_seconds
            subprocess.run(["bash", a.demo, made, "--seconds", "%g" % (2 * a.segment_seconds),
                            "--segment-seconds", seg_s, "--no-state"], check=True,
                           stdout=subprocess.DEVNULL)
        sources = sorted(os.path.join(made, "Buffer", n)
                         for n in os.listdir(os.path.join(made, "Buffer")) if n.endswith(".mp4"))
        root = os.path.join(base, "data")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(os.path.join(root, "Buffer"))
        for n in ("apps.jsonl", "markers.jsonl", "windows.jsonl"):
            open(os.path.join(root, n), "w").close()
        put(os.path.join(root, "buffers.json"),
            json.dumps({"current": os.path.join(root, "Buffer"), "old": []}).encode())
        put(os.path.join(root, "settings.json"), b'{"codec":"h264","fps":30}')
        w = Writer(root, sources)
        # The buffer so far ends now; the next segment starts where it ends.
        n0 = int(a.buffer_minutes * 60000 / SEG_MS)
        now = int(time.time() * 1000)
        start = now - n0 * SEG_MS
        for i in range(n0):
            w.segment(start + i * SEG_MS)
        if a.markers > 0:
            with open(os.path.join(root, "markers.jsonl"), "a") as f:
                for i in range(a.markers):
                    f.write('{"at":%d}\n' % (start + (n0 * SEG_MS) * (2 * i + 1) // (2 * a.markers)))
        if not a.paused:
            w.state()
        next_ms = start + n0 * SEG_MS
        out = os.path.join(base, "viewer.out")
        env = {k: v for k, v in os.environ.items() if not k.startswith("ROVEL_")}
        env.update(ROVEL_ROOT=root, ROVEL_NO_RECORDER="1", ULRA_PROBE_FRAMES="1",
                   SDL_AUDIODRIVER="dummy")
        if a.still_dot:
            env["ROVEL_STILL_DOT"] = "1"
        with open(out, "w") as o:
            p = subprocess.Popen([a.viewer], env=env, stdout=o, stderr=subprocess.STDOUT)
        if a.paused:
            return rest(a, p, out, n0)
        # The start settles: thumbnails of the buffer made, the appends keep the state fresh.
        t0 = time.monotonic()
        while time.monotonic() - t0 < a.settle:
            time.sleep(SEG_MS / 1000)
            w.segment(next_ms)
            next_ms += SEG_MS
            w.state()
        if p.poll() is not None:
            print("the viewer stopped during its start")
            return 1
        rss_start, cpu_start, lines_start = rss_kb(p.pid), cpu_s(p.pid), len(perf_lines(out))
        traces_start = len(trace_lines(out))
        began = time.monotonic()
        rss_peak = rss_start
        appended = 0
        end = began + a.minutes * 60
        tick = began
        while time.monotonic() < end and p.poll() is None:
            tick += SEG_MS / 1000
            # The state is written each second, as the recorder writes it: longer segments
            # would otherwise leave it stale between them.
            while tick - time.monotonic() > 1:
                time.sleep(1)
                w.state()
            time.sleep(max(0.0, tick - time.monotonic()))
            w.segment(next_ms)
            next_ms += SEG_MS
            w.state()
            appended += 1
            rss_peak = max(rss_peak, rss_kb(p.pid))
        span = time.monotonic() - began
        cpu = cpu_s(p.pid) - cpu_start
        rss_end = rss_kb(p.pid)
        hwm = status_kb(p.pid, "VmHWM")
        lines = perf_lines(out)[lines_start:]
        traces = trace_lines(out)[traces_start:]
        # The appends stop; the state stays fresh so that the viewer still sees a recorder.
        rest_end = time.monotonic() + a.rest
        while time.monotonic() < rest_end and p.poll() is None:
            time.sleep(1)
            w.state()
        rss_rest = rss_kb(p.pid)
        p.terminate()
        p.wait()
        slow, slow_present, worst = 0, 0, 0.0
        for l in lines:
            work = field(l, "work")
            present = field(l, "present") or 0
            total = field(l, "total")
            if total is None:
                total = (work or 0) + present
            if total > 100:
                if (work or 0) > 100:
                    slow += 1
                    worst = max(worst, work)
                else:
                    slow_present += 1
        print("load average %s, %d cores" % (tuple(round(x, 1) for x in os.getloadavg()),
                                             os.cpu_count()))
        print("buffer %d segments at the start, %d appended over %.0f s" % (n0, appended, span))
        print("cpu %.1f %% of a core (budget 10 %%: ratio %.2f)" % (100 * cpu / span,
                                                                 cpu / span / 0.10))
        print("frames %d, over 100 ms outside the present %d (worst %.1f ms), over 100 ms with "
              "the present %d" % (len(lines), slow, worst, slow_present))
        segs = max(1, appended)
        shares = [field(l, "share") or 0 for l in lines]
        print("per segment: %.2f frames, damage %.3f of the window (sum of the frames' shares)"
              % (len(lines) / segs, sum(shares) / segs))
        if traces:
            drawn = 0
            moved = 0
            for l in traces:
                drawn += field(l, "area") or 0
                at = l.find(" moved=[")
                if at >= 0:
                    box = l[at + 8:l.find("]", at)].split()[1].split("x")
                    moved += int(box[0]) * int(box[1])
            print("per segment: %.0f pixels drawn, %.0f moved, %d frames of %d moved a band"
                  % (drawn / segs, moved / segs, sum(" moved=[" in l for l in traces), len(traces)))
        print("rss start %.1f MB, end %.1f MB, growth %.1f MB (budget 20 MB: ratio %.2f), peak "
              "%.1f MB over the appends, %.1f MB since the start" % (
                  rss_start / 1024, rss_end / 1024, (rss_end - rss_start) / 1024,
                  (rss_end - rss_start) / 1024 / 20, rss_peak / 1024, hwm / 1024))
        print("rss %.0f s after the appends stop %.1f MB: %.3f of the start (budget 1.05)" % (
            a.rest, rss_rest / 1024, rss_rest / rss_start))
        return 0
    finally:
        if not a.keep:
            shutil.rmtree(base, ignore_errors=True)


sys.exit(main())
