#include <glimm/board_colours.h>
#include <glimm/glimmage.h>

#include "cell_sampler.h"
#include "designer_runs.h"
#include "glimmage_accessible.h"
#include "glimmage_private.h"
#include "glyph_cache.h"
#include "glyph_factory.h"
#include "glyph_keys.h"
#include "glyph_painter.h"
#include "glyph_renderer.h"
#include "glyph_run.h"
#include "handle_exception.h"

#include <QPainter>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>

namespace glimm {
namespace {

// Puts `color` into `held`, with its alpha or made opaque (rgb() sets the alpha to 255);
// true when that changed it. An invalid colour changes nothing.
bool takeColour(QRgb& held, const QColor& color, bool keepAlpha)
{
    const QRgb wanted = keepAlpha ? color.rgba() : color.rgb();
    if (!color.isValid() || wanted == held) {
        return false;
    }
    held = wanted;
    return true;
}

} // namespace

bool TGlimmagePrivate::movesRight() const
{
    switch (direction) {
    case TGlimmage::TDirection::LeftToRight:
        return false;
    case TGlimmage::TDirection::RightToLeft:
        return true;
    case TGlimmage::TDirection::Auto:
        break;
    }
    // Drawing never reads the text, which may fail: Auto's answer comes from where the
    // text was last read.
    return autoRightToLeft.value_or(false);
}

int TGlimmagePrivate::farEdgeColumn(QSize deviceSize) const
{
    const int cell = deviceSize.height() / FontRows;
    return cell > 0 ? deviceSize.width() / cell + 1 : FirstStart;
}

const LitCells& TGlimmagePrivate::litCells(int pitch)
{
    const auto wanted = std::tuple{cellShape, pitch, cellColor, groundColor};
    if (!lit || litMadeFor != wanted) {
        lit = cellShape == TGlimmage::TCellShape::Dot
                  ? LitCells::dots(cellColor, groundColor, pitch)
                  : LitCells(cellColor);
        litMadeFor = wanted;
    }
    return *lit;
}

namespace {
// Set once in Designer's process, on its GUI thread, before it makes a marquee.
std::atomic<bool> everyMarqueeKeepsItsOwnRun{false};
} // namespace

void designer::keepOwnRunsFromNowOn()
{
    everyMarqueeKeepsItsOwnRun = true;
}

bool TGlimmagePrivate::keepsOwnRun(bool shared) const
{
    return !shared || previewsOwnRun;
}

void TGlimmagePrivate::changeRun()
{
    if (ownRun) {
        Glyphs().removeRun(*ownRun);
        ownRun.reset();
    } else {
        ownRun = std::make_unique<GlyphRun>();
        Glyphs().addRun(*ownRun);
    }
    // The copies this marquee had on the other run are no longer its to report.
    copyEnds.clear();
    copyEndsClears = run().clearCount();
}

TGlimmagePrivate::~TGlimmagePrivate()
{
    if (ownRun) {
        Glyphs().removeRun(*ownRun);
    }
}

bool TGlimmagePrivate::readsRightToLeft(const QString& text)
{
    if (direction != TGlimmage::TDirection::Auto) {
        return direction == TGlimmage::TDirection::RightToLeft;
    }
    autoRightToLeft = text.isRightToLeft();
    return *autoRightToLeft;
}

void TGlimmagePrivate::forgetClearedCopies(const GlyphRun& run)
{
    if (run.clearCount() != copyEndsClears) {
        copyEnds.clear();
        copyEndsClears = run.clearCount();
    }
}

const TGlimmagePrivate::Copy& TGlimmagePrivate::copyOf(const QString& text, bool rightToLeft)
{
    if (!copyKnown || copy.rightToLeft != rightToLeft || copy.text != text) {
        copy.glyphs = SharedGlyphKeysOf(text, rightToLeft);
        copy.text = text;
        copy.rightToLeft = rightToLeft;
        copyKnown = true;
    }
    return copy;
}

const TGlimmagePrivate::Copy* TGlimmagePrivate::copyIfReady(const QString& text, bool rightToLeft)
{
    const bool known = copyKnown && copy.rightToLeft == rightToLeft && copy.text == text;
    // Only a running event loop could hand the glyphs back: a host that steps the board
    // itself (a render to a file, a script) gets them here, at once, as it always did.
    if (known || text.size() <= LongText || !planner ||
        QThread::currentThread()->loopLevel() == 0) {
        return &copyOf(text, rightToLeft);
    }
    planner->plan(text, rightToLeft);
    return nullptr;
}

TGlimmage::TGlimmage(QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<TGlimmagePrivate>(this))
{
    installGlimmageAccessibility();
    // Rendering's process-wide set-up happens here, on the GUI thread, before any worker
    // thread can start; a new application picks up glyphs an earlier one left unfinished.
    Glyphs().ensureSession();
    // Every pixel is painted from FBuf: nothing needs erasing first, while the ground is
    // opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, d->groundIsOpaque());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Not through the virtual Resize(): a subclass's override cannot run in here.
    FSize = deviceSize().height() / FontRows;

    // A coarse timer may stretch a step by up to 5 %, which shows as uneven motion.
    d->FTimer.setTimerType(Qt::PreciseTimer);
    d->FTimer.setInterval(d->interval);
    // The marquee's own list splits lines as a text box does, with nothing after the last.
    d->ownText.setTrailingLineBreak(false);
    connect(&d->FTimer, &QTimer::timeout, this, &TGlimmage::onTimer);
    d->planner = std::make_unique<CopyPlanner>(
        [this](const QString& text, bool rightToLeft, GlyphKeys glyphs) {
            try {
                const QString current = Text();
                if (text == current && rightToLeft == d->readsRightToLeft(current)) {
                    // Worked out here after all, should the planner have failed: where a
                    // failure reaches the handler.
                    d->copy = {text, rightToLeft,
                               glyphs ? std::move(glyphs) : SharedGlyphKeysOf(text, rightToLeft)};
                    d->copyKnown = true;
                }
                // A copy owed of a text changed since asks for the glyphs of the new one.
                const int owed = std::exchange(d->copiesOwed, 0);
                for (int owedCopy = 0; owedCopy < owed; ++owedCopy) {
                    appendTextCopy();
                }
                if (owed > 0) {
                    Paint();
                }
            } catch (...) {
                HandleException(std::current_exception());
            }
        });
    if (everyMarqueeKeepsItsOwnRun) {
        d->previewsOwnRun = true;
        d->changeRun();
    }
}

TGlimmage::~TGlimmage()
{
    // Let go of the source before anything of the marquee dies: the line list that Text
    // writes to is one of its members, and its destroyed() would otherwise reach
    // onTextChanged after the rest of the private state had gone, and emit from a marquee
    // half torn down.
    if (d->FLines) {
        disconnect(d->FLines, nullptr, this, nullptr);
    }
    d->FLines = nullptr;
    d->FTimer.stop();
}

TextSource* TGlimmage::Lines() const
{
    return d->FLines;
}

void TGlimmage::setLines(TextSource* lines)
{
    if (d->FLines == lines) {
        return;
    }
    if (d->FLines) {
        disconnect(d->FLines, nullptr, this, nullptr);
    }
    d->FLines = lines;
    if (lines != nullptr) {
        connect(lines, &TextSource::TextChanged, this, &TGlimmage::onTextChanged);
        // By now the pointer reads null, so the name is that of no text.
        connect(lines, &QObject::destroyed, this, &TGlimmage::onTextChanged);
    }
    onTextChanged();
}

QString TGlimmage::Text() const
{
    return d->FLines ? d->FLines->Text() : QString();
}

void TGlimmage::setText(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    d->ownText.setLines(text.split(lineBreak));
    setLines(&d->ownText);
}

bool TGlimmage::Loop() const
{
    return d->FLoop;
}

void TGlimmage::setLoop(bool loop)
{
    if (d->FLoop != loop) {
        d->FLoop = loop;
        emit LoopChanged(loop);
    }
}

int TGlimmage::Interval() const
{
    return d->interval;
}

void TGlimmage::setInterval(int milliseconds)
{
    milliseconds = std::clamp(milliseconds, MinInterval, MaxInterval);
    if (milliseconds == d->interval) {
        return;
    }
    d->interval = milliseconds;
    // A running timer keeps its step in hand (restarting it would push that step back);
    // it takes the new interval when the step comes (onTimer).
    if (!d->FTimer.isActive()) {
        d->FTimer.setInterval(milliseconds);
    }
    emit IntervalChanged(milliseconds);
}

int TGlimmage::Step() const
{
    return d->step;
}

void TGlimmage::setStep(int columns)
{
    columns = std::clamp(columns, 1, ScrollStep);
    if (columns != d->step) {
        d->step = columns;
        emit StepChanged(columns);
    }
}

QColor TGlimmage::CellColor() const
{
    return QColor::fromRgb(d->cellColor);
}

void TGlimmage::setCellColor(const QColor& color)
{
    if (takeColour(d->cellColor, color, false)) {
        Paint();
        emit CellColorChanged(CellColor());
    }
}

QColor TGlimmage::GroundColor() const
{
    return QColor::fromRgba(d->groundColor);
}

void TGlimmage::setGroundColor(const QColor& color)
{
    if (takeColour(d->groundColor, color, true)) {
        // A ground with alpha lets what lies behind the board show through it.
        setAttribute(Qt::WA_OpaquePaintEvent, d->groundIsOpaque());
        Paint();
        emit GroundColorChanged(GroundColor());
    }
}

int TGlimmage::Gap() const
{
    return d->gap;
}

void TGlimmage::setGap(int columns)
{
    columns = std::clamp(columns, 0, MaxGap);
    if (columns != d->gap) {
        d->gap = columns;
        emit GapChanged(columns);
    }
}

bool TGlimmage::EnterFromEdge() const
{
    return d->enterFromEdge;
}

void TGlimmage::setEnterFromEdge(bool fromEdge)
{
    if (fromEdge != d->enterFromEdge) {
        d->enterFromEdge = fromEdge;
        emit EnterFromEdgeChanged(fromEdge);
    }
}

TGlimmage::TCellShape TGlimmage::CellShape() const
{
    return d->cellShape;
}

void TGlimmage::setCellShape(TCellShape shape)
{
    if (shape == d->cellShape) {
        return;
    }
    d->cellShape = shape;
    Paint();
    emit CellShapeChanged(shape);
}

bool TGlimmage::SharedRun() const
{
    return d->sharedRun;
}

void TGlimmage::setSharedRun(bool shared)
{
    if (shared == d->sharedRun) {
        return;
    }
    d->sharedRun = shared;
    if (d->keepsOwnRun(shared) != static_cast<bool>(d->ownRun)) {
        d->changeRun();
        Paint();
    }
    emit SharedRunChanged(shared);
}

TGlimmage::TDirection TGlimmage::Direction() const
{
    return d->direction;
}

void TGlimmage::setDirection(TDirection direction)
{
    if (direction == d->direction) {
        return;
    }
    const bool wasMovingRight = d->movesRight();
    d->direction = direction;
    // The text's next copy reads the new way.
    d->copyKnown = false;
    d->autoRightToLeft.reset();
    if (direction == TDirection::Auto && d->FLines) {
        d->readsRightToLeft(d->FLines->Text());
    }
    // What is on the board turns round at once.
    if (d->movesRight() != wasMovingRight) {
        Paint();
    }
    emit DirectionChanged(direction);
}

bool TGlimmage::Enabled() const
{
    return d->FTimer.isActive();
}

void TGlimmage::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    setRunning(enabled);
}

