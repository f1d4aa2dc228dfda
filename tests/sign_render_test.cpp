#include <glimm/board_colours.h>
#include <glimm/glimmage.h>

#include "cli/command_line.h"
#include "cli/render_command.h"
#include "marquee_probe.h"
#include "named_cases.h"
#include "render/gif_frame_writer.h"
#include "render/png_frames_writer.h"
#include "render_frames.h"

#include <QDir>
#include <QTemporaryDir>
#include <gif_lib.h>

namespace glimm::app {
namespace {

using namespace glimm::testing;

// Small, and quick to render: cells of 2 pixels.
constexpr QSize Size{200, 64};

// Renders in this process, on the shared run, and compares with a marquee of its own.
class SignRender : public EmptyRun {
protected:
    // What `glimm --render OUT [--seconds] TEXT` would be asked, with a pace and colours
    // other than the defaults where a test sets them.
    StartOptions options(const QString& output, std::optional<qint64> milliseconds) const
    {
        StartOptions start;
        start.text = text;
        start.interval = interval;
        start.step = step;
        start.cellColor = cellColor;
        start.groundColor = groundColor;
        start.direction = direction;
        start.gap = gap;
        start.enterFromEdge = fromEdge;
        const QByteArray name = QFile::encodeName(dir.filePath(output));
        start.cellShape = cellShape;
        start.fontFamily = fontFamily;
        start.render = RenderOptions{*renderTargetFor(name), size, milliseconds};
        return start;
    }

    // The frames a marquee of the render's size and look shows after steps `first` to
    // `first + count - 1` from Execute, from an empty run.
    std::vector<QImage> boardFrames(qint64 first, qint64 count)
    {
        FontList().clear();
        MarqueeProbe marquee;
        marquee.setText(text);
        marquee.setInterval(interval);
        marquee.setStep(step);
        marquee.setCellColor(cellColor);
        marquee.setGroundColor(groundColor);
        marquee.setDirection(direction);
        marquee.setGap(gap);
        marquee.setEnterFromEdge(fromEdge);
        marquee.setCellShape(cellShape);
        if (fontFamily) {
            marquee.setFont(QFont(*fontFamily));
        }
        marquee.resize(size);
        marquee.show();
        marquee.muteTimer();
        marquee.Execute();
        marquee.tick(static_cast<int>(first - 1));
        std::vector<QImage> frames;
        for (qint64 i = 0; i < count; ++i) {
            marquee.tick();
            frames.push_back(marquee.FBuf.copy());
        }
        return frames;
    }

    qint64 cycleSteps()
    {
        FontList().clear();
        TGlimmage marquee;
        marquee.setText(text);
        marquee.setStep(step);
        marquee.setGap(gap);
        marquee.setEnterFromEdge(fromEdge);
        marquee.resize(size);
        return marquee.CycleSteps();
    }

    QString text = QStringLiteral("Glimm");
    TGlimmage::TDirection direction = TGlimmage::TDirection::Auto;
    int interval = 125;
    int step = 2;
    int gap = 0;
    bool fromEdge = false;
    TGlimmage::TCellShape cellShape = TGlimmage::TCellShape::Square;
    std::optional<QString> fontFamily;
    QColor groundColor = QColor(0x10, 0x20, 0x30);
    QColor cellColor = QColor(0xFF, 0x30, 0x10);
    QSize size = Size;
    QTemporaryDir dir;
};

// Where two frames first differ, said for a failure.
std::string firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format()) {
        return " (sizes or formats differ)";
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return QStringLiteral(" (at %1,%2: %3 against %4)")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(b.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .toStdString();
            }
        }
    }
    return {};
}

void expectSameFrames(const std::vector<QImage>& written, const std::vector<QImage>& board)
{
    ASSERT_EQ(written.size(), board.size());
    for (std::size_t i = 0; i < board.size(); ++i) {
        EXPECT_EQ(written[i], board[i]) << "frame " << i << firstDifference(written[i], board[i]);
    }
}

