#pragma once

#include <glimm/board_colours.h>
#include <glimm/glimm_export.h>
#include <glimm/text_source.h>

#include "board/copy_planner.h"
#include "board/glyph_painter.h"
#include "glyphs/board_face.h"
#include "glyphs/face_glyphs.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_run.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>

namespace glimm {

// What shows a board: a widget or a Qt Quick item. The board tells it what happened; the
// host repaints and tells its own users (signals, screen readers).
class BoardHost {
public:
    // The board's size in device pixels: a cell is its height / FontRows pixels a side.
    virtual QSize boardDeviceSize() const = 0;
    // The board's timer came due: the host takes one step (and may have its own say in it).
    virtual void boardTimerDue() = 0;
    // What the board shows changed outside a step (a copy came, a colour, the direction).
    virtual void boardChanged() = 0;
    // The text changed: its source's text, or the source itself.
    virtual void boardTextChanged() = 0;
    // The source itself changed: another was set, or it was destroyed.
    virtual void boardLinesChanged() {}
    // The animation started or stopped.
    virtual void boardRunningChanged(bool running) = 0;
    // A copy of the text went onto the run.
    virtual void boardCopyAppended() {}

protected:
    ~BoardHost() = default;
};

// A sign board with no face of its own: its text, its look and pace, the run it shows and
// moves, the timer that moves it, and the frame of it. A widget and a Qt Quick item each
// drive one, so both draw the same frames.
//
// Exported for the library's Qt Quick module alone, which is built and shipped with the
// library at the same version: it is no part of the library's API. Its private members
// are not exported, so that nothing of the glyphs' internals is.
class GLIMM_EXPORT BoardCore {
public:
    enum class Direction { Auto, LeftToRight, RightToLeft };
    enum class CellShape { Square, Dot };

    static constexpr int TickInterval = 120;
    static constexpr int MinInterval = 10;
    static constexpr int MaxInterval = 10'000;
    static constexpr int DefaultStep = 2;
    static constexpr int MaxGap = 1000;
    // A text longer than this has its glyphs worked out off the GUI thread: a step's worth
    // of work or more.
    static constexpr qsizetype LongText = 16 * 1024;

    // `owner` lives on the thread that drives the board: the timer and the connections to a
    // text source are its.
    BoardCore(BoardHost& host, QObject& owner);
    ~BoardCore();
    BoardCore(const BoardCore&) = delete;
    BoardCore& operator=(const BoardCore&) = delete;

    TextSource* lines() const { return lines_; }
    void setLines(TextSource* lines);
    QString text() const;
    // The text as a screen reader is given it.
    QString spokenText() const;
    // Shows `text` through a line list of the board's own, split as a text box splits it.
    void setText(const QString& text);

    // Each setter is true when it changed what it sets; it redraws what changed on the
    // board itself.
    bool loop() const { return loop_; }
    bool setLoop(bool loop);
    int interval() const { return interval_; }
    bool setInterval(int milliseconds);
    int step() const { return step_; }
    bool setStep(int columns);
    QRgb cellColor() const { return cellColor_; }
    bool setCellColor(const QColor& color);
    QRgb groundColor() const { return groundColor_; }
    bool setGroundColor(const QColor& color);
    bool groundIsOpaque() const { return qAlpha(groundColor_) == 255; }
    int gap() const { return gap_; }
    bool setGap(int columns);
    bool enterFromEdge() const { return enterFromEdge_; }
    bool setEnterFromEdge(bool fromEdge);
    CellShape cellShape() const { return cellShape_; }
    bool setCellShape(CellShape shape);
    Direction direction() const { return direction_; }
    bool setDirection(Direction direction);
    bool sharedRun() const { return sharedRun_; }
    bool setSharedRun(bool shared);
    // The face glyphs are drawn in first: the one a host chose in `font` (see
    // BoardFace::chosenIn). A board that shows its text shows it in a new face at once;
    // boards share a run only with boards of their face.
    const BoardFace& face() const { return glyphs_->factory.face(); }
    bool setFont(const QFont& font);

    // Whether the timer runs.
    bool running() const { return timer_.isActive(); }
    // Starts or stops the timer; the host hears of a change.
    void setRunning(bool running);

    // Appends a copy of the text and has the board drawn.
    void execute();
    // Clears the run and appends a copy of the text.
    void restart();
    // How many steps until the frames come round again (see TGlimmage::CycleSteps).
    qint64 cycleSteps();
    // One step's work but the drawing: moves the run on and refills it. Returns the texts
    // of this board's copies that left it.
    QStringList advance();

    // Passes a failure caught in the event loop to the host's handler, as the widget does.
    static void reportFailure(std::exception_ptr failure);

    // The board took a new size: glyphs of its pitch are made ready ahead of its steps.
    void resized(QSize deviceSize);

