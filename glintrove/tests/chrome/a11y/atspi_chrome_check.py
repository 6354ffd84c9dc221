#!/usr/bin/python3
"""The main window's chrome as a screen reader hears it over the accessibility bus.

Starts the viewer on a demo buffer with no recorder running and walks its tree through the
registry: the status button is named by the words it shows, the speed button says what it sets,
the title bar's time, age and application are texts; the speed menu's entries are radio items of
which the current speed alone is checked, also after another speed is chosen through its action;
the settings sheet is a dialog named by its title, a row's hint is its switch's description, and
a segmented choice picked through its action becomes the one checked; while the library page
covers the main window, the controls it covers leave the tree and the title bar's stay.

Usage: atspi_chrome_check.py VIEWER DEMO_MAKER LANGUAGE
Exit code 0 when every check held, 1 with the failed checks listed, 77 when it cannot run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../../../../host/tests/a11y"))
try:
    import dbus
    import pyatspi
    import atspi_viewer_check as base
except ImportError as e:
    print("skip:", e)
    sys.exit(77)

WORDS = {
    "zh": {"status": "没在录制 · 点击启动", "status_full": "录制程序没在运行",
           "speed": "播放速度 {0}", "today": "今天", "ago": "前", "settings": "设置",
           "appearance": "外观", "theme": "主题", "dark": "深色", "fold": "跳过没录制的时段",
           "fold_hint": "没开 Glintrove、关掉或暂停录制的时间，不计入保留时长，在时间线上也折成一条细缝",
           "library": "已保存片段", "folder": "打开文件夹", "play": "播放", "mute": "静音",
           "minimise": "最小化"},
    "en": {"status": "Not recording · Click to start", "status_full": "Recorder isn't running",
           "speed": "Playback speed {0}", "today": "Today", "ago": "ago", "settings": "Settings",
           "appearance": "Appearance", "theme": "Theme", "dark": "Dark",
           "fold": "Skip time not recorded", "fold_hint": None,
           "library": "Saved clips", "folder": "Open folder", "play": "Play", "mute": "Mute",
           "minimise": "Minimize"},
}
CLOCK = re.compile(r"\d{1,2}:\d{2}:\d{2}")


def named(app, role, name):
    return base.find(app, role, name)


def all_of(app, role):
    out = []
    for a in base.walk(app, []):
        try:
            if a.getRole() == role:
                out.append(a)
        except Exception:
            pass
    return out


def checked(a):
    return a.getState().contains(pyatspi.STATE_CHECKED)


def press(a):
    a.queryAction().doAction(0)


def main():
    viewer, maker, lang = sys.argv[1], sys.argv[2], sys.argv[3]
    w = WORDS[lang]
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skip: needs an X server and a session bus")
        return 77
    try:
        base.switch(True)
    except dbus.DBusException as e:
        print("skip: no accessibility bus:", e)
        return 77
    work = tempfile.mkdtemp(prefix="rovel-atspi-chrome-")
    proc = None
    try:
        made = subprocess.run(["bash", maker, work + "/data", "--seconds", "20"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if made.returncode != 0:
            print("FAIL the demo data could not be made")
            return 1
        # The recorder is not running: its state is gone.
        os.remove(work + "/data/state.json")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("ROVEL_") and not k.startswith("ULRA_")}
        env.update({"ROVEL_ROOT": work + "/data", "ROVEL_NO_RECORDER": "1",
                    "SDL_AUDIODRIVER": "dummy", "LANGUAGE": lang,
                    "ULRA_APP_ID": "rovel-atspi-chrome-%d" % os.getpid(),
                    "ULRA_SHOT_DIR": work, "ULRA_DRIVE": "until firefox\nexit",
                    "ULRA_DRIVE_KEEP_OPEN": "1"})
        out = open(work + "/viewer.out", "w")
        proc = subprocess.Popen([viewer], env=env, stdout=out, stderr=subprocess.STDOUT)
        app = base.find_app(proc)
        if not base.check(app is not None, "the viewer joins the registry"):
            return 1

        # The status button: the words it shows, the status behind them as its description.
        status = [None]
        base.spin(base.patience(), lambda: status.__setitem__(
            0, named(app, pyatspi.ROLE_PUSH_BUTTON, w["status"])) or status[0] is not None)
        if base.check(status[0] is not None, "the status button is named %r" % w["status"]):
            base.check(status[0].description == w["status_full"],
                       "and described as %r (%r)" % (w["status_full"], status[0].description))

        # The speed button says what it sets.
        speed = named(app, pyatspi.ROLE_PUSH_BUTTON, w["speed"].format("1×"))
        base.check(speed is not None, "the speed button is named %r" % w["speed"].format("1×"))

        # The title bar's time, age and application.
        labels = [a.name or "" for a in all_of(app, pyatspi.ROLE_LABEL)]
        print("     labels: %s" % labels[:12])
        base.check(any(n.startswith(w["today"] + " ") and CLOCK.search(n) for n in labels),
                   "the playhead's day and time are a text")
        base.check(any(w["ago"] in n for n in labels), "its age is a text")
        base.check("code" in labels or "firefox" in labels, "the application in front is a text")

        # The speed menu: radio items, the current speed alone checked.
        if speed is not None:
            press(speed)
            items = []
            base.spin(base.patience(), lambda: items.__setitem__(
                slice(None), all_of(app, pyatspi.ROLE_RADIO_MENU_ITEM)) or len(items) >= 8)
            current = [i.name for i in items if checked(i)]
            base.check(len(items) >= 8 and current == ["1×"],
                       "the speed menu's entries are radio items, 1× alone checked (%s of %d)"
                       % (current, len(items)))
            two = [i for i in items if i.name == "2×"]
            if base.check(bool(two), "the menu offers 2×"):
                press(two[0])
                base.check(base.spin(base.patience(),
                                     lambda: named(app, pyatspi.ROLE_PUSH_BUTTON,
                                                   w["speed"].format("2×")) is not None),
                           "choosing 2× renames the speed button")
                again = named(app, pyatspi.ROLE_PUSH_BUTTON, w["speed"].format("2×"))
                if again is not None:
                    press(again)
                    base.spin(base.patience(),
                              lambda: len(all_of(app, pyatspi.ROLE_RADIO_MENU_ITEM)) >= 8)
                    current = [i.name for i in all_of(app, pyatspi.ROLE_RADIO_MENU_ITEM)
                               if checked(i)]
                    base.check(current == ["2×"], "opened again, 2× alone is checked (%s)"
                               % current)
                    # Escape closes the menu, as the key map says.
                    subprocess.run(["xdotool", "key", "Escape"], stderr=subprocess.DEVNULL)
                    base.spin(base.patience(),
                              lambda: not all_of(app, pyatspi.ROLE_RADIO_MENU_ITEM))

        # The settings sheet: a dialog named by its title.
        opener = named(app, pyatspi.ROLE_PUSH_BUTTON, w["settings"])
        if base.check(opener is not None, "a push button named %r" % w["settings"]):
            press(opener)
            dialog = [None]
            base.spin(base.patience(), lambda: dialog.__setitem__(
                0, named(app, pyatspi.ROLE_DIALOG, w["settings"])) or dialog[0] is not None)
            base.check(dialog[0] is not None, "the settings sheet is a dialog named %r"
                       % w["settings"])
            page = named(app, pyatspi.ROLE_PUSH_BUTTON, w["appearance"])
            if base.check(page is not None, "the settings name the %r page" % w["appearance"]):
                press(page)
                fold = [None]
                base.spin(base.patience(), lambda: fold.__setitem__(
                    0, named(app, pyatspi.ROLE_TOGGLE_BUTTON, w["fold"])) or fold[0] is not None)
                if base.check(fold[0] is not None, "a switch named %r" % w["fold"]):
                    hint = fold[0].description or ""
                    base.check(len(hint) > 20 and (w["fold_hint"] is None or
                                                   hint == w["fold_hint"]),
                               "its row's hint is its description (%r)" % hint)
                group = named(app, pyatspi.ROLE_PANEL, w["theme"]) or next(
                    (a for a in base.walk(app, []) if a.name == w["theme"] and
                     a.getRole() != pyatspi.ROLE_LABEL), None)
                base.check(group is not None, "the theme's choices are one group named %r"
                           % w["theme"])
                dark = named(app, pyatspi.ROLE_RADIO_BUTTON, w["dark"])
                if base.check(dark is not None, "a choice named %r" % w["dark"]):
                    was = [r.name for r in all_of(app, pyatspi.ROLE_RADIO_BUTTON)
                           if checked(r) and r.parent == dark.parent]
                    press(dark)
                    base.check(base.spin(base.patience(), lambda: checked(dark)),
                               "picking %r checks it" % w["dark"])
                    now = [r.name for r in all_of(app, pyatspi.ROLE_RADIO_BUTTON)
                           if checked(r) and r.parent == dark.parent]
                    base.check(now == [w["dark"]] and was != now,
                               "and it alone among its group (%s, before %s)" % (now, was))

        # The library page: what it covers can be neither reached nor heard; the title bar can.
        subprocess.run(["xdotool", "key", "Escape"], stderr=subprocess.DEVNULL)
        base.spin(base.patience(), lambda: named(app, pyatspi.ROLE_DIALOG, w["settings"]) is None)
        base.check(named(app, pyatspi.ROLE_PUSH_BUTTON, w["play"]) is not None,
                   "the main window names its %r button" % w["play"])
        library = named(app, pyatspi.ROLE_PUSH_BUTTON, w["library"])
        if base.check(library is not None, "a push button named %r" % w["library"]):
            press(library)
            base.check(base.spin(base.patience(), lambda: named(
                app, pyatspi.ROLE_PUSH_BUTTON, w["folder"]) is not None),
                "the library page opens (its title bar offers %r)" % w["folder"])
            base.check(base.spin(base.patience(), lambda: all(
                named(app, pyatspi.ROLE_PUSH_BUTTON, w[k]) is None for k in ("play", "mute"))),
                "the covered %r and %r buttons leave the tree" % (w["play"], w["mute"]))
            base.check(named(app, pyatspi.ROLE_PUSH_BUTTON, w["minimise"]) is not None,
                       "the title bar's %r stays" % w["minimise"])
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
