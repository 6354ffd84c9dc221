#!/usr/bin/python3
"""The viewer as a screen reader sees it over the accessibility bus.

Run on a session bus of its own (dbus-run-session) under an X server. It switches assistive
technology on, starts the viewer on demo data, and through the registry walks the viewer's
tree: the play button with its role and its name in the interface language, the sliders with
their values, the switches of the settings with their checked state; it presses play through
the button's action and sees playback start, moves the focus and waits for the focus event,
and opens the settings and waits for their subtree.

With LANGUAGE "off" assistive technology stays off: the viewer runs its script as always and
never joins the registry.

Usage: atspi_viewer_check.py VIEWER DEMO_MAKER LANGUAGE|off
Exit code 0 when every check held, 1 with the failed checks listed, 77 when it cannot run.
"""
import os
import shutil
import json
import subprocess
import sys
import tempfile
import time

try:
    import dbus
    import pyatspi
    from gi.repository import Atspi, GLib
except ImportError as e:  # the packages of scripts/setup are missing
    print("skip:", e)
    sys.exit(77)

NAMES = {
    "off": {},
    "zh": {"play": "播放", "pause": "暂停", "settings": "设置", "timeline": "时间线",
           "audio": "录制系统声音", "volume": "音量", "appearance": "外观", "dark": "深色"},
    "en": {"play": "Play", "pause": "Pause", "settings": "Settings", "timeline": "Timeline",
           "audio": "Record system audio", "volume": "Volume", "appearance": "Appearance",
           "dark": "Dark"},
}

failures = []

# Each wait holds until what it checks for comes, up to one deadline for the whole check: far
# enough out that it passes beside as many busy processes as there are cores.
PATIENCE_S = 300
deadline = time.time() + PATIENCE_S


def patience():
    """What is left of the check's patience, in seconds."""
    return max(1.0, deadline - time.time())


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def switch(on):
    bus = dbus.SessionBus()
    obj = bus.get_object("org.a11y.Bus", "/org/a11y/bus")
    props = dbus.Interface(obj, "org.freedesktop.DBus.Properties")
    props.Set("org.a11y.Status", "IsEnabled", dbus.Boolean(on))
    # The address call starts the accessibility bus and, on it, the registry.
    dbus.Interface(obj, "org.a11y.Bus").GetAddress()


def find_app(proc, limit=None):
    end = time.time() + (patience() if limit is None else limit)
    while time.time() < end and proc.poll() is None:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                # Other viewers may share the bus: only the one started here counts.
                if (app is not None and app.get_toolkit_name() == "ulra"
                        and app.get_process_id() == proc.pid):
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def walk(acc, out, depth=0):
    if acc is None or depth > 64:
        return out
    out.append(acc)
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), out, depth + 1)
    return out


def find(app, role, name=None):
    for acc in walk(app, []):
        try:
            if acc.getRole() == role and (name is None or acc.name == name):
                return acc
        except Exception:
            pass
    return None


def spin(seconds, until):
    ctx = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while ctx.iteration(False):
            pass
        if until():
            return True
        time.sleep(0.02)
    return until()


