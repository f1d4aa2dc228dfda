#!/usr/bin/python3
"""The real program as a screen reader meets it, over AT-SPI.

Run inside a private session bus (dbus-run-session): starts its own X server and the
accessibility bus, starts the program with Qt's AT-SPI bridge on, and uses it through
pyatspi the way Orca does: reads the board, finds the text box by its name, presses
Switch through its action, and types a new text through the editable-text interface.

    atspi_test.py GLIMM_BINARY
"""
import os
import subprocess
import sys
import time

import pyatspi

# Generous: a sanitized build of the program is slow to start.
TIMEOUT = 40.0


def wait_for(what, probe):
    """Returns probe()'s first true answer, or fails after TIMEOUT seconds."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        try:
            answer = probe()
        except Exception:  # a node may vanish or not answer yet while the tree settles
            answer = None
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def find(root, predicate):
    """The first node below root (depth first) that predicate accepts."""
    for index in range(root.childCount):
        child = root.getChildAtIndex(index)
        if child is None:
            continue
        if predicate(child):
            return child
        found = find(child, predicate)
        if found is not None:
            return found
    return None


def glimm_application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name in ("Glimm", "glimm"):
            return app
    return None


def press(button):
    actions = button.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    index = next(i for i, name in enumerate(names) if name.lower() in ("press", "click"))
    actions.doAction(index)


def start_x_server():
    read, write = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write,))
    os.close(write)
    with os.fdopen(read) as numbers:
        display = numbers.readline().strip()
    if not display:
        raise AssertionError("Xvfb named no display")
    return xvfb, ":" + display


def check(glimm_binary):
    xvfb, display = start_x_server()
    os.environ["DISPLAY"] = display
    glimm = None
    try:
        # A desktop session starts the accessibility bus; asking for its address starts it.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                       check=True, stdout=subprocess.DEVNULL)
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        environment.pop("QT_SCALE_FACTOR", None)
        glimm = subprocess.Popen([glimm_binary], env=environment)

        app = wait_for("the program on the accessibility bus", glimm_application)
        board = wait_for("the board", lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_ANIMATION))
        assert board.name == "Mem", f"the board is named {board.name!r}"
        assert board.description == "Sign board, paused", board.description
        assert not board.getState().contains(pyatspi.STATE_ANIMATED), "a paused board is animated"
        text = board.queryText().getText(0, -1)
        assert text == "Mem", f"the board's text reads {text!r}"

        memo = find(app, lambda n: n.name == "Text to show")
        assert memo is not None, "no text box named for a reader"
        assert memo.getRole() == pyatspi.ROLE_TEXT, memo.getRoleName()
        switch = find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Switch")
        assert switch is not None, "no Switch button"

        press(switch)
        wait_for("the board to run", lambda: board.description == "Sign board, running")
        assert board.getState().contains(pyatspi.STATE_ANIMATED), "a running board is not animated"

        memo.queryEditableText().setTextContents("Open late tonight")
        press(switch)
        wait_for("the board to pause", lambda: board.description == "Sign board, paused")
        press(switch)
        wait_for("the board to run again", lambda: board.description == "Sign board, running")
        assert board.getState().contains(pyatspi.STATE_ANIMATED), "a running board is not animated"
        wait_for("the new text in the board's name", lambda: board.name == "Open late tonight")
    finally:
        if glimm is not None:
            glimm.kill()
            glimm.wait()
        xvfb.terminate()
        xvfb.wait()


def main():
    try:
        check(sys.argv[1])
    except AssertionError as failure:
        print(f"atspi_test: {failure}", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
