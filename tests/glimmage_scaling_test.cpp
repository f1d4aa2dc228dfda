#include "marquee_probe.h"
#include "matrix_helpers.h"

// Run under several QT_SCALE_FACTOR settings: at every scale a cell is a whole square of
// device pixels and the frame reaches the screen without resampling.
namespace glimm {
namespace {

using namespace glimm::testing;

class ScaledMarquee : public EmptyRun {};

TEST_F(ScaledMarquee, CellsAreWholeDevicePixelSquares)
{
    MarqueeProbe marquee;
    marquee.resize(400, 200);
    marquee.show();
    const qreal ratio = marquee.devicePixelRatioF();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        ASSERT_DOUBLE_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    const QSize device(qRound(400 * ratio), qRound(200 * ratio));
    placeGlyphAt(uniformMatrix(LitCell), 0);
    marquee.Paint();

    EXPECT_EQ(marquee.FSize, device.height() / FontRows);
    EXPECT_EQ(marquee.FBuf.size(), device);
    EXPECT_EQ(marquee.FBuf.devicePixelRatio(), ratio);
    const int lit = FontCols * marquee.FSize;
    EXPECT_EQ(pixelsOtherThanGrey(marquee.FBuf, {0, 0, lit, lit}), lit * lit);
    EXPECT_EQ(pixelsOtherThanGrey(marquee.FBuf, marquee.FBuf.rect()), lit * lit);

    const QImage screen = marquee.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen.size(), device);
    EXPECT_EQ(pixelsOtherThanGrey(screen, screen.rect()), lit * lit);
}

} // namespace
} // namespace glimm
