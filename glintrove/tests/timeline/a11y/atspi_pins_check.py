#!/usr/bin/python3
"""The marker pins as a screen reader sees them over the accessibility bus.

Starts the viewer on a demo buffer with markers and walks its tree through the registry: each
pin is one push button named by its clock time, listed once, standing where it is drawn on the
strip and on the overview bar (pins at different times at different places, inside the
window).

Usage: atspi_pins_check.py VIEWER DEMO_MAKER LANGUAGE
Exit code 0 when every check held, 1 with the failed checks listed, 77 when it cannot run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../../../../host/tests/a11y"))
try:
    import dbus
    import pyatspi
    import atspi_viewer_check as base
except ImportError as e:
    print("skip:", e)
    sys.exit(77)

CLOCK = re.compile(r"^\d{1,2}:\d{2}:\d{2}$")


def pins(app):
    out = []
    for a in base.walk(app, []):
        try:
            if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and CLOCK.match(a.name or ""):
                ext = a.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                out.append((a.name, ext.x, ext.y, ext.width, ext.height))
        except Exception:
            pass
    return out


def main():
    viewer, maker, lang = sys.argv[1], sys.argv[2], sys.argv[3]
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skip: needs an X server and a session bus")
        return 77
    try:
        base.switch(True)
    except dbus.DBusException as e:
        print("skip: no accessibility bus:", e)
        return 77
    work = tempfile.mkdtemp(prefix="rovel-atspi-pins-")
    proc = None
    try:
        # A marker every fifth segment: two in a minute of 5 s segments.
        made = subprocess.run(["bash", maker, work + "/data", "--seconds", "60",
                               "--segment-seconds", "5", "--distinct", "2"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode != 0:
            print("FAIL the demo data could not be made")
            return 1
        with open(work + "/data/markers.jsonl") as f:
            markers = [line for line in f if line.strip()]
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ROVEL_") and not k.startswith("ULRA_")}
        env.update({"ROVEL_ROOT": work + "/data", "ROVEL_NO_RECORDER": "1",
                    "SDL_AUDIODRIVER": "dummy", "LANGUAGE": lang,
                    "ULRA_APP_ID": "rovel-atspi-pins-%d" % os.getpid(),
                    "ULRA_SHOT_DIR": work, "ULRA_DRIVE": "until firefox\nexit",
                    "ULRA_DRIVE_KEEP_OPEN": "1"})
        out = open(work + "/viewer.out", "w")
        proc = subprocess.Popen([viewer], env=env, stdout=out, stderr=subprocess.STDOUT)
        app = base.find_app(proc)
        if not base.check(app is not None, "the viewer joins the registry"):
            return 1
        seen = []

        def both_rows():
            seen[:] = pins(app)
            return len(seen) >= 2 * len(markers)
        base.spin(base.patience(), both_rows)
        print("     pins: %s" % seen)
        # The strip is the widest slider: every pin stands within its width.
        sliders = [a.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                   for a in base.walk(app, []) if a.getRole() == pyatspi.ROLE_SLIDER]
        strip = max(sliders, key=lambda e: e.width) if sliders else None
        # The strip's pins and the overview bar's dots: one row each, every marker in both.
        rows = {}
        for p in seen:
            rows.setdefault(p[2], []).append(p)
        base.check(len(rows) == 2, "the markers stand in two rows, strip and overview (%s)"
                   % sorted(rows))
        for y, row in sorted(rows.items()):
            names = [p[0] for p in row]
            base.check(len(row) == len(markers),
                       "row %d: one pin for each of the %d markers (%d)" % (y, len(markers),
                                                                          len(row)))
            base.check(len(set(names)) == len(names), "row %d: no pin twice (%s)" % (y, names))
            ordered = sorted(row, key=lambda p: p[0])
            base.check(all(a[1] < b[1] for a, b in zip(ordered, ordered[1:])),
                       "row %d: pins stand apart in the order of their times (%s)"
                       % (y, [(p[0], p[1]) for p in ordered]))
            base.check(strip is not None and all(
                strip.x - 8 <= p[1] and p[1] + p[3] <= strip.x + strip.width + 8 for p in row),
                "row %d: each pin lies over the strip (%s)"
                % (y, strip and (strip.x, strip.width)))
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if base.failures and proc is not None:
            print(open(work + "/viewer.out", errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
        try:
            base.switch(False)
        except dbus.DBusException:
            pass
    if base.failures:
        print("failed:", "; ".join(base.failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