struct FormatCase : NamedCase {
    const char* output;
};

class SignRenderFormats : public SignRender, public ::testing::WithParamInterface<FormatCase> {
protected:
    DecodedAnimation written(QImage::Format format = QImage::Format_RGB32)
    {
        const QString output = dir.filePath(QString::fromLatin1(GetParam().output));
        if (!output.endsWith('/')) {
            return decodeAnimation(output, format);
        }
        DecodedAnimation frames;
        const QDir folder(output);
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        // Numbered frames carry no times: one frame is one step.
        for (const QString& name : names) {
            frames.frames.push_back(QImage(folder.filePath(name)).convertToFormat(format));
        }
        return frames;
    }
};

TEST_P(SignRenderFormats, StretchFromTheFirstStepHasTheBoardsFramesAndTiming)
{
    // 1.5 s of 125 ms steps: 12 frames, GIF's hundredths rounded 130, 120, 130, ...
    ASSERT_EQ(RenderSign(options(QString::fromLatin1(GetParam().output), 1500)), 0);
    const DecodedAnimation animation = written();
    expectSameFrames(animation.perStep(interval), boardFrames(1, 12));

    for (const QImage& frame : animation.frames) {
        EXPECT_EQ(frame.size(), Size);
    }
    if (animation.milliseconds.empty()) {
        EXPECT_EQ(animation.frames.size(), 12U) << "one numbered frame a step";
    } else {
        int clock = 0;
        for (const int milliseconds : animation.milliseconds) {
            clock += milliseconds;
        }
        EXPECT_EQ(clock, 1500);
    }
}

TEST_P(SignRenderFormats, OnePeriodLoopsWithoutAJump)
{
    for (const int columns : {1, 2}) {
        SCOPED_TRACE(columns);
        step = columns;
        const qint64 period = cycleSteps();
        ASSERT_GT(period, 10);
        FontList().clear();
        ASSERT_EQ(RenderSign(options(QString::fromLatin1(GetParam().output), std::nullopt)), 0);
        const std::vector<QImage> frames = written().perStep(interval);

        // From the step on which the first glyph has crossed the board on, the frame after
        // the last is the first.
        const qint64 first = FontCols / columns;
        std::vector<QImage> board = boardFrames(first, period + 1);
        EXPECT_EQ(board.back(), board.front());
        board.pop_back();
        expectSameFrames(frames, board);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    }
}

TEST_P(SignRenderFormats, LampsAreWrittenAsTheBoardDrawsThem)
{
    // Cells of 4 pixels, the smallest that are lamps, with their rim. Small enough, too,
    // that Qt converts the decoded frames on this thread: an image of more than 64 KiB it
    // converts on threads of its own pool, whose locks ThreadSanitizer cannot see.
    size = QSize(120, 4 * FontRows);
    cellShape = TGlimmage::TCellShape::Dot;
    ASSERT_EQ(RenderSign(options(QString::fromLatin1(GetParam().output), 500)), 0);
    const std::vector<QImage> board = boardFrames(1, 4);
    ASSERT_TRUE(std::any_of(board.begin(), board.end(), [](const QImage& frame) {
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                if (frame.pixel(x, y) == LampRimColor(qRgb(0xFF, 0x30, 0x10))) {
                    return true;
                }
            }
        }
        return false;
    })) << "no rim on the board";
    expectSameFrames(written().perStep(interval), board);
}

TEST_P(SignRenderFormats, AFontIsWrittenAsTheBoardDrawsIt)
{
    // Leaves its copies on the shared run of the board's own face: the render, whose face is
    // set before its size, must not take them for copies of its own to show again.
    const std::vector<QImage> ownFace = boardFrames(1, 4);
    fontFamily = QStringLiteral("DejaVu Serif");
    ASSERT_EQ(RenderSign(options(QString::fromLatin1(GetParam().output), 500)), 0);
    const std::vector<QImage> board = boardFrames(1, 4);
    ASSERT_NE(board, ownFace);
    expectSameFrames(written().perStep(interval), board);
}

