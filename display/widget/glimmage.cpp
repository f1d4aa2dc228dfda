#include <glimm/glimmage.h>

#include "board/handle_exception.h"
#include "glyphs/cell_sampler.h"
#include "glyphs/face_glyphs.h"
#include "glyphs/glyph_cache.h"
#include "widget/glimmage_accessible.h"
#include "widget/glimmage_private.h"

#include <QPainter>

namespace glimm {

// The widget's names for the board's values are the board's own, number for number.
static_assert(static_cast<int>(TGlimmage::TDirection::RightToLeft) ==
              static_cast<int>(BoardCore::Direction::RightToLeft));
static_assert(static_cast<int>(TGlimmage::TCellShape::Dot) ==
              static_cast<int>(BoardCore::CellShape::Dot));
static_assert(TGlimmage::TickInterval == BoardCore::TickInterval &&
              TGlimmage::MinInterval == BoardCore::MinInterval &&
              TGlimmage::MaxInterval == BoardCore::MaxInterval &&
              TGlimmage::DefaultStep == BoardCore::DefaultStep &&
              TGlimmage::MaxGap == BoardCore::MaxGap);
static_assert(GlyphCache::DefaultBudget == TGlimmage::DefaultGlyphCacheBudget);

QSize TGlimmagePrivate::boardDeviceSize() const
{
    return q.deviceSize();
}

void TGlimmagePrivate::boardTimerDue()
{
    q.onTimer();
}

void TGlimmagePrivate::boardChanged()
{
    q.Paint();
}

void TGlimmagePrivate::boardTextChanged()
{
    q.onTextChanged();
}

void TGlimmagePrivate::boardLinesChanged()
{
    emit q.LinesChanged(core.lines());
}

void TGlimmagePrivate::boardRunningChanged(bool running)
{
    announceRunning(q);
    emit q.EnabledChanged(running);
}

void TGlimmagePrivate::boardCopyAppended()
{
    announceName(q, announcedName);
}

TGlimmage::TGlimmage(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<TGlimmagePrivate>(*this))
{
    installGlimmageAccessibility();
    // Every pixel is painted from FBuf: nothing needs erasing first, while the ground is
    // opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, d->core.groundIsOpaque());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Not through the virtual Resize(): a subclass's override cannot run in here.
    FSize = deviceSize().height() / FontRows;
}

TGlimmage::~TGlimmage() = default;

TextSource* TGlimmage::Lines() const
{
    return d->core.lines();
}

void TGlimmage::setLines(TextSource* lines)
{
    d->core.setLines(lines);
}

QString TGlimmage::Text() const
{
    return d->core.text();
}

void TGlimmage::setText(const QString& text)
{
    d->core.setText(text);
}

bool TGlimmage::Loop() const
{
    return d->core.loop();
}

void TGlimmage::setLoop(bool loop)
{
    if (d->core.setLoop(loop)) {
        emit LoopChanged(loop);
    }
}

int TGlimmage::Interval() const
{
    return d->core.interval();
}

void TGlimmage::setInterval(int milliseconds)
{
    if (d->core.setInterval(milliseconds)) {
        emit IntervalChanged(d->core.interval());
    }
}

int TGlimmage::Step() const
{
    return d->core.step();
}

void TGlimmage::setStep(int columns)
{
    if (d->core.setStep(columns)) {
        emit StepChanged(d->core.step());
    }
}

QColor TGlimmage::CellColor() const
{
    return QColor::fromRgb(d->core.cellColor());
}

void TGlimmage::setCellColor(const QColor& color)
{
    if (d->core.setCellColor(color)) {
        emit CellColorChanged(CellColor());
    }
}

QColor TGlimmage::GroundColor() const
{
    return QColor::fromRgba(d->core.groundColor());
}

void TGlimmage::setGroundColor(const QColor& color)
{
    if (d->core.setGroundColor(color)) {
        // A ground with alpha lets what lies behind the board show through it: set before
        // the paint event the new ground asked for.
        setAttribute(Qt::WA_OpaquePaintEvent, d->core.groundIsOpaque());
        emit GroundColorChanged(GroundColor());
    }
}

int TGlimmage::Gap() const
{
    return d->core.gap();
}

void TGlimmage::setGap(int columns)
{
    if (d->core.setGap(columns)) {
        emit GapChanged(d->core.gap());
    }
}

bool TGlimmage::EnterFromEdge() const
{
    return d->core.enterFromEdge();
}

void TGlimmage::setEnterFromEdge(bool fromEdge)
{
    if (d->core.setEnterFromEdge(fromEdge)) {
        emit EnterFromEdgeChanged(fromEdge);
    }
}

TGlimmage::TCellShape TGlimmage::CellShape() const
{
    return static_cast<TCellShape>(d->core.cellShape());
}

void TGlimmage::setCellShape(TCellShape shape)
{
    if (d->core.setCellShape(static_cast<BoardCore::CellShape>(shape))) {
        emit CellShapeChanged(shape);
    }
}

bool TGlimmage::SharedRun() const
{
    return d->core.sharedRun();
}

void TGlimmage::setSharedRun(bool shared)
{
    if (d->core.setSharedRun(shared)) {
        emit SharedRunChanged(shared);
    }
}

TGlimmage::TDirection TGlimmage::Direction() const
{
    return static_cast<TDirection>(d->core.direction());
}

void TGlimmage::setDirection(TDirection direction)
{
    if (d->core.setDirection(static_cast<BoardCore::Direction>(direction))) {
        emit DirectionChanged(direction);
    }
}

bool TGlimmage::Enabled() const
{
    return d->core.running();
}

void TGlimmage::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    setRunning(enabled);
}

