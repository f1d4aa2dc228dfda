#pragma once

// The window keeps the names it has always had (TForm1, unit1, Memo1, Button1, Button1Click,
// Glimmage1): hosts, scripts and people who know the window know it by them.

#include "text/notification.h"
#include "window/message_memo.h"

#include <QWidget>
#include <optional>

class QFrame;
class QShortcut;
class QPushButton;

namespace glimm {
class TGlimmage;
}

namespace glimm::app {

class MemoLines;

// The main window: the marquee above a panel with the memo whose text it shows and the
// "Switch" button that starts and pauses it.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The client area it opens with, in pixels at 96 dots per inch.
    static constexpr QSize ClientSize{624, 441};
    static constexpr int PanelHeight = 121;

    // What the memo holds when the window opens, unless the command line gives a text.
    static QString StartingText() { return QStringLiteral("Mem\n"); }

    explicit TForm1(QWidget* parent = nullptr);

    // A text from elsewhere than the memo: it goes into the memo and to the board, as
    // Switch hands it, and whether the board runs stays as it is. The board shows it from
    // its next copy of the text on.
    void takeText(const QString& text);
    // Starts (true) or pauses the board as Switch does, unless it is so already.
    void runBoard(bool run);

    // Puts `text` on the board at once, in `look` over the standing text's own, until
    // endNotice(). Meanwhile the memo still takes texts and Switch still starts and pauses
    // the board, but the board shows the notice.
    void showNotice(const QString& text, const BoardLook& look);
    // The standing text again, from its start and in its own look.
    void endNotice();
    bool showingNotice() const { return standingLook_.has_value(); }
    // Turns the board, or, under a notice of another direction, the standing text it
    // comes back to.
    void turnBoard(TGlimmage::TDirection direction);

    // The text the board stands for: the memo's, whatever notice shows.
    TextSource& standingText() const;

    // Full screen, the board fills the screen and the panel hides; back in a window, the
    // panel returns. F11 switches, Escape leaves full screen, Ctrl+Q quits.
    void setFullScreen(bool on);

    // The window's components, owned by it.
    QFrame* const Panel1;
    MessageMemo* const Memo1;
    QPushButton* const Button1;
    TGlimmage* const Glimmage1;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Hands the memo's lines to the marquee and starts or pauses it.
    void Button1Click();
    // Whether the board fills the screen alone, the panel hidden.
    bool boardAlone() const;
    void showBoardAloneIfFull();

    MemoLines* const memoLines_;
    // The look a notice covers, while one shows, and the notice's own.
    std::optional<BoardLook> standingLook_;
    BoardLook noticeLook_;
    QShortcut* const leaveFullScreen_;
    // Where the window was before it went full screen, to go back to; its place only
    // where it had been shown.
    QRect windowedGeometry_;
    bool windowedGeometryPlaced_ = false;
    // Full screen was asked for and not left since, whatever the window manager made of it.
    bool fullScreenAsked_ = false;
};

} // namespace glimm::app
