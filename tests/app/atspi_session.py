#!/usr/bin/python3
"""Runs a command as it would run in a desktop session with a screen reader: on an Xvfb server and
a session bus of its own (dbus-run-session), with the AT-SPI bus up and Qt's bridge to it on.

Usage: atspi_session.py DBUS_RUN_SESSION XVFB COMMAND...
Exits with the command's status, or 77 (skipped) when the accessibility bus cannot be started
here."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SKIP = 77
START_SECONDS = 20
COMMAND_SECONDS = 60


class Failure(Exception):
    pass


def accessibility_bus_reason():
    """Why the session bus hands out no accessibility bus, or None when it does."""
    try:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE,
                                  START_SECONDS * 1000, None)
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


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_xvfb(xvfb):
    """An X server on a display it picks itself: xvfb-run -a races with other runs for a number."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,))
    os.close(write_end)
    display = b""
    deadline = time.monotonic() + START_SECONDS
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
        raise Failure(f"{xvfb} gave no display within {START_SECONDS} s")
    return server, ":" + display.strip().decode()


def in_session(xvfb, command):
    reason = accessibility_bus_reason()
    if reason is not None:
        print(f"SKIP: no accessibility bus: {reason}")
        return SKIP
    server, display = start_xvfb(xvfb)
    try:
        process = subprocess.Popen(command, env=dict(
            os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
        try:
            return process.wait(timeout=COMMAND_SECONDS)
        except subprocess.TimeoutExpired:
            stop(process)
            raise Failure(f"{command[0]} not done within {COMMAND_SECONDS} s")
    finally:
        stop(server)


def signal_group(group, number):
    try:
        os.killpg(group, number)
    except ProcessLookupError:
        pass


def main():
    if sys.argv[1] == "--in-session":
        try:
            return in_session(sys.argv[2], sys.argv[3:])
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
    dbus_run_session, xvfb, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    # The bus launcher puts its socket in the runtime directory: one of its own, so that runs side
    # by side, and the user's own session, keep theirs.
    runtime = tempfile.mkdtemp(prefix="kelmir-atspi.")
    session = subprocess.Popen(
        [dbus_run_session, "--", sys.executable, os.path.abspath(__file__), "--in-session", xvfb,
         *command],
        env=dict(os.environ, XDG_RUNTIME_DIR=runtime), start_new_session=True)
    try:
        return session.wait(timeout=COMMAND_SECONDS + 2 * START_SECONDS)
    except subprocess.TimeoutExpired:
        print("FAIL: the session did not end in time")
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
