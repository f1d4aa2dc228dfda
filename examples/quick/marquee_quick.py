#!/usr/bin/python3
"""The Qt Quick sign board from Python: the scene of main.qml, loaded by PyQt6.

The Marquee type comes from the installed QML module Glimm (qml6-module-glimm, or a
prefix on QML_IMPORT_PATH); the Python module glimm is not needed.
"""
import sys
from pathlib import Path

from PyQt6.QtGui import QGuiApplication
from PyQt6.QtQml import QQmlApplicationEngine


def main() -> int:
    application = QGuiApplication(sys.argv)
    engine = QQmlApplicationEngine()
    engine.load(str(Path(__file__).with_name("main.qml")))
    if not engine.rootObjects():
        return 1
    return application.exec()


if __name__ == "__main__":
    sys.exit(main())
