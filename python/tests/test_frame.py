"""A marquee made from Python shows what the program's own board shows.

Run in a process of its own: the run of glyphs is shared by every marquee in a process,
and this compares frames from an empty one.
"""
import os
import subprocess

import glimm
from PyQt6.QtGui import QImage

SIZE = (200, 64)


def test_the_frame_after_a_step_is_the_programs(application, tmp_path):
    # The program renders the frame after the first step of a marquee of the same size.
    subprocess.run([os.environ["GLIMM_BINARY"], "--render", f"{tmp_path}/frames/",
                    "--size", f"{SIZE[0]}x{SIZE[1]}", "--seconds", "0.12", "Glimm"],
                   check=True)
    expected = QImage(str(tmp_path / "frames" / "frame-00001.png")).convertToFormat(
        QImage.Format.Format_RGB32)

    # Never shown: a host reads the frames of a marquee it steps itself.
    marquee = glimm.TGlimmage()
    marquee.setText("Glimm")
    marquee.resize(*SIZE)
    marquee.Execute()
    marquee.setEnabled(False)
    marquee.nextStep()
    frame = marquee.frame().convertToFormat(QImage.Format.Format_RGB32)
    assert frame.size() == expected.size()
    lit = sum(1 for y in range(0, SIZE[1], 2) for x in range(0, SIZE[0], 2)
              if expected.pixel(x, y) != glimm.BoardGrey)
    assert lit > 100, "the program's frame shows too little to compare"
    assert frame == expected
