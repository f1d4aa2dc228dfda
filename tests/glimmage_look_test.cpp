// The marquee's pace, colours and plain-string text: what a host, a form designer or a
// script sets, with the defaults drawing today's board to the pixel.
#include <glimm/board_colours.h>

#include "marquee_probe.h"
#include "named_cases.h"

#include <QSignalSpy>
#include <QTimer>
#include <set>

namespace glimm {
namespace {

using namespace glimm::testing;

// A visible marquee with its timer muted, so that a test decides itself when the run moves and
// when a frame is drawn.
class Look : public EmptyRun {
protected:
    void SetUp() override
    {
        EmptyRun::SetUp();
        marquee.muteTimer();
        // A height of 320 over the 32 rows of the board gives cells of 10 pixels, the pitch that
        // pixel positions in these tests are worked out from.
        marquee.resize(624, 320);
        marquee.show();
    }

    // The colours a frame is drawn in.
    static std::set<QRgb> coloursOf(const QImage& frame)
    {
        // A set of exact values, so a single blended pixel, from smoothing for instance, shows up
        // as one colour too many.
        std::set<QRgb> colours;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                colours.insert(frame.pixel(x, y));
            }
        }
        return colours;
    }

    // Where a frame is lit, whatever its colours: true for every pixel that is not `ground`.
    static std::vector<bool> litMask(const QImage& frame, QRgb ground)
    {
        // Row by row from the top left, so two masks can be compared only when their frames have
        // the same size.
        std::vector<bool> mask;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                mask.push_back(frame.pixel(x, y) != ground);
            }
        }
        return mask;
    }

    // Relies on the marquee having a QTimer among its children; the pointer is used unchecked.
    QTimer& timer() { return *marquee.findChild<QTimer*>(); }

    // A member of the fixture and not on the heap, so no parent widget may still own it when that
    // parent is destroyed.
    MarqueeProbe marquee;
};

TEST_F(Look, DefaultsAreTheBoardAsItAlwaysWas)
{
    // Written out as numbers, so a changed default fails here even if a constant behind it changed
    // too.
    EXPECT_EQ(marquee.Interval(), 120);
    EXPECT_EQ(marquee.Step(), 2);
    EXPECT_EQ(marquee.CellColor(), QColor::fromRgb(BoardWhite));
    EXPECT_EQ(marquee.GroundColor(), QColor::fromRgb(BoardGrey));
    EXPECT_EQ(timer().interval(), 120);
    marquee.setText("Hi");
    marquee.tick();
    receiveEveryGlyph();
    marquee.Paint();
    // Exactly two colours: cells are drawn without smoothed edges.
    EXPECT_EQ(coloursOf(marquee.FBuf), (std::set<QRgb>{BoardGrey, BoardWhite}));
}

// A property by name, the value written to it and the value it should then give back.
struct ClampCase : NamedCase {
    const char* property;
    int written;
    int read;
};

class Clamped : public Look, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(Clamped, IntoItsRangeAndAnnouncedOnceChanged)
{
    const ClampCase& c = GetParam();
    // A name that does not exist gives index -1 and an invalid property, which has no notify
    // signal, so the ASSERT below stops the test.
    const QMetaProperty property =
        marquee.metaObject()->property(marquee.metaObject()->indexOfProperty(c.property));
    ASSERT_TRUE(property.hasNotifySignal());
    QSignalSpy changed(&marquee, property.notifySignal());
    const int before = property.read(&marquee).toInt();
    ASSERT_TRUE(property.write(&marquee, c.written));
    // Written a second time to show that a value which changes nothing after clamping is not
    // announced again.
    ASSERT_TRUE(property.write(&marquee, c.written));
    EXPECT_EQ(property.read(&marquee).toInt(), c.read);
    // No signal is due when the clamped value is what stood there: a Step of 3 becomes 2, already
    // the default. An Interval of 5 becomes 10 where 120 stood, and is announced once.
    EXPECT_EQ(changed.count(), c.read == before ? 0 : 1);
}

// The ranges these cases pin down are 10 to 10000 for Interval and 1 to 2 for Step, with values
// beyond the ends brought to the nearest end.
INSTANTIATE_TEST_SUITE_P(
    Look, Clamped,
    ::testing::Values(ClampCase{{"IntervalInRange"}, "Interval", 60, 60},
                      ClampCase{{"IntervalTooShort"}, "Interval", 5, 10},
                      ClampCase{{"IntervalNegative"}, "Interval", -120, 10},
                      ClampCase{{"IntervalTooLong"}, "Interval", 20'000, 10'000},
                      ClampCase{{"IntervalUnchanged"}, "Interval", 120, 120},
                      ClampCase{{"StepOne"}, "Step", 1, 1}, ClampCase{{"StepZero"}, "Step", 0, 1},
                      ClampCase{{"StepThree"}, "Step", 3, 2}),
    caseName);

