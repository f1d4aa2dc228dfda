// The marquee at the extremes: every code unit, every small height and a huge one, resize
// storms, boards that come and go, failures in the text source and in the handler, and
// the sampler against a plain reference. Each case names the fault it would catch.
#include <glimm/exception_handler.h>

#include "glyphs/cell_sampler.h"
#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "marquee_probe.h"
#include "standard_error.h"

#include <QApplication>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryFile>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace glimm {
namespace {

using namespace glimm::testing;

// A text source of exactly `text`, no line break after it.
std::unique_ptr<StringList> textOf(const QString& text)
{
    auto lines = std::make_unique<StringList>(QStringList{text});
    lines->setTrailingLineBreak(false);
    return lines;
}

class Stress : public EmptyRun {};

// Catches: the font search that never returned for cells past Qt's metrics overflow, and
// a raster of height² pixels allocated before anything checks it. The test's time limit
// bounds how long it may take. Comes first: a glyph is cached for good, and the cases after
// it render every code unit.
TEST_F(Stress, VeryTallBoardRendersAtTheLargestGlyphSide)
{
    const char16_t unit = u'\x0428';
    const auto lines = textOf(QString(QChar(unit)));
    MarqueeProbe marquee;
    marquee.setAttribute(Qt::WA_DontShowOnScreen);
    marquee.resize(40, 20000);
    marquee.show();
    marquee.setLines(lines.get());
    marquee.Execute();
    ASSERT_EQ(FontList().count(), 1);
    receiveEveryGlyph();
    GlyphRenderer largest(MaxGlyphPitch * FontRows);
    EXPECT_EQ(FontCache()[unit], SampleCells(largest.render(unit), MaxGlyphPitch));
    EXPECT_EQ(marquee.FSize, 20000 / FontRows) << "cells are drawn at the board's own pitch";
}

// Catches: a crash or sanitizer report on any code unit (lone surrogates, controls,
// unassigned ones), and Qt's font warnings reaching the user's terminal.
TEST_F(Stress, EveryCodeUnitThroughARealBoardQuietly)
{
    QString every;
    for (int unit = 0; unit <= 0xFFFF; ++unit) {
        every += QChar(static_cast<char16_t>(unit));
    }
    const auto lines = textOf(every);
    // Room for every glyph, so that each can be found in the cache once it has come.
    TGlimmage::setGlyphCacheBudget(std::numeric_limits<qint64>::max());
    MarqueeProbe marquee;
    marquee.muteTimer();
    marquee.resize(64, 32);
    marquee.show();
    marquee.setLines(lines.get());
    // Far more new glyphs than the board shows: the rest come from the workers.
    const QByteArray said = standardErrorOf([&] {
        marquee.Execute();
        receiveEveryGlyph();
    });
    // One glyph a cluster: marks go with their letters, and the one surrogate pair in the
    // text (the last high surrogate and the first low one) is one character.
    const std::vector<GlyphKey> glyphs = GlyphKeysOf(every, false);
    EXPECT_EQ(FontList().count(), static_cast<qsizetype>(glyphs.size()));
    // Nothing but the one line a script that no installed face draws is owed: the package
    // that would draw it, or the first character no face has.
    QSet<QByteArray> scripts;
    for (const QByteArray& line : said.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        EXPECT_TRUE(line.startsWith("glimm: no installed face draws ") ||
                    line.startsWith("glimm: no installed face has U+"))
            << line.toStdString();
        EXPECT_FALSE(scripts.contains(line)) << "said twice: " << line.toStdString();
        scripts.insert(line);
    }
    for (std::size_t index = 0; index < glyphs.size(); ++index) {
        ASSERT_FALSE(FontCache()[glyphs[index]].isNull()) << index;
    }
    TGlimmage::setGlyphCacheBudget(TGlimmage::DefaultGlyphCacheBudget);
}

// Catches: a division by a zero pitch, writes outside a frame a few pixels high, and
// glyphs cached from a board too low to render them.
TEST_F(Stress, EveryHeightFromZeroToForty)
{
    const auto lines = textOf(QStringLiteral("Ab\u0429"));
    for (int height = 0; height <= 40; ++height) {
        FontList().clear();
        MarqueeProbe marquee;
        marquee.resize(50, height);
        marquee.show();
        marquee.setLines(lines.get());
        marquee.tick(3);
        EXPECT_EQ(FontList().count(), height < FontRows ? 0 : 3) << height;
        EXPECT_EQ(marquee.FBuf.height(), height);
    }
    receiveEveryGlyph();
    EXPECT_FALSE(FontCache()[u'\u0429'].isNull());
}

// Catches: a frame left at a stale size, and writes past a frame that shrank between two
// steps (to nothing, even).
TEST_F(Stress, ResizeStormBetweenSteps)
{
    const auto lines = textOf(QStringLiteral("storm"));
    MarqueeProbe marquee;
    marquee.show();
    marquee.setLines(lines.get());
    const QSize sizes[] = {{624, 320}, {0, 0},   {1, 1},  {3000, 31},  {33, 900},
                           {0, 320},   {624, 0}, {7, 64}, {1920, 959}, {624, 320}};
    for (int round = 0; round < 3; ++round) {
        for (const QSize size : sizes) {
            marquee.resize(size);
            marquee.tick();
            ASSERT_EQ(marquee.FBuf.size(), QImage(size, QImage::Format_RGB32).size());
            marquee.repaint();
        }
    }
}

// Catches: a destroyed board whose timer still moves the shared run, or whose frame is
// still drawn into, and a run that loses its order when boards take turns refilling it.
TEST_F(Stress, SeveralBoardsShareTheRunWhileOneIsDestroyed)
{
    const auto first = textOf(QStringLiteral("one"));
    const auto second = textOf(QStringLiteral("two words"));
    auto boards = std::array{std::make_unique<MarqueeProbe>(), std::make_unique<MarqueeProbe>(),
                             std::make_unique<MarqueeProbe>()};
    for (std::size_t i = 0; i < boards.size(); ++i) {
        boards[i]->resize(200 + 100 * static_cast<int>(i), 64 + 32 * static_cast<int>(i));
        boards[i]->show();
        boards[i]->setLines(i % 2 == 0 ? first.get() : second.get());
        boards[i]->setEnabled(true);
    }
    for (int step = 0; step < 200; ++step) {
        if (step == 60) {
            boards[1].reset();
        }
        for (auto& board : boards) {
            if (board) {
                board->fireTimer();
            }
        }
        for (qsizetype i = 1; i < FontList().count(); ++i) {
            ASSERT_LT(FontList()[i - 1].Start(), FontList()[i].Start()) << "step " << step;
        }
    }
    QApplication::processEvents();
}

// Catches: a handler that throws ending the process from inside the event loop, and a
// text source that fails now and then corrupting the run.
TEST_F(Stress, TextSourceAndHandlerThatThrow)
{
    class Flaky : public TextSource {
    public:
        QString Text() const override
        {
            if (++calls_ % 3 == 0) {
                throw std::runtime_error("flaky text");
            }
            return QStringLiteral("flaky");
        }
        qsizetype Length() const override { return Text().size(); }

    private:
        mutable int calls_ = 0;
    } flaky;
    int failures = 0;
    setExceptionHandler([&failures](std::exception_ptr) {
        ++failures;
        throw std::logic_error("the handler fails too");
    });
    MarqueeProbe marquee;
    marquee.resize(300, 64);
    marquee.show();
    marquee.setLines(&flaky);
    marquee.setEnabled(true);
    for (int step = 0; step < 100; ++step) {
        marquee.fireTimer();
    }
    setExceptionHandler({});
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(marquee.Enabled());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            box->close();
        }
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The sampler's result by the plainest means: every pixel through QImage::pixel.
TFontData referenceSample(const QImage& raster, int pitch)
{
    TFontData::Cells cells;
    cells.fill(DimCell);
    if (pitch <= 0) {
        return TFontData(cells);
    }
    std::array<TRGBCollection, FontCols * FontRows> sums{};
    std::array<std::int64_t, FontCols * FontRows> counts{};
    for (int y = 0; y < raster.height(); ++y) {
        for (int x = 0; x < raster.width(); ++x) {
            const int cell =
                std::min(FontCols - 1, x / pitch) * FontRows + std::min(FontRows - 1, y / pitch);
            const QRgb pixel = raster.pixel(x, y);
            sums[cell].R += qRed(pixel);
            sums[cell].G += qGreen(pixel);
            sums[cell].B += qBlue(pixel);
            ++counts[cell];
        }
    }
    for (int cell = 0; cell < FontCols * FontRows; ++cell) {
        if (counts[cell] == 0) {
            continue;
        }
        const auto channel = [&](std::int64_t sum) {
            return sum / counts[cell] > SampleThreshold ? 0xFF : 0x64;
        };
        cells[cell] =
            channel(sums[cell].R) | channel(sums[cell].G) << 8 | channel(sums[cell].B) << 16;
    }
    return TFontData(cells);
}

// Catches: lanes that overflow, spans folded into the wrong cell, and formats read with
// their channels swapped.
TEST(SamplerStress, AgreesWithAPlainReferenceOverRandomRasters)
{
    const QImage::Format formats[] = {QImage::Format_RGB32,      QImage::Format_ARGB32,
                                      QImage::Format_RGB888,     QImage::Format_BGR888,
                                      QImage::Format_RGB16,      QImage::Format_RGBX8888,
                                      QImage::Format_Grayscale8, QImage::Format_RGB30};
    QRandomGenerator random(20261215);
    for (int round = 0; round < 150; ++round) {
        const int width = random.bounded(0, 400);
        const int height = random.bounded(0, 400);
        const int pitch = random.bounded(-1, 14);
        const QImage::Format format = formats[random.bounded(int(std::size(formats)))];
        QImage source(width, height, QImage::Format_RGB32);
        // Mostly blocks of near-threshold greys and bright colours, so that cells land on
        // both sides of the threshold.
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int base = ((x / 7 + y / 5) % 2) ? 255 : 140;
                line[x] = qRgb(std::clamp(base + random.bounded(-20, 21), 0, 255),
                               std::clamp(base + random.bounded(-20, 21), 0, 255),
                               std::clamp(base + random.bounded(-20, 21), 0, 255));
            }
        }
        // Row by row: Qt would convert the whole image on threads of its own.
        QImage raster(width, height, format);
        for (int y = 0; y < height; ++y) {
            const QImage row = source.copy(0, y, width, 1).convertToFormat(format);
            std::memcpy(
                raster.scanLine(y), row.constScanLine(0),
                static_cast<std::size_t>(std::min(row.bytesPerLine(), raster.bytesPerLine())));
        }
        ASSERT_EQ(SampleCells(raster, pitch), referenceSample(raster, pitch))
            << width << "x" << height << " pitch " << pitch << " format " << format;

        // Ground outside an area: reading only the area must give the same cells.
        const QRgb ground = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
        const QRect area(random.bounded(-5, width + 5), random.bounded(-5, height + 5),
                         random.bounded(0, width + 10), random.bounded(0, height + 10));
        QImage grounded = source;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (!area.contains(x, y)) {
                    grounded.setPixel(x, y, ground);
                }
            }
        }
        ASSERT_EQ(SampleCells(grounded, pitch, area, ground), referenceSample(grounded, pitch))
            << width << "x" << height << " pitch " << pitch << " area " << area.x() << ","
            << area.y() << " " << area.width() << "x" << area.height();
    }
}

} // namespace
} // namespace glimm
