#include <glimm/glimmage.h>

#include "cli/application.h"
#include "cli/display_check.h"
#include "cli/standard_streams.h"
#include "glyphs/glyph_cache.h"
#include "marquee_probe.h"
#include "named_cases.h"
#include "window/app_icon.h"
#include "window/failure_box.h"
#include "window/memo_lines.h"
#include "window/message_memo.h"
#include "window/style_manager.h"
#include "window/unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGlyphRun>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace glimm::app {
namespace {

using namespace glimm::testing;

// Runs `inspect` on the modal box that `action` opens, then closes the box.
void withModalBox(const std::function<void()>& action,
                  const std::function<void(QMessageBox&)>& inspect)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            seen = true;
            inspect(*box);
            box->done(0);
        }
    });
    action();
    EXPECT_TRUE(seen) << "no modal message box was shown";
}

class Form : public EmptyRun {
protected:
    void SetUp() override
    {
        EmptyRun::SetUp();
        form.show();
    }

    TGlimmage& marquee() { return *form.Glimmage1; }
    void clickSwitch() { QTest::mouseClick(form.Button1, Qt::LeftButton); }

    TForm1 form;
};

struct PlaceCase : NamedCase {
    QWidget* (*widget)(TForm1&);
    QRect geometry;
};

class FormLayout : public Form, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(FormLayout, PutsEachComponentInItsPlace)
{
    EXPECT_EQ(GetParam().widget(form)->geometry(), GetParam().geometry);
}

INSTANTIATE_TEST_SUITE_P(
    Form, FormLayout,
    ::testing::Values(
        PlaceCase{
            {"Marquee"}, [](TForm1& f) -> QWidget* { return f.Glimmage1; }, QRect(0, 0, 624, 320)},
        PlaceCase{
            {"Panel"}, [](TForm1& f) -> QWidget* { return f.Panel1; }, QRect(0, 320, 624, 121)},
        PlaceCase{{"Memo"}, [](TForm1& f) -> QWidget* { return f.Memo1; }, QRect(40, 16, 185, 89)},
        PlaceCase{
            {"Button"}, [](TForm1& f) -> QWidget* { return f.Button1; }, QRect(328, 16, 75, 25)}),
    caseName);

TEST_F(Form, OpensAsGlimmWithItsClientSize)
{
    EXPECT_EQ(form.windowTitle(), "Glimm");
    EXPECT_EQ(form.size(), QSize(624, 441));
    EXPECT_EQ(form.font().family(), "Segoe UI");
    EXPECT_EQ(form.font().pointSize(), 9);
    EXPECT_EQ(form.Button1->text(), "Switch");
    EXPECT_EQ(form.Memo1->parentWidget(), form.Panel1);
    EXPECT_EQ(form.Button1->parentWidget(), form.Panel1);
}

TEST_F(Form, MarqueeFollowsTheWindowAboveThePanel)
{
    form.resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(form.Glimmage1->geometry(), QRect(0, 0, 800, 479));
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 479, 800, 121));
    EXPECT_EQ(form.Memo1->geometry(), QRect(40, 16, 185, 89));
}