TEST_F(Look, AStepOfOneMovesTheRunOneColumnATick)
{
    marquee.setText("x");
    marquee.tick();
    // Taken after the first tick, since the checks are about how far the run moves and not where
    // it begins.
    const int start = FontList()[0].Start();
    marquee.setStep(1);
    marquee.tick();
    EXPECT_EQ(FontList()[0].Start(), start - 1);
    marquee.setStep(2);
    marquee.tick();
    // One column from the tick with a step of 1 and two from this one make three; the new step
    // applies from the next tick on.
    EXPECT_EQ(FontList()[0].Start(), start - 3);
}

// A running timer keeps the step in hand and takes the new interval when it comes, so that
// changing the pace never pushes a step back; a stopped one takes it at once.
TEST_F(Look, AnIntervalTakesEffectFromTheNextStep)
{
    marquee.setInterval(60);
    EXPECT_EQ(timer().interval(), 60) << "stopped: at once";
    marquee.setText("x");
    marquee.setEnabled(true);
    marquee.setInterval(240);
    EXPECT_EQ(timer().interval(), 60) << "the step in hand keeps its time";
    // The fixture muted the timer; its signal has to get through here for the marquee to take the
    // step.
    timer().blockSignals(false);
    fireAnimationTimer(marquee);
    EXPECT_EQ(timer().interval(), 240);
    // Stops the timer again now that its signals are no longer blocked.
    marquee.setEnabled(false);
}

TEST_F(Look, ColoursAreDrawnAtOnceAndNothingElseChanges)
{
    marquee.setText("Amber");
    marquee.tick(3);
    receiveEveryGlyph();
    marquee.Paint();
    // The lit cells in the default colours, kept to compare with after both colours have changed.
    const std::vector<bool> lit = litMask(marquee.FBuf, BoardGrey);

    QSignalSpy cells(&marquee, &TGlimmage::CellColorChanged);
    QSignalSpy ground(&marquee, &TGlimmage::GroundColorChanged);
    marquee.setCellColor(QColor(255, 176, 0, 40));
    marquee.setGroundColor(QColor(0, 0, 0));
    // Neither tick nor Paint is called after the setters, so they must have redrawn the frame
    // themselves. The alpha of 40 given for the cells is dropped, leaving a solid amber.
    EXPECT_EQ(coloursOf(marquee.FBuf), (std::set<QRgb>{qRgb(0, 0, 0), qRgb(255, 176, 0)}))
        << "redrawn at once, the cells made opaque";
    EXPECT_EQ(litMask(marquee.FBuf, qRgb(0, 0, 0)), lit) << "the same cells lit";
    EXPECT_EQ(marquee.CellColor().alpha(), 255);
    EXPECT_EQ(marquee.FBuf.format(), QImage::Format_RGB32);

    marquee.setCellColor(QColor());
    marquee.setCellColor(QColor(255, 176, 0));
    // Of three calls just the first counts: the second passes an invalid colour, and the third
    // equals the first once its alpha was dropped.
    EXPECT_EQ(cells.count(), 1) << "an invalid colour or the same one changes nothing";
    EXPECT_EQ(ground.count(), 1);
}

TEST_F(Look, AGroundWithAlphaShowsWhatLiesBehindTheBoard)
{
    // A parent painted red, and the board on it with a ground of 25 % black.
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    parent.setPalette(palette);
    parent.resize(marquee.size());
    marquee.setParent(&parent);
    marquee.move(0, 0);
    // QWidget::setParent hides the widget, so it has to be shown again.
    marquee.show();
    parent.show();
    // An alpha of 64 out of 255 is about a quarter.
    const QRgb ground = qRgba(0, 0, 0, 64);
    marquee.setGroundColor(QColor::fromRgba(ground));
    EXPECT_EQ(marquee.GroundColor().rgba(), ground) << "alpha kept";
    // The attribute promises Qt that the widget fills all its pixels, and Qt may then leave out
    // what lies behind. With a ground that lets the parent through, it has to be off.
    EXPECT_FALSE(marquee.testAttribute(Qt::WA_OpaquePaintEvent));

    for (const auto shape : {TGlimmage::TCellShape::Square, TGlimmage::TCellShape::Dot}) {
        SCOPED_TRACE(static_cast<int>(shape));
        marquee.setCellShape(shape);
        // Column 3 of a glyph placed at 10 is column 13 of the board, so its lit cells cover x
        // from 130 to 139.
        placeGlyphAt(matrixWithLitColumns({3}), 10);
        marquee.Paint();
        const QImage& frame = marquee.FBuf;
        EXPECT_TRUE(frame.hasAlphaChannel());
        // Column 13 lit, pitch 10: the middle of a cell is lit and opaque, a cell's corner
        // (ground between lamps) and an unlit cell are the ground.
        EXPECT_EQ(frame.pixel(135, 75), BoardWhite);
        EXPECT_EQ(frame.pixel(0, 0), ground);
        // (130, 70) is the corner of a lit cell in row 7: ground around a round lamp, but lit when
        // the cell is a square.
        if (shape == TGlimmage::TCellShape::Dot) {
            EXPECT_EQ(frame.pixel(130, 70), ground);
        }

        // Grabbing the parent composes the board over it, which the board's own frame can't show.
        const QImage shown = parent.grab().toImage();
        const QRgb composed = shown.pixel(0, 0);
        // 255 * (1 - 64 / 255) = 191, with one step allowed for rounding.
        EXPECT_NEAR(qRed(composed), 191, 1) << "red through a quarter of black";
        EXPECT_EQ(qGreen(composed), 0);
        EXPECT_EQ(shown.pixel(135, 75), BoardWhite);
    }

    marquee.setGroundColor(QColor(BoardGrey));
    EXPECT_TRUE(marquee.testAttribute(Qt::WA_OpaquePaintEvent));
    marquee.Paint();
    EXPECT_EQ(marquee.FBuf.format(), QImage::Format_RGB32) << "an opaque ground as it was";
    // A QWidget deletes its children when destroyed, and `parent` goes at the end of this test
    // while the marquee belongs to the fixture, so it must be detached first.
    marquee.setParent(nullptr);
}

