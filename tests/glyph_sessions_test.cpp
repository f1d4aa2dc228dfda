// The workers' life against the application's: a test harness or a scripting host may
// make one application after another, and end one while glyphs are still being rendered.
// Each test makes its own applications.
#include <glimm/glimmage.h>

#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_run.h"

#include <QApplication>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace glimm {
namespace {

int argc = 1;
char programName[] = "glyph_sessions_test";
char* argv[] = {programName, nullptr};

QString distinctText(char16_t first, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QChar(static_cast<char16_t>(first + i));
    }
    return text;
}

// Catches: workers left running into a destroyed application, results delivered to a
// receiver that is gone, and rendering that never resumes under the next application.
TEST(GlyphSessions, AnApplicationEndedWhileWorkersAreBusyHandsOverToTheNext)
{
    FontList().clear();
    StringList lines({distinctText(u'\xB000', 200)});
    {
        auto app = std::make_unique<QApplication>(argc, argv);
        Glyphs().setBeforeEachGlyph(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        auto marquee = std::make_unique<TGlimmage>();
        marquee->resize(800, 640);
        marquee->show();
        marquee->setLines(&lines);
        marquee->Execute();
        ASSERT_TRUE(Glyphs().hasPending());
        // The board goes first, then the application, both while the workers are busy.
        marquee.reset();
        app.reset();
        Glyphs().setBeforeEachGlyph({});
    }
    EXPECT_FALSE(Glyphs().hasPending()) << "no worker outlives its application";
    ASSERT_LT(FontList().settledCount(), FontList().count());

    QApplication next(argc, argv);
    const TGlimmage marquee;
    EXPECT_TRUE(Glyphs().hasPending()) << "the glyphs left unfinished are asked for again";
    while (Glyphs().hasPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(FontList().settledCount(), FontList().count());
    FontList().clear();
}

std::atomic<int> hostMessages{0};

void countHostMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message == QLatin1String("from the host")) {
        ++hostMessages;
    }
}

// Catches: the font-warning filter installed by the first rendering thread, with the
// handler it forwards to set after it went live: a message logged meanwhile on another
// thread was lost, and ThreadSanitizer reports the race.
TEST(GlyphSessions, MessagesLoggedWhileTheFirstGlyphsRenderReachTheHostsHandler)
{
    qInstallMessageHandler(countHostMessages);
    QApplication app(argc, argv);
    FontList().clear();
    StringList lines({distinctText(u'\xB400', 40)});
    TGlimmage marquee;
    // Too narrow to show the first glyph: only the workers render.
    marquee.resize(64, 320);
    marquee.setLines(&lines);
    marquee.Execute();
    ASSERT_TRUE(Glyphs().hasPending()) << "the workers were left nothing to render";
    int sent = 0;
    while (Glyphs().hasPending()) {
        qWarning("from the host");
        ++sent;
        QCoreApplication::processEvents();
    }
    EXPECT_GT(sent, 0);
    EXPECT_EQ(hostMessages, sent);
    FontList().clear();
    qInstallMessageHandler(nullptr);
}

} // namespace
} // namespace glimm
