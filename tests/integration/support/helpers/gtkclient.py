#!/usr/bin/python3
# GTK 3 clients for the desktop integration tests, run with Debian's own python3 (python3-gi,
# gir1.2-gtk-3.0). Lines are percent-encoded UTF-8.
#   gtkclient.py field     one text entry, accessible like any GTK application
#                          stdin:  "select <text>"  set the entry to text and select all of it
#                          stdout: "text <text>" on every change of the entry
#                          "start <text>"  set the entry to text, the caret at its start
#                          "end <text>"    set the entry to text, the caret at its end
#   gtkclient.py password  the same entry hiding its text, as a password entry does
#   gtkclient.py many      2,000 labels in a grid, then the text entry (a large accessibility tree)
#   gtkclient.py signin    a password entry with the focus, then a "Sign in" button
#                          stdin:  "where"  stdout: "at <x> <y>", the button's centre on the screen
#                          stdout: "focus button" when the button takes the focus
#   gtkclient.py form      a sign-in form: a user-name entry with the focus, a password entry
#                          and a "Sign in" button
#                          stdin:  "password"  move the focus to the password entry, as the
#                                              program does when the user clicks into it
#                                  "hide"      the user-name entry hides its text from now on
#                                  "replace"   the user-name entry is replaced by a password entry,
#                                              which takes the focus
#                                  "hide-at-paste"  the focused entry hides its text at the
#                                              clipboard's next change of owner (a paste being
#                                              made ready)
#                          stdout: "text <text>" on every change of the user-name entry,
#                                  "secret <text>" on every change of an entry hiding its text,
#                                  followed by "targets <target> ..." the clipboard offers then
#   gtkclient.py completion  the entry with a completion list of a few words ("apple", "apricot",
#                          "avocado", "banana") that drops down as the user types
#                          stdout: "popup shown" / "popup hidden" as the list drops down and goes
#   gtkclient.py menu      no window of its own but a menu-like popup (override-redirect) that
#                          holds the keyboard, as another program's open menu does
#                          stdout: "grabbed <status>" once it has asked for the keyboard
#   gtkclient.py recorder  a window of an unknown class that records every key it receives
#                          stdin:  "own <text>"     own the primary selection with text
#                          stdout: "key <modifiers> <key name>" for every key press
#   all print "ready <pid>" once shown, "focused" and "unfocused" as their window gets and loses
#   the keyboard focus, and "done" once a command has taken effect (after the "text" line it
#   caused); the windows take these commands too:
#                          "grab"    hold the keyboard on the window itself, as a virtual machine
#                                    viewer does while it has the focus; prints "grabbed <status>"
#                          "ungrab"  let it go
import os
import sys
import urllib.parse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


class Form:
    pass


