// The library as a host meets it: linked as the shared library, through its public
// headers alone. Each public header is also compiled on its own, in a file of its own
// (see CMakeLists.txt), so that none depends on being included after another.
#include <glimm/board_colours.h>
#include <glimm/exception_handler.h>
#include <glimm/glimmage.h>
#include <glimm/text_source.h>
#include <glimm/ui_font.h>

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(PublicApi, PropertiesAnnounceTheirChanges)
{
    glimm::TGlimmage marquee;
    QSignalSpy loop(&marquee, &glimm::TGlimmage::LoopChanged);
    QSignalSpy running(&marquee, &glimm::TGlimmage::EnabledChanged);

    marquee.setLoop(false);
    marquee.setLoop(false);
    ASSERT_EQ(loop.count(), 1) << "only a change is announced";
    EXPECT_EQ(loop.at(0).at(0), false);

    marquee.setEnabled(true);
    marquee.setEnabled(true);
    marquee.setEnabled(false);
    ASSERT_EQ(running.count(), 2);
    EXPECT_EQ(running.at(0).at(0), true);
    EXPECT_EQ(running.at(1).at(0), false);
}

TEST(PublicApi, ExecuteAnnouncesThatTheAnimationStarted)
{
    glimm::StringList lines({QStringLiteral("A")});
    glimm::TGlimmage marquee;
    marquee.resize(64, 32);
    marquee.setLines(&lines);
    QSignalSpy running(&marquee, &glimm::TGlimmage::EnabledChanged);
    marquee.Execute();
    EXPECT_TRUE(marquee.Enabled());
    EXPECT_EQ(running.count(), 1);
    marquee.setEnabled(false);
}

TEST(PublicApi, PropertiesAreThereForDesignersAndScripts)
{
    glimm::TGlimmage marquee;
    const QMetaObject& meta = *marquee.metaObject();
    for (const char* name : {"Loop", "Enabled"}) {
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        ASSERT_TRUE(property.isValid()) << name;
        EXPECT_TRUE(property.isDesignable()) << name;
        EXPECT_TRUE(property.hasNotifySignal()) << name;
    }
    const QMetaProperty lines = meta.property(meta.indexOfProperty("Lines"));
    ASSERT_TRUE(lines.isValid());
    EXPECT_FALSE(lines.isDesignable()) << "a text source is set in code";

    EXPECT_TRUE(marquee.setProperty("Loop", false));
    EXPECT_FALSE(marquee.Loop());
}

TEST(PublicApi, SizeHintsLeaveRoomForGlyphs)
{
    const glimm::TGlimmage marquee;
    EXPECT_GE(marquee.minimumSizeHint().height(), 32) << "lower, no glyph can be drawn";
    EXPECT_GT(marquee.sizeHint().width(), marquee.sizeHint().height());
    EXPECT_EQ(marquee.sizeHint().height() % 32, 0) << "whole cells";
}

TEST(PublicApi, HostHearsOfAFailingStep)
{
    class Failing : public glimm::TextSource {
    public:
        QString Text() const override { throw std::runtime_error("no text today"); }
        qsizetype Length() const override { return 3; }
    } failing;
    QString heard;
    glimm::setExceptionHandler(
        [&heard](std::exception_ptr failure) { heard = glimm::exceptionMessage(failure); });

    glimm::TGlimmage marquee;
    marquee.resize(64, 32);
    marquee.setLines(&failing);
    auto* timer = marquee.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    glimm::setExceptionHandler({});
    EXPECT_EQ(heard, QStringLiteral("no text today"));
}

TEST(PublicApi, AHostStepsAMarqueeItNeverShowsAndReadsItsFrames)
{
    // A recorder or a stream: no subclass, no window, its own pace.
    glimm::TGlimmage marquee;
    marquee.setText(QStringLiteral("Hi"));
    marquee.resize(160, 64);
    marquee.setGroundColor(Qt::black);
    marquee.Execute();
    marquee.setEnabled(false);
    const auto lit = [](const QImage& frame) {
        int count = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                count += frame.pixel(x, y) != qRgb(0, 0, 0);
            }
        }
        return count;
    };
    const QImage first = marquee.frame();
    EXPECT_EQ(first.size(), QSize(160, 64));
    EXPECT_GT(lit(first), 0);
    EXPECT_EQ(marquee.frame(), first) << "reading a frame does not step";
    marquee.nextStep();
    const QImage second = marquee.frame();
    EXPECT_NE(second, first);
    // Two cells (of two pixels) to the left: the first frame, shifted.
    EXPECT_EQ(second.copy(0, 0, 156, 64), first.copy(4, 0, 156, 64));
    EXPECT_FALSE(marquee.isVisible());
}

TEST(PublicApi, UiFontIsTheBoardsFace)
{
    EXPECT_EQ(glimm::UiFont().family(), QStringLiteral("Segoe UI"));
    EXPECT_NE(glimm::BoardGrey, glimm::BoardWhite);
}

} // namespace