// Catches: a line with no place to break laid out whole (worse than linear when wrapped:
// minutes for a megabyte), or drawn in the memo's face alone, so that every other script
// is boxes. However a long line arrives, the memo shows it in pieces, each wrapped and
// drawn with every face, and its text is the same: the marquee's, what is copied, what a
// new text is compared with.
TEST_F(Form, MemoShowsALongLineInPiecesOfTheSameTextHoweverItArrives)
{
    MessageMemo& memo = *form.Memo1;
    const QString longLine = QString::fromUtf16(u"abc de\u0301f ").repeated(1'500);
    // No space to cut at: a letter and its mark after another.
    const QString unbroken = QString::fromUtf16(u"e\u0301").repeated(6'000);
    ASSERT_GT(longLine.size(), MessageMemo::LongestWrappedLine);
    ASSERT_GT(unbroken.size(), MessageMemo::LongestWrappedLine);
    // A piece pasted into a line may take the line's head or tail (`slack` code units).
    const auto piecesAreShort = [&memo](qsizetype slack = 0) {
        for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
            if (block.length() - 1 > MessageMemo::PieceLength + slack) {
                return false;
            }
            // A letter's marks stay with it.
            if (MessageMemo::continuesLine(block) && block.text().front().isMark()) {
                return false;
            }
        }
        return true;
    };

    memo.setMessage(QString(MessageMemo::LongestWrappedLine, u'a') + "\nshort");
    EXPECT_FALSE(memo.showsLongLines()) << "a line just at the limit is one paragraph";

    memo.setMessage("before\r\n" + unbroken + "\n" + longLine);
    EXPECT_TRUE(memo.showsLongLines()) << "set";
    EXPECT_TRUE(piecesAreShort());
    EXPECT_EQ(memo.message(), "before\n" + unbroken + "\n" + longLine);
    EXPECT_EQ(MemoLines(&memo).Text(), "before\r\n" + unbroken + "\r\n" + longLine);
    EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_NE(memo.font().styleStrategy(), QFont::NoFontMerging);

    memo.selectAll();
    memo.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), memo.message()) << "copied";

    memo.setMessage("short again");
    EXPECT_FALSE(memo.showsLongLines()) << "a short text is one paragraph a line";

    // Pasted into the middle of a line, which takes its head and its tail.
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(5);
    memo.setTextCursor(cursor);
    QApplication::clipboard()->setText(longLine);
    memo.paste();
    EXPECT_TRUE(memo.showsLongLines()) << "pasted";
    EXPECT_TRUE(piecesAreShort(QString("short again").size()));
    EXPECT_EQ(memo.message(), "short" + longLine + " again");
    memo.undo();
    EXPECT_EQ(memo.message(), "short again") << "a paste is undone at once";

    // A line break typed where one piece meets the next breaks the line there.
    memo.setMessage(longLine);
    const QTextBlock second = memo.document()->begin().next();
    ASSERT_TRUE(MessageMemo::continuesLine(second));
    cursor.setPosition(second.position());
    memo.setTextCursor(cursor);
    QTest::keyClick(&memo, Qt::Key_Return);
    const int at = second.position() - 1;
    EXPECT_EQ(memo.message(), longLine.left(at) + "\n" + longLine.mid(at));
}

// Catches: a long text whose other scripts the memo draws as boxes, so its owner can
// neither read nor edit it.
TEST_F(Form, MemoDrawsEveryScriptOfALongText)
{
    const QString text = QString::fromUtf16(u"Hello \u0645\u0631\u062D\u0628\u0627 \u0928\u092E\u0938\u094D\u0924\u0947 "
                                 u"\u4E2D\u6587\u5B57\u5E55 ")
                             .repeated(2'200);
    ASSERT_GT(text.size(), 50'000);
    form.Memo1->setMessage(text);
    // The memo's first paragraph, as the memo's font lays it out.
    QTextLayout layout(form.Memo1->document()->begin().text(), form.Memo1->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QSet<QString> faces;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        faces.insert(run.rawFont().familyName());
        EXPECT_FALSE(run.glyphIndexes().contains(0)) << "a box in " << run.rawFont().familyName().toStdString();
    }
    EXPECT_GE(faces.size(), 3) << "Latin, Arabic, Devanagari and Han in one face";
}

TEST_F(Form, MemoWrapsWordsHasNoScrollBarsAndTabsToTheButton)
{
    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    QApplication::setActiveWindow(&form);
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    EXPECT_TRUE(form.Button1->hasFocus());
    EXPECT_EQ(form.Memo1->toPlainText(), "Mem\n");
}

TEST_F(Form, StartsStoppedAndGreyWithFiveCodeUnitsOfText)
{
    EXPECT_FALSE(marquee().Enabled());
    const QImage frame = marquee().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pixelsOtherThanGrey(frame, frame.rect()), 0);
    EXPECT_EQ(MemoLines(form.Memo1).Text(), "Mem\r\n");
}

TEST_F(Form, SwitchStartsAndASecondClickPauses)
{
    clickSwitch();
    EXPECT_TRUE(marquee().Enabled());
    ASSERT_NE(marquee().Lines(), nullptr);
    EXPECT_EQ(marquee().Lines()->Text(), "Mem\r\n");

    fireAnimationTimer(marquee());
    ASSERT_EQ(FontList().count(), 5);
    EXPECT_EQ(FontList()[0].Start(), 32);

    clickSwitch();
    EXPECT_FALSE(marquee().Enabled());
    const QImage paused = marquee().grab().toImage();
    clickSwitch();
    EXPECT_TRUE(marquee().Enabled());
    EXPECT_EQ(marquee().grab().toImage(), paused);
    EXPECT_EQ(FontList().count(), 5);
}

TEST_F(Form, TypedTextReachesTheNextCopy)
{
    clickSwitch();
    fireAnimationTimer(marquee());
    ASSERT_EQ(FontList().count(), 5);

    form.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form.Memo1, "Xy");
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    EXPECT_EQ(marquee().Lines()->Text(), "Mem\r\nXy\r\n");

    // Nine code units now: the run is short, so the next step appends a copy of them.
    fireAnimationTimer(marquee());
    ASSERT_EQ(FontList().count(), 14);
    EXPECT_TRUE(FontList()[10].data().sharesMatrixWith(FontCache()[u'X']));
    EXPECT_TRUE(FontList()[11].data().sharesMatrixWith(FontCache()[u'y']));
}