def make_form(window):
    """The "form" mode's widgets and commands."""
    form = Form()
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    window.add(box)

    def report_targets():
        found, targets = clipboard.wait_for_targets()
        names = [target.name() for target in targets] if found else []
        say("targets " + " ".join(urllib.parse.quote(name, safe="") for name in names))
        return False

    def on_changed(changed):
        text = urllib.parse.quote(changed.get_text(), safe="")
        if changed.get_visibility():
            say("text " + text)
        else:
            say("secret " + text)
            # Asked once the paste has ended, while the clipboard still holds what it pasted.
            GLib.idle_add(report_targets)

    def new_entry(visible):
        made = Gtk.Entry()
        made.set_visibility(visible)
        made.connect("changed", on_changed)
        return made

    form.user = new_entry(True)
    form.password = new_entry(False)
    box.pack_start(form.user, False, False, 0)
    box.pack_start(form.password, False, False, 0)
    box.pack_start(Gtk.Button(label="Sign in"), False, False, 0)

    def replace():
        replacement = new_entry(False)
        box.remove(form.user)
        box.pack_start(replacement, False, False, 0)
        box.reorder_child(replacement, 0)
        replacement.show()
        replacement.grab_focus()
        form.user = replacement

    def hide_at_paste():
        focused = window.get_focus()

        def on_owner_change(*_args):
            clipboard.disconnect(handler)
            focused.set_visibility(False)

        handler = clipboard.connect("owner-change", on_owner_change)

    form.commands = {
        "password": form.password.grab_focus,
        "hide": lambda: form.user.set_visibility(False),
        "replace": replace,
        "hide-at-paste": hide_at_paste,
    }
    return form


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "field"
    if mode == "recorder":
        # An unknown program: no class a terminal list would know.
        GLib.set_prgname("tavren-key-recorder")
    seat = Gdk.Display.get_default().get_default_seat()

    def grab_keyboard(gdk_window):
        status = seat.grab(gdk_window, Gdk.SeatCapabilities.KEYBOARD, False, None, None, None,
                           None)
        say("grabbed " + status.value_nick)

    if mode == "menu":
        # Another program's open menu: shown where a menu drops down, holding the keyboard.
        menu = Gtk.Window(type=Gtk.WindowType.POPUP)
        menu.set_type_hint(Gdk.WindowTypeHint.POPUP_MENU)
        menu.add(Gtk.Label(label="Another program's menu"))
        menu.move(40, 300)
        menu.connect("map-event", lambda widget, _event: grab_keyboard(widget.get_window()))
        menu.connect("destroy", Gtk.main_quit)
        menu.show_all()

        def on_menu_input(source, _condition):
            if not source.readline():
                Gtk.main_quit()
                return False
            return True

        GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_menu_input)
        say("ready %d" % os.getpid())
        Gtk.main()
        return

    window = Gtk.Window(title="Tavren GTK " + mode)
    window.set_default_size(400, 60)
    entry = None
    button = None
    form = None
    if mode == "form":
        form = make_form(window)
    if mode in ("field", "password", "completion", "many", "signin"):
        entry = Gtk.Entry()
        entry.set_visibility(mode not in ("password", "signin"))
        entry.connect(
            "changed", lambda e: say("text " + urllib.parse.quote(e.get_text(), safe="")))
        if mode == "many":
            box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
            grid = Gtk.Grid()
            for index in range(2000):
                grid.attach(Gtk.Label(label="%d" % index), index % 40, index // 40, 1, 1)
            box.pack_start(grid, False, False, 0)
            box.pack_start(entry, False, False, 0)
            window.add(box)
        elif mode == "signin":
            box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
            button = Gtk.Button(label="Sign in")

            def on_button_focus(_widget, _event):
                say("focus button")
                return False

            button.connect("focus-in-event", on_button_focus)
            box.pack_start(entry, False, False, 0)
            box.pack_start(button, False, False, 0)
            window.add(box)
        else:
            window.add(entry)
    if mode == "completion":
        words = Gtk.ListStore(str)
        for word in ("apple", "apricot", "avocado", "banana"):
            words.append([word])
        completion = Gtk.EntryCompletion(model=words, text_column=0, minimum_key_length=1)
        entry.set_completion(completion)
        # The list is a popup window of its own, made with the completion.
        for popup in Gtk.Window.list_toplevels():
            if popup.get_window_type() == Gtk.WindowType.POPUP:
                popup.connect("map-event", lambda *_: say("popup shown"))
                popup.connect("unmap-event", lambda *_: say("popup hidden"))
    if entry is None and form is None:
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

    def on_focus_out(_widget, _event):
        say("unfocused")
        return False

    window.connect("focus-in-event", on_focus)
    window.connect("focus-out-event", on_focus_out)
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
        elif command == "where" and button is not None:
            allocation = button.get_allocation()
            _, x, y = button.get_window().get_origin()
            say("at %d %d" % (x + allocation.x + allocation.width // 2,
                              y + allocation.y + allocation.height // 2))
        elif form is not None and command in form.commands:
            form.commands[command]()
        elif command == "own":
            Gtk.Clipboard.get(Gdk.SELECTION_PRIMARY).set_text(text, -1)
        elif command == "grab":
            grab_keyboard(window.get_window())
        elif command == "ungrab":
            seat.ungrab()
        say("done")
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    window.show_all()
    if entry is not None:
        entry.grab_focus()
    if form is not None:
        form.user.grab_focus()
    window.present()
    say("ready %d" % os.getpid())
    Gtk.main()


if __name__ == "__main__":
    main()