TEST_F(Look, DotCellsAreRoundLampsWithGroundBetweenThem)
{
    using Shape = TGlimmage::TCellShape;
    EXPECT_EQ(marquee.CellShape(), Shape::Square);
    placeGlyphAt(matrixWithLitColumns({3}), 10);
    marquee.Paint();
    // A copy that keeps its pixels when FBuf is drawn anew, since QImage shares its data only
    // until one side changes.
    const QImage squares = marquee.FBuf;
    QSignalSpy changed(&marquee, &TGlimmage::CellShapeChanged);
    marquee.setCellShape(Shape::Dot);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NE(marquee.FBuf, squares) << "redrawn at once";

    // Column 13, pitch 10: each lit cell is a lamp in the middle of its square, ground at
    // its corners, and every lamp alike.
    const QImage& frame = marquee.FBuf;
    // The first row, one in between and the last, whose cell ends at y = 319, the bottom of the
    // frame.
    for (const int row : {0, 7, 31}) {
        SCOPED_TRACE(row);
        const QPoint corner(130, row * 10);
        EXPECT_EQ(frame.pixel(corner + QPoint(5, 5)), BoardWhite);
        EXPECT_EQ(frame.pixel(corner), BoardGrey);
        EXPECT_EQ(frame.pixel(corner + QPoint(9, 9)), BoardGrey);
        // The whole cell is compared with the one in row 0, pixel by pixel, so the lamps can't
        // differ by their place on the board.
        EXPECT_EQ(frame.copy(QRect(corner, QSize(10, 10))), frame.copy(QRect(130, 0, 10, 10)));
    }
    // Column 12, next to the lit one, is the same in both shapes: a dot neither spills over nor
    // marks unlit cells.
    EXPECT_EQ(frame.copy(120, 0, 10, 320), squares.copy(120, 0, 10, 320)) << "unlit cells";

    marquee.setCellShape(Shape::Square);
    EXPECT_EQ(marquee.FBuf, squares);
}

TEST_F(Look, DotCellsOfAFewPixelsAreSquares)
{
    // Three pixels to a row of the board, so each cell is 3x3, too small for a round lamp to
    // differ from a square.
    marquee.resize(100, 3 * FontRows);
    placeGlyphAt(matrixWithLitColumns({3}), 10);
    marquee.Paint();
    const QImage squares = marquee.FBuf;
    marquee.setCellShape(TGlimmage::TCellShape::Dot);
    EXPECT_EQ(marquee.FBuf, squares);
}

TEST_F(Look, TextIsAPlainStringShownThroughALineListOfItsOwn)
{
    QSignalSpy changed(&marquee, &TGlimmage::TextChanged);
    marquee.setText(QStringLiteral("one\r\ntwo\nthree\rfour\u2028five"));
    // CRLF, LF, CR and U+2028 each end a line and are all read back as CRLF. The last line had no
    // ending and gets none.
    EXPECT_EQ(marquee.Text(), "one\r\ntwo\r\nthree\r\nfour\r\nfive") << "split as a memo splits";
    ASSERT_NE(marquee.Lines(), nullptr);
    // One announcement for one call, although the text became five lines.
    EXPECT_EQ(changed.count(), 1);
    marquee.tick();
    // One entry for each character, line ends included: 19 letters and four times two make 27.
    EXPECT_EQ(FontList().count(), marquee.Text().size());

    StringList other({"elsewhere"});
    marquee.setLines(&other);
    // A list's text ends its last line with a break, unlike the text set as a string above.
    EXPECT_EQ(marquee.Text(), "elsewhere\r\n") << "reading gives the current source's text";
    other.setLines({"edited"});
    // One for setText, one for setLines and one for the edit of `other`, which the marquee follows
    // while it is the source.
    EXPECT_EQ(changed.count(), 3) << "a new source, and its text changing";

    marquee.setText("");
    EXPECT_EQ(marquee.Text(), "");
    // Setting a text switches back to the marquee's own list and does not write into the one
    // handed over by the host.
    EXPECT_NE(marquee.Lines(), &other);
    marquee.setLines(nullptr);
}

} // namespace
} // namespace glimm