TEST_F(Form, EmptiedMemoRunsButShowsNothing)
{
    form.Memo1->clear();
    clickSwitch();
    fireAnimationTimer(marquee());
    EXPECT_TRUE(marquee().Enabled());
    EXPECT_TRUE(FontList().isEmpty());
    const QImage frame = marquee().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pixelsOtherThanGrey(frame, frame.rect()), 0);
}

TEST(MemoLines, JoinsParagraphsAndLineSeparatorsWithCrLf)
{
    QPlainTextEdit memo;
    const MemoLines lines(&memo);
    EXPECT_EQ(lines.Text(), "");
    memo.setPlainText("one\ntwo");
    EXPECT_EQ(lines.Text(), "one\r\ntwo");
    memo.setPlainText(QStringLiteral("a") + QChar(QChar::LineSeparator) + "b\n");
    EXPECT_EQ(lines.Text(), "a\r\nb\r\n");
    EXPECT_EQ(lines.Length(), 6);
}

class Styles : public ::testing::Test {
protected:
    void TearDown() override
    {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

TEST_F(Styles, CarriesCharcoalDarkSlate)
{
    EXPECT_EQ(TStyleManager().StyleNames(), QStringList{"Charcoal Dark Slate"});
}

struct LookupCase : NamedCase {
    const char* directory;
    const char* asked;
    const char* styleKey;
    QColor window;
};

class StyleLookup : public Styles, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(StyleLookup, AppliesTheStyleOfThatNameInAnyCase)
{
    const LookupCase& c = GetParam();
    EXPECT_TRUE(TStyleManager(c.directory).TrySetStyle(c.asked));
    EXPECT_EQ(QApplication::style()->name(), c.styleKey);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), c.window);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, StyleLookup,
    ::testing::Values(
        LookupCase{{"Carried"}, ":/styles", "Charcoal Dark Slate", "fusion", QColor("#232629")},
        LookupCase{{"AnyCase"}, ":/styles", "charcoal DARK slate", "fusion", QColor("#232629")},
        LookupCase{
            {"OtherBase"}, ":/test-styles/good", "test windows", "windows", QColor("#d4d0c8")},
        LookupCase{
            {"AmongSeveral"}, ":/test-styles/good", "Test Light", "fusion", QColor("#f0f0f0")}),
    caseName);

TEST_F(Styles, UnknownNameShowsOneCloseButtonAndKeepsTheLook)
{
    const QPalette before = QApplication::palette();
    bool found = true;
    withModalBox([&] { found = TStyleManager().TrySetStyle("Neon Pink"); },
                 [](QMessageBox& box) {
                     EXPECT_TRUE(box.text().contains("Neon Pink")) << box.text().toStdString();
                     EXPECT_TRUE(box.text().contains("not found")) << box.text().toStdString();
                     EXPECT_EQ(box.buttons().size(), 1);
                     EXPECT_EQ(box.standardButtons(), QMessageBox::Close);
                 });
    EXPECT_FALSE(found);
    EXPECT_EQ(QApplication::palette(), before);
}

TEST_F(Styles, UnknownNameWithoutDialogOnlyAnswersFalse)
{
    EXPECT_FALSE(TStyleManager().TrySetStyle("Neon Pink", false));
}

class UnreadableStyle : public ::testing::TestWithParam<const char*> {};

