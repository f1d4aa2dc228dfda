#include "window/unit1.h"

#include <glimm/glimmage.h>
#include <glimm/ui_font.h>

#include "window/memo_lines.h"
#include "window/message_memo.h"

#include <QEvent>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace glimm::app {

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , Panel1(new QFrame(this))
    , Memo1(new MessageMemo(Panel1))
    , Button1(new QPushButton(QStringLiteral("Switch"), Panel1))
    , Glimmage1(new TGlimmage(this))
    , memoLines_(new MemoLines(Memo1))
    , leaveFullScreen_(new QShortcut(QKeySequence(Qt::Key_Escape), this))
{
    setWindowTitle(QStringLiteral("Glimm"));
    QFont font = UiFont();
    font.setPointSize(9);
    setFont(font);

    // The marquee takes all of the window above the panel and follows its size.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Glimmage1, 1);
    // The window may still shrink the board below the height at which it draws glyphs
    // (it then shows grey), as it could before the board had a minimum size of its own.
    Glimmage1->setMinimumSize(1, 1);
    layout->addWidget(Panel1);
    Panel1->setFixedHeight(PanelHeight);

    // Inside the panel, the controls keep the places they were designed at.
    Memo1->setGeometry(40, 16, 185, 89);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);
    Memo1->setPlainText(StartingText());
    Button1->setGeometry(328, 16, 75, 25);
    setTabOrder(Memo1, Button1);

    // What a screen reader says of the controls; the board names itself by its text.
    Memo1->setAccessibleName(QStringLiteral("Text to show"));
    Memo1->setAccessibleDescription(QStringLiteral("The text the sign board shows"));
    Button1->setAccessibleDescription(QStringLiteral("Starts or pauses the sign board"));

    Glimmage1->setEnabled(false);
    // The board knows its text from the start, though it shows it only once started: a
    // screen reader can then say what it will show before anyone presses Switch.
    Glimmage1->setLines(memoLines_);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    // Keys for a sign on a screen with no panel to click on.
    connect(new QShortcut(QKeySequence(Qt::Key_F11), this), &QShortcut::activated, this,
            [this] { setFullScreen(!boardAlone()); });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this), &QShortcut::activated, this,
            &QWidget::close);
    // Escape means something only in full screen; in the window it stays the memo's.
    leaveFullScreen_->setEnabled(false);
    connect(leaveFullScreen_, &QShortcut::activated, this, [this] { setFullScreen(false); });

    resize(ClientSize);
}

void TForm1::setFullScreen(bool on)
{
    fullScreenAsked_ = on;
    // Frameless from the first frame: a compositor that answers with a maximized window
    // (a kiosk's, which leaves decorations to the client) would otherwise show a title bar
    // above the board. A new flag hides a shown window, which is shown again below.
    const bool shown = isVisible();
    const QRect windowed = geometry();
    if (windowFlags().testFlag(Qt::FramelessWindowHint) != on) {
        setWindowFlag(Qt::FramelessWindowHint, on);
        if (shown) {
            // Made anew, the window asks for the keyboard again: with no window manager,
            // nobody else gives it, and F11 would no longer reach it.
            show();
            activateWindow();
        }
    }
    if (on != isFullScreen()) {
        // Asking is all a window can do, and only a window manager answers: a kiosk runs
        // none, and its window would stay the size it was. So the window takes the screen
        // itself, and gives it back; where a window manager does the same, this changes
        // nothing. The size comes before the state, which a later size would take back.
        if (on) {
            windowedGeometry_ = windowed;
            windowedGeometryPlaced_ = shown;
            // No screen at all (every output unplugged): the state alone is asked for.
            if (const QScreen* shownOn = screen()) {
                setGeometry(shownOn->geometry());
            }
            setWindowState(windowState() | Qt::WindowFullScreen);
        } else {
            setWindowState(windowState() & ~Qt::WindowFullScreen);
            if (windowedGeometryPlaced_) {
                setGeometry(windowedGeometry_);
            } else {
                // Never shown in a window: its place is the window manager's to choose.
                resize(windowedGeometry_.size());
            }
        }
    }
    showBoardAloneIfFull();
}

bool TForm1::boardAlone() const
{
    // Asked for, full screen is the board alone, whatever the compositor granted: full
    // screen, a maximized window, or nothing at all.
    return isFullScreen() || fullScreenAsked_;
}

void TForm1::showBoardAloneIfFull()
{
    const bool alone = boardAlone();
    Panel1->setVisible(!alone);
    leaveFullScreen_->setEnabled(alone);
}

void TForm1::changeEvent(QEvent* event)
{
    // Follows the state whoever changed it: these keys, the command line or the window
    // manager.
    if (event->type() == QEvent::WindowStateChange) {
        showBoardAloneIfFull();
    }
    QWidget::changeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    showBoardAloneIfFull();
    QWidget::resizeEvent(event);
}

void TForm1::takeText(const QString& text)
{
    if (Memo1->message() != text) {
        Memo1->setMessage(text);
    }
    if (!showingNotice()) {
        Glimmage1->setLines(memoLines_);
    }
}

TextSource& TForm1::standingText() const
{
    return *memoLines_;
}

void TForm1::showNotice(const QString& text, const BoardLook& look)
{
    if (!standingLook_) {
        standingLook_ = BoardLook{Glimmage1->CellColor(), Glimmage1->GroundColor(),
                                  Glimmage1->Interval(), Glimmage1->Step(), Glimmage1->Direction()};
    }
    noticeLook_ = look;
    Glimmage1->setCellColor(look.cellColor.value_or(*standingLook_->cellColor));
    Glimmage1->setGroundColor(look.groundColor.value_or(*standingLook_->groundColor));
    Glimmage1->setInterval(look.interval.value_or(*standingLook_->interval));
    Glimmage1->setStep(look.step.value_or(*standingLook_->step));
    Glimmage1->setDirection(look.direction.value_or(*standingLook_->direction));
    Glimmage1->setText(text);
    Glimmage1->Restart();
}

void TForm1::turnBoard(TGlimmage::TDirection direction)
{
    if (standingLook_) {
        standingLook_->direction = direction;
        if (noticeLook_.direction) {
            return;
        }
    }
    Glimmage1->setDirection(direction);
}

void TForm1::endNotice()
{
    if (!standingLook_) {
        return;
    }
    const BoardLook standing = *std::exchange(standingLook_, std::nullopt);
    Glimmage1->setCellColor(*standing.cellColor);
    Glimmage1->setGroundColor(*standing.groundColor);
    Glimmage1->setInterval(*standing.interval);
    Glimmage1->setStep(*standing.step);
    Glimmage1->setDirection(*standing.direction);
    // A notice counted in copies stops the board refilling with its last.
    Glimmage1->setLoop(true);
    Glimmage1->setLines(memoLines_);
    Glimmage1->Restart();
}

void TForm1::runBoard(bool run)
{
    if (Glimmage1->Enabled() != run) {
        Button1Click();
    }
}

void TForm1::Button1Click()
{
    // Over a notice, Switch pauses or starts the notice; its text comes after.
    if (!showingNotice()) {
        Glimmage1->setLines(memoLines_);
    }
    Glimmage1->setEnabled(!Glimmage1->Enabled());
}

} // namespace glimm::app
