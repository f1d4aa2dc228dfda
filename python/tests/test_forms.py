"""A Designer form holding the marquee, loaded as PyQt6 programs load forms."""
import io
import os

import glimm
import pytest
from PyQt6 import uic
from PyQt6.QtGui import QColor

FORM = os.environ["GLIMM_FORM"]
# The same form as Designer 6.4 saves it: enum values named in their class, with a cell
# shape as well.
DESIGNER_FORM = os.path.join(os.path.dirname(FORM), "designer_form.ui")
FORMS = pytest.mark.parametrize("path", [FORM, DESIGNER_FORM], ids=["scoped", "designer"])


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
    # What Designer names a value by, the class's own.
    assert glimm.TGlimmage.RightToLeft is glimm.TGlimmage.TDirection.RightToLeft


def test_the_namespace_is_the_module():
    assert glimm.glimm is glimm


@FORMS
def test_load_ui_builds_the_marquee(application, path):
    form = uic.loadUi(path)
    check_marquee(form)
    assert form.marquee is form.findChild(glimm.TGlimmage, "marquee")


@FORMS
def test_pyuic6_writes_code_that_builds_the_marquee(application, path):
    # pyuic6 is this compiler behind a command line.
    code = io.StringIO()
    uic.compileUi(path, code)
    assert "import glimm" in code.getvalue()
    scope = {}
    exec(compile(code.getvalue(), "ui_marquee.py", "exec"), scope)
    from PyQt6.QtWidgets import QWidget

    form = QWidget()
    scope["Ui_Form"]().setupUi(form)
    check_marquee(form)


def test_the_designer_form_sets_the_cell_shape(application):
    form = uic.loadUi(DESIGNER_FORM)
    assert form.marquee.CellShape() == glimm.TGlimmage.Dot
