#!/usr/bin/python3
# GTK 3 clients for the desktop integration tests, run with Debian's own python3 (python3-gi,
# gir1.2-gtk-3.0). Lines are percent-encoded UTF-8.
#   gtkclient.py field     one text entry, accessible like any GTK application
#                          stdin:  "select <text>"  set the entry to text and select all of it
#                          stdout: "text <text>" on every change of the entry
#                          "start <text>"  set the entry to text, the caret at its start
#                          "end <text>"    set the entry to text, the caret at its end
#   gtkclient.py password  the same entry hiding its text, as a password entry does
#   gtkclient.py recorder  a window of an unknown class that records every key it receives
#                          stdin:  "own <text>"     own the primary selection with text
#                          stdout: "key <modifiers> <key name>" for every key press
#   both print "ready <pid>" once shown, "focused" when they have the keyboard focus, and "done"
#   once a command has taken effect (after the "text" line it caused).
import os
import sys
import urllib.parse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "field"
    if mode == "recorder":
        # An unknown program: no class a terminal list would know.
        GLib.set_prgname("tavren-key-recorder")
    window = Gtk.Window(title="Tavren GTK " + mode)
    window.set_default_size(400, 60)
    entry = None
    if mode in ("field", "password"):
        entry = Gtk.Entry()
        entry.set_visibility(mode != "password")
        entry.connect(
            "changed", lambda e: say("text " + urllib.parse.quote(e.get_text(), safe="")))
        window.add(entry)
    else:
        window.add(Gtk.Label(label="keys are recorded"))

        def on_key(_widget, event):
            modifiers = []
            if event.state & Gdk.ModifierType.CONTROL_MASK:
                modifiers.append("ctrl")
            if event.state & Gdk.ModifierType.SHIFT_MASK:
                modifiers.append("shift")
            if event.state & Gdk.ModifierType.MOD1_MASK:
                modifiers.append("alt")
            name = Gdk.keyval_name(Gdk.keyval_to_lower(event.keyval)) or "?"
            say("key %s %s" % ("+".join(modifiers) or "-", name))
            return True

        window.connect("key-press-event", on_key)

    def on_focus(_widget, _event):
        say("focused")
        return False

    window.connect("focus-in-event", on_focus)
    window.connect("destroy", Gtk.main_quit)

    def on_input(source, _condition):
        line = source.readline()
        if not line:
            Gtk.main_quit()
            return False
        command, _, argument = line.rstrip("\n").partition(" ")
        text = urllib.parse.unquote(argument)
        if command == "select" and entry is not None:
            entry.set_text(text)
            entry.grab_focus()
            entry.select_region(0, -1)
        elif command in ("start", "end") and entry is not None:
            entry.set_text(text)
            entry.grab_focus()
            entry.set_position(0 if command == "start" else -1)
        elif command == "own":
            Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY).set_text(text, -1)
        say("done")
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    window.show_all()
    window.present()
    say("ready %d" % os.getpid())
    Gtk.main()


if __name__ == "__main__":
    main()