void TGlimmage::Execute()
{
    appendTextCopy();
    Paint();
    setRunning(true);
}

void TGlimmage::Restart()
{
    d->run().clear();
    d->copiesOwed = 0;
    appendTextCopy();
    Paint();
}

qint64 TGlimmage::CycleSteps() const
{
    const QString text = Text();
    const int pitch = GlyphPitchFor(deviceSize().height());
    if (text.isEmpty() || pitch == 0) {
        return 1;
    }
    // Each record stands right after the one before it, so a copy of several glyphs takes
    // the same columns wherever it is; the frames come round again once the run has moved
    // a whole number of copies and a whole number of steps.
    const std::vector<GlyphKey>& glyphs = *d->copyOf(text, d->readsRightToLeft(text)).glyphs;
    if (glyphs.empty()) {
        return 1;
    }
    qint64 copyColumns = d->gap;
    Glyphs().beginPass();
    for (const GlyphKey& key : glyphs) {
        copyColumns += Glyphs().glyphOf(key, pitch).columns();
    }
    const qint64 step = d->step;
    if (glyphs.size() == 1 && !d->enterFromEdge) {
        // A copy of one glyph goes on only once the one before it has left, and on an empty
        // run: at FontCols, on the step the last one's reach passed the left edge.
        const qint64 reach = Glyphs().glyphOf(glyphs.front(), pitch).reach();
        return (FontCols + reach) / step + 1;
    }
    if (!d->enterFromEdge) {
        return copyColumns / std::gcd(copyColumns, step);
    }
    // From the edge, a copy goes on when the first glyph of the one before it has left
    // (on the step the run moves past its reach), at the far edge or after that copy and
    // the gap, whichever is further. How far apart two copies start depends only on where
    // the first stood against the steps: the copies come round once that does.
    const qint64 reach = Glyphs().glyphOf(glyphs.front(), pitch).reach();
    const qint64 edge = d->farEdgeColumn(deviceSize());
    std::vector<qint64> startOfPhase(static_cast<std::size_t>(step), -1);
    for (qint64 start = edge;;) {
        qint64& seen = startOfPhase[static_cast<std::size_t>(start % step)];
        if (seen >= 0) {
            return (start - seen) / step;
        }
        seen = start;
        const qint64 leftAt = (start + reach + 1 + step - 1) / step * step;
        start = std::max(start + copyColumns, leftAt + edge);
    }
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

static_assert(GlyphCache::DefaultBudget == TGlimmage::DefaultGlyphCacheBudget);

qint64 TGlimmage::GlyphCacheBudget()
{
    return FontCache().budget();
}

void TGlimmage::setGlyphCacheBudget(qint64 bytes)
{
    FontCache().setBudget(bytes);
}

qint64 TGlimmage::GlyphCacheBytes()
{
    return FontCache().bytes();
}

void TGlimmage::TimerOnTime()
{
    GlyphRun& run = d->run();
    // A long copy comes a slice at a time: at least one a step, event loop or not.
    Glyphs().appendSlice();
    run.advance(d->step);
    // The copies of this marquee whose last glyph has now left the board.
    d->forgetClearedCopies(run);
    QStringList copiesShown;
    while (!d->copyEnds.empty() && d->copyEnds.front().end <= run.goneCount()) {
        copiesShown += std::move(d->copyEnds.front().text);
        d->copyEnds.pop_front();
    }
    if (d->FLoop && run.wantsCopyOf(textLength())) {
        // The same as Execute, but for the frame, which this step draws once at its end.
        appendTextCopy();
        setRunning(true);
    }
    Paint();
    // Last, so that a host that answers with a new text finds the step done.
    for (const QString& text : std::as_const(copiesShown)) {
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
        d->frameStale = true;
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
    Glyphs().prepare(GlyphPitchFor(deviceSize().height()));
    Resize();
}

void TGlimmage::changeEvent(QEvent* event)
{
    // However the widget's enabled state came to change, the animation follows it.
    if (event->type() == QEvent::EnabledChange) {
        setRunning(isEnabled());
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
    // Restarting a running timer would push the next step back.
    if (d->FTimer.isActive() == running) {
        return;
    }
    if (running) {
        d->FTimer.start();
    } else {
        d->FTimer.stop();
    }
    announceRunning(*this);
    emit EnabledChanged(running);
}

qsizetype TGlimmage::textLength() const
{
    // In glyphs: how many records a copy of the text makes.
    if (!d->FLines) {
        return 0;
    }
    // Asked on every step: the glyphs are worked out again only when the text may have
    // changed, which a source says, or which its length gives away.
    if (!d->copyKnown || d->copy.text.size() != d->FLines->Length()) {
        const QString text = d->FLines->Text();
        // None wanted until the glyphs of a long text are known.
        if (d->copyIfReady(text, d->readsRightToLeft(text)) == nullptr) {
            return 0;
        }
    }
    return static_cast<qsizetype>(d->copy.glyphs->size());
}

void TGlimmage::appendTextCopy()
{
    const QString text = d->FLines ? d->FLines->Text() : QString();
    // The pitch of the board as it is now, never a stale one: a glyph is cached for as
    // long as the cache keeps it. Glyphs are rendered into a square of whole cells at that pitch,
    // so that every pixel falls in a cell of its own: the rows below the grid would
    // otherwise fold into the last cell row and column and spoil the glyph for good.
    const int pitch = GlyphPitchFor(deviceSize().height());
    // A widget lower than FontRows pixels cannot render a glyph worth keeping for good:
    // the copy comes once it has grown.
    if (text.isEmpty() || pitch == 0) {
        return;
    }

    const TGlimmagePrivate::Copy* copy = d->copyIfReady(text, d->readsRightToLeft(text));
    if (copy == nullptr) {
        ++d->copiesOwed;
        return;
    }
    // Held here: a long copy is appended a slice at a time, after this has returned.
    const GlyphKeys glyphs = copy->glyphs;
    // A text of characters that draw nothing (zero-width spaces, bidi marks) is no text.
    if (glyphs->empty()) {
        return;
    }
    GlyphRun& run = d->run();
    if (d->gap > 0 || d->enterFromEdge) {
        std::optional<int> edge;
        if (d->enterFromEdge) {
            edge = d->farEdgeColumn(deviceSize());
        }
        run.placeNext(run.isEmpty() && run.promised() == 0 ? 0 : d->gap, edge);
    }
    const std::uint64_t end = run.nextRecordNumber() + glyphs->size();
    Glyphs().appendCopy(run, glyphs, pitch);
    d->forgetClearedCopies(run);
    d->copyEnds.push_back({end, text});
    announceName(*this, d->announcedName);
}

void TGlimmage::renderFrame()
{
    d->frameStale = false;
    const QSize size = deviceSize();
    FSize = size.height() / FontRows;
    const QImage::Format format = frameFormatFor(d->groundColor);
    if (FBuf.size() != size || FBuf.format() != format) {
        FBuf = QImage(size, format);
    }
    FBuf.setDevicePixelRatio(devicePixelRatioF());
    FBuf.fill(qPremultiply(d->groundColor));

    if (FSize > 0) {
        const int lastColumn = size.width() / FSize;
        // The run is in order, so the glyphs that reach into the frame are a prefix of it;
        // those still pending are rendered now.
        GlyphRun& run = d->run();
        const bool rightward = d->movesRight();
        const LitCells& lit = d->litCells(FSize);
        run.settle(lastColumn);
        for (qsizetype index = 0; index < run.settledCount(); ++index) {
            const TFontClass record = run[index];
            if (record.Start() > lastColumn) {
                break;
            }
            drawGlyph(FBuf, record, lastColumn, FSize, lit, rightward);
        }
    }
}

void TGlimmage::onTextChanged()
{
    d->copyKnown = false;
    d->autoRightToLeft.reset();
    announceName(*this, d->announcedName);
    emit TextChanged();
}

bool TGlimmage::frameIsStale() const
{
    return d->frameStale || FBuf.size() != deviceSize() ||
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
    if (d->FTimer.interval() != d->interval) {
        d->FTimer.setInterval(d->interval);
    }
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
