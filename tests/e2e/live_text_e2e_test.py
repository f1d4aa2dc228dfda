#!/usr/bin/python3
"""Running signs that take new texts, as people and screen readers meet them.

Run inside a private session bus (dbus-run-session): starts its own X server, the
accessibility bus and a Mosquitto broker on free loopback ports (a password file, and a
TLS listener with a certificate authority made by openssl), and real programs:

- a ticker fed line by line on its standard input;
- a room of two signs on one topic, one over TLS, fed and switched through the broker,
  which goes away and comes back.

The board's name, as a screen reader hears it, is the text it shows.

    live_text_e2e_test.py GLIMM_BINARY
"""
import os
import secrets
import signal
import socket
import subprocess
import sys
import tempfile

import pyatspi

from atspi_test import find, start_x_server, wait_for


BROKER_SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                            "mqtt_test_broker.sh")


def unused_port(taken=0):
    """A loopback port nothing is bound to, below the range handed out for outgoing
    connections, so that no client takes it while the broker restarts on it."""
    while True:
        port = 20000 + secrets.randbelow(12000)
        if port == taken:
            continue
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def run(*command, **options):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   **options)


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class Broker:
    """Mosquitto with a password and a TLS listener, in a folder of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.port = unused_port()
        self.tls_port = unused_port(self.port)
        self.password = secrets.token_urlsafe(16)
        run(BROKER_SETUP, "setup", folder, input=(self.password + "\n").encode())
        # The command-line clients read their options from here.
        os.makedirs(self.path("config"))
        self.write("config/mosquitto_pub", f"-u sign\n-P {self.password}\n")
        self.write("config/mosquitto_sub", f"-u sign\n-P {self.password}\n")
        self.process = None
        self.started = False

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as file:
            file.write(text)

    def start(self):
        """On the ports it had, when it ran before, so that its signs find it again; on the
        first start, on other ports if another process took the ones drawn."""
        for _ in range(5):
            run(BROKER_SETUP, "config", self.folder, str(self.port), str(self.tls_port))
            self.process = subprocess.Popen(["mosquitto", "-c", self.path("mosquitto.conf")],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def up_or_gone():
                return self.process.poll() is not None or all(
                    listening(port) for port in (self.port, self.tls_port))
            wait_for("the broker", up_or_gone)
            if self.process.poll() is None:
                self.started = True
                return
            if self.started:
                raise AssertionError("the broker cannot start again on its ports")
            self.port = unused_port()
            self.tls_port = unused_port(self.port)
        raise AssertionError("the broker found no ports to listen on")

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait()
            self.process = None

    def client_environment(self):
        return dict(os.environ, XDG_CONFIG_HOME=self.path("config"))

    def publish(self, topic, message, retain=False):
        run("mosquitto_pub", "-p", str(self.port), "-q", "1", "-t", topic, "-m", message,
            *(["-r"] if retain else []), env=self.client_environment())

    def publish_file(self, topic, payload):
        self.write_bytes("payload", payload)
        run("mosquitto_pub", "-p", str(self.port), "-q", "1", "-t", topic, "-f",
            self.path("payload"), env=self.client_environment())

    def write_bytes(self, name, payload):
        with open(self.path(name), "wb") as file:
            file.write(payload)

    def retained(self, topic):
        """The message retained on topic, as a newcomer reads it."""
        reply = subprocess.run(["mosquitto_sub", "-p", str(self.port), "-t", topic, "-C", "1",
                                "-W", "5"], env=self.client_environment(),
                               capture_output=True, text=True)
        return reply.stdout.strip()


class Sign:
    """A running program, found on the accessibility bus by its process."""

    def __init__(self, binary, arguments, environment, **options):
        self.process = subprocess.Popen([binary, *arguments], env=environment,
                                        stderr=subprocess.PIPE, text=True, **options)
        self.board = wait_for("the sign on the accessibility bus", self._board)

    def _board(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.process.pid:
                return find(app, lambda n: n.getRole() == pyatspi.ROLE_ANIMATION)
        return None

    def shows(self, text):
        wait_for(f"the board to show {text!r}", lambda: self.board.name == text)

    def runs(self, running):
        wanted = "Sign board, running" if running else "Sign board, paused"
        wait_for(wanted, lambda: self.board.description == wanted)

    def end(self):
        """Ends the program and returns what it said on standard error."""
        if self.process.stdin is not None:
            self.process.stdin.close()
            self.process.stdin = None
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.communicate(timeout=30)[1]


def said_lines(errors):
    return [line for line in errors.splitlines() if line.startswith("glimm:")]


def check_ticker(binary, environment):
    sign = Sign(binary, ["--follow", "--start", "--file", "-"], environment,
                stdin=subprocess.PIPE)
    try:
        sign.runs(True)
        sign.process.stdin.write("First news\n")
        sign.process.stdin.flush()
        sign.shows("First news")
        sign.process.stdin.write("bad \x00 line\nSecond news\n")
        sign.process.stdin.flush()
        sign.shows("Second news")
        sign.process.stdin.close()
        sign.runs(True)
        assert sign.board.name == "Second news", "the end of input changed the text"
    finally:
        errors = sign.end()
    lines = said_lines(errors)
    assert len(lines) == 1 and "line 2" in lines[0] and "NUL" in lines[0], errors


def check_room(binary, environment, folder):
    broker = Broker(folder)
    broker.start()
    topic = "signs/hall"
    plain_env = dict(environment, GLIMM_MQTT_PASSWORD=broker.password)
    signs = []
    try:
        broker.publish(topic, "Welcome to the hall", retain=True)
        plain = ["--mqtt", f"mqtt://sign@127.0.0.1:{broker.port}/{topic}"]
        signs.append(Sign(binary, [*plain, "--sign-id", "door"], plain_env))
        signs.append(Sign(binary, ["--mqtt", f"mqtts://sign@localhost:{broker.tls_port}/{topic}",
                                   "--mqtt-ca", broker.path("ca.crt"),
                                   "--mqtt-password-file", broker.path("password"),
                                   "--sign-id", "desk"],
                          environment))
        for sign in signs:
            sign.shows("Welcome to the hall")
            sign.runs(False)
        for sign_id in ("door", "desk"):
            wait_for(f"{sign_id}'s state to be paused",
                     lambda: broker.retained(f"{topic}/{sign_id}/state") == "paused")

        broker.publish(topic + "/switch", "start")
        for sign in signs:
            sign.runs(True)
        wait_for("the state to be running",
                 lambda: broker.retained(topic + "/door/state") == "running")

        # A second sign under a name that is online says so and ends, and the first stays
        # online: the second leaves without its last will.
        taken = subprocess.run([binary, *plain, "--sign-id", "door"], env=plain_env,
                               capture_output=True, text=True, timeout=60)
        assert taken.returncode == 1, taken
        assert said_lines(taken.stderr) == [
            f"glimm: another sign is online as 'door' on the MQTT broker at "
            f"127.0.0.1:{broker.port}; give each sign its own --sign-id"], taken.stderr
        assert broker.retained(topic + "/door/availability") == "online"

        broker.publish_file(topic, b"not \xff UTF-8")
        # Messages arrive in order: once this shows, the refused one has been dealt with.
        broker.publish(topic, "Still here")
        for sign in signs:
            sign.shows("Still here")
        broker.stop()
        broker.start()
        broker.publish(topic, "Back after the outage", retain=True)
        for sign in signs:
            sign.shows("Back after the outage")
            sign.runs(True)
    finally:
        outputs = [sign.end() for sign in signs]
        broker.stop()
    for errors in outputs:
        lines = said_lines(errors)
        assert len(lines) == 3, errors
        assert lines[0].startswith(f"glimm: MQTT topic {topic}: ") and "UTF-8" in lines[0], errors
        assert "lost the MQTT broker" in lines[1], errors
        assert lines[2].startswith("glimm: connected to the MQTT broker at ") and \
            lines[2].endswith(" again"), errors


def main():
    binary = sys.argv[1]
    xvfb, display = start_x_server()
    failures = []
    try:
        os.environ["DISPLAY"] = display
        run("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
            "org.a11y.Bus.GetAddress")
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        environment.pop("QT_SCALE_FACTOR", None)
        environment.pop("GLIMM_MQTT_PASSWORD", None)
        with tempfile.TemporaryDirectory() as folder:
            for name, check in [("ticker", lambda: check_ticker(binary, environment)),
                                ("room", lambda: check_room(binary, environment, folder))]:
                try:
                    check()
                except AssertionError as failure:
                    failures.append(f"{name}: {failure}")
    finally:
        xvfb.terminate()
        xvfb.wait()
    for failure in failures:
        print(f"live_text_e2e_test: {failure}", file=sys.stderr)
    print(f"{2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
