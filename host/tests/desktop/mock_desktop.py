#!/usr/bin/python3
"""Small stand-ins for the desktop's services on the session bus, for the viewer's tests.

Owns the settings portal, a notification server, a StatusNotifierWatcher and the log-in
manager's name; writes one line on standard output for each call it takes and obeys one
command a line on standard input:
  scheme N        the portal's color-scheme becomes N and SettingChanged is sent
  act ID          the notice ID is clicked (ActionInvoked with "default")
  sleep B         PrepareForSleep(B) with B 1 or 0
  click LABEL     the tray menu's item with that label is clicked
  activate        the tray icon is clicked
Given bus names as arguments, it owns only those (a test that wants the tray's watcher alone).
"""
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = [dbus.service.BusName(n, bus) for n in (sys.argv[1:] or (
    'org.freedesktop.portal.Desktop', 'org.freedesktop.Notifications',
    'org.kde.StatusNotifierWatcher', 'org.freedesktop.login1'))]


def say(*words):
    print(' '.join(str(w) for w in words), flush=True)


class Portal(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.values = {('org.freedesktop.appearance', 'color-scheme'): dbus.UInt32(0),
                       ('org.gnome.desktop.interface', 'text-scaling-factor'): dbus.Double(1.25)}

    @dbus.service.method('org.freedesktop.portal.Settings', in_signature='ss', out_signature='v')
    def Read(self, ns, key):
        say('read', ns, key)
        if (ns, key) not in self.values:
            raise dbus.exceptions.DBusException(
                'not found', name='org.freedesktop.portal.Error.NotFound')
        return self.values[(ns, key)]

    @dbus.service.signal('org.freedesktop.portal.Settings', signature='ssv')
    def SettingChanged(self, ns, key, value):
        pass


class Notifications(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/Notifications')
        self.next = 0

    @dbus.service.method('org.freedesktop.Notifications', out_signature='as')
    def GetCapabilities(self):
        return ['actions', 'body']

    @dbus.service.method('org.freedesktop.Notifications', in_signature='susssasa{sv}i',
                         out_signature='u')
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.next += 1
        say('notify', self.next, summary + '|' + body + '|' + ','.join(actions) + '|' +
            str(hints.get('desktop-entry', '')))
        return self.next

    @dbus.service.method('org.freedesktop.Notifications', in_signature='u')
    def CloseNotification(self, nid):
        say('close', nid)

    @dbus.service.signal('org.freedesktop.Notifications', signature='us')
    def ActionInvoked(self, nid, key):
        pass


class Watcher(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.item = None

    @dbus.service.method('org.kde.StatusNotifierWatcher', in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.item = service
        say('registered', service.split('-')[0])

    # A panel is there to show the icons.
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        say('asked', name)
        if name == 'IsStatusNotifierHostRegistered':
            return dbus.Boolean(True, variant_level=1)
        raise dbus.exceptions.DBusException(
            'no such property', name='org.freedesktop.DBus.Error.UnknownProperty')

    def menu(self):
        item = bus.get_object(self.item, '/StatusNotifierItem')
        path = item.Get('org.kde.StatusNotifierItem', 'Menu',
                        dbus_interface='org.freedesktop.DBus.Properties')
        return dbus.Interface(bus.get_object(self.item, path), 'com.canonical.dbusmenu')

    def click(self, label):
        menu = self.menu()
        _, layout = menu.GetLayout(0, -1, [])
        labels = []
        for child in layout[2]:
            cid, props, _ = child
            labels.append(str(props.get('label', '-')))
            if props.get('label') == label:
                menu.Event(cid, 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0))
        say('menu', '/'.join(labels))


class Login(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/login1')

    @dbus.service.signal('org.freedesktop.login1.Manager', signature='b')
    def PrepareForSleep(self, going):
        pass


portal, notes, watcher, login = Portal(), Notifications(), Watcher(), Login()


def badge(uri, props):
    say('badge', uri, int(props.get('count', -1)), bool(props.get('count-visible', False)))


bus.add_signal_receiver(badge, 'Update', 'com.canonical.Unity.LauncherEntry')


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    word, _, rest = line.strip().partition(' ')
    try:
        if word == 'scheme':
            value = dbus.UInt32(int(rest))
            portal.values[('org.freedesktop.appearance', 'color-scheme')] = value
            portal.SettingChanged('org.freedesktop.appearance', 'color-scheme', value)
        elif word == 'act':
            notes.ActionInvoked(dbus.UInt32(int(rest)), 'default')
        elif word == 'sleep':
            login.PrepareForSleep(rest == '1')
        elif word == 'click':
            watcher.click(rest)
        elif word == 'activate':
            bus.get_object(watcher.item, '/StatusNotifierItem').Activate(
                0, 0, dbus_interface='org.kde.StatusNotifierItem')
        say('done', word)
    except Exception as e:  # the test reads the failure
        say('failed', word, e)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
say('up')
loop = GLib.MainLoop()
loop.run()
