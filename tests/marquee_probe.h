#pragma once

#include <glimm/glimmage.h>

#include "board/copy_planner.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_run.h"
#include "matrix_helpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QMetaObject>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

namespace glimm::testing {

// Makes the marquee's animation timer fire now, as if its interval had passed.
inline void fireAnimationTimer(TGlimmage& marquee)
{
    auto* timer = marquee.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

// A marquee whose protected steps a test can call and whose frame it can read.
class MarqueeProbe : public TGlimmage {
public:
    using TGlimmage::BitmapToFontData;
    using TGlimmage::FBuf;
    using TGlimmage::FSize;
    using TGlimmage::Paint;
    using TGlimmage::TGlimmage;
    using TGlimmage::TimerOnTime;

    // What the animation timer does when it fires, failures handling included.
    void fireTimer() { fireAnimationTimer(*this); }

    // Leaves the steps to tick() alone, even while the test runs the event loop.
    void muteTimer() { findChild<QTimer*>()->blockSignals(true); }

    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            TimerOnTime();
        }
    }
};

// Lets the worker threads' glyphs in, running the event loop until none is outstanding:
// the glyphs of long texts worked out, their copies appended, and every glyph rendered.
inline void receiveEveryGlyph()
{
    while (CopyPlanner::anyWorking() || Glyphs().hasComing() || GlyphFactory::anyBusy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs `body` as a program's handlers run: inside a running event loop, where a marquee
// hands long work to other threads and takes it back through the loop.
template <class Body> void inRunningEventLoop(Body&& body)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        // However the body ends, a failed assertion included.
        const auto quit = qScopeGuard([&loop] { loop.quit(); });
        body();
    });
    loop.exec();
}

// Every test starts on an empty shared run and leaves one behind.
class EmptyRun : public ::testing::Test {
protected:
    void SetUp() override { FontList().clear(); }
    void TearDown() override { FontList().clear(); }
};

// Puts `glyph` on the empty shared run so that it starts on run column `start`, the way
// the marquee would get it there: behind blank glyphs where it must start further right,
// and moved on by steps.
inline void placeGlyphAt(const TFontData& glyph, int start)
{
    GlyphRun& run = FontList();
    const int blankRoom = TFontClass::widthOf(uniformMatrix(DimCell)) + 1;
    int blanks = 0;
    while (FirstStart + blanks * blankRoom < start ||
           (FirstStart + blanks * blankRoom - start) % ScrollStep != 0) {
        ++blanks;
    }
    for (int i = 0; i < blanks; ++i) {
        run.append(uniformMatrix(DimCell));
    }
    run.append(glyph);
    while (run[run.count() - 1].Start() > start) {
        run.advance();
    }
}

inline constexpr QRgb Grey = 0xFF808080;
inline constexpr QRgb White = 0xFFFFFFFF;

// The number of pixels of `frame` that are not the grey ground, inside `area`.
inline int pixelsOtherThanGrey(const QImage& frame, QRect area)
{
    area &= frame.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += frame.pixel(x, y) != Grey;
        }
    }
    return count;
}

// The leftmost x of a white pixel, or -1.
inline int leftmostWhite(const QImage& frame)
{
    for (int x = 0; x < frame.width(); ++x) {
        for (int y = 0; y < frame.height(); ++y) {
            if (frame.pixel(x, y) == White) {
                return x;
            }
        }
    }
    return -1;
}

} // namespace glimm::testing
