#include "board/board_core.h"

#include "board/designer_runs.h"
#include "board/handle_exception.h"
#include "board/spoken_text.h"
#include "glyphs/face_glyphs.h"
#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_factory.h"

#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <atomic>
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

// Set once in Designer's process, on its GUI thread, before it makes a marquee.
std::atomic<bool> everyBoardKeepsItsOwnRun{false};

} // namespace

void designer::keepOwnRunsFromNowOn()
{
    everyBoardKeepsItsOwnRun = true;
}

BoardCore::BoardCore(BoardHost& host, QObject& owner)
    : host_(host)
    , owner_(owner)
    , glyphs_(GlyphsOf({}))
    , timer_(&owner)
{
    // Rendering's process-wide set-up happens here, on the GUI thread, before any worker
    // thread can start; a new application picks up glyphs an earlier one left unfinished.
    glyphs_->factory.ensureSession();
    // A coarse timer may stretch a step by up to 5 %, which shows as uneven motion.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_);
    QObject::connect(&timer_, &QTimer::timeout, &owner, [this] {
        if (timer_.interval() != interval_) {
            timer_.setInterval(interval_);
        }
        host_.boardTimerDue();
    });
    // The board's own list splits lines as a text box does, with nothing after the last.
    ownText_.setTrailingLineBreak(false);
    planner_ = std::make_unique<CopyPlanner>(
        [this](const QString& text, bool rightToLeft, GlyphKeys glyphs) {
            onPlanned(text, rightToLeft, std::move(glyphs));
        });
    if (everyBoardKeepsItsOwnRun) {
        previewsOwnRun_ = true;
        changeRun();
    }
}

BoardCore::~BoardCore()
{
    // Let go of the source before anything of the board dies: the line list that setText
    // writes to is one of its members, and its destroyed() would otherwise reach
    // onTextChanged after the rest had gone, and reach a host half torn down.
    QObject::disconnect(linesChanged_);
    QObject::disconnect(linesDestroyed_);
    lines_ = nullptr;
    timer_.stop();
    if (ownRun_) {
        glyphs_->factory.removeRun(*ownRun_);
    }
}