    // The board can no longer be seen: the frame stops following the run until it is
    // built again.
    void markFrameStale() { frameStale_ = true; }
    bool frameStale() const { return frameStale_; }
    // Builds the frame of the run as it stands into `frame` at `size` device pixels and
    // `ratio`; returns the cell pitch.
    int renderFrame(QImage& frame, QSize size, qreal ratio);
    // The same frame with one pixel a cell, for a face that scales it up by the pitch with
    // no filtering (square cells only): `cells` is FontRows high and as wide as the frame's
    // columns, the last one cut by the frame's edge. A board moving right counts its
    // columns from the right edge: the cut column is then the first.
    struct Cells {
        // Device pixels a cell; 0 when the board is lower than FontRows pixels and shows
        // its ground alone.
        int pitch;
        int columns;
        bool fromTheRight;
    };
    Cells renderCells(QImage& cells, QSize deviceSize);

private:
    GlyphRun& run() { return ownRun_ ? *ownRun_ : glyphs_->run; }
    bool keepsOwnRun(bool shared) const { return !shared || previewsOwnRun_; }
    GLIMM_NO_EXPORT void changeRun();
    GLIMM_NO_EXPORT bool setFace(const BoardFace& face);
    GLIMM_NO_EXPORT int farEdgeColumn(QSize deviceSize) const;
    GLIMM_NO_EXPORT const LitCells& litCells(int pitch);
    GLIMM_NO_EXPORT bool movesRight() const;
    GLIMM_NO_EXPORT bool readsRightToLeft(const QString& text);
    GLIMM_NO_EXPORT qsizetype textLength();
    GLIMM_NO_EXPORT void appendTextCopy();
    GLIMM_NO_EXPORT void onTextChanged();
    GLIMM_NO_EXPORT void onPlanned(const QString& text, bool rightToLeft, GlyphKeys glyphs);
    GLIMM_NO_EXPORT void forgetClearedCopies(const GlyphRun& run);
    GLIMM_NO_EXPORT void paintRun(QImage& frame, QSize size, qreal ratio, int pitch,
                                  int lastColumn);

    // The glyphs a copy of the text makes, worked out once for each text and direction:
    // the refill check asks for their number on every step.
    struct Copy {
        QString text;
        bool rightToLeft = false;
        GlyphKeys glyphs;
    };
    GLIMM_NO_EXPORT const Copy& copyOf(const QString& text, bool rightToLeft);
    // The copy of `text` if its glyphs are known, or can be worked out at once; otherwise
    // null, and the planner works them out.
    GLIMM_NO_EXPORT const Copy* copyIfReady(const QString& text, bool rightToLeft);

    BoardHost& host_;
    QObject& owner_;

    // The run, cache and factory of the board's face.
    std::shared_ptr<const FaceGlyphs> glyphs_;
    // The run this board shows and moves: its face's, or, with SharedRun off (or in
    // Designer), its own.
    std::unique_ptr<GlyphRun> ownRun_;
    bool sharedRun_ = true;
    bool previewsOwnRun_ = false;

    // The text's source, owned elsewhere; null once it is destroyed.
    QPointer<TextSource> lines_;
    QMetaObject::Connection linesChanged_;
    QMetaObject::Connection linesDestroyed_;
    // The line list that setText writes to.
    StringList ownText_;

    QTimer timer_;
    bool loop_ = true;
    // What the interval was set to; a running timer takes it at its next step.
    int interval_ = TickInterval;
    int step_ = DefaultStep;
    int gap_ = 0;
    bool enterFromEdge_ = false;
    QRgb cellColor_ = BoardWhite;
    QRgb groundColor_ = BoardGrey;
    Direction direction_ = Direction::Auto;
    CellShape cellShape_ = CellShape::Square;

    // Steps went by while the board could not be seen: the frame no longer shows the run.
    bool frameStale_ = false;
    // How lit cells are drawn at a pitch: made again when the shape, the pitch or a colour
    // has changed since the last frame, and kept otherwise (a lamp is drawn with a painter).
    std::optional<LitCells> lit_;
    std::tuple<CellShape, int, QRgb, QRgb> litMadeFor_;
    // Which way Auto reads the text, once asked; forgotten when the text changes.
    std::optional<bool> autoRightToLeft_;

    bool copyKnown_ = false;
    Copy copy_;
    std::unique_ptr<CopyPlanner> planner_;
    // Copies asked for (by execute, restart or a step) while the glyphs of a long text were
    // being worked out: appended as soon as they are known.
    int copiesOwed_ = 0;

    // Where each copy this board appended ends in the run's count of records (see
    // GlyphRun::appendedCount), and its text, oldest first, while the copy is on the
    // board; and the run's clear count they were taken at.
    struct CopyEnd {
        std::uint64_t end;
        QString text;
    };
    std::deque<CopyEnd> copyEnds_;
    std::uint64_t copyEndsClears_ = 0;
};

} // namespace glimm
