"""The glimm module as a PyQt6 program uses it."""
import os

import pytest

import glimm
from PyQt6.QtCore import QObject
from PyQt6.QtGui import QColor
from PyQt6.QtWidgets import QWidget


class Greeting(glimm.TextSource):
    """A text source written in Python."""

    def __init__(self, text):
        super().__init__()
        self.text = text

    def Text(self):
        return self.text

    def change(self, text):
        self.text = text
        self.TextChanged.emit()


class Broken(glimm.TextSource):
    def Text(self):
        raise ValueError("the text is not ready")


def test_text_comes_from_a_string_a_list_or_a_python_source(application):
    marquee = glimm.TGlimmage()
    marquee.setText("Plain")
    assert marquee.Text() == "Plain"

    lines = glimm.StringList(["one", "two"])
    lines.setTrailingLineBreak(False)
    marquee.setLines(lines)
    assert marquee.Text() == "one\r\ntwo"
    lines.setLines(["three"])
    assert marquee.Text() == "three"

    source = Greeting("from Python")
    heard = []
    marquee.TextChanged.connect(lambda: heard.append(marquee.Text()))
    marquee.setLines(source)
    assert marquee.Text() == "from Python"
    assert source.Length() == len("from Python")
    source.change("changed in Python")
    assert heard[-1] == "changed in Python"


def test_properties_and_their_signals(application):
    marquee = glimm.TGlimmage()
    changes = []
    marquee.IntervalChanged.connect(lambda ms: changes.append(("interval", ms)))
    marquee.StepChanged.connect(lambda columns: changes.append(("step", columns)))
    marquee.CellColorChanged.connect(lambda colour: changes.append(("cells", colour.name())))

    assert marquee.Interval() == glimm.TGlimmage.TickInterval == 120
    assert marquee.Step() == glimm.TGlimmage.DefaultStep == 2
    marquee.setInterval(60)
    marquee.setProperty("Step", 1)
    marquee.setCellColor(QColor("orange"))
    assert marquee.property("Interval") == 60
    assert marquee.Step() == 1
    assert changes == [("interval", 60), ("step", 1), ("cells", "#ffa500")]
    marquee.setInterval(1)
    assert marquee.Interval() == glimm.TGlimmage.MinInterval

    marquee.setProperty("Text", "by property")
    assert marquee.Text() == "by property"
    assert marquee.sizeHint().height() == glimm.FontRows * 10
    assert marquee.minimumSizeHint().width() == glimm.FontCols
    assert glimm.BoardGrey == 0xFF808080


def test_objects_made_in_cpp_come_as_what_they_are(application):
    marquee = glimm.TGlimmage()
    marquee.setText("made in C++")
    # The marquee's own line list, made by the library, not by Python.
    assert type(marquee.Lines()) is glimm.StringList
    assert marquee.Lines().lines() == ["made in C++"]


def test_the_module_says_its_version():
    assert glimm.__version__ == os.environ["GLIMM_VERSION"]


def test_direction_is_an_enum_with_its_signal(application):
    marquee = glimm.TGlimmage()
    turned = []
    marquee.DirectionChanged.connect(turned.append)
    Direction = glimm.TGlimmage.TDirection
    assert marquee.Direction() == Direction.Auto
    marquee.setDirection(Direction.RightToLeft)
    marquee.setDirection(Direction.RightToLeft)
    assert marquee.Direction() == Direction.RightToLeft
    assert turned == [Direction.RightToLeft]


def test_each_copy_that_leaves_the_board_says_its_text(application):
    marquee = glimm.TGlimmage()
    marquee.resize(320, 64)
    marquee.setText("Hi")
    shown = []
    marquee.CopyShown.connect(shown.append)
    marquee.Execute()
    for _ in range(1000):
        marquee.nextStep()
        if len(shown) == 2:
            break
    assert shown == ["Hi", "Hi"]


def test_execute_and_enabled_run_and_pause_the_board(application):
    marquee = glimm.TGlimmage()
    marquee.setText("Run")
    marquee.resize(128, 32)
    running = []
    marquee.EnabledChanged.connect(running.append)
    marquee.Execute()
    assert marquee.Enabled()
    marquee.setEnabled(False)
    assert running == [True, False]
    marquee.Restart()
    assert not marquee.Enabled()


def test_a_marquee_may_keep_a_run_of_its_own(application):
    marquee = glimm.TGlimmage()
    assert marquee.SharedRun()
    changes = []
    marquee.SharedRunChanged.connect(changes.append)
    marquee.setSharedRun(False)
    assert not marquee.SharedRun()
    assert changes == [False]


def test_cells_may_be_round_lamps(application):
    marquee = glimm.TGlimmage()
    assert marquee.CellShape() == glimm.TGlimmage.TCellShape.Square
    marquee.setCellShape(glimm.TGlimmage.TCellShape.Dot)
    assert marquee.CellShape() == glimm.TGlimmage.TCellShape.Dot


def test_copies_may_have_a_gap_and_come_from_the_edge(application):
    marquee = glimm.TGlimmage()
    marquee.setGap(glimm.TGlimmage.MaxGap + 5)
    assert marquee.Gap() == glimm.TGlimmage.MaxGap
    marquee.setEnterFromEdge(True)
    assert marquee.EnterFromEdge()