TEST_P(UnreadableStyle, Throws)
{
    EXPECT_THROW(TStyleManager{GetParam()}, std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Styles, UnreadableStyle,
                         ::testing::Values(":/test-styles/broken", ":/test-styles/wrong-colour"));

double luminance(QColor colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every text the window shows is legible: contrast of at least 4.5 to its ground.
TEST_F(Styles, CharcoalDarkSlateTextIsLegible)
{
    ASSERT_TRUE(TStyleManager().TrySetStyle("Charcoal Dark Slate"));
    const QPalette palette = QApplication::palette();
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::PlaceholderText, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
    };
    for (const auto& [text, ground] : pairs) {
        EXPECT_GE(contrast(palette.color(QPalette::Active, text),
                           palette.color(QPalette::Active, ground)),
                  4.5)
            << text << " on " << ground;
    }
}

TEST(UnhandledFailure, ShowsItsMessageAndEndsWithOne)
{
    int code = 0;
    withModalBox(
        [&] { code = RunGuarded([]() -> int { throw std::runtime_error("start-up failed"); }); },
        [](QMessageBox& box) { EXPECT_EQ(box.text(), "start-up failed"); });
    EXPECT_EQ(code, 1);
}

TEST(UnhandledFailure, NoneLeavesTheBodysExitCode)
{
    EXPECT_EQ(RunGuarded([] { return 7; }), 7);
}

struct DisplayCase : NamedCase {
    const char* platform;
    const char* display;
    const char* wayland;
    bool available;
    // Qt's own options on the command line.
    QList<QByteArray> qtArguments = {"glimm"};
};

class DisplayCheck : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheck, TellsWhetherQtFindsADisplay)
{
    const DisplayCase& c = GetParam();
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                qgetenv("WAYLAND_DISPLAY")};
    qputenv("QT_QPA_PLATFORM", c.platform);
    qputenv("DISPLAY", c.display);
    qputenv("WAYLAND_DISPLAY", c.wayland);
    const bool available = DisplayAvailable(c.qtArguments);
    qputenv("QT_QPA_PLATFORM", saved[0]);
    qputenv("DISPLAY", saved[1]);
    qputenv("WAYLAND_DISPLAY", saved[2]);
    EXPECT_EQ(available, c.available);
}

INSTANTIATE_TEST_SUITE_P(
    App, DisplayCheck,
    ::testing::Values(
        DisplayCase{{"Nothing"}, "", "", "", false}, DisplayCase{{"X"}, "", ":0", "", true},
        DisplayCase{{"Wayland"}, "", "", "wayland-0", true},
        DisplayCase{{"XcbWithoutX"}, "xcb", "", "", false},
        DisplayCase{{"Offscreen"}, "offscreen", "", "", true},
        DisplayCase{{"OffscreenByOption"}, "", "", "", true, {"glimm", "-platform", "offscreen"}},
        DisplayCase{
            {"XcbByOptionWithoutX"}, "offscreen", "", "", false, {"glimm", "--platform=xcb"}}),
    caseName);

TEST(AppIcon, IsDrawnAtEverySizeAsWhiteCellsOnGrey)
{
    for (const int size : IconSizes) {
        const QImage icon = DrawAppIcon(size);
        EXPECT_EQ(icon.size(), QSize(size, size));
        // The board has eight cells a side: the letter's cells, one cell in from the edge.
        const int cell = size / 8;
        const int offset = (size - 8 * cell) / 2;
        const auto letterCell = [&](int column, int row) {
            return icon.pixel(offset + (column + 1) * cell + cell / 2,
                              offset + (row + 1) * cell + cell / 2);
        };
        EXPECT_EQ(letterCell(1, 0), 0xFFFFFFFF) << size << ": the top of the G";
        EXPECT_EQ(letterCell(2, 2), 0xFF808080) << size << ": inside the G";
        int white = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                white += icon.pixel(x, y) == 0xFFFFFFFF;
            }
        }
        // Seventeen lit cells, each whole.
        EXPECT_EQ(white, 17 * cell * cell) << size;
    }
}

TEST(AppIcon, InitializeGivesTheApplicationItsIdentity)
{
    Initialize();
    EXPECT_EQ(QApplication::applicationName(), "Glimm");
    EXPECT_EQ(QApplication::applicationVersion(), "1.2.0");
    EXPECT_EQ(QApplication::desktopFileName(), "org.glimm.Glimm");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

} // namespace
} // namespace glimm::app

namespace glimm::app {
namespace {

// Started without standard input, output or error, the program gives each /dev/null, so
// that the next file it opens does not take their numbers. Checked in a child process,
// whose streams the test may close.
TEST(StandardStreams, ClosedOnesAreFilledBeforeAnythingElseOpens)
{
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(stream);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(stream);
            FillClosedStandardStreams();
            const int next = ::open("/dev/null", O_RDONLY);
            ::_exit(next > STDERR_FILENO && ::fcntl(stream, F_GETFD) >= 0 ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace
} // namespace glimm::app
