// Notifications: how a message is read, and how notifications take turns on a window's
// board and give its standing text back.

#include <glimm/board_colours.h>

#include "marquee_probe.h"
#include "named_cases.h"
#include "text/notification.h"
#include "window/notifier.h"
#include "window/unit1.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace glimm::app {
namespace {

using glimm::testing::caseName;
using glimm::testing::EmptyRun;
using glimm::testing::NamedCase;

TEST(ReadNotification, APlainTextIsANotificationWithTheDefaults)
{
    const NotificationRead read = readNotification("Doorbell");
    ASSERT_TRUE(read.notification) << read.error.toStdString();
    EXPECT_EQ(read.notification->text, "Doorbell");
    EXPECT_EQ(read.notification->repeat, 1);
    EXPECT_EQ(read.notification->priority, 0);
    EXPECT_FALSE(read.notification->hold);
    EXPECT_FALSE(read.notification->milliseconds);
    EXPECT_TRUE(read.notification->id.isEmpty());
}

TEST(ReadNotification, ATextInBracketsThatIsNoJsonIsPlainText)
{
    const NotificationRead read = readNotification("[Door] open");
    ASSERT_TRUE(read.notification) << read.error.toStdString();
    EXPECT_EQ(read.notification->text, "[Door] open");
}

TEST(ReadNotification, AJsonObjectGivesEveryField)
{
    const NotificationRead read = readNotification(
        R"({"text":"Fire drill","repeat":3,"seconds":1.5,"hold":true,"priority":9,"id":"drill",)"
        R"("color":"red","background":"#000000","interval":60,"step":1,"direction":"rtl",)"
        R"("sound":"bell","sound2":1})");
    ASSERT_TRUE(read.notification) << read.error.toStdString();
    const Notification& notification = *read.notification;
    EXPECT_EQ(notification.text, "Fire drill");
    EXPECT_EQ(notification.repeat, 3);
    EXPECT_EQ(notification.milliseconds, 1500);
    EXPECT_TRUE(notification.hold);
    EXPECT_EQ(notification.priority, 9);
    EXPECT_EQ(notification.id, "drill");
    EXPECT_EQ(notification.look.cellColor, QColor(Qt::red));
    EXPECT_EQ(notification.look.groundColor, QColor(Qt::black));
    EXPECT_EQ(notification.look.interval, 60);
    EXPECT_EQ(notification.look.step, 1);
    EXPECT_EQ(notification.look.direction, TGlimmage::TDirection::RightToLeft);
    EXPECT_EQ(read.unknownKeys, QStringList({"sound", "sound2"}));
}

TEST(ReadNotification, AnIdIsTrimmedAsADismissalIs)
{
    const NotificationRead read = readNotification(R"({"text":"Door","id":"  door \t"})");
    ASSERT_TRUE(read.notification) << read.error.toStdString();
    EXPECT_EQ(read.notification->id, "door");
    EXPECT_FALSE(readNotification(R"({"text":"Door","id":"   "})").notification);
}

struct RefusedCase : NamedCase {
    QByteArray payload;
    const char* reason;
};

class RefusedNotification : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNotification, SaysWhy)
{
    const NotificationRead read = readNotification(GetParam().payload);
    EXPECT_FALSE(read.notification);
    EXPECT_TRUE(read.error.contains(QLatin1String(GetParam().reason))) << read.error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, RefusedNotification,
    ::testing::Values(
        RefusedCase{{"NotJson"}, R"({"text": )", "not JSON"},
        RefusedCase{{"TrailingGarbage"},
                    R"(  {"text":"a"} )"
                    "x",
                    "not JSON"},
        RefusedCase{{"AnArray"}, R"( ["Doorbell"])", "not a JSON object"},
        RefusedCase{{"NoText"}, R"({"repeat":2})", "'text' must be a string"},
        RefusedCase{{"TextANumber"}, R"({"text":5})", "'text' must be a string"},
        RefusedCase{{"EmptyText"}, R"({"text":""})", "empty"},
        RefusedCase{{"EscapedNul"}, R"({"text":"a\u0000b"})", "NUL"},
        RefusedCase{{"LoneSurrogate"}, R"({"text":"a\ud800"})", "surrogate"},
        RefusedCase{{"RepeatZero"}, R"({"text":"a","repeat":0})", "'repeat'"},
        RefusedCase{{"RepeatAFraction"}, R"({"text":"a","repeat":1.5})", "'repeat'"},
        RefusedCase{{"RepeatTooMany"}, R"({"text":"a","repeat":1001})", "'repeat'"},
        RefusedCase{{"PriorityTen"}, R"({"text":"a","priority":10})", "'priority'"},
        RefusedCase{{"SecondsZero"}, R"({"text":"a","seconds":0})", "'seconds'"},
        RefusedCase{{"SecondsAString"}, R"({"text":"a","seconds":"5"})", "'seconds'"},
        RefusedCase{{"HoldAString"}, R"({"text":"a","hold":"yes"})", "'hold'"},
        RefusedCase{{"EmptyId"}, R"({"text":"a","id":""})", "'id'"},
        RefusedCase{{"LongId"}, "{\"text\":\"a\",\"id\":\"" + QByteArray(65, 'i') + "\"}", "'id'"},
        RefusedCase{{"IntervalTooShort"}, R"({"text":"a","interval":5})", "'interval'"},
        RefusedCase{{"StepThree"}, R"({"text":"a","step":3})", "'step'"},
        RefusedCase{{"NoSuchDirection"}, R"({"text":"a","direction":"up"})", "'direction'"},
        RefusedCase{{"NoSuchColour"}, R"({"text":"a","color":"glow"})", "'color'"},
        RefusedCase{{"BackgroundANumber"}, R"({"text":"a","background":3})", "'background'"},
        RefusedCase{{"NotUtf8"}, "Caf\xe9", "UTF-8"},
        RefusedCase{{"TooLarge"}, QByteArray(1024 * 1024 + 1, 'a'), "1 MiB"}),
    caseName);

