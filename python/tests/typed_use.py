"""What mypy --strict must accept of the glimm module's stubs, and what it must not miss:
each getter typed, each enum an enum, each signal a signal. Type-checked, never run."""
from PyQt6.QtGui import QColor
from PyQt6.QtWidgets import QWidget

import glimm


def configure(parent: QWidget) -> glimm.TGlimmage:
    marquee = glimm.TGlimmage(parent)
    marquee.setText("Typed")
    interval: int = marquee.Interval()
    marquee.setInterval(interval * 2)
    colour: QColor = marquee.CellColor()
    marquee.setGroundColor(colour.darker())
    direction: glimm.TGlimmage.TDirection = marquee.Direction()
    marquee.setDirection(direction)
    marquee.setCellShape(glimm.TGlimmage.TCellShape.Dot)
    marquee.setDirection(glimm.TGlimmage.RightToLeft)
    shape: glimm.TGlimmage.TCellShape = glimm.TGlimmage.Square
    marquee.setCellShape(shape)
    marquee.setGap(marquee.Gap() + 1)
    marquee.setSharedRun(not marquee.SharedRun())
    marquee.CopyShown.connect(lambda text: print(text))
    lines = glimm.StringList(["one", "two"])
    marquee.setLines(lines)
    text: str = lines.Text()
    marquee.setText(text)
    version: str = glimm.__version__
    print(version)
    # Nothing is a source, and what a marquee without one gives; the default handler back.
    source: glimm.TextSource | None = marquee.Lines()
    marquee.setLines(None)
    marquee.setLines(source)
    glimm.setExceptionHandler(None)
    glimm.setExceptionHandler(lambda message: print(message))
    return marquee