// `frame` in ARGB32, every transparent pixel the same: what a colour is under no alpha
// at all is nobody's business.
QImage withClearTransparency(const QImage& frame)
{
    QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(argb.scanLine(y));
        std::replace_if(
            pixels, pixels + argb.width(), [](QRgb p) { return qAlpha(p) == 0; }, 0);
    }
    return argb;
}

TEST_P(SignRenderFormats, ATransparentGroundStaysTransparent)
{
    groundColor = Qt::transparent;
    // Black cells too: forced opaque, a clear ground would be black as well.
    for (const auto& [shape, colour] :
         {std::pair{TGlimmage::TCellShape::Square, QColor(0xFF, 0x30, 0x10)},
          std::pair{TGlimmage::TCellShape::Dot, QColor(0xFF, 0x30, 0x10)},
          std::pair{TGlimmage::TCellShape::Square, QColor(Qt::black)}}) {
        SCOPED_TRACE(static_cast<int>(shape));
        SCOPED_TRACE(colour.name().toStdString());
        cellColor = colour;
        // Cells of 4 pixels, which are lamps when asked; small for the reason above.
        size = QSize(120, 4 * FontRows);
        cellShape = shape;
        FontList().clear();
        ASSERT_EQ(RenderSign(options(QString::fromLatin1(GetParam().output), 750)), 0);
        std::vector<QImage> board = boardFrames(1, 6);
        std::vector<QImage> frames = written(QImage::Format_ARGB32).perStep(interval);
        for (auto* images : {&board, &frames}) {
            std::transform(images->begin(), images->end(), images->begin(), withClearTransparency);
        }
        EXPECT_EQ(board.front().pixel(0, 0), 0U) << "the ground is clear";
        // Cells that went dark between frames are clear again, not left lit.
        expectSameFrames(frames, board);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(SignRender, SignRenderFormats,
                         ::testing::Values(FormatCase{{"Gif"}, "sign.gif"},
                                           FormatCase{{"WebP"}, "sign.WEBP"},
                                           FormatCase{{"PngFrames"}, "frames/"}),
                         caseName);

TEST_F(SignRender, AGifOnAClearGroundNamesOnlyColoursItsPaletteHas)
{
    // Readers disagree on what an index past the palette is (some show it opaque): every
    // pixel must be one of the palette's colours, and the clear ground its transparent one.
    groundColor = Qt::transparent;
    size = QSize(120, 4 * FontRows);
    for (const auto shape : {TGlimmage::TCellShape::Square, TGlimmage::TCellShape::Dot}) {
        SCOPED_TRACE(static_cast<int>(shape));
        cellShape = shape;
        FontList().clear();
        const QString output = dir.filePath(QStringLiteral("clear.gif"));
        ASSERT_EQ(RenderSign(options(QStringLiteral("clear.gif"), 750)), 0);
        int error = 0;
        GifFileType* gif = DGifOpenFileName(QFile::encodeName(output).constData(), &error);
        ASSERT_NE(gif, nullptr) << GifErrorString(error);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
        ASSERT_NE(gif->SColorMap, nullptr);
        const int colours = gif->SColorMap->ColorCount;
        ASSERT_GT(gif->ImageCount, 1);
        for (int image = 0; image < gif->ImageCount; ++image) {
            const SavedImage& frame = gif->SavedImages[image];
            GraphicsControlBlock control{};
            ASSERT_EQ(DGifSavedExtensionToGCB(gif, image, &control), GIF_OK);
            EXPECT_EQ(control.TransparentColor, 0) << "the ground's index is the clear one";
            const auto pixels = static_cast<std::size_t>(frame.ImageDesc.Width) *
                                static_cast<std::size_t>(frame.ImageDesc.Height);
            const auto* indices = frame.RasterBits;
            const auto beyond = std::count_if(indices, indices + pixels,
                                              [colours](GifByteType i) { return i >= colours; });
            EXPECT_EQ(beyond, 0) << "frame " << image << " of a palette of " << colours;
            EXPECT_GT(std::count(indices, indices + pixels, GifByteType{0}), 0)
                << "frame " << image << " shows its ground clear";
        }
        DGifCloseFile(gif, &error);
        QFile::remove(output);
    }
}

struct SpacingCase : NamedCase {
    const char* text;
    int gap;
    bool fromEdge;
    int step;
};

class SignRenderSpacing : public SignRender, public ::testing::WithParamInterface<SpacingCase> {};

// With a gap or from the edge, one period still loops without a jump: the frame after the
// last is the first, from the step on which the first copy has reached the start edge.
TEST_P(SignRenderSpacing, OnePeriodLoopsWithoutAJump)
{
    const SpacingCase& spacing = GetParam();
    text = QString::fromLatin1(spacing.text);
    gap = spacing.gap;
    fromEdge = spacing.fromEdge;
    step = spacing.step;
    const qint64 period = cycleSteps();
    FontList().clear();
    ASSERT_EQ(RenderSign(options(QStringLiteral("sign.gif"), std::nullopt)), 0);
    const std::vector<QImage> frames =
        decodeAnimation(dir.filePath(QStringLiteral("sign.gif"))).perStep(interval);
    ASSERT_EQ(static_cast<qint64>(frames.size()), period);

    const qint64 firstColumn = fromEdge ? Size.width() / (Size.height() / FontRows) + 1 : FontCols;
    std::vector<QImage> board = boardFrames((firstColumn + step - 1) / step, period + 1);
    EXPECT_EQ(board.back(), board.front());
    board.pop_back();
    expectSameFrames(frames, board);
}

INSTANTIATE_TEST_SUITE_P(
    SignRender, SignRenderSpacing,
    ::testing::Values(SpacingCase{{"Gap"}, "Glimm", 7, false, 2},
                      SpacingCase{{"OddGapStepOne"}, "Glimm", 3, false, 1},
                      SpacingCase{{"ShortTextFromTheEdge"}, "Hi", 0, true, 2},
                      SpacingCase{{"FromTheEdgeStepOne"}, "Hi", 0, true, 1},
                      SpacingCase{{"FromTheEdgeWithAGap"}, "Hi", 40, true, 2},
                      SpacingCase{{"LongTextFromTheEdge"}, "Glimm sign board", 2, true, 2}),
    caseName);

// Browsers play a GIF delay of 10 ms or less as 100 ms: steps shorter than 20 ms are merged
// into frames that show the first step of each group for the group's time, and one loop
// lasts exactly as long as its steps.
TEST_F(SignRender, GifDelaysAreNeverUnderTwentyMillisecondsAndKeepThePace)
{
    for (const int pace : {10, 15, 25, 120}) {
        SCOPED_TRACE(pace);
        interval = pace;
        const QString output = QStringLiteral("sign-%1.gif").arg(pace);
        FontList().clear();
        ASSERT_EQ(RenderSign(options(output, 1500)), 0);
        const DecodedAnimation animation = decodeAnimation(dir.filePath(output));
        const std::vector<QImage> board = boardFrames(1, (1500 + pace - 1) / pace);
        int clock = 0;
        for (std::size_t i = 0; i < animation.frames.size(); ++i) {
            EXPECT_GE(animation.milliseconds[i], 20) << "frame " << i;
            const auto stepShown = static_cast<std::size_t>((clock + pace / 2) / pace);
            ASSERT_LT(stepShown, board.size());
            EXPECT_EQ(animation.frames[i], board[stepShown]) << "frame " << i;
            clock += animation.milliseconds[i];
        }
        EXPECT_EQ(clock, (1500 + pace - 1) / pace * pace / 10 * 10) << "the pace over the render";
    }
}

TEST_F(SignRender, AFrameTheSystemCouldNotMakeFailsTheGifInOneLine)
{
    GifFrameWriter writer(QFile::encodeName(dir.filePath(QStringLiteral("sign.gif"))),
                          FrameFormat{Size, 0xFF102030, 0xFFFFFFFF, {}});
    try {
        writer.add(QImage(), 120);
        ADD_FAILURE() << "a null frame was taken";
    } catch (const RenderFailure& failure) {
        EXPECT_STREQ(failure.what(), "there is not enough memory for a frame of 200x64 pixels");
    }
}

TEST_F(SignRender, AnimationsLoopForever)
{
    for (const char* output : {"sign.gif", "sign.webp"}) {
        ASSERT_EQ(RenderSign(options(QString::fromLatin1(output), 500)), 0);
        EXPECT_EQ(decodeAnimation(dir.filePath(QString::fromLatin1(output))).loopCount, -1)
            << output;
    }
}

// A right-to-left text renders moving right, and --direction turns it: either way the
// frames are the board's own.
TEST_F(SignRender, FollowsTheDirection)
{
    text = QString::fromUtf16(u"שלום עולם");
    std::vector<QImage> firstFrames;
    for (const auto way : {TGlimmage::TDirection::Auto, TGlimmage::TDirection::LeftToRight}) {
        direction = way;
        const QString output = QStringLiteral("sign-%1.gif").arg(static_cast<int>(way));
        // Each render from an empty run, as the program starts one.
        FontList().clear();
        ASSERT_EQ(RenderSign(options(output, 500)), 0);
        const std::vector<QImage> written = decodeAnimation(dir.filePath(output)).perStep(interval);
        expectSameFrames(written, boardFrames(1, 4));
        ASSERT_FALSE(written.empty());
        firstFrames.push_back(written.front());
    }
    EXPECT_NE(firstFrames[0], firstFrames[1]);
}

TEST_F(SignRender, NoTextIsOneFrameOfGround)
{
    text.clear();
    ASSERT_EQ(RenderSign(options(QStringLiteral("sign.gif"), std::nullopt)), 0);
    const DecodedAnimation animation = decodeAnimation(dir.filePath(QStringLiteral("sign.gif")));
    ASSERT_EQ(animation.frames.size(), 1U);
    QImage ground(Size, QImage::Format_RGB32);
    ground.fill(QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(animation.frames[0], ground);
}

TEST_F(SignRender, APeriodOverTenMinutesIsRefusedAndWritesNothing)
{
    // Ten seconds a step: a period of more than 60 steps is too long.
    interval = 10'000;
    ASSERT_GT(cycleSteps(), 60);
    EXPECT_EQ(RenderSign(options(QStringLiteral("sign.gif"), std::nullopt)), UsageError);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SignRender, AnOutputThatCannotBeMadeIsRefusedAndLeavesNothing)
{
    for (const char* output : {"missing/sign.gif", "missing/sign.webp", "missing/frames/"}) {
        EXPECT_EQ(RenderSign(options(QString::fromLatin1(output), 500)), UsageError) << output;
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(SignRender, AFolderWithSomethingOfAFramesNameIsLeftAsItWas)
{
    // A file of the user's where the first frame would go, and a folder where the third
    // would: neither is the render's to overwrite or take back, with or without leave to
    // replace earlier frames.
    QDir frames(dir.filePath(QStringLiteral("frames")));
    ASSERT_TRUE(frames.mkpath(PngFramesWriter::frameName(3)));
    QFile notes(frames.filePath(PngFramesWriter::frameName(1)));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("notes");
    notes.close();
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        StartOptions start = options(QStringLiteral("frames/"), 1000);
        start.render->target.replaceFrames = replace;
        EXPECT_EQ(RenderSign(start), UsageError);
        EXPECT_EQ(frames.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({PngFramesWriter::frameName(1), PngFramesWriter::frameName(3)}));
        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
        EXPECT_EQ(notes.readAll(), "notes");
        notes.close();
    }
}

} // namespace
} // namespace glimm::app
