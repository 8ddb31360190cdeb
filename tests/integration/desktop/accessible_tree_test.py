#!/usr/bin/python3
"""What a screen reader reads in the native window: the program's window read through AT-SPI, as Orca reads it,
and driven from the keyboard. Runs inside scripts/test-desktop (a throw-away X display, a private session bus and
temporary folders); the accessibility bus and its registry are this test's own, on a socket in that folder, and
found by the program and by this test through AT_SPI_BUS_ADDRESS alone.

Usage: accessible_tree_test.py --binary PATH [-v]
"""
import argparse
import os
import signal
import subprocess
import sys
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402 (after the version is chosen)

BINARY = None
# The web view starts its own processes and renders in software: give it time on a busy machine.
WAIT_SECONDS = 90

KEY_RETURN, KEY_ESCAPE, KEY_END = 0xFF0D, 0xFF1B, 0xFF57

# The expected accessible names of the dialogs' fields, in order: each label's text alone.
NEW_LIST_FIELDS = ["List name", "Purpose"]
VARIABLE_FIELDS = ["Variable Label *", "Variable Key *", "Variable Type *"]
CONTACT_FIELDS = ["Email list *", "First Name *", "Last Name *", "Display Name", "Email *", "Phone number", "Address"]
SMTP_FIELDS = [
    "Account name",
    "Provider",
    "SMTP host",
    "Port",
    "Security",
    "Daily limit",
    "Username",
    "Password / Google App Password",
    "From email",
    "From name",
    "Reply-To email (optional)",
    "Send verification code to",
]
FIELD_ROLES = {"entry", "password text", "spin button", "combo box", "text"}

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>accessibility</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def wait_for(check, what, seconds=WAIT_SECONDS):
    """The first true value of `check`; fails once `seconds` have passed without one."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = check()
        except GLib.Error:  # an object that went away while it was read: read again
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"{what}: not seen within {seconds} s")
        time.sleep(0.2)


class AccessibilityBus:
    """A bus of the accessibility type on a socket in `folder`, with the registry on it."""

    def __init__(self, folder):
        config = os.path.join(folder, "a11y-bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(socket=os.path.join(folder, "a11y-bus")))
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.daemon.stdout.close()
        if not self.address:
            raise RuntimeError("the accessibility bus did not start")
        env = dict(os.environ, AT_SPI_BUS_ADDRESS=self.address)
        try:
            self.registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except BaseException:
            self.daemon.kill()
            self.daemon.wait()
            raise

    def stop(self):
        for process in (self.registry, self.daemon):
            process.terminate()
            process.wait(timeout=30)


class Program:
    """The program with its window, in a process group of its own (the web view's processes join it)."""

    def __init__(self, folder, bus_address):
        env = {name: value for name, value in os.environ.items() if name != "NO_AT_BRIDGE"}
        for name in ("data", "config", "home", "run", "tmp"):
            os.makedirs(os.path.join(folder, name), mode=0o700, exist_ok=True)
        env.update(XDG_DATA_HOME=os.path.join(folder, "data"), XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                   TMPDIR=os.path.join(folder, "tmp"), AT_SPI_BUS_ADDRESS=bus_address)
        # Standard error goes to a file: a pipe nobody reads while the test runs could fill and stall the program.
        self.errors = os.path.join(folder, "stderr.txt")
        with open(self.errors, "w") as errors:
            self.process = subprocess.Popen([BINARY], env=env, cwd=folder, start_new_session=True,
                                            stdout=subprocess.DEVNULL, stderr=errors)

    def stop(self):
        # SIGTERM ends the program like the tray's "Quit"; whatever of its group is left goes after it.
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        with open(self.errors) as errors:
            return errors.read()


def descendants(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(node, role, name=None):
    for child in descendants(node):
        if child.get_role_name() == role and (name is None or child.get_name() == name):
            return child
    return None


def has_state(node, state):
    return node.get_state_set().contains(state)


class WindowAccessibleTree(unittest.TestCase):
    """One run of the program from the agreement gate on, read and driven as a screen-reader user does."""

    @classmethod
    def setUpClass(cls):
        folder = os.environ.get("QUILL_TEST_DESKTOP_ROOT")
        if not folder:
            raise RuntimeError("run through scripts/test-desktop")
        cls.bus = AccessibilityBus(folder)
        try:
            # Read by libatspi when it first connects, which the import below does not yet do.
            os.environ["AT_SPI_BUS_ADDRESS"] = cls.bus.address
            from gi.repository import Atspi

            cls.Atspi = Atspi
            cls.program = Program(os.path.join(folder, "program"), cls.bus.address)
        except BaseException:
            cls.bus.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            errors = cls.program.stop()
        finally:
            cls.bus.stop()
        if errors.strip():
            print("the program's standard error:\n" + errors, file=sys.stderr)

    # --- reading the window -------------------------------------------------------------------------------------

    def document(self):
        def found():
            desktop = self.Atspi.get_desktop(0)
            for index in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(index)
                if app is not None and app.get_name() == "quillstone":
                    return find(app, "document web")
            return None

        return wait_for(found, "the window's web document")

    def wait_find(self, role, name, within=None):
        return wait_for(lambda: find(within or self.document(), role, name), f'{role} "{name}"')

    def focused(self):
        State = self.Atspi.StateType
        return next((node for node in descendants(self.document()) if has_state(node, State.FOCUSED)), None)

    def wait_focused(self, role, name):
        def on_it():
            node = self.focused()
            return node is not None and node.get_role_name() == role and node.get_name() == name

        try:
            wait_for(on_it, f'focus on {role} "{name}"', seconds=30)
        except AssertionError:
            node = self.focused()
            where = f'{node.get_role_name()} "{node.get_name()}"' if node else "nothing"
            self.fail(f'the focus is on {where}, not on {role} "{name}"')

    def field_names(self, dialog):
        return [node.get_name() for node in descendants(dialog) if node.get_role_name() in FIELD_ROLES]

    # --- driving it from the keyboard ---------------------------------------------------------------------------

    def key(self, keyval):
        self.Atspi.generate_keyboard_event(keyval, None, self.Atspi.KeySynthType.SYM)

    def type_text(self, text):
        self.Atspi.generate_keyboard_event(0, text, self.Atspi.KeySynthType.STRING)

    def focus(self, node):
        """Moves the focus to `node` as Orca does, and waits until the page has it there."""
        wait_for(lambda: self.Atspi.Component.grab_focus(node) or True, "grab the focus")
        wait_for(lambda: has_state(node, self.Atspi.StateType.FOCUSED), f'the focus on "{node.get_name()}"', 30)

    def press(self, role, name):
        node = self.wait_find(role, name)
        self.focus(node)
        self.key(KEY_RETURN)
        return node

    def show_page(self, label):
        """Through the page search, as in the office layout a keyboard user does."""
        self.focus(self.wait_find("combo box", "Find a page"))
        self.type_text(label)
        self.key(KEY_RETURN)
        self.wait_find("heading", label)

    # --- the checks ---------------------------------------------------------------------------------------------

    def test_what_a_screen_reader_reads(self):
        State = self.Atspi.StateType
        # The agreement gate: the terms box is a region named by the terms' title, described by the note that
        # says it must be read to its end.
        accept = self.wait_find("push button", "Accept and continue")
        self.assertFalse(has_state(accept, State.ENABLED), "Accept is enabled before the terms have been read")
        first_section = "1. The software and its services"
        box = wait_for(lambda: next((node for node in descendants(self.document())
                                     if has_state(node, State.FOCUSABLE) and find(node, "heading", first_section)),
                                    None), "the focusable box that holds the terms")
        print(f'terms box: role "{box.get_role_name()}", xml-roles "{box.get_attributes().get("xml-roles", "")}", '
              f'name "{box.get_name()}", description "{box.get_description()}"')
        with self.subTest("terms box"):
            self.assertEqual(box.get_attributes().get("xml-roles"), "region")
            self.assertEqual(box.get_name(), "Quillstone Terms of Use")
            self.assertEqual(box.get_description(), "Scroll to the end to enable acceptance.")

        # Read to the end from the keyboard, then accept: the focus goes to the workspace's heading.
        self.focus(box)
        self.key(KEY_END)
        wait_for(lambda: has_state(accept, State.ENABLED), "Accept enabled once the terms have been read")
        self.focus(accept)
        self.key(KEY_RETURN)
        self.wait_find("heading", "Dashboard")
        with self.subTest("focus after Accept"):
            self.wait_focused("heading", "Dashboard")

        # The fields of three dialogs are named by their labels alone, and the focus goes back to the control that
        # opened each when it closes: by its action, by Escape and by its close button.
        self.show_page("Contacts")
        self.press("push button", "New list")
        dialog = self.wait_find("dialog", "Create an email list")
        names = self.field_names(dialog)
        print(f"New list fields: {names}")
        with self.subTest("New list fields"):
            self.assertEqual(names, NEW_LIST_FIELDS)
            # The example stays a placeholder.
            self.assertEqual(find(dialog, "entry").get_attributes().get("placeholder-text"), "Product updates")
        self.focus(find(dialog, "entry"))
        self.type_text("Screen reader list")
        self.key(KEY_RETURN)
        wait_for(lambda: find(self.document(), "dialog", "Create an email list") is None, "the New list dialog closed")
        with self.subTest("focus after New list"):
            self.wait_focused("push button", "New list")

        self.press("push button", "Add contact")
        dialog = self.wait_find("dialog", "Add contact")
        names = wait_for(lambda: self.field_names(dialog), "the contact dialog's fields")
        print(f"Add contact fields: {names}")
        with self.subTest("Add contact fields"):
            self.assertEqual(names, CONTACT_FIELDS)
        self.key(KEY_ESCAPE)
        wait_for(lambda: find(self.document(), "dialog", "Add contact") is None, "the contact dialog closed")
        with self.subTest("focus after Add contact"):
            self.wait_focused("push button", "Add contact")

        self.press("push button", "Manage Variable")
        dialog = self.wait_find("dialog", "Manage Variable")
        names = wait_for(lambda: self.field_names(dialog), "the variables dialog's fields")
        print(f"Manage Variable fields: {names}")
        with self.subTest("Manage Variable fields"):
            self.assertEqual(names, VARIABLE_FIELDS)
        self.key(KEY_ESCAPE)
        wait_for(lambda: find(self.document(), "dialog", "Manage Variable") is None, "the variables dialog closed")
        with self.subTest("focus after Manage Variable"):
            self.wait_focused("push button", "Manage Variable")

        self.show_page("Accounts")
        self.press("push button", "Add SMTP account")
        dialog = self.wait_find("dialog", "Add and verify SMTP")
        names = wait_for(lambda: self.field_names(dialog), "the SMTP dialog's fields")
        print(f"Add and verify SMTP fields: {names}")
        with self.subTest("SMTP account fields"):
            self.assertEqual(names, SMTP_FIELDS)
            # The note beneath a field describes it.
            self.assertEqual(find(dialog, "entry", "Reply-To email (optional)").get_description(),
                             "Replies are sent to this address. Leave blank to use the From email.")
        self.focus(find(dialog, "push button", "Close"))
        self.key(KEY_RETURN)
        wait_for(lambda: find(self.document(), "dialog", "Add and verify SMTP") is None, "the SMTP dialog closed")
        with self.subTest("focus after Add and verify SMTP"):
            self.wait_focused("push button", "Add SMTP account")

        # A switch whose label holds a line of explanation is named by the label and described by the line.
        self.show_page("Settings")
        switch = wait_for(lambda: next((node for node in descendants(self.document())
                                        if node.get_role_name() == "toggle button"
                                        and node.get_name().startswith("Verify before import")), None),
                          'the "Verify before import" switch')
        print(f'Settings switch: name "{switch.get_name()}", description "{switch.get_description()}"')
        with self.subTest("Settings switch"):
            self.assertEqual(switch.get_name(), "Verify before import")
            self.assertEqual(switch.get_description(), "Check syntax and MX records before adding a contact")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    known, rest = parser.parse_known_args()
    BINARY = os.path.abspath(known.binary)
    unittest.main(argv=[sys.argv[0]] + rest)
