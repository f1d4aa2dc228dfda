"""One application for the whole run, on Qt's offscreen platform."""
import os
import sys

import pytest

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from PyQt6.QtWidgets import QApplication  # noqa: E402


@pytest.fixture(scope="session")
def application():
    return QApplication.instance() or QApplication(sys.argv)