// A window with a standing text on a running board, and a notifier on it.
class Notifications : public EmptyRun {
protected:
    Notifications()
    {
        form.show();
        form.takeText(QStringLiteral("Standing"));
        form.runBoard(true);
        QObject::connect(&notifier, &Notifier::changed,
                         [this](const Notification& notification, Notifier::State state) {
                             heard.append(notification.text + ':' + Notifier::stateName(state));
                         });
    }

    TGlimmage& board() { return *form.Glimmage1; }

    // Steps the board until `done` holds; false if it never does.
    template <typename Done> bool stepUntil(Done done, int most = 20'000)
    {
        for (int i = 0; i < most && !done(); ++i) {
            board().nextStep();
        }
        return done();
    }

    // Steps until the notification showing has had its turn.
    bool stepUntilHeard(const QString& line)
    {
        return stepUntil([&] { return heard.contains(line); });
    }

    static Notification note(const QString& text, int priority = 0, const QString& id = {})
    {
        Notification notification;
        notification.text = text;
        notification.priority = priority;
        notification.id = id;
        return notification;
    }
    static Notification held(const QString& text, int priority = 0, const QString& id = {})
    {
        Notification notification = note(text, priority, id);
        notification.hold = true;
        return notification;
    }

    // The glyph the run starts with is the first of `text`, at the start column.
    static bool runStartsWith(QChar first)
    {
        return !FontList().isEmpty() && FontList()[0].Start() == FontCols &&
               FontList()[0].data().sharesMatrixWith(FontCache()[first.unicode()]);
    }

    TForm1 form;
    Notifier notifier{form};
    QStringList heard;
};

TEST_F(Notifications, TakesTheBoardAtOnceInItsLookAndGivesTheTextBackInItsOwn)
{
    board().nextStep();
    board().setStep(1);
    Notification alarm = note(QStringLiteral("Alarm"));
    alarm.repeat = 2;
    alarm.look.cellColor = QColor(Qt::red);
    alarm.look.step = 2;
    notifier.take(alarm);
    EXPECT_EQ(board().Text(), "Alarm");
    EXPECT_TRUE(runStartsWith(u'A')) << "the standing copy was not cleared away";
    EXPECT_EQ(board().CellColor(), QColor(Qt::red));
    EXPECT_EQ(board().Step(), 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&board())->text(QAccessible::Name), "Alarm");
    EXPECT_EQ(heard, QStringList({"Alarm:showing"}));

    int alarmCopies = 0;
    QObject::connect(&board(), &TGlimmage::CopyShown,
                     [&](const QString& text) { alarmCopies += text == "Alarm" ? 1 : 0; });
    ASSERT_TRUE(stepUntilHeard("Alarm:done"));
    EXPECT_EQ(alarmCopies, 2);
    EXPECT_EQ(board().Text(), form.standingText().Text());
    EXPECT_TRUE(runStartsWith(u'S')) << "the standing text comes back from its start";
    EXPECT_EQ(board().CellColor(), QColor(BoardWhite));
    EXPECT_EQ(board().Step(), 1);
    EXPECT_TRUE(board().Enabled());
    EXPECT_FALSE(notifier.showing());
}

// A notification counted in copies shows exactly that many, and not a glyph more of the
// next, before the standing text comes back.
class NotificationCopies : public Notifications, public ::testing::WithParamInterface<int> {};

