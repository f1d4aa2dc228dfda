"""A Designer form holding the marquee, loaded as PyQt6 programs load forms."""
import io
import os

import glimm
import pytest
from PyQt6 import uic
from PyQt6.QtGui import QColor

FORM = os.environ["GLIMM_FORM"]


@pytest.fixture(autouse=True)
def uic_plugin():
    """uic's plugin folder as the packages install it: beside PyQt6's own plugins."""
    uic.widgetPluginPath.append(os.environ["GLIMM_UIC_PLUGINS"])
    yield
    uic.widgetPluginPath.remove(os.environ["GLIMM_UIC_PLUGINS"])


def check_marquee(form):
    marquee = form.findChild(glimm.TGlimmage, "marquee")
    assert isinstance(marquee, glimm.TGlimmage)
    assert marquee.Text() == "Open"
    assert marquee.Interval() == 60
    assert marquee.Step() == 1
    assert not marquee.Loop()
    assert marquee.CellColor() == QColor(255, 0, 0)
    assert marquee.Direction() == glimm.TGlimmage.TDirection.RightToLeft


def test_the_namespace_is_the_module():
    assert glimm.glimm is glimm


def test_load_ui_builds_the_marquee(application):
    form = uic.loadUi(FORM)
    check_marquee(form)
    assert form.marquee is form.findChild(glimm.TGlimmage, "marquee")


def test_pyuic6_writes_code_that_builds_the_marquee(application):
    # pyuic6 is this compiler behind a command line.
    code = io.StringIO()
    uic.compileUi(FORM, code)
    assert "import glimm" in code.getvalue()
    scope = {}
    exec(compile(code.getvalue(), "ui_marquee.py", "exec"), scope)
    from PyQt6.QtWidgets import QWidget

    form = QWidget()
    scope["Ui_Form"]().setupUi(form)
    check_marquee(form)
