#!/usr/bin/python3
"""Runs the README's shell examples (its ```sh blocks) as written, one after another in
one shell, as a reader who follows the README in a terminal would: in a folder of their
own holding the files the README names (message.txt, ca.crt, docs/), with an X server,
and with the broker the README describes (broker.lan: TLS on 8883 under ca.crt, the user
hall with a password). That broker is the test's own Mosquitto on a free loopback port:
the only changes made to what the README says are the broker's host and port, made by
the stand-ins for glimm and mosquitto_pub in bin/. A window the README opens runs for a
few seconds and must say nothing on standard error; every other command must succeed.
Blocks that change the machine (sudo, the set-up script) are listed and not run.

    readme_examples_test.py README GLIMM_BINARY BROKER_SETUP
"""
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The end-to-end tests' own X server, broker ports and waiting.
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from atspi_test import start_x_server, wait_for  # noqa: E402
from live_text_e2e_test import listening, unused_port  # noqa: E402


def shell_examples(readme):
    with open(readme, encoding="utf-8") as file:
        return re.findall(r"^```sh\n(.*?)^```$", file.read(), re.MULTILINE | re.DOTALL)


def changes_the_machine(block):
    return re.search(r"(^|\s)sudo\s|^tools/dev\.sh", block, re.MULTILINE) is not None


def main(readme, glimm, broker_setup):
    blocks = shell_examples(readme)
    assert blocks, "the README has no shell examples"
    skipped = [block for block in blocks if changes_the_machine(block)]
    runnable = [block for block in blocks if not changes_the_machine(block)]
    with tempfile.TemporaryDirectory() as scratch:
        # The broker: its certificate authority, and a certificate for 127.0.0.1.
        broker = os.path.join(scratch, "broker")
        os.mkdir(broker)
        password = secrets.token_urlsafe(16)
        subprocess.run([broker_setup, "setup", broker], input=(password + "\n").encode(),
                       check=True, stdout=subprocess.DEVNULL)
        plain_port = unused_port()
        tls_port = unused_port(plain_port)
        subprocess.run([broker_setup, "config", broker, str(plain_port), str(tls_port)],
                       check=True)
        mosquitto = subprocess.Popen(["mosquitto", "-c", os.path.join(broker, "mosquitto.conf")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xvfb, display = start_x_server()
        try:
            wait_for("the broker", lambda: mosquitto.poll() is not None or listening(tls_port))
            assert mosquitto.poll() is None, "the broker did not start"

            # The reader's folder, home and the files the README takes for given.
            reader = os.path.join(scratch, "reader")
            for folder in ("docs", "home", "runtime"):
                os.makedirs(os.path.join(reader, folder))
            os.chmod(os.path.join(reader, "runtime"), 0o700)
            shutil.copy(os.path.join(broker, "ca.crt"), reader)
            with open(os.path.join(reader, "message.txt"), "w", encoding="utf-8") as file:
                file.write("Open\n")
            environment = {
                "PATH": os.path.join(HERE, "bin") + ":/usr/bin:/bin",
                "HOME": os.path.join(reader, "home"),
                "XDG_RUNTIME_DIR": os.path.join(reader, "runtime"),
                "DISPLAY": display, "LANG": "C.UTF-8",
                "README_GLIMM": glimm, "README_TLS_PORT": str(tls_port),
                "README_ERRORS": os.path.join(scratch, "glimm.err"),
            }
            script = "set -eu\n" + "".join(
                f"echo '::example {number}' >&2\n{block}\n"
                for number, block in enumerate(runnable, 1))
            # The password, typed where the README asks for it.
            result = subprocess.run(["bash", "-c", script], cwd=reader, env=environment,
                                    input=(password + "\n").encode(), capture_output=True,
                                    timeout=240)
        finally:
            for process in (mosquitto, xvfb):
                process.terminate()
                process.wait()
        errors = result.stderr.decode(errors="replace")
        if result.returncode != 0:
            failed = re.findall(r"::example (\d+)", errors)
            number = int(failed[-1]) if failed else 0
            raise AssertionError(
                f"example {number} failed (status {result.returncode}):\n"
                f"{runnable[number - 1] if number else ''}\n{errors}")
        unexpected = [line for line in errors.splitlines() if not line.startswith("::example")]
        assert not unexpected, "the examples said on standard error:\n" + "\n".join(unexpected)
        for name in ("docs/scripts.gif", "docs/glimm.gif"):
            with open(os.path.join(reader, name), "rb") as file:
                assert file.read(6) == b"GIF89a", f"{name} is no GIF"
    print(f"readme: {len(runnable)} shell examples ran as written; "
          f"{len(skipped)} change the machine and were not run:")
    for block in skipped:
        print("  " + block.strip().splitlines()[0])


if __name__ == "__main__":
    try:
        main(*sys.argv[1:4])
    except AssertionError as failure:
        print(f"readme_examples_test: {failure}", file=sys.stderr)
        sys.exit(1)
