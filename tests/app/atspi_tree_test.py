#!/usr/bin/python3
"""Run by CTest: starts kelmir on an Xvfb server and a session bus of its own (dbus-run-session) and
reads its window as a screen reader does, over the AT-SPI bus. Its top-level is a frame
named with the title, not a dialog; every control in it has a name and a description, the names
those the window sets, in the user's language.

Usage: atspi_tree_test.py DBUS_RUN_SESSION XVFB KELMIR TITLE [LOCALE]
Exits 77 (skipped) when the accessibility bus cannot be started here."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

SKIP = 77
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


def accessibility_bus_reason():
    """Why the session bus hands out no accessibility bus, or None when it does."""
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000,
                                  None)
    except GLib.Error as error:
        return f"org.a11y.Bus.GetAddress failed: {error.message}"
    address = reply.unpack()[0]
    if not address:
        return "org.a11y.Bus.GetAddress returned no address"
    try:
        Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    except GLib.Error as error:
        return f"the accessibility bus at {address} refuses connections: {error.message}"
    return None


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
    for role, name in expected:
        if seen.count((role, name)) != 1:
            errors.append(f"{seen.count((role, name))} controls of role "
                          f"{Atspi.role_get_name(role)} named '{name}', not one")
    if len(seen) != len(expected):
        errors.append(f"{len(seen)} controls, not {len(expected)}")
    if errors:
        raise Failure("; ".join(errors))


def start_xvfb(xvfb):
    """An X server on a display it picks itself: xvfb-run -a races with other runs for a number."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,))
    os.close(write_end)
    display = b""
    deadline = time.monotonic() + WAIT_SECONDS
    try:
        while not display.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], deadline - time.monotonic())
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                break
            display += chunk
    finally:
        os.close(read_end)
    if not display.strip().isdigit():
        stop(server)
        raise Failure(f"{xvfb} gave no display within {WAIT_SECONDS} s")
    return server, ":" + display.strip().decode()


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def signal_group(group, number):
    try:
        os.killpg(group, number)
    except ProcessLookupError:
        pass


def read_window(xvfb, kelmir, title, locale):
    server, display = start_xvfb(xvfb)
    work = os.environ["XDG_RUNTIME_DIR"]
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       XDG_CONFIG_HOME=os.path.join(work, "config"),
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
        stop(server)


def in_session(xvfb, kelmir, title, locale):
    reason = accessibility_bus_reason()
    if reason is not None:
        print(f"SKIP: no accessibility bus: {reason}")
        return SKIP
    Atspi.init()
    try:
        read_window(xvfb, kelmir, title, locale)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    print("PASS")
    return 0


def main():
    if sys.argv[1] == "--in-session":
        return in_session(*sys.argv[2:])
    dbus_run_session, xvfb, kelmir, title = sys.argv[1:5]
    locale = sys.argv[5] if len(sys.argv) > 5 else "C.UTF-8"
    # The bus launcher puts its socket in the runtime directory: one of its own, so that runs side
    # by side, and the user's own session, keep theirs.
    runtime = tempfile.mkdtemp(prefix="kelmir-atspi.")
    session = subprocess.Popen(
        [dbus_run_session, "--", sys.executable, os.path.abspath(__file__), "--in-session", xvfb,
         kelmir, title, locale],
        env=dict(os.environ, XDG_RUNTIME_DIR=runtime), start_new_session=True)
    try:
        return session.wait(timeout=3 * WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        print(f"FAIL: not done within {3 * WAIT_SECONDS} s")
        return 1
    finally:
        # The bus daemons, the launcher and whatever the run left behind share its process group.
        signal_group(session.pid, signal.SIGTERM)
        try:
            session.wait(timeout=5)
        except subprocess.TimeoutExpired:
            signal_group(session.pid, signal.SIGKILL)
            session.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
