#!/usr/bin/python3
"""A stand-in for the desktop portal's file chooser on the session bus, for the host's tests.

OpenFile answers its request with a Response: response 0 with the addresses given on the
command line, or response 1 (cancelled) when the first argument is "cancel". Each call's
options are written on standard output: "multiple B" and "filter NAME PATTERN...".
"""
import sys

import dbus
import dbus.service
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
answer = sys.argv[1:]


def say(*words):
    print(' '.join(str(w) for w in words), flush=True)


class Request(dbus.service.Object):
    @dbus.service.signal('org.freedesktop.portal.Request', signature='ua{sv}')
    def Response(self, response, results):
        pass


class Chooser(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/org/freedesktop/portal/desktop')
        self.requests = []

    @dbus.service.method('org.freedesktop.portal.FileChooser', in_signature='ssa{sv}',
                         out_signature='o', sender_keyword='sender')
    def OpenFile(self, parent, title, options, sender=None):
        say('multiple', bool(options.get('multiple', False)))
        for name, patterns in options.get('filters', []):
            say('filter', name, *[p for _, p in patterns])
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (
            sender[1:].replace('.', '_'), options['handle_token'])
        request = Request(bus, path)
        self.requests.append(request)

        def respond():
            if answer and answer[0] == 'cancel':
                request.Response(dbus.UInt32(1), {})
            else:
                request.Response(dbus.UInt32(0), {'uris': dbus.Array(answer, signature='s')})
            return False

        GLib.timeout_add(20, respond)
        return path


name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
chooser = Chooser()
say('up')
GLib.MainLoop().run()
