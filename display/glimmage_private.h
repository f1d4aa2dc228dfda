#pragma once

#include <glimm/board_colours.h>
#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include "copy_planner.h"
#include "glyph_key.h"
#include "glyph_keys.h"
#include "glyph_painter.h"
#include "glyph_run.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace glimm {

// What a TGlimmage keeps beyond the frame and pitch a subclass paints with: out of the
// class's layout, so that it can grow without changing what hosts were built against.
class TGlimmagePrivate {
public:
    explicit TGlimmagePrivate(QObject* marquee)
        : FTimer(marquee)
    {
    }
    ~TGlimmagePrivate();
    TGlimmagePrivate(const TGlimmagePrivate&) = delete;
    TGlimmagePrivate& operator=(const TGlimmagePrivate&) = delete;

    // The run this marquee shows and moves: the process's, or, with SharedRun off (or in
    // Designer), its own.
    GlyphRun& run() { return ownRun ? *ownRun : FontList(); }
    std::unique_ptr<GlyphRun> ownRun;
    // The SharedRun property; in Designer, a marquee keeps its own run whatever it says.
    bool sharedRun = true;
    bool previewsOwnRun = false;
    // Whether the marquee keeps a run of its own with SharedRun `shared`.
    bool keepsOwnRun(bool shared) const;
    // Moves to the shared run from its own, or to a new own run from the shared one.
    void changeRun();

    // The text's source, owned elsewhere; null once it is destroyed.
    QPointer<TextSource> FLines;
    // Runs while the marquee animates; a child of the marquee, so the marquee's own
    // thread drives it.
    QTimer FTimer;
    bool FLoop = true;
    // What Interval and Step were set to; the timer takes a new interval at its next step.
    int interval = TGlimmage::TickInterval;
    int step = TGlimmage::DefaultStep;
    int gap = 0;
    bool enterFromEdge = false;
    // The run column one past the board's last, where a copy comes on from the edge.
    int farEdgeColumn(QSize deviceSize) const;
    QRgb cellColor = BoardWhite;
    QRgb groundColor = BoardGrey;
    // The line list that Text writes to.
    StringList ownText;
    // Steps went by while the board could not be seen: FBuf no longer shows the run.
    bool frameStale = false;
    // The name screen readers were last told of, so that they hear of a new one once.
    QString announcedName;
    TGlimmage::TDirection direction = TGlimmage::TDirection::Auto;
    TGlimmage::TCellShape cellShape = TGlimmage::TCellShape::Square;
    // How lit cells are drawn at `pitch`: made again when the shape, the pitch or a colour
    // has changed since the last frame, and kept otherwise (a lamp is drawn with a painter).
    const LitCells& litCells(int pitch);
    std::optional<LitCells> lit;
    std::tuple<TGlimmage::TCellShape, int, QRgb, QRgb> litMadeFor;
    // Which way Auto reads the text, once asked; forgotten when the text changes.
    std::optional<bool> autoRightToLeft;

    // The glyphs a copy of the text makes, worked out once for each text and direction:
    // the refill check asks for their number on every step.
    struct Copy {
        QString text;
        bool rightToLeft = false;
        GlyphKeys glyphs;
    };
    // Which way the board moves now; never reads the text.
    bool movesRight() const;
    bool groundIsOpaque() const { return qAlpha(groundColor) == 255; }
    // Which way `text` reads under Direction; remembered for Auto, for movesRight().
    bool readsRightToLeft(const QString& text);

    // Brought up to date with the text and the direction, and returned.
    const Copy& copyOf(const QString& text, bool rightToLeft);
    bool copyKnown = false;
    Copy copy;

    // A text longer than this has its glyphs worked out off the GUI thread: a step's worth
    // of work or more.
    static constexpr qsizetype LongText = 16 * 1024;
    // The copy of `text` if its glyphs are known, or can be worked out at once; otherwise
    // null, and the planner works them out.
    const Copy* copyIfReady(const QString& text, bool rightToLeft);
    // Set by the marquee, which the planner hands what it worked out to.
    std::unique_ptr<CopyPlanner> planner;
    // Copies asked for (by Execute, Restart or a step) while the glyphs of a long text were
    // being worked out: appended as soon as they are known.
    int copiesOwed = 0;

    // Where each copy this marquee appended ends in the run's count of records (see
    // GlyphRun::appendedCount), and its text, oldest first, while the copy is on the
    // board; and the run's clear count they were taken at.
    struct CopyEnd {
        std::uint64_t end;
        QString text;
    };
    std::deque<CopyEnd> copyEnds;
    std::uint64_t copyEndsClears = 0;
    // Drops the ends of copies a clear of the run took away.
    void forgetClearedCopies(const GlyphRun& run);
};

} // namespace glimm
