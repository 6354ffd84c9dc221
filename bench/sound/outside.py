#!/usr/bin/env python3
"""What a user hears and sees of the viewer, taken from outside the program.

  outside.py record OUT           records the PulseAudio source $OUTSIDE_SOURCE (a null sink's
                                  monitor) with parec until stopped (SIGTERM or SIGINT): OUT.raw
                                  (48 kHz 16-bit stereo) and OUT.stamps (the wall clock at which
                                  each piece arrived, against the sample count so far)
  outside.py silence OUT FROM TO  the share of 10 ms windows without sound between the wall
                                  clock times FROM and TO (seconds), the longest gap, the level
  outside.py heard OUT T KIND     ms from the wall clock T to the end of the first 5 ms window
                                  that sounds as KIND says: "silent", "sounding", "quieter"
                                  (under half the level of the 200 ms before T) or "louder"
                                  (over twice that level)
  outside.py mpv SOCKET CMD       sends mpv the command CMD (its words joined by commas) through
                                  its input socket; prints the wall clock once it answered
  outside.py press X,Y | --key NAME [--via X,Y] [--watch X,Y,W,H] [--rest MS] [--hover]
                                  rests the pointer at VIA and at X,Y (half a second each, or
                                  MS), then clicks button 1 there (or presses and releases the
                                  key) through XTEST; prints the wall clock once the X server had
                                  the whole press and, with --watch, the ms from then to the
                                  first changed grab of that region (MIT-SHM) and to the grab
                                  it then held for 50 ms; with --hover only moves the pointer
                                  to X,Y and times from the move

The display is $DISPLAY, the PulseAudio server $PULSE_SERVER. Nothing here reads the viewer's
own counters.
"""
import array
import ctypes
import ctypes.util
import math
import os
import signal
import subprocess
import sys
import time
import zlib

RATE = 48000
WINDOW = RATE // 100  # frames in 10 ms


# ---- recording ----