def main():
    viewer, maker, lang = sys.argv[1], sys.argv[2], sys.argv[3]
    names = NAMES[lang]
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skip: needs an X server and a session bus")
        return 77
    off = lang == "off"
    try:
        switch(not off)
    except dbus.DBusException as e:
        print("skip: no accessibility bus:", e)
        return 77
    work = tempfile.mkdtemp(prefix="ulra-atspi-")
    proc = None
    try:
        made = subprocess.run(["bash", maker, work + "/data", "--seconds", "20"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode != 0:
            print("FAIL the demo data could not be made")
            return 1
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ROVEL_") and not k.startswith("ULRA_")}
        env.update({"ROVEL_ROOT": work + "/data", "ROVEL_NO_RECORDER": "1",
                    "SDL_AUDIODRIVER": "dummy", "LANGUAGE": "zh" if off else lang,
                    "ULRA_APP_ID": "ulra-atspi-%d" % os.getpid(),
                    "ULRA_SHOT_DIR": work, "ULRA_DRIVE": "until firefox\nexit",
                    "ULRA_DRIVE_KEEP_OPEN": "1"})
        out = open(work + "/viewer.out", "w")
        proc = subprocess.Popen([viewer], env=env, stdout=out, stderr=subprocess.STDOUT)
        if off:
            end = time.time() + patience()
            passed = False
            while not passed and time.time() < end and proc.poll() is None:
                passed = "DRIVE PASS" in open(work + "/viewer.out", errors="replace").read()
                time.sleep(0.1)
            check(passed, "with assistive technology off the viewer runs its script")
            check(find_app(proc, 2) is None, "and does not join the registry")
            return 1 if failures else 0

        app = find_app(proc)
        if not check(app is not None, "the viewer joins the registry"):
            return 1
        check(app.getRole() == pyatspi.ROLE_APPLICATION, "the viewer is an application")
        check(app.name == "Glintrove", "the application is named Glintrove (%r)" % app.name)
        window = app.getChildAtIndex(0)
        check(window is not None and window.getRole() == pyatspi.ROLE_FRAME,
              "its window is a frame")

        play = None
        end = time.time() + patience()
        while play is None and time.time() < end:
            play = find(app, pyatspi.ROLE_PUSH_BUTTON, names["play"])
            if play is None:
                time.sleep(0.2)
        if not check(play is not None, "a push button named %s" % names["play"]):
            return 1
        states = play.getState()
        check(states.contains(pyatspi.STATE_ENABLED), "the play button is enabled")
        check(states.contains(pyatspi.STATE_FOCUSABLE), "the play button takes the focus")
        ext = play.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check(ext.width > 0 and ext.height > 0, "the play button has a size on screen")

        sliders = [a for a in walk(app, []) if a.getRole() == pyatspi.ROLE_SLIDER]
        print("     sliders: %s" % ", ".join(repr(s.name) for s in sliders))
        for s in sliders:
            try:
                v = s.queryValue()
            except NotImplementedError:
                print("     slider %r says no range" % s.name)
                continue
            check(v.minimumValue <= v.currentValue <= v.maximumValue,
                  "slider %r holds %g within [%g, %g]" % (s.name, v.currentValue,
                                                          v.minimumValue, v.maximumValue))

        volume = find(app, pyatspi.ROLE_SLIDER, names["volume"])
        if check(volume is not None, "a slider named %s" % names["volume"]):
            try:
                v = volume.queryValue()
                check(v.minimumValue == 0 and v.maximumValue == 100 and
                      0 <= v.currentValue <= 100,
                      "the volume says its level (%g of %g)" % (v.currentValue, v.maximumValue))
                check(Atspi.Value.get_text(volume).endswith("%"),
                      "the volume's value reads as a percentage (%r)"
                      % Atspi.Value.get_text(volume))
            except NotImplementedError:
                check(False, "the volume says its level")

        timeline = find(app, pyatspi.ROLE_SLIDER, names["timeline"])
        value = None
        if check(timeline is not None, "a slider named %s" % names["timeline"]):
            value = timeline.queryValue()
            check(value.minimumValue == 0 and value.maximumValue >= 19,
                  "the timeline spans the recording (%g to %g s)" % (value.minimumValue,
                                                                     value.maximumValue))
            text = Atspi.Value.get_text(timeline)
            check(":" in text, "the timeline's value reads as a clock time (%r)" % text)
            # A step on and one back move the playhead a frame each, as the arrow keys do.
            start = value.currentValue
            value.currentValue = start + 1
            check(spin(patience(), lambda: timeline.queryValue().currentValue > start),
                  "stepping the timeline on moves the playhead (%g to %g)" % (
                      start, timeline.queryValue().currentValue))
            on = timeline.queryValue().currentValue
            value.currentValue = on - 1
            check(spin(patience(), lambda: timeline.queryValue().currentValue < on),
                  "stepping it back moves the playhead back (%g to %g)" % (
                      on, timeline.queryValue().currentValue))

        focus_events = []

        def on_focus(event):
            if event.detail1 == 1:
                focus_events.append(event.source)

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        # A focus move raises a focus event on the element that took it.
        play.queryComponent().grabFocus()
        got = spin(patience(), lambda: any(e is not None and e.name in (names["play"], names["pause"])
                                  for e in focus_events))
        check(got, "moving the focus to play raises a focus event")
        check(spin(patience(), lambda: play.getState().contains(pyatspi.STATE_FOCUSED)),
              "the play button says it is focused")

        action = play.queryAction()
        check(action.nActions >= 1 and action.getName(0) == "click", "play offers click")
        action.doAction(0)
        check(spin(patience(), lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, names["pause"]) is not None),
              "clicking play starts playback (the button now says %s)" % names["pause"])
        if timeline is not None:
            playing_from = timeline.queryValue().currentValue
            check(spin(patience(), lambda: timeline.queryValue().currentValue > playing_from + 0.2),
                  "while playing the timeline's value moves on (%g to %g)" % (
                      playing_from, timeline.queryValue().currentValue))

        def seen():
            out = set()
            for a in walk(app, []):
                try:
                    out.add((a.getRoleName(), a.name))
                except Exception:
                    pass
            return out

        before = seen()
        opener = find(app, pyatspi.ROLE_PUSH_BUTTON, names["settings"])
        if check(opener is not None, "a push button named %s" % names["settings"]):
            opener.queryAction().doAction(0)
            # The sheet's controls are new elements; the page beneath it leaves the tree.
            opened = spin(patience(), lambda: len(seen() - before) >= 3)
            print("     new: %s" % sorted(seen() - before)[:12])
            check(opened, "opening the settings adds their subtree")
            toggles = [a for a in walk(app, [])
                       if a.getRole() in (pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX)]
            check(len(toggles) >= 3, "the settings show their switches (%d)" % len(toggles))
            for t in toggles:
                st = t.getState()
                check(t.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and
                      st.contains(pyatspi.STATE_CHECKABLE),
                      "switch %r is a checkable toggle button (checked: %s)" % (
                          t.name, st.contains(pyatspi.STATE_CHECKED)))
            audio = find(app, pyatspi.ROLE_TOGGLE_BUTTON, names["audio"])
            if check(audio is not None, "a switch named %s" % names["audio"]):
                was = audio.getState().contains(pyatspi.STATE_CHECKED)
                acts = audio.queryAction()
                toggle = [i for i in range(acts.nActions) if acts.getName(i) == "toggle"]
                if check(toggle, "the switch offers toggle"):
                    acts.doAction(toggle[0])
                    check(spin(patience(), lambda: audio.getState().contains(pyatspi.STATE_CHECKED)
                               != was), "toggling it flips its checked state to %s" % (not was))

                    def stored():
                        try:
                            with open(work + "/data/settings.json") as f:
                                return json.load(f).get("systemAudio")
                        except (OSError, ValueError):
                            return None
                    check(spin(patience(), lambda: stored() == (not was)),
                          "and the setting it shows (systemAudio: %s)" % stored())
            # The appearance page's choices say which one is current.
            page = find(app, pyatspi.ROLE_PUSH_BUTTON, names["appearance"])
            if page is not None:
                page.queryAction().doAction(0)
                spin(patience(), lambda: find(app, pyatspi.ROLE_RADIO_BUTTON, names["dark"]) is not None)
                radios = [a for a in walk(app, []) if a.getRole() == pyatspi.ROLE_RADIO_BUTTON]
                current = [r.name for r in radios if r.getState().contains(pyatspi.STATE_CHECKED)]
                print("     choices: %s, current: %s" % ([r.name for r in radios], current))
                check(len(radios) >= 3 and len(current) >= 1,
                      "the segmented choices say which one is current (%s)" % current)
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
            proc.wait()
        if failures and proc is not None:
            print(open(work + "/viewer.out", errors="replace").read()[-3000:])
        shutil.rmtree(work, ignore_errors=True)
        # Leave the bus as the other windows of the session expect it: no assistive technology.
        try:
            switch(False)
        except dbus.DBusException:
            pass
    if failures:
        print("failed:", "; ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
