// What screen readers are told as the marquee changes, recorded in process. Qt hands
// accessibility events on only where the platform has an accessibility bridge, which the
// offscreen platform has not: these run on xcb, in an X server of their own (see main).
#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include "marquee_probe.h"

#include <QAccessible>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <algorithm>

namespace glimm {
namespace {

using namespace glimm::testing;

struct Heard {
    QAccessible::Event type;
    bool animatedChanged;
};
std::vector<Heard>* heard = nullptr;

void recordEvent(QAccessibleEvent* event)
{
    if (heard != nullptr && qobject_cast<TGlimmage*>(event->object()) != nullptr) {
        const bool animated =
            event->type() == QAccessible::StateChanged &&
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().animated;
        heard->push_back({event->type(), animated});
    }
}

class Accessible : public EmptyRun {
protected:
    void SetUp() override
    {
        EmptyRun::SetUp();
        heard = &events;
        QAccessible::installUpdateHandler(recordEvent);
        ASSERT_TRUE(QTest::qWaitFor(QAccessible::isActive, 10'000))
            << "the platform passes on no accessibility events";
        marquee.resize(624, 320);
        marquee.show();
        lines.setTrailingLineBreak(false);
    }

    void TearDown() override
    {
        marquee.setEnabled(false);
        marquee.setLines(nullptr);
        QAccessible::installUpdateHandler(nullptr);
        heard = nullptr;
        EmptyRun::TearDown();
    }

    QAccessibleInterface& reader() { return *QAccessible::queryAccessibleInterface(&marquee); }

    int eventsOf(QAccessible::Event type) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [type](const Heard& e) { return e.type == type; }));
    }

    // The widget's own state changes (enabled, say) are Qt's; these are the marquee's.
    int animatedChanges() const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [](const Heard& e) {
            return e.type == QAccessible::StateChanged && e.animatedChanged;
        }));
    }

    std::vector<Heard> events;
    StringList lines;
    MarqueeProbe marquee;
};

TEST_F(Accessible, TellsOfStartAndPauseButNotOfPlainSteps)
{
    lines.setLines({"ab"});
    marquee.setLines(&lines);
    events.clear();

    marquee.setEnabled(true);
    EXPECT_EQ(animatedChanges(), 1);
    EXPECT_EQ(eventsOf(QAccessible::DescriptionChanged), 1);

    marquee.tick(); // the first copy comes: the name was already told
    events.clear();
    for (int step = 0; step < 30; ++step) {
        marquee.tick();
    }
    EXPECT_TRUE(events.empty()) << events.size() << " events on plain steps";

    marquee.setEnabled(false);
    EXPECT_EQ(animatedChanges(), 1);
    EXPECT_EQ(eventsOf(QAccessible::DescriptionChanged), 1);
}

TEST_F(Accessible, TellsOfANewNameWhenTheSourceChangesOrANewTextReachesTheBoard)
{
    lines.setLines({"first"});
    marquee.setLines(&lines);
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 1);

    marquee.setLines(&lines);
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 1) << "the same source again: the same name";

    StringList other({"second"});
    marquee.setLines(&other);
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 2);

    // Edited while on the board: the source says so, and readers hear it at once.
    other.setLines({"third"});
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 3);
    EXPECT_EQ(reader().text(QAccessible::Name), "third");
    marquee.Execute();
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 3) << "the copy brings no new name";
}

TEST_F(Accessible, TellsOfTheNameASourceTakesWithItWhenDestroyed)
{
    auto gone = std::make_unique<StringList>(QStringList{"going"});
    marquee.setLines(gone.get());
    ASSERT_EQ(eventsOf(QAccessible::NameChanged), 1);
    gone.reset();
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 2);
    EXPECT_EQ(reader().text(QAccessible::Name), "");
}

TEST_F(Accessible, AShownMarqueeWithItsOwnTextDiesQuietly)
{
    // Its own line list dies with it: nothing of the marquee may be told of that, or
    // touched, once the marquee has begun to go. Under AddressSanitizer this was a double
    // free; the recording handler also asks readers' questions of whatever it is told.
    auto board = std::make_unique<MarqueeProbe>();
    board->resize(320, 96);
    board->setText(QStringLiteral("Closing at six"));
    board->show();
    board->Execute();
    ASSERT_EQ(reader().text(QAccessible::Name), ""); // the fixture's board is another one
    QAccessibleInterface* going = QAccessible::queryAccessibleInterface(board.get());
    ASSERT_EQ(going->text(QAccessible::Name), "Closing at six");
    events.clear();
    board.reset();
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), 0);
}

TEST_F(Accessible, KeepsQuietAboutTextWhenTheHostNamedTheBoard)
{
    marquee.setAccessibleName("Departures");
    const int before = eventsOf(QAccessible::NameChanged);
    lines.setLines({"Platform 4"});
    marquee.setLines(&lines);
    lines.setLines({"Platform 5"});
    EXPECT_EQ(eventsOf(QAccessible::NameChanged), before);
    EXPECT_EQ(reader().text(QAccessible::Name), "Departures");
}

} // namespace
} // namespace glimm

// Starts an X server of its own for the xcb platform, runs the tests, and stops it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    QByteArray number;
    while (xvfb.waitForStarted(10'000) && !number.contains('\n') && xvfb.waitForReadyRead(10'000)) {
        number += xvfb.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        std::fputs("accessibility_events_test: Xvfb named no display\n", stderr);
        return 1;
    }
    qputenv("DISPLAY", ":" + number.trimmed());
    // A desktop session starts the accessibility bus; on this private session bus, asking
    // for its address starts it.
    QProcess::execute("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus",
                                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The bridge passes events on once a screen reader has asked for them, or always.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    xvfb.terminate();
    xvfb.waitForFinished(5'000);
    return status;
}
