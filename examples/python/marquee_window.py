#!/usr/bin/python3
"""The smallest useful host, in Python: type a message, press Start, watch it scroll.

Runs against the installed module (Debian's python3-glimm, or a prefix on PYTHONPATH).
"""
import sys

from PyQt6.QtGui import QColor
from PyQt6.QtWidgets import QApplication, QHBoxLayout, QLineEdit, QPushButton, QVBoxLayout, QWidget

from glimm import StringList, TGlimmage


def main() -> int:
    application = QApplication(sys.argv)

    window = QWidget()
    window.setWindowTitle("Marquee")
    marquee = TGlimmage(window)
    message = QLineEdit("Hello, sign board! ", window)
    toggle = QPushButton("Start", window)

    # The marquee reads its text live from a list of lines: one line, no break after it.
    # (marquee.setText(...) takes a plain string instead.)
    lines = StringList([message.text()])
    lines.setTrailingLineBreak(False)
    marquee.setLines(lines)
    # An amber sign on black that moves one cell every 60 ms: as fast as the default two
    # every 120 ms, and smoother.
    marquee.setCellColor(QColor(255, 176, 0))
    marquee.setGroundColor(QColor("black"))
    marquee.setStep(1)
    marquee.setInterval(60)

    message.textChanged.connect(lambda text: lines.setLines([text]))
    toggle.clicked.connect(lambda: marquee.setEnabled(not marquee.Enabled()))
    marquee.EnabledChanged.connect(lambda running: toggle.setText("Pause" if running else "Start"))

    controls = QHBoxLayout()
    controls.addWidget(message)
    controls.addWidget(toggle)
    layout = QVBoxLayout(window)
    layout.addWidget(marquee, 1)
    layout.addLayout(controls)

    window.show()
    return application.exec()


if __name__ == "__main__":
    sys.exit(main())