void TGlimmage::Execute()
{
    d->core.execute();
}

void TGlimmage::Restart()
{
    d->core.restart();
}

qint64 TGlimmage::CycleSteps() const
{
    return d->core.cycleSteps();
}

QImage TGlimmage::frame() const
{
    if (frameIsStale()) {
        // The frame is a cache of the run as it stands: building it changes nothing a
        // reader of the marquee could tell.
        const_cast<TGlimmage*>(this)->rebuildFrame();
    }
    return FBuf;
}

QSize TGlimmage::sizeHint() const
{
    constexpr int pitch = 10;
    return {2 * FontCols * pitch, FontRows * pitch};
}

QSize TGlimmage::minimumSizeHint() const
{
    return {FontCols, FontRows};
}

qint64 TGlimmage::GlyphCacheBudget()
{
    return FontCache().budget();
}

void TGlimmage::setGlyphCacheBudget(qint64 bytes)
{
    SetGlyphCacheBudget(bytes);
}

qint64 TGlimmage::GlyphCacheBytes()
{
    return glimm::GlyphCacheBytes();
}

void TGlimmage::TimerOnTime()
{
    const QStringList copiesShown = d->core.advance();
    Paint();
    // Last, so that a host that answers with a new text finds the step done.
    for (const QString& text : copiesShown) {
        emit CopyShown(text);
    }
}

void TGlimmage::Resize()
{
    FSize = deviceSize().height() / FontRows;
}

void TGlimmage::Paint()
{
    // A frame nobody can see is not built: the run moves on all the same, and the frame
    // is built when the board shows again (see paintEvent).
    if (!isVisible() || window()->isMinimized()) {
        d->core.markFrameStale();
        return;
    }
    renderFrame();
    update();
}

TFontData TGlimmage::BitmapToFontData(const QImage& bitmap) const
{
    return SampleCells(bitmap, FSize);
}

void TGlimmage::paintEvent(QPaintEvent*)
{
    // A frame drawn for another size or screen is stale; otherwise the last frame stands,
    // so a paused marquee shows exactly what it showed when it stopped.
    if (frameIsStale()) {
        rebuildFrame();
    }
    QPainter(this).drawImage(0, 0, FBuf);
}

void TGlimmage::resizeEvent(QResizeEvent*)
{
    d->core.resized(deviceSize());
    Resize();
}

void TGlimmage::changeEvent(QEvent* event)
{
    // However the widget's enabled state came to change, the animation follows it.
    if (event->type() == QEvent::EnabledChange) {
        setRunning(isEnabled());
    }
    // A font the host set on the board, or on a parent of it (Designer's font property
    // among them), chooses the face; its size stays the board's.
    if (event->type() == QEvent::FontChange) {
        d->core.setFont(font());
    }
    QWidget::changeEvent(event);
}

QSize TGlimmage::deviceSize() const
{
    const qreal ratio = devicePixelRatioF();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

void TGlimmage::setRunning(bool running)
{
    d->core.setRunning(running);
}

void TGlimmage::renderFrame()
{
    FSize = d->core.renderFrame(FBuf, deviceSize(), devicePixelRatioF());
}

void TGlimmage::onTextChanged()
{
    announceName(*this, d->announcedName);
    emit TextChanged();
}

bool TGlimmage::frameIsStale() const
{
    return d->core.frameStale() || FBuf.size() != deviceSize() ||
           FBuf.devicePixelRatio() != devicePixelRatioF();
}

void TGlimmage::rebuildFrame()
{
    // No failure may leave a paint event, or a host's call: it would end the program.
    try {
        renderFrame();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TGlimmage::onTimer()
{
    nextStep();
}

void TGlimmage::nextStep()
{
    try {
        TimerOnTime();
    } catch (...) {
        HandleException(std::current_exception());
        // The run has moved on, whatever failed after that: the frame shows where it
        // stands, so the picture does not jump once the failure clears.
        try {
            Paint();
        } catch (...) {
            HandleException(std::current_exception());
        }
    }
}

} // namespace glimm