TEST_P(NotificationCopies, ShowExactlyAsOftenAsAskedAndNoPartOfOneMore)
{
    Notification alarm = note(QStringLiteral("Alarm"));
    alarm.repeat = GetParam();
    notifier.take(alarm);
    const std::uint64_t appendedAtShow = FontList().appendedCount();
    ASSERT_TRUE(stepUntilHeard("Alarm:done"));
    const qsizetype standing = form.standingText().Text().size();
    EXPECT_EQ(FontList().appendedCount(),
              appendedAtShow + static_cast<std::uint64_t>((GetParam() - 1) * 5 + standing))
        << "copies of the notification appended beyond those shown";
    EXPECT_TRUE(runStartsWith(u'S'));
    EXPECT_TRUE(board().Loop()) << "the standing text loops again";
}

INSTANTIATE_TEST_SUITE_P(Repeat, NotificationCopies, ::testing::Values(1, 2, 3));

// The order notifications take the board in, as a list of what arrives and what then shows,
// dismissed one by one.
struct OrderCase : NamedCase {
    struct Arrival {
        const char* text;
        int priority;
        const char* id;
    };
    std::vector<Arrival> arrivals;
    QStringList shown;
};

class NotificationOrder : public Notifications, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(NotificationOrder, IsTheirPrioritiesThenTheirArrival)
{
    for (const OrderCase::Arrival& arrival : GetParam().arrivals) {
        notifier.take(
            held(QString::fromUtf8(arrival.text), arrival.priority, QString::fromUtf8(arrival.id)));
    }
    QStringList shown;
    while (notifier.showing() && shown.size() < 10) {
        shown.append(notifier.showing()->text);
        notifier.dismiss({});
    }
    EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Notifications, NotificationOrder,
    ::testing::Values(
        // Raised by its id above the one showing, a waiting one interrupts it.
        OrderCase{{"AWaitingOneRaisedAboveTheOneShowingInterrupts"},
                  {{"A", 5, ""}, {"B", 1, "x"}, {"B again", 9, "x"}, {"C", 9, ""}},
                  {"B again", "C", "A"}},
        // Lowered by its id below one waiting, the one showing gives it the board.
        OrderCase{{"TheOneShowingLoweredBelowOneWaitingGivesWay"},
                  {{"A", 5, "a"}, {"B", 5, ""}, {"C", 4, ""}, {"A again", 1, "a"}},
                  {"B", "C", "A again"}},
        // Replaced at its own priority, it keeps the board.
        OrderCase{{"TheOneShowingReplacedAtItsPriorityKeepsTheBoard"},
                  {{"A", 5, "a"}, {"B", 5, ""}, {"A again", 5, "a"}},
                  {"A again", "B"}},
        // Raised, but not above the one showing, it waits in its new priority's turn.
        OrderCase{{"AWaitingOneRaisedBelowTheOneShowingWaitsInItsNewTurn"},
                  {{"A", 9, ""}, {"B", 1, "x"}, {"C", 3, ""}, {"B again", 5, "x"}},
                  {"A", "B again", "C"}}),
    caseName);

TEST_F(Notifications, WaitByPriorityThenArrivalAndAHigherOneInterrupts)
{
    notifier.take(held(QStringLiteral("first"), 3));
    for (const auto& [text, priority] :
         {std::pair{"a", 1}, std::pair{"b", 3}, std::pair{"c", 1}, std::pair{"d", 3}}) {
        notifier.take(note(QString::fromLatin1(text), priority));
    }
    EXPECT_EQ(board().Text(), "first");
    notifier.take(held(QStringLiteral("alarm"), 9));
    EXPECT_EQ(board().Text(), "alarm") << "a higher priority takes the board at once";

    QStringList order;
    while (notifier.showing()) {
        order.append(notifier.showing()->text);
        notifier.dismiss({});
    }
    EXPECT_EQ(order, QStringList({"alarm", "first", "b", "d", "a", "c"}));
    EXPECT_EQ(board().Text(), form.standingText().Text());
}

TEST_F(Notifications, OneWithTheIdOfAnotherReplacesIt)
{
    notifier.take(held(QStringLiteral("Door open"), 0, QStringLiteral("door")));
    notifier.take(held(QStringLiteral("Parcel"), 0, QStringLiteral("parcel")));
    notifier.take(held(QStringLiteral("Later"), 0));
    notifier.take(held(QStringLiteral("Two parcels"), 0, QStringLiteral("parcel")));
    EXPECT_EQ(notifier.waitingCount(), 2);

    notifier.take(held(QStringLiteral("Door shut"), 0, QStringLiteral("door")));
    EXPECT_EQ(board().Text(), "Door shut") << "the one showing is replaced at once";
    EXPECT_TRUE(runStartsWith(u'D'));
    notifier.dismiss({});
    EXPECT_EQ(board().Text(), "Two parcels") << "the one replaced kept its turn";
}

