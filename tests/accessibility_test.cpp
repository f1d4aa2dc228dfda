// What a screen reader finds when it asks the marquee and the window, in process on the
// offscreen platform. What it is told as things change is in accessibility_events_test.
#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include "marquee_probe.h"
#include "widget/glimmage_accessible.h"
#include "window/memo_lines.h"
#include "window/unit1.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace glimm {
namespace {

using namespace glimm::testing;

class Accessible : public EmptyRun {
protected:
    void SetUp() override
    {
        EmptyRun::SetUp();
        marquee.resize(624, 320);
        marquee.show();
        lines.setTrailingLineBreak(false);
    }

    QAccessibleInterface& reader() { return *QAccessible::queryAccessibleInterface(&marquee); }

    StringList lines;
    MarqueeProbe marquee;
};

TEST_F(Accessible, IsAnAnimationNamedByItsTextAndPausedAtFirst)
{
    lines.setLines({"Open", "today"});
    marquee.setLines(&lines);
    QAccessibleInterface& board = reader();
    EXPECT_EQ(board.role(), QAccessible::Animation);
    EXPECT_EQ(board.text(QAccessible::Name), "Open today") << "line breaks are read as spaces";
    EXPECT_EQ(board.text(QAccessible::Description), "Sign board, paused");
    EXPECT_FALSE(board.state().animated);

    marquee.setEnabled(true);
    EXPECT_EQ(board.text(QAccessible::Description), "Sign board, running");
    EXPECT_TRUE(board.state().animated);
    marquee.setEnabled(false);
    EXPECT_FALSE(board.state().animated);
    EXPECT_FALSE(board.state().disabled) << "paused is not unavailable";
}

TEST_F(Accessible, IsDisabledOnlyWithItsWindow)
{
    QWidget window;
    marquee.setParent(&window);
    window.setEnabled(false);
    EXPECT_TRUE(reader().state().disabled);
    window.setEnabled(true);
    marquee.setEnabled(false);
    EXPECT_FALSE(reader().state().disabled);
    marquee.setParent(nullptr);
}

TEST_F(Accessible, ReadsTheTextThroughAReadOnlyTextInterface)
{
    lines.setLines({"Mem", ""});
    lines.setTrailingLineBreak(false);
    marquee.setLines(&lines);
    QAccessibleTextInterface* text = reader().textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 3);
    EXPECT_EQ(text->text(0, -1), "Mem");
    EXPECT_EQ(text->text(1, 2), "e");
    EXPECT_EQ(reader().editableTextInterface(), nullptr);
    EXPECT_TRUE(reader().state().readOnly);
}

TEST_F(Accessible, AMillionCodeUnitsAreCutToAListenableName)
{
    lines.setLines({QString(1'000'000, u'a')});
    marquee.setLines(&lines);
    const QString name = reader().text(QAccessible::Name);
    EXPECT_EQ(name.size(), MostSpokenCharacters + 1);
    EXPECT_TRUE(name.endsWith(QChar(0x2026)));
    EXPECT_TRUE(name.startsWith("aaaa"));
}

TEST_F(Accessible, NoTextSourceMeansNoName)
{
    EXPECT_EQ(reader().text(QAccessible::Name), "");
    EXPECT_EQ(reader().textInterface()->characterCount(), 0);
}

TEST(SpokenText, CutsWholeCharactersAndReadsEachLineBreakAsOneSpace)
{
    StringList lines;
    lines.setTrailingLineBreak(false);
    lines.setLines({QString(MostSpokenCharacters - 1, u'x') + QString::fromUtf8("\U0001F600")});
    const QString cut = SpokenText(&lines);
    EXPECT_FALSE(cut.at(cut.size() - 2).isHighSurrogate()) << "half a character";
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));

    lines.setLineBreak("\r\n");
    lines.setLines({"a", "b"});
    EXPECT_EQ(SpokenText(&lines), "a b");
    lines.setLineBreak("\n");
    EXPECT_EQ(SpokenText(&lines), "a b");
    lines.setLines({QString(MostSpokenCharacters, u'y')});
    EXPECT_EQ(SpokenText(&lines), QString(MostSpokenCharacters, u'y')) << "fits: no ellipsis";
}

// What surrounds a text is trimmed before the cut: a text that fits is never cut.
TEST(SpokenText, TrimsBeforeItCuts)
{
    const QString fits(MostSpokenCharacters, u'z');
    for (const QString& around :
         {QStringLiteral("\r\n"), QStringLiteral("   "), QStringLiteral("\n \r\n\t")}) {
        StringList lines;
        lines.setTrailingLineBreak(false);
        lines.setLines({around + fits + around});
        EXPECT_EQ(SpokenText(&lines), fits) << around.size();
    }
    StringList withBreak({fits});
    EXPECT_EQ(SpokenText(&withBreak), fits) << "the list's own trailing CR LF";
}

// The program's own controls, named for a reader.
TEST_F(Accessible, TheWindowsControlsHaveNamesAndTheBoardItsText)
{
    app::TForm1 form;
    form.show();
    QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(form.Memo1);
    EXPECT_EQ(memo->text(QAccessible::Name), "Text to show");
    EXPECT_EQ(memo->role(), QAccessible::EditableText);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form.Button1);
    EXPECT_EQ(button->text(QAccessible::Name), "Switch");
    EXPECT_FALSE(button->text(QAccessible::Description).isEmpty());

    form.Button1->click();
    QAccessibleInterface* board = QAccessible::queryAccessibleInterface(form.Glimmage1);
    EXPECT_EQ(board->text(QAccessible::Name), "Mem");
    EXPECT_TRUE(board->state().animated);
    form.Button1->click();
    EXPECT_FALSE(board->state().animated);
}

} // namespace
} // namespace glimm
