#pragma once

#include "board/spoken_text.h"

#include <QAccessibleWidget>
#include <QString>

namespace glimm {

class TGlimmage;
class TextSource;

// How screen readers meet a marquee: an animation named by the text it shows, described
// as running or paused, animated while it runs, with its text readable through a
// read-only text interface.
class GlimmageAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit GlimmageAccessible(TGlimmage* marquee);

    QString text(QAccessible::Text which) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface, over the spoken text. Nothing can be selected or typed.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    TGlimmage* marquee() const;
    QString spoken() const;
    bool running() const;
};

// Hands Qt the accessible interface of every marquee; installed once per process.
void installGlimmageAccessibility();

// Tell screen readers, when any listen, that the marquee's name may have changed: they
// hear of it only when it differs from the one they were last told of.
void announceName(TGlimmage& marquee, QString& announced);
// Tell screen readers that the marquee started or paused.
void announceRunning(TGlimmage& marquee);

} // namespace glimm
