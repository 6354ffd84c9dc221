"""Starts the viewer on folders that differ only in their "markers.jsonl" and compares each
with the folder that has none: RSS 30 s after start, the peak RSS by then, start to the first
presented frame by the clock and in the process's processor time, the median work of the idle
frames after that.

MARKERS_BENCH_COUNTS=10000,100000 runs only those counts (and the folder without markers);
MARKERS_BENCH_WHERE=inside (or old) only the markers inside the buffer (or before it)."""

import calendar
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

viewer, demo = sys.argv[1], sys.argv[2]
SETTLE_S = 30
BUFFER_S = 1200  # 20 minutes: a million distinct whole-millisecond markers fit inside


def buffer_bounds(root):
    names = sorted(n for n in os.listdir(os.path.join(root, "Buffer")) if n.endswith(".mp4"))
    first = time.strptime(names[0][:15], "%Y%m%d-%H%M%S")
    start = calendar.timegm(first) * 1000 + int(names[0][16:19])
    return start, start + BUFFER_S * 1000


def write_markers(root, count, inside):
    start, end = buffer_bounds(root)
    with open(os.path.join(root, "markers.jsonl"), "w") as f:
        for i in range(count):
            if inside:
                at = start + (end - start) * i // max(1, count)
            else:  # the months before the buffer
                at = start - 90 * 86400000 + i * (80 * 86400000 // max(1, count))
            f.write('{"at":%d}\n' % at)


def status_kb(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return -1


def cpu_s(pid):
    # utime and stime of the whole process, in seconds
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def perf_lines(text):
    return [l for l in text.splitlines() if l.startswith("PERF t=")]


def field(line, name):
    at = line.index(" " + name + "=") + len(name) + 2
    return float(line[at:line.index(" ", at)])


def run(root):
    out = os.path.join(root, "viewer.out")
    env = dict(os.environ, ROVEL_ROOT=root, ROVEL_NO_RECORDER="1", ULRA_PROBE_FRAMES="1",
               SDL_AUDIODRIVER="dummy")
    with open(out, "w") as o:
        began = time.monotonic()
        p = subprocess.Popen([viewer], env=env, stdout=o, stderr=subprocess.STDOUT)
    first = first_cpu = None
    while time.monotonic() - began < SETTLE_S:
        if first is None:
            with open(out) as f:
                if any(" share=0 " not in l for l in perf_lines(f.read())):
                    first = time.monotonic() - began
                    first_cpu = cpu_s(p.pid)
        time.sleep(0.005 if first is None else 0.5)
    rss, peak = status_kb(p.pid, "VmRSS"), status_kb(p.pid, "VmHWM")
    with open(out) as f:
        settled = len(perf_lines(f.read()))
    time.sleep(15)  # idle frames: the folder polls and the load log's tick
    with open(out) as f:
        idle = [field(l, "work") for l in perf_lines(f.read())[settled:]]
    p.terminate()
    p.wait()
    return (rss, peak, first, first_cpu, statistics.median(idle) if idle else float("nan"),
            len(idle))


def main():
    base = tempfile.mkdtemp(prefix="rovel-markers-bench-")
    try:
        # A folder made before with the same options may be given to save its making.
        made = os.environ.get("MARKERS_BENCH_DEMO") or os.path.join(base, "made")
        if not os.path.isdir(os.path.join(made, "Buffer")):
            subprocess.run(["bash", demo, made, "--seconds", str(BUFFER_S), "--segment-seconds",
                            "10", "--distinct", "2", "--no-state"], check=True,
                           stdout=subprocess.DEVNULL)
        counts = [int(n) for n in os.environ.get("MARKERS_BENCH_COUNTS",
                                                 "10000,100000,1000000").split(",") if n]
        wheres = {"inside": (True,), "old": (False,)}.get(os.environ.get("MARKERS_BENCH_WHERE"),
                                                          (False, True))
        cases = [(0, True)] + [(n, inside) for n in counts for inside in wheres]
        rows = []
        for count, inside in cases:
            root = os.path.join(base, "m%d%s" % (count, "in" if inside else "old"))
            # The videos are shared; every file the viewer or this script writes is its own.
            shutil.copytree(made, root, copy_function=lambda a, b: os.link(a, b) if a.endswith(
                ".mp4") else shutil.copy2(a, b))
            if os.path.exists(os.path.join(root, "markers.jsonl")):
                os.remove(os.path.join(root, "markers.jsonl"))
            write_markers(root, count, inside)
            rows.append((count, inside) + run(root))
            shutil.rmtree(root)
        rss0, peak0, first0, cpu0, idle0 = rows[0][2:7]
        print("load average %s, %d cores" % (os.getloadavg(), os.cpu_count()))
        print("%-10s %-7s %9s %6s %8s %6s %8s %6s %8s %6s %9s %6s %5s" % (
            "markers", "where", "RSS MB", "ratio", "peak MB", "ratio", "first s", "ratio",
            "cpu s", "ratio", "idle ms", "ratio", "idle"))
        nan = float("nan")
        for count, inside, rss, peak, first, cpu, idle, n in rows:
            print("%-10d %-7s %9.1f %6.3f %8.1f %6.3f %8.3f %6.3f %8.3f %6.3f %9.3f %6.3f %5d" % (
                count, "inside" if inside else "old", rss / 1024, rss / rss0, peak / 1024,
                peak / peak0, first if first else nan, (first / first0) if first and first0 else nan,
                cpu if cpu else nan, (cpu / cpu0) if cpu and cpu0 else nan,
                idle, idle / idle0 if idle0 else nan, n))
    finally:
        shutil.rmtree(base, ignore_errors=True)


main()
