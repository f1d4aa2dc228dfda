#include "widget/glimmage_accessible.h"

#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include <QAccessible>
#include <algorithm>

namespace glimm {
namespace {

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    if (auto* marquee = qobject_cast<TGlimmage*>(object)) {
        return new GlimmageAccessible(marquee);
    }
    return nullptr;
}

} // namespace

GlimmageAccessible::GlimmageAccessible(TGlimmage* marquee)
    : QAccessibleWidget(marquee, QAccessible::Animation)
{
}

TGlimmage* GlimmageAccessible::marquee() const
{
    // Null once the marquee's own destructor has run: QWidget's destructor still tells
    // readers the widget is going, and a reader may ask it things then.
    return qobject_cast<TGlimmage*>(widget());
}

QString GlimmageAccessible::spoken() const
{
    const TGlimmage* board = marquee();
    return board != nullptr ? SpokenText(board->Lines()) : QString();
}

bool GlimmageAccessible::running() const
{
    const TGlimmage* board = marquee();
    return board != nullptr && board->Enabled();
}

QString GlimmageAccessible::text(QAccessible::Text which) const
{
    switch (which) {
    case QAccessible::Name:
        // A name the host gave the widget comes first, as for any widget.
        return widget()->accessibleName().isEmpty() ? spoken() : widget()->accessibleName();
    case QAccessible::Description:
        if (!widget()->accessibleDescription().isEmpty()) {
            return widget()->accessibleDescription();
        }
        return running() ? QStringLiteral("Sign board, running")
                         : QStringLiteral("Sign board, paused");
    default:
        return QAccessibleWidget::text(which);
    }
}

QAccessible::State GlimmageAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.animated = running();
    state.readOnly = true;
    // Paused is not unavailable: the marquee's own flag says whether it animates. It is
    // disabled to a reader only along with a disabled window or parent.
    const QWidget* parent = widget()->parentWidget();
    state.disabled = parent != nullptr && !parent->isEnabled();
    return state;
}

void* GlimmageAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

void GlimmageAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

int GlimmageAccessible::selectionCount() const
{
    return 0;
}

void GlimmageAccessible::addSelection(int, int) {}

void GlimmageAccessible::removeSelection(int) {}

void GlimmageAccessible::setSelection(int, int, int) {}

int GlimmageAccessible::cursorPosition() const
{
    return 0;
}

void GlimmageAccessible::setCursorPosition(int) {}

QString GlimmageAccessible::text(int startOffset, int endOffset) const
{
    const QString text = spoken();
    if (endOffset < 0 || endOffset > text.size()) {
        endOffset = static_cast<int>(text.size());
    }
    startOffset = std::clamp(startOffset, 0, endOffset);
    return text.mid(startOffset, endOffset - startOffset);
}

int GlimmageAccessible::characterCount() const
{
    return static_cast<int>(spoken().size());
}

QRect GlimmageAccessible::characterRect(int) const
{
    // The glyphs move on every step: no character keeps a place on screen.
    return {};
}

int GlimmageAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

void GlimmageAccessible::scrollToSubstring(int, int) {}

QString GlimmageAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

void installGlimmageAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)installed;
}

void announceName(TGlimmage& marquee, QString& announced)
{
    // A name the host gave the marquee does not change with its text.
    if (!QAccessible::isActive() || !marquee.accessibleName().isEmpty()) {
        return;
    }
    QString name = SpokenText(marquee.Lines());
    if (name == announced) {
        return;
    }
    announced = std::move(name);
    QAccessibleEvent event(&marquee, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void announceRunning(TGlimmage& marquee)
{
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessible::State changed;
    changed.animated = true;
    QAccessibleStateChangeEvent state(&marquee, changed);
    QAccessible::updateAccessibility(&state);
    QAccessibleEvent description(&marquee, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

} // namespace glimm
