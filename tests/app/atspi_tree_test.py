#!/usr/bin/python3
"""Run in a session with the AT-SPI bus (atspi_session.py): starts kelmir and reads its window as a
screen reader does. Its top-level is a frame named with the title, not a dialog; every control in
it has a name and a description, the names those the window sets, in the user's language; the
timer's text is the time it shows.

Usage: atspi_tree_test.py KELMIR TITLE [LOCALE]"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from atspi_session import stop  # noqa: E402  (beside this file)

WAIT_SECONDS = 20
ROLE = Atspi.Role

# (role, name in English, name in Traditional Chinese), as the in-process test names them: the
# buttons keep their fixed labels, the names the updater adds follow the language.
CONTROLS = [
    (ROLE.TEXT, "Firmware image", "韌體映像檔"),
    (ROLE.PUSH_BUTTON, "Browse", "Browse"),
    (ROLE.LIST, "Event log", "事件記錄"),
    (ROLE.PUSH_BUTTON, "Update", "Update"),
    (ROLE.PROGRESS_BAR, "Update progress", "更新進度"),
    (ROLE.LABEL, "Elapsed time", "經過時間"),
    (ROLE.PUSH_BUTTON, "Connect", "Connect"),
]


class Failure(Exception):
    pass


def children(accessible):
    return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]


def find_application(pid):
    for application in children(Atspi.get_desktop(0)):
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except GLib.Error:
            pass  # an application that left since the list was read
    return None


def wait_for_window(process):
    """The application's top-level, once it and all its controls are on the bus."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Failure(f"kelmir ended with {process.returncode} before its window was read")
        application = find_application(process.pid)
        if application is not None:
            windows = children(application)
            if windows and windows[0].get_child_count() >= len(CONTROLS):
                return application, windows
        time.sleep(0.1)
    raise Failure(f"kelmir's window with its {len(CONTROLS)} controls not on the bus "
                  f"within {WAIT_SECONDS} s")


def check_window(windows, title):
    if len(windows) != 1:
        raise Failure(f"{len(windows)} top-levels, not one")
    window = windows[0]
    role = window.get_role()
    print(f"top-level: {window.get_role_name()} '{window.get_name()}'")
    if role != ROLE.FRAME:
        raise Failure(f"the top-level is a {window.get_role_name()}, not a frame")
    if window.get_name() != title:
        raise Failure(f"the top-level is named '{window.get_name()}', not '{title}'")
    return window


def check_timer(window):
    """AT-SPI has no textual value: the time is the timer's text."""
    timer = next((c for c in children(window) if c.get_role() == ROLE.LABEL), None)
    if timer is None:
        return []  # the list of controls tells
    shown = None
    if "Text" in timer.get_interfaces():
        shown = Atspi.Text.get_text(timer, 0, Atspi.Text.get_character_count(timer))
    print(f"  the timer shows '{shown}'")
    if shown != "00:00.000":
        return [f"the timer's text is {shown!r}, not the time it shows"]
    return []


def check_controls(window, chinese):
    expected = [(role, zh if chinese else en) for role, en, zh in CONTROLS]
    seen = []
    errors = []
    for control in children(window):
        role, name, description = control.get_role(), control.get_name(), control.get_description()
        print(f"  {control.get_role_name()} '{name}': '{description}'")
        seen.append((role, name))
        if not name:
            errors.append(f"a {control.get_role_name()} without a name")
        if not description:
            errors.append(f"{control.get_role_name()} '{name}' without a description")
        elif chinese and description.isascii():
            errors.append(f"{control.get_role_name()} '{name}' described in English")
    errors += check_timer(window)
    for role, name in expected:
        if seen.count((role, name)) != 1:
            errors.append(f"{seen.count((role, name))} controls of role "
                          f"{Atspi.role_get_name(role)} named '{name}', not one")
    if len(seen) != len(expected):
        errors.append(f"{len(seen)} controls, not {len(expected)}")
    if errors:
        raise Failure("; ".join(errors))


def read_window(kelmir, title, locale):
    work = os.environ["XDG_RUNTIME_DIR"]
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
                       XDG_STATE_HOME=os.path.join(work, "state"),
                       LC_ALL=locale, LANG=locale, LANGUAGE=locale.split(".")[0])
    process = None
    try:
        process = subprocess.Popen([kelmir], env=environment)
        _, windows = wait_for_window(process)
        window = check_window(windows, title)
        check_controls(window, chinese=locale.startswith("zh"))
        if process.poll() is not None:
            raise Failure("kelmir ended while its window was read")
    finally:
        if process is not None:
            stop(process)


def main():
    kelmir, title = sys.argv[1], sys.argv[2]
    locale = sys.argv[3] if len(sys.argv) > 3 else "C.UTF-8"
    Atspi.init()
    try:
        read_window(kelmir, title, locale)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