void BoardCore::onPlanned(const QString& text, bool rightToLeft, GlyphKeys glyphs)
{
    try {
        const QString current = this->text();
        if (text == current && rightToLeft == readsRightToLeft(current)) {
            // Worked out here after all, should the planner have failed: where a failure
            // reaches the handler.
            copy_ = {text, rightToLeft,
                     glyphs ? std::move(glyphs) : SharedGlyphKeysOf(text, rightToLeft)};
            copyKnown_ = true;
        }
        // A copy owed of a text changed since asks for the glyphs of the new one.
        const int owed = std::exchange(copiesOwed_, 0);
        for (int owedCopy = 0; owedCopy < owed; ++owedCopy) {
            appendTextCopy();
        }
        if (owed > 0) {
            host_.boardChanged();
        }
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void BoardCore::setLines(TextSource* lines)
{
    if (lines_ == lines) {
        return;
    }
    QObject::disconnect(linesChanged_);
    QObject::disconnect(linesDestroyed_);
    lines_ = lines;
    if (lines != nullptr) {
        linesChanged_ = QObject::connect(lines, &TextSource::TextChanged, &owner_,
                                         [this] { onTextChanged(); });
        // By now the pointer reads null, so the name is that of no text.
        linesDestroyed_ = QObject::connect(lines, &QObject::destroyed, &owner_, [this] {
            onTextChanged();
            host_.boardLinesChanged();
        });
    }
    onTextChanged();
    host_.boardLinesChanged();
}

QString BoardCore::text() const
{
    return lines_ ? lines_->Text() : QString();
}

QString BoardCore::spokenText() const
{
    return SpokenText(lines_);
}

void BoardCore::setText(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    ownText_.setLines(text.split(lineBreak));
    setLines(&ownText_);
}

void BoardCore::onTextChanged()
{
    copyKnown_ = false;
    autoRightToLeft_.reset();
    host_.boardTextChanged();
}

bool BoardCore::setLoop(bool loop)
{
    return std::exchange(loop_, loop) != loop;
}

bool BoardCore::setInterval(int milliseconds)
{
    milliseconds = std::clamp(milliseconds, MinInterval, MaxInterval);
    if (milliseconds == interval_) {
        return false;
    }
    interval_ = milliseconds;
    // A running timer keeps its step in hand (restarting it would push that step back);
    // it takes the new interval when the step comes.
    if (!timer_.isActive()) {
        timer_.setInterval(milliseconds);
    }
    return true;
}

bool BoardCore::setStep(int columns)
{
    columns = std::clamp(columns, 1, ScrollStep);
    return std::exchange(step_, columns) != columns;
}

bool BoardCore::setCellColor(const QColor& color)
{
    if (!takeColour(cellColor_, color, false)) {
        return false;
    }
    host_.boardChanged();
    return true;
}

bool BoardCore::setGroundColor(const QColor& color)
{
    if (!takeColour(groundColor_, color, true)) {
        return false;
    }
    host_.boardChanged();
    return true;
}

bool BoardCore::setGap(int columns)
{
    columns = std::clamp(columns, 0, MaxGap);
    return std::exchange(gap_, columns) != columns;
}

bool BoardCore::setEnterFromEdge(bool fromEdge)
{
    return std::exchange(enterFromEdge_, fromEdge) != fromEdge;
}

bool BoardCore::setCellShape(CellShape shape)
{
    if (shape == cellShape_) {
        return false;
    }
    cellShape_ = shape;
    host_.boardChanged();
    return true;
}

bool BoardCore::setSharedRun(bool shared)
{
    if (shared == sharedRun_) {
        return false;
    }
    sharedRun_ = shared;
    if (keepsOwnRun(shared) != static_cast<bool>(ownRun_)) {
        changeRun();
        host_.boardChanged();
    }
    return true;
}

bool BoardCore::setFont(const QFont& font)
{
    return setFace(BoardFace::chosenIn(font));
}

bool BoardCore::setFace(const BoardFace& face)
{
    if (face == this->face()) {
        return false;
    }
    // Copies of its own text, not those other boards put on a shared run.
    forgetClearedCopies(run());
    const bool wasShowing = !copyEnds_.empty() || copiesOwed_ > 0;
    if (ownRun_) {
        // Its glyphs are drawn in the face it leaves.
        glyphs_->factory.removeRun(*ownRun_);
        ownRun_->clear();
    }
    glyphs_ = GlyphsOf(face);
    glyphs_->factory.ensureSession();
    if (ownRun_) {
        glyphs_->factory.addRun(*ownRun_);
    }
    copiesOwed_ = 0;
    // The copies this board had on the other run are no longer its to report.
    copyEnds_.clear();
    copyEndsClears_ = run().clearCount();
    // A board that showed its text goes on showing it, in the new face.
    if (wasShowing) {
        appendTextCopy();
    }
    host_.boardChanged();
    return true;
}

bool BoardCore::setDirection(Direction direction)
{
    if (direction == direction_) {
        return false;
    }
    const bool wasMovingRight = movesRight();
    direction_ = direction;
    // The text's next copy reads the new way.
    copyKnown_ = false;
    autoRightToLeft_.reset();
    if (direction == Direction::Auto && lines_) {
        readsRightToLeft(lines_->Text());
    }
    // What is on the board turns round at once.
    if (movesRight() != wasMovingRight) {
        host_.boardChanged();
    }
    return true;
}

void BoardCore::setRunning(bool running)
{
    // Restarting a running timer would push the next step back.
    if (timer_.isActive() == running) {
        return;
    }
    if (running) {
        timer_.start();
    } else {
        timer_.stop();
    }
    host_.boardRunningChanged(running);
}

void BoardCore::execute()
{
    appendTextCopy();
    host_.boardChanged();
    setRunning(true);
}

void BoardCore::restart()
{
    run().clear();
    copiesOwed_ = 0;
    appendTextCopy();
    host_.boardChanged();
}

void BoardCore::changeRun()
{
    if (ownRun_) {
        glyphs_->factory.removeRun(*ownRun_);
        ownRun_.reset();
    } else {
        ownRun_ = std::make_unique<GlyphRun>();
        glyphs_->factory.addRun(*ownRun_);
    }
    // The copies this board had on the other run are no longer its to report.
    copyEnds_.clear();
    copyEndsClears_ = run().clearCount();
}

int BoardCore::farEdgeColumn(QSize deviceSize) const
{
    const int cell = deviceSize.height() / FontRows;
    return cell > 0 ? deviceSize.width() / cell + 1 : FirstStart;
}

const LitCells& BoardCore::litCells(int pitch)
{
    const auto wanted = std::tuple{cellShape_, pitch, cellColor_, groundColor_};
    if (!lit_ || litMadeFor_ != wanted) {
        lit_ = cellShape_ == CellShape::Dot ? LitCells::dots(cellColor_, groundColor_, pitch)
                                            : LitCells(cellColor_);
        litMadeFor_ = wanted;
    }
    return *lit_;
}

bool BoardCore::movesRight() const
{
    switch (direction_) {
    case Direction::LeftToRight:
        return false;
    case Direction::RightToLeft:
        return true;
    case Direction::Auto:
        break;
    }
    // Drawing never reads the text, which may fail: Auto's answer comes from where the
    // text was last read.
    return autoRightToLeft_.value_or(false);
}

bool BoardCore::readsRightToLeft(const QString& text)
{
    if (direction_ != Direction::Auto) {
        return direction_ == Direction::RightToLeft;
    }
    autoRightToLeft_ = text.isRightToLeft();
    return *autoRightToLeft_;
}

void BoardCore::forgetClearedCopies(const GlyphRun& run)
{
    if (run.clearCount() != copyEndsClears_) {
        copyEnds_.clear();
        copyEndsClears_ = run.clearCount();
    }
}

const BoardCore::Copy& BoardCore::copyOf(const QString& text, bool rightToLeft)
{
    if (!copyKnown_ || copy_.rightToLeft != rightToLeft || copy_.text != text) {
        copy_.glyphs = SharedGlyphKeysOf(text, rightToLeft);
        copy_.text = text;
        copy_.rightToLeft = rightToLeft;
        copyKnown_ = true;
    }
    return copy_;
}

const BoardCore::Copy* BoardCore::copyIfReady(const QString& text, bool rightToLeft)
{
    const bool known = copyKnown_ && copy_.rightToLeft == rightToLeft && copy_.text == text;
    // Only a running event loop could hand the glyphs back: a host that steps the board
    // itself (a render to a file, a script) gets them here, at once, as it always did.
    if (known || text.size() <= LongText || !planner_ ||
        QThread::currentThread()->loopLevel() == 0) {
        return &copyOf(text, rightToLeft);
    }
    planner_->plan(text, rightToLeft);
    return nullptr;
}

qint64 BoardCore::cycleSteps()
{
    const QString text = this->text();
    const int pitch = GlyphPitchFor(host_.boardDeviceSize().height());
    if (text.isEmpty() || pitch == 0) {
        return 1;
    }
    // Each record stands right after the one before it, so a copy of several glyphs takes
    // the same columns wherever it is; the frames come round again once the run has moved
    // a whole number of copies and a whole number of steps.
    const std::vector<GlyphKey>& glyphs = *copyOf(text, readsRightToLeft(text)).glyphs;
    if (glyphs.empty()) {
        return 1;
    }
    qint64 copyColumns = gap_;
    glyphs_->factory.beginPass();
    for (const GlyphKey& key : glyphs) {
        copyColumns += glyphs_->factory.glyphOf(key, pitch).columns();
    }
    const qint64 step = step_;
    if (glyphs.size() == 1 && !enterFromEdge_) {
        // A copy of one glyph goes on only once the one before it has left, and on an empty
        // run: at FontCols, on the step the last one's reach passed the left edge.
        const qint64 reach = glyphs_->factory.glyphOf(glyphs.front(), pitch).reach();
        return (FontCols + reach) / step + 1;
    }
    if (!enterFromEdge_) {
        return copyColumns / std::gcd(copyColumns, step);
    }
    // From the edge, a copy goes on when the first glyph of the one before it has left
    // (on the step the run moves past its reach), at the far edge or after that copy and
    // the gap, whichever is further. How far apart two copies start depends only on where
    // the first stood against the steps: the copies come round once that does.
    const qint64 reach = glyphs_->factory.glyphOf(glyphs.front(), pitch).reach();
    const qint64 edge = farEdgeColumn(host_.boardDeviceSize());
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

QStringList BoardCore::advance()
{
    GlyphRun& run = this->run();
    // A long copy comes a slice at a time: at least one a step, event loop or not.
    glyphs_->factory.appendSlice();
    run.advance(step_);
    // The copies of this board whose last glyph has now left it.
    forgetClearedCopies(run);
    QStringList copiesShown;
    while (!copyEnds_.empty() && copyEnds_.front().end <= run.goneCount()) {
        copiesShown += std::move(copyEnds_.front().text);
        copyEnds_.pop_front();
    }
    if (loop_ && run.wantsCopyOf(textLength())) {
        // The same as execute, but for the frame, which the step draws once at its end.
        appendTextCopy();
        setRunning(true);
    }
    return copiesShown;
}

qsizetype BoardCore::textLength()
{
    // In glyphs: how many records a copy of the text makes.
    if (!lines_) {
        return 0;
    }
    // Asked on every step: the glyphs are worked out again only when the text may have
    // changed, which a source says, or which its length gives away.
    if (!copyKnown_ || copy_.text.size() != lines_->Length()) {
        const QString text = lines_->Text();
        // None wanted until the glyphs of a long text are known.
        if (copyIfReady(text, readsRightToLeft(text)) == nullptr) {
            return 0;
        }
    }
    return static_cast<qsizetype>(copy_.glyphs->size());
}

void BoardCore::appendTextCopy()
{
    const QString text = this->text();
    const QSize size = host_.boardDeviceSize();
    // The pitch of the board as it is now, never a stale one: a glyph is cached for as
    // long as the cache keeps it. Glyphs are rendered into a square of whole cells at that
    // pitch, so that every pixel falls in a cell of its own: the rows below the grid would
    // otherwise fold into the last cell row and column and spoil the glyph for good.
    const int pitch = GlyphPitchFor(size.height());
    // A board lower than FontRows pixels cannot render a glyph worth keeping for good:
    // the copy comes once it has grown.
    if (text.isEmpty() || pitch == 0) {
        return;
    }

    const Copy* copy = copyIfReady(text, readsRightToLeft(text));
    if (copy == nullptr) {
        ++copiesOwed_;
        return;
    }
    // Held here: a long copy is appended a slice at a time, after this has returned.
    const GlyphKeys glyphs = copy->glyphs;
    // A text of characters that draw nothing (zero-width spaces, bidi marks) is no text.
    if (glyphs->empty()) {
        return;
    }
    GlyphRun& run = this->run();
    if (gap_ > 0 || enterFromEdge_) {
        std::optional<int> edge;
        if (enterFromEdge_) {
            edge = farEdgeColumn(size);
        }
        run.placeNext(run.isEmpty() && run.promised() == 0 ? 0 : gap_, edge);
    }
    const std::uint64_t end = run.nextRecordNumber() + glyphs->size();
    glyphs_->factory.appendCopy(run, glyphs, pitch);
    forgetClearedCopies(run);
    copyEnds_.push_back({end, text});
    host_.boardCopyAppended();
}

void BoardCore::reportFailure(std::exception_ptr failure)
{
    HandleException(std::move(failure));
}

void BoardCore::resized(QSize deviceSize)
{
    glyphs_->factory.prepare(GlyphPitchFor(deviceSize.height()));
}

int BoardCore::renderFrame(QImage& frame, QSize size, qreal ratio)
{
    const int pitch = size.height() / FontRows;
    paintRun(frame, size, ratio, pitch, pitch > 0 ? size.width() / pitch : 0);
    return pitch;
}

BoardCore::Cells BoardCore::renderCells(QImage& cells, QSize deviceSize)
{
    const int pitch = deviceSize.height() / FontRows;
    if (pitch == 0) {
        frameStale_ = false;
        cells = QImage();
        return {0, 0, false};
    }
    // The columns of the frame, the last of them cut by its edge.
    const int lastColumn = deviceSize.width() / pitch;
    paintRun(cells, QSize(lastColumn + 1, FontRows), 1.0, 1, lastColumn);
    return {pitch, lastColumn + 1, movesRight()};
}

void BoardCore::paintRun(QImage& frame, QSize size, qreal ratio, int pitch, int lastColumn)
{
    frameStale_ = false;
    const QImage::Format format = frameFormatFor(groundColor_);
    if (frame.size() != size || frame.format() != format) {
        frame = QImage(size, format);
    }
    frame.setDevicePixelRatio(ratio);
    frame.fill(qPremultiply(groundColor_));
    if (pitch == 0) {
        return;
    }
    // The run is in order, so the glyphs that reach into the frame are a prefix of it;
    // those still pending are rendered now.
    GlyphRun& run = this->run();
    const bool rightward = movesRight();
    const LitCells& lit = litCells(pitch);
    run.settle(lastColumn);
    for (qsizetype index = 0; index < run.settledCount(); ++index) {
        const TFontClass record = run[index];
        if (record.Start() > lastColumn) {
            break;
        }
        drawGlyph(frame, record, lastColumn, pitch, lit, rightward);
    }
}

} // namespace glimm