TEST_F(Notifications, DismissEndsTheOneShowingOrTheOneNamed)
{
    notifier.take(held(QStringLiteral("one"), 0, QStringLiteral("1")));
    notifier.take(held(QStringLiteral("two"), 0, QStringLiteral("2")));
    notifier.take(held(QStringLiteral("three")));
    notifier.dismiss(QStringLiteral("2"));
    notifier.dismiss(QStringLiteral("no such id"));
    EXPECT_EQ(board().Text(), "one");
    notifier.dismiss(QStringLiteral("1"));
    EXPECT_EQ(board().Text(), "three");
    notifier.dismiss({});
    EXPECT_EQ(heard, QStringList({"one:showing", "two:dismissed", "one:dismissed", "three:showing",
                                  "three:dismissed"}));
    EXPECT_FALSE(form.showingNotice());
}

TEST_F(Notifications, AHeldOneOutlastsItsCopies)
{
    notifier.take(held(QStringLiteral("Hi")));
    int copies = 0;
    QObject::connect(&board(), &TGlimmage::CopyShown, [&](const QString&) { ++copies; });
    ASSERT_TRUE(stepUntil([&] { return copies == 3; }));
    EXPECT_EQ(board().Text(), "Hi");
}

TEST_F(Notifications, SecondsAreCountedWhileTheBoardRuns)
{
    Notification timed = note(QStringLiteral("Tea"));
    timed.milliseconds = 5000;
    notifier.take(timed);
    auto* clock = notifier.findChild<QTimer*>();
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isActive());

    form.Button1->click();
    EXPECT_FALSE(board().Enabled());
    EXPECT_EQ(board().Text(), "Tea") << "Switch pauses the notification";
    EXPECT_FALSE(clock->isActive()) << "a paused board does not use up the seconds";
    form.Button1->click();
    EXPECT_TRUE(clock->isActive());
    EXPECT_LE(clock->remainingTime(), 5000);
    EXPECT_EQ(board().Text(), "Tea");

    QMetaObject::invokeMethod(clock, "timeout", Qt::DirectConnection);
    EXPECT_EQ(heard.last(), "Tea:done");
    EXPECT_EQ(board().Text(), form.standingText().Text());
}

TEST_F(Notifications, AtMostSixtyFourWaitAndTheOldestOfTheLowestGoes)
{
    notifier.take(held(QStringLiteral("showing"), 9));
    notifier.take(note(QStringLiteral("old low"), 1));
    notifier.take(note(QStringLiteral("new low"), 1));
    for (int i = 0; i < Notifier::MaxWaiting - 2; ++i) {
        notifier.take(note(QStringLiteral("high %1").arg(i), 5));
    }
    EXPECT_EQ(notifier.waitingCount(), Notifier::MaxWaiting);
    EXPECT_FALSE(heard.contains("old low:dropped"));
    notifier.take(note(QStringLiteral("one more"), 5));
    EXPECT_EQ(notifier.waitingCount(), Notifier::MaxWaiting);
    EXPECT_EQ(heard.last(), "old low:dropped");
}

TEST_F(Notifications, ATextThatComesMeanwhileStandsWhenTheyEnd)
{
    notifier.take(held(QStringLiteral("Notice")));
    form.takeText(QStringLiteral("Newer"));
    EXPECT_EQ(form.Memo1->toPlainText(), "Newer");
    EXPECT_EQ(board().Text(), "Notice");
    notifier.dismiss({});
    EXPECT_EQ(board().Text(), "Newer");
    EXPECT_TRUE(runStartsWith(u'N'));
}

TEST_F(Notifications, TurningTheBoardMeanwhileTurnsTheTextItComesBackTo)
{
    using Direction = TGlimmage::TDirection;
    Notification leftward = held(QStringLiteral("Left"));
    leftward.look.direction = Direction::LeftToRight;
    notifier.take(leftward);
    form.turnBoard(Direction::RightToLeft);
    EXPECT_EQ(board().Direction(), Direction::LeftToRight) << "the notice keeps its own";
    notifier.take(held(QStringLiteral("Any way"), 5));
    EXPECT_EQ(board().Direction(), Direction::RightToLeft);
    notifier.dismiss({});
    notifier.dismiss({});
    EXPECT_FALSE(form.showingNotice());
    EXPECT_EQ(board().Direction(), Direction::RightToLeft);
}

} // namespace
} // namespace glimm::app