def run_with_handler(handler):
    """A marquee that reads a failing Python source, with `handler` set meanwhile."""
    glimm.setExceptionHandler(handler)
    try:
        marquee = glimm.TGlimmage()
        marquee.resize(128, 32)
        source = Broken()
        marquee.setLines(source)
        marquee.Execute()
        marquee.setEnabled(False)
        return marquee
    finally:
        glimm.setExceptionHandler(None)


def test_a_failing_python_source_reaches_the_python_handler(application):
    heard = []
    marquee = run_with_handler(heard.append)
    # The marquee read the text as empty, and the handler heard why.
    assert heard and all(message == "the text is not ready" for message in heard), heard
    assert marquee.Text() == ""


class FailingStep(glimm.TGlimmage):
    """A marquee whose own step raises."""

    def TimerOnTime(self):
        raise ValueError("no step today")


def test_a_python_override_that_raises_reaches_the_handler(application):
    heard = []
    glimm.setExceptionHandler(heard.append)
    try:
        marquee = FailingStep()
        marquee.nextStep()
        marquee.nextStep()
    finally:
        glimm.setExceptionHandler(None)
    # Reported, and the program went on to the second step.
    assert heard == ["no step today", "no step today"], heard


class StillBroken(glimm.TextSource):
    def Text(self):
        raise ValueError("the text is still not ready")


def test_a_source_that_fails_on_every_step_prints_its_traceback_once(application, capfd):
    marquee = glimm.TGlimmage()
    marquee.resize(128, 32)
    source = StillBroken()
    marquee.setLines(source)
    marquee.Execute()
    for _ in range(20):
        marquee.nextStep()
    marquee.setEnabled(False)
    errors = capfd.readouterr().err
    assert errors.count("ValueError: the text is still not ready") == 1, errors
    assert errors.count("Traceback") == 1, errors


def test_a_handler_that_raises_is_reported_and_the_program_goes_on(application, capfd):
    def handler(message):
        raise RuntimeError(f"the handler failed on: {message}")

    run_with_handler(handler)
    errors = capfd.readouterr().err
    assert "RuntimeError: the handler failed on: the text is not ready" in errors, errors


def test_help_says_what_each_call_does():
    assert "sign-board marquee" in glimm.TGlimmage.__doc__
    assert "SharedRun" in glimm.TGlimmage.__doc__
    assert glimm.TGlimmage.Execute.__doc__.startswith("Execute(self)")
    assert "starts the animation" in glimm.TGlimmage.Execute.__doc__
    assert "live" in glimm.TextSource.__doc__
    assert "None restores the default" in glimm.setExceptionHandler.__doc__


@pytest.mark.parametrize("cls, base", [(glimm.TGlimmage, QWidget), (glimm.StringList, QObject),
                                       (glimm.TextSource, QObject)])
def test_help_says_what_each_method_does_getters_too(cls, base):
    def undocumented():
        for name in vars(cls):
            member = getattr(cls, name)
            # Qt's own methods, which SIP lists again for a subclass, are Qt's to document.
            if name.startswith("_") or not callable(member) or isinstance(member, type) or \
                    hasattr(base, name):
                continue
            lines = [line for line in (member.__doc__ or "").splitlines() if line.strip()]
            # SIP writes each overload's signature first; a description follows them.
            if all(line.startswith(name + "(") for line in lines):
                yield name
    assert list(undocumented()) == []


def test_a_lamp_rim_is_a_third_of_the_cell_colour():
    assert glimm.LampRimColor(0xFFFF9030) == 0xFF553010


def test_the_glyph_cache_keeps_to_a_budget_a_host_sets(application):
    default = glimm.TGlimmage.DefaultGlyphCacheBudget
    assert default == 16 * 1024 * 1024
    assert glimm.TGlimmage.GlyphCacheBudget() == default
    try:
        glimm.TGlimmage.setGlyphCacheBudget(64 * 1024 * 1024)
        assert glimm.TGlimmage.GlyphCacheBudget() == 64 * 1024 * 1024
        glimm.TGlimmage.setGlyphCacheBudget(0)
        assert glimm.TGlimmage.GlyphCacheBudget() == 256 * 1024, "the smallest budget"
    finally:
        glimm.TGlimmage.setGlyphCacheBudget(default)
    assert 0 <= glimm.TGlimmage.GlyphCacheBytes() <= default


def test_every_property_reads_back_through_qt(application):
    """QObject.property(), as uic and generic Qt code read a widget: every property of the
    marquee comes back as a Python value, enums as the class's own enums."""
    marquee = glimm.TGlimmage()
    marquee.setDirection(glimm.TGlimmage.RightToLeft)
    marquee.setCellShape(glimm.TGlimmage.Dot)
    meta = marquee.metaObject()
    for index in range(glimm.TGlimmage.staticMetaObject.propertyOffset(), meta.propertyCount()):
        marquee.property(meta.property(index).name())
    assert marquee.property("Direction") is glimm.TGlimmage.TDirection.RightToLeft
    assert marquee.property("CellShape") is glimm.TGlimmage.TCellShape.Dot
    assert marquee.property("Interval") == 120
    assert marquee.setProperty("Direction", glimm.TGlimmage.LeftToRight)
    assert marquee.Direction() == glimm.TGlimmage.LeftToRight