def record(out):
    source = os.environ.get("OUTSIDE_SOURCE", "rec.monitor")
    p = subprocess.Popen(["parec", "-d", source, "--format=s16le", "--rate=%d" % RATE,
                          "--channels=2", "--latency-msec=5", "--raw"], stdout=subprocess.PIPE)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    frames = 0
    # Unbuffered: the other verbs read the recording while it goes on.
    with open(out + ".raw", "wb", buffering=0) as raw, open(out + ".stamps", "w",
                                                             buffering=1) as stamps:
        fd = p.stdout.fileno()
        while not stop:
            try:
                piece = os.read(fd, 4 * WINDOW // 2)
            except InterruptedError:
                continue
            if not piece:
                break
            now = time.time()
            raw.write(piece)
            frames += len(piece) // 4
            stamps.write("%d %.6f\n" % (frames, now))
    p.terminate()
    p.wait()


def load(out):
    samples = array.array("h")
    with open(out + ".raw", "rb") as f:
        samples.frombytes(f.read())
    stamps = []
    with open(out + ".stamps") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:  # the last line may be half written
                stamps.append((int(parts[0]), float(parts[1])))
    return samples, stamps


def arrival(stamps, frame):
    """Wall clock at which the frame had arrived: the stamp of the piece that held it."""
    lo, hi = 0, len(stamps)
    while lo < hi:
        mid = (lo + hi) // 2
        if stamps[mid][0] <= frame:
            lo = mid + 1
        else:
            hi = mid
    return stamps[min(lo, len(stamps) - 1)][1]


def frame_at(stamps, t):
    """The first frame that arrived at or after the wall clock t."""
    prev = 0
    for n, s in stamps:
        if s >= t:
            return prev
        prev = n
    return prev


def levels(samples, first, last, window=WINDOW):
    """RMS of the left channel of each window from frame first to frame last."""
    out = []
    for w in range(first, last - window + 1, window):
        part = samples[2 * w:2 * (w + window):2]
        out.append(math.sqrt(sum(v * v for v in part) / window))
    return out


SILENT = 30.0  # RMS of a window that sounds nothing (the demo's tones are near 2,900)


def silence(out, t0, t1):
    samples, stamps = load(out)
    first, last = frame_at(stamps, t0), frame_at(stamps, t1)
    lv = levels(samples, first, last)
    if not lv:
        print("silence: nothing recorded")
        return 2
    silent = [v < SILENT for v in lv]
    longest = run = 0
    for s in silent:
        run = run + 1 if s else 0
        longest = max(longest, run)
    sounding = [v for v in lv if v >= SILENT]
    level = sorted(sounding)[len(sounding) // 2] if sounding else 0
    print("windows %d, silent %d (%.2f %%), longest gap %d ms, median level %.0f" %
          (len(lv), sum(silent), 100.0 * sum(silent) / len(lv), longest * 10, level))
    return 0


def heard(out, t, kind):
    samples, stamps = load(out)
    at = frame_at(stamps, t)
    before = levels(samples, max(0, at - 20 * WINDOW), at)
    ref = sorted(before)[len(before) // 2] if before else 0
    # 5 ms windows: a full period of the demo's lowest tone.
    step = WINDOW // 2
    lv = levels(samples, at, len(samples) // 2, step)
    for i, v in enumerate(lv):
        if ((kind == "silent" and v < SILENT) or (kind == "sounding" and v >= SILENT) or
                (kind == "quieter" and v < ref / 2) or (kind == "louder" and v > ref * 2)):
            done = arrival(stamps, at + (i + 1) * step)
            print("%.0f" % ((done - t) * 1000))
            return 0
    print("never")
    return 1


# ---- X: presses and grabs ----

xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XStringToKeysym.restype = ctypes.c_ulong
xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def xtest():
    lib = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    lib.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_ulong]
    lib.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_ulong]
    lib.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]
    return lib


def display():
    d = xlib.XOpenDisplay(None)
    if not d:
        sys.exit("outside: no X display")
    return d


def move(d, tst, x, y):
    tst.XTestFakeMotionEvent(d, -1, x, y, 0)
    xlib.XSync(d, 0)


def click(d, tst, x, y):
    """Presses and releases button 1; answers the wall clock once the server had both."""
    tst.XTestFakeButtonEvent(d, 1, 1, 0)
    tst.XTestFakeButtonEvent(d, 1, 0, 0)
    xlib.XSync(d, 0)
    return time.time()


def key(d, tst, name):
    """A key by its keysym name, with modifiers before it: "j", "shift+Left"."""
    codes = [xlib.XKeysymToKeycode(d, xlib.XStringToKeysym(
        {"shift": "Shift_L", "ctrl": "Control_L", "alt": "Alt_L"}.get(k, k).encode()))
        for k in name.split("+")]
    for c in codes:
        tst.XTestFakeKeyEvent(d, c, 1, 0)
    for c in reversed(codes):
        tst.XTestFakeKeyEvent(d, c, 0, 0)
    xlib.XSync(d, 0)
    return time.time()


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class ShmSegmentInfo(ctypes.Structure):
    _fields_ = [("shmseg", ctypes.c_ulong), ("shmid", ctypes.c_int),
                ("shmaddr", ctypes.c_void_p), ("readOnly", ctypes.c_int)]


class Grabber:
    """Grabs one region of the root window into shared memory, hashed."""

    def __init__(self, d, x, y, w, h):
        xext = ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        xlib.XDefaultScreen.argtypes = [ctypes.c_void_p]
        xlib.XDefaultVisual.restype = ctypes.c_void_p
        xlib.XDefaultVisual.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xext.XShmCreateImage.restype = ctypes.POINTER(XImage)
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint,
                                         ctypes.c_int, ctypes.c_void_p,
                                         ctypes.POINTER(ShmSegmentInfo), ctypes.c_uint,
                                         ctypes.c_uint]
        xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmSegmentInfo)]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XImage),
                                      ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.d, self.x, self.y, self.xext = d, x, y, xext
        screen = xlib.XDefaultScreen(d)
        self.info = ShmSegmentInfo()
        self.image = xext.XShmCreateImage(d, xlib.XDefaultVisual(d, screen),
                                          xlib.XDefaultDepth(d, screen), 2, None,
                                          ctypes.byref(self.info), w, h)
        size = self.image.contents.bytes_per_line * h
        self.info.shmid = libc.shmget(0, size, 0o1777)  # IPC_PRIVATE, IPC_CREAT | 0777
        self.info.shmaddr = libc.shmat(self.info.shmid, None, 0)
        self.image.contents.data = self.info.shmaddr
        self.info.readOnly = 0
        xext.XShmAttach(d, ctypes.byref(self.info))
        xlib.XSync(d, 0)
        libc.shmctl(self.info.shmid, 0, None)  # IPC_RMID: gone once both sides detach
        self.size = size
        self.root = xlib.XDefaultRootWindow(d)

    def grab(self):
        self.xext.XShmGetImage(self.d, self.root, self.image, self.x, self.y, 0xFFFFFFFF)
        return zlib.crc32(ctypes.string_at(self.info.shmaddr, self.size))


def press(args):
    """press X,Y | --key NAME  [--via X,Y] [--watch X,Y,W,H]"""
    opts = {"--via": None, "--watch": None, "--key": None, "--rest": "500"}
    at = None
    hover = False
    i = 0
    while i < len(args):
        if args[i] == "--hover":
            hover = True
            i += 1
        elif args[i] in opts:
            opts[args[i]] = args[i + 1]
            i += 2
        else:
            at = [int(v) for v in args[i].split(",")]
            i += 1
    d = display()
    tst = xtest()
    grabber = None
    if opts["--watch"]:
        grabber = Grabber(d, *[int(v) for v in opts["--watch"].split(",")])
    if opts["--via"]:
        via = [int(v) for v in opts["--via"].split(",")]
        move(d, tst, via[0], via[1])
        time.sleep(0.5)
    rest = int(opts["--rest"]) / 1000
    before = grabber.grab() if grabber else None
    if hover:
        move(d, tst, at[0], at[1])
        xlib.XSync(d, 0)
        t = time.time()
    else:
        if at:
            # The pointer rests first, so what its hover shows is not taken for the press's work.
            move(d, tst, at[0], at[1])
            time.sleep(rest)
        before = grabber.grab() if grabber else None
        t = key(d, tst, opts["--key"]) if opts["--key"] else click(d, tst, at[0], at[1])
    if not grabber:
        print("%.6f" % t)
        return 0
    changed = None
    last, last_at = before, time.time()
    while time.time() - t < 5.0:
        h = grabber.grab()
        now = time.time()
        if h != last:
            if changed is None:
                changed = now
            last, last_at = h, now
        elif changed is not None and now - last_at >= 0.05:
            break
    if changed is None:
        print("%.6f never never" % t)
        return 1
    print("%.6f %.0f %.0f" % (t, (changed - t) * 1000, (last_at - t) * 1000))
    return 0


def mpv_command(sock_path, words):
    """Sends mpv one command through its input socket; prints the wall clock once it answered."""
    import json
    import socket
    command = list(words)
    s = socket.socket(socket.AF_UNIX)
    for _ in range(100):  # a loaded machine starts mpv slowly
        try:
            s.connect(sock_path)
            break
        except (ConnectionRefusedError, FileNotFoundError):
            time.sleep(0.05)
    else:
        print("never")
        return 1
    s.sendall((json.dumps({"command": command}) + "\n").encode())
    s.recv(4096)
    print("%.6f" % time.time())
    s.close()
    return 0


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    verb, args = argv[1], argv[2:]
    if verb == "record":
        record(args[0])
    elif verb == "silence":
        return silence(args[0], float(args[1]), float(args[2]))
    elif verb == "heard":
        return heard(args[0], float(args[1]), args[2])
    elif verb == "press":
        return press(args)
    elif verb == "mpv":
        return mpv_command(args[0], args[1].split(","))
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
