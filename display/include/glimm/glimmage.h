#pragma once

#include <glimm/cell_matrix.h>
#include <glimm/glimm_export.h>
#include <glimm/text_source.h>

#include <QColor>
#include <QImage>
#include <QWidget>
#include <memory>

/// The sign-board marquee, its text sources, its cell matrices and its failure hook.
namespace glimm {

class TGlimmagePrivate;

/// A sign-board marquee: shows the text of its Lines as glyphs of 32 × 32 lit or dark
/// cells that scroll left, by default two cells every 120 ms as white cells on grey, and
/// repeat without end. A glyph is what a reader sees as one character: a letter with its
/// marks, an emoji sequence, an Indic conjunct. Joining scripts stay joined, and a
/// right-to-left text scrolls right (see Direction).
///
/// Marquees share one run of glyphs unless SharedRun is false: every marquee in the process
/// shows and moves the one shared run, each on its own timer and by its own Step, so two
/// running marquees show the same glyphs and move them both ways. A marquee with SharedRun
/// false keeps a run of its own, with its own text and pace. Each character is rendered
/// once into a cache that every marquee shares. Cells are whole squares of device pixels,
/// Height / 32 of them a side.
///
/// The shared run holds its glyphs in the order they come onto a board, and each marquee
/// draws it its own way: one that moves left from its left edge, one that moves right
/// from its right edge, mirrored. So two marquees of opposite directions show the same
/// glyphs, each moving its own way; a copy of a text reads as written on the marquees of
/// the direction that appended it.
///
/// Glyphs are drawn in UiFont(), bold, with the face made for a text's script standing in
/// for characters it lacks. A font set on the marquee or a parent of it (QWidget::setFont,
/// a form's font property) chooses another: its family, and its weight where set, come
/// first; its size does not count, as glyphs fill their cells. A marquee shares its run and
/// cache only with marquees of its face, and shows its text in a new face at once.
/// \since 1.2 for the font.
class GLIMM_EXPORT TGlimmage : public QWidget {
    Q_OBJECT
    /// The text to show: a source owned elsewhere, read live; null shows nothing. Set in
    /// code, not in a form designer.
    Q_PROPERTY(
        glimm::TextSource* Lines READ Lines WRITE setLines NOTIFY LinesChanged DESIGNABLE false)
    /// The text to show, as a plain string: writing it makes the marquee show it through a
    /// line list of its own (lines split at CR LF, CR, LF and the Unicode line and paragraph
    /// separators, as a text box splits them); reading it gives what the current source
    /// holds. For forms, .ui files and scripting languages, which cannot hold a source.
    Q_PROPERTY(QString Text READ Text WRITE setText NOTIFY TextChanged)
    /// Milliseconds between two steps, MinInterval to MaxInterval (a value outside is
    /// clamped). A change takes effect from the next step on.
    Q_PROPERTY(int Interval READ Interval WRITE setInterval NOTIFY IntervalChanged)
    /// Cell columns a step moves the run, 1 or 2 (a value outside is clamped: the run retires
    /// a glyph by its width, which a larger step would skip past). From the next step on.
    Q_PROPERTY(int Step READ Step WRITE setStep NOTIFY StepChanged)
    /// The colour of lit cells, always opaque: a colour with alpha is made opaque, an invalid
    /// one is ignored. A change is drawn at once.
    Q_PROPERTY(QColor CellColor READ CellColor WRITE setCellColor NOTIFY CellColorChanged)
    /// The colour of the ground, as CellColor is that of lit cells, except that it keeps its
    /// alpha: a ground with alpha composes over what lies behind the board (a parent
    /// widget, or the desktop under a top-level window made translucent with
    /// Qt::WA_TranslucentBackground), and frames then have an alpha channel. Before 1.1 the
    /// ground was made opaque too.
    Q_PROPERTY(QColor GroundColor READ GroundColor WRITE setGroundColor NOTIFY GroundColorChanged)
    /// Whether the run is refilled with the text again and again.
    Q_PROPERTY(bool Loop READ Loop WRITE setLoop NOTIFY LoopChanged)
    /// Whether the animation runs. The widget's own enabled flag goes with it both ways:
    /// writing Enabled sets the flag, and whenever the flag changes by another path
    /// (QWidget::setEnabled through any pointer or slot, an ancestor disabled or enabled
    /// again) the animation follows it, so that Enabled() and isEnabled() agree. Execute()
    /// starts the animation and leaves the flag alone. Screen readers meet a paused marquee
    /// as an enabled, paused animation.
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled NOTIFY EnabledChanged)
    /// Which way the text reads, and so which way the board moves: Auto (the default)
    /// follows the text's first strong character, so that a sign in Arabic or Hebrew moves
    /// right and one in English left. Each line's glyphs stand in the visual order of the
    /// Unicode bidirectional algorithm with this as the paragraph's direction, so numbers
    /// and Latin names in right-to-left text read in their own order. A change takes
    /// effect with the next copy of the text and is drawn at once.
    /// \since 1.1
    Q_PROPERTY(glimm::TGlimmage::TDirection Direction READ Direction WRITE setDirection NOTIFY
                   DirectionChanged)
    /// Whether the marquee shows the run that every marquee of the process shares (true, the
    /// default) or keeps one of its own (false): two signs in one window with their own
    /// texts or paces each need their own. A change starts the marquee on the other run as
    /// it stands (an own run starts empty, and is refilled at the next step); the copies it
    /// had appended to the one it leaves are not reported by CopyShown.
    /// \since 1.1
    Q_PROPERTY(bool SharedRun READ SharedRun WRITE setSharedRun NOTIFY SharedRunChanged)
    /// Blank cell columns between one copy of the text and the next, 0 (the default) to
    /// MaxGap (a value outside is clamped): "tomorrow! Closing" rather than
    /// "tomorrow!Closing". From the next copy on.
    /// \since 1.1
    Q_PROPERTY(int Gap READ Gap WRITE setGap NOTIFY GapChanged)
    /// Whether each copy of the text comes on at the board's far edge (true) rather than
    /// right after the one before it, which a short text shows appearing mid-board (false,
    /// the default). The first copy then comes on from the edge too. From the next copy on.
    /// \since 1.1
    Q_PROPERTY(
        bool EnterFromEdge READ EnterFromEdge WRITE setEnterFromEdge NOTIFY EnterFromEdgeChanged)
    /// How a lit cell looks: Square (the default), filling its cell, or Dot, a round lamp
    /// with a dark rim on the ground, as on a board of LEDs. Cells fewer than four pixels
    /// a side are squares either way. A change is drawn at once.
    /// \since 1.1
    Q_PROPERTY(glimm::TGlimmage::TCellShape CellShape READ CellShape WRITE setCellShape NOTIFY
                   CellShapeChanged)

public:
    /// The values of the Direction property. Unscoped in the class, as Qt's own enums are,
    /// so that a form names them as Designer writes them (glimm::TGlimmage::RightToLeft);
    /// TDirection::RightToLeft names the same value.
    enum TDirection : int {
        /// The direction of the text's first strong character; left to right if it has none.
        Auto,
        /// Reads left to right and moves left.
        LeftToRight,
        /// Reads right to left and moves right.
        RightToLeft,
    };
    Q_ENUM(TDirection)

    /// The values of the CellShape property, unscoped in the class as TDirection's are
    /// (glimm::TGlimmage::Dot, or TCellShape::Dot).
    /// \since 1.1
    enum TCellShape : int {
        /// A lit cell fills its square.
        Square,
        /// A lit cell is a round lamp with a dark rim.
        Dot,
    };
    Q_ENUM(TCellShape)

    /// Milliseconds between two animation steps, unless Interval says otherwise.
    static constexpr int TickInterval = 120;
    /// The shortest and the longest Interval.
    ///@{
    static constexpr int MinInterval = 10;
    static constexpr int MaxInterval = 10'000;
    ///@}
    /// Cell columns a step moves the run, unless Step says otherwise.
    static constexpr int DefaultStep = 2;
    /// The widest Gap, in cell columns.
    /// \since 1.1
    static constexpr int MaxGap = 1000;

    /// A paused marquee with no text, white on grey, that loops.
    explicit TGlimmage(QWidget* parent = nullptr);
    ~TGlimmage() override;

    /// Reads and writes the Lines property: the source is not owned, and a source that is
    /// destroyed leaves the marquee with none.
    ///@{
    TextSource* Lines() const;
    void setLines(TextSource* lines);
    ///@}

    /// Reads and writes the Text property.
    ///@{
    QString Text() const;
    void setText(const QString& text);
    ///@}

    /// Reads and writes the Loop property.
    ///@{
    bool Loop() const;
    void setLoop(bool loop);
    ///@}

    /// Reads and writes the Interval property.
    ///@{
    int Interval() const;
    void setInterval(int milliseconds);
    ///@}

    /// Reads and writes the Step property.
    ///@{
    int Step() const;
    void setStep(int columns);
    ///@}

    /// Reads and writes the CellColor and GroundColor properties.
    ///@{
    QColor CellColor() const;
    void setCellColor(const QColor& color);
    QColor GroundColor() const;
    void setGroundColor(const QColor& color);
    ///@}

    /// Reads and writes the Direction property.
    /// \since 1.1
    ///@{
    TDirection Direction() const;
    void setDirection(TDirection direction);
    ///@}

    /// Reads and writes the Gap and EnterFromEdge properties.
    /// \since 1.1
    ///@{
    int Gap() const;
    void setGap(int columns);
    bool EnterFromEdge() const;
    void setEnterFromEdge(bool fromEdge);
    ///@}

    /// Reads and writes the CellShape property.
    /// \since 1.1
    ///@{
    TCellShape CellShape() const;
    void setCellShape(TCellShape shape);
    ///@}

    /// Reads and writes the SharedRun property.
    /// \since 1.1
    ///@{
    bool SharedRun() const;
    void setSharedRun(bool shared);
    ///@}

    /// Whether the animation runs: the Enabled property.
    bool Enabled() const;
    /// Hides QWidget::setEnabled on purpose: for a marquee, enabling means animating.
    void setEnabled(bool enabled);

    /// Appends one copy of the text to the run, draws the frame and starts the animation.
    /// With Loop off, this is the only way text reaches the run.
    ///
    /// Called from a running event loop, a long text (over 16,384 code units) never holds
    /// it while its glyphs are worked out: that happens on a thread of the library's own,
    /// and the copy comes through the event loop once they are known, its start first and
    /// the rest between steps. A newer text supersedes one still being worked out. With no
    /// event loop running (a host that steps the board itself), and after CycleSteps(),
    /// the glyphs are worked out at once.
    Q_INVOKABLE void Execute();

    /// Clears the run and appends one copy of the text at the board's start edge, as
    /// Execute does on an empty run, and draws the frame: what was on the board goes at
    /// once (on every marquee that shares the run), and the copies cleared away are not
    /// reported by CopyShown.
    /// Whether the marquee runs stays as it is. For a message that must take the board now.
    /// A long text comes as with Execute().
    /// \since 1.1
    Q_INVOKABLE void Restart();

    /// How many steps it takes the run to move on by a whole number of copies of the text,
    /// at the current Step and size: 1 with no text. While the text and the size stay and
    /// the run holds nothing but copies of the text, appended as this marquee appends them,
    /// the frames repeat with this period from the moment the first copy's first glyph has
    /// reached the start edge: it starts FontCols columns in (so FontCols / Step steps after
    /// Execute on an empty run, rounded up), or with EnterFromEdge one column past the
    /// board's last, its width in whole cells + 1. What
    /// records or writes a running sign uses it to loop without a jump. Renders the glyphs
    /// of the text that have not been rendered yet.
    qint64 CycleSteps() const;

    /// Moves the run on by one step, as a tick of the animation does (through TimerOnTime,
    /// so a subclass's override takes part), whether the marquee runs, or is shown, or
    /// not. What records, streams or tests the board steps it so, at its own pace, and
    /// reads each frame(). A failure goes to the failure handler, as on a tick.
    /// \since 1.1
    void nextStep();

    /// The frame the marquee shows now, in device pixels and with its device pixel ratio
    /// (QImage::Format_RGB32, or Format_ARGB32_Premultiplied when the ground has alpha):
    /// built here when the marquee has stepped since it last built one (it builds none
    /// while it cannot be seen), so that a host may read frames from a marquee it never
    /// shows.
    /// \since 1.1
    QImage frame() const;

    /// Twice as wide as high, at ten pixels a cell: room for a few glyphs at a readable size.
    QSize sizeHint() const override;
    /// One pixel a cell: the smallest height at which glyphs are drawn at all.
    QSize minimumSizeHint() const override;

    /// The most memory, in bytes, that the glyphs cached for the marquees of the process may
    /// take, for each face they draw in (see the class's font): DefaultGlyphCacheBudget
    /// unless a host sets another. Past it, the glyphs used
    /// longest ago are let go and rendered again should a text bring them back, so that a
    /// sign fed new texts for months stays within it. A budget below 256 KiB is taken as
    /// 256 KiB; a lower one than the cache takes now lets glyphs go at once. Set it from the
    /// GUI thread.
    /// \since 1.2
    ///@{
    static qint64 GlyphCacheBudget();
    static void setGlyphCacheBudget(qint64 bytes);
    ///@}
    /// What the cached glyphs of every face take now, in bytes, as GlyphCacheBudget counts
    /// them.
    /// \since 1.2
    static qint64 GlyphCacheBytes();
    /// The glyph cache's budget unless a host sets another: 16 MiB, room for a few thousand
    /// characters drawn alone or tens of thousands of letters shaped in their words.
    /// \since 1.2
    static constexpr qint64 DefaultGlyphCacheBudget = 16 * 1024 * 1024;

signals:
    /// Loop changed.
    void LoopChanged(bool loop);
    /// The text the marquee shows changed: its source's text, or the source itself.
    void TextChanged();
    /// Interval changed, to `milliseconds`.
    void IntervalChanged(int milliseconds);
    /// Step changed, to `columns`.
    void StepChanged(int columns);
    /// CellColor changed, to `color`.
    void CellColorChanged(const QColor& color);
    /// GroundColor changed, to `color`.
    void GroundColorChanged(const QColor& color);
    /// The animation started (true) or stopped (false), whichever way it came about.
    void EnabledChanged(bool running);
    /// Direction changed, to `direction`. (Named as bindings name it, inside the class:
    /// a connection by signature finds it by that name.)
    /// \since 1.1
    void DirectionChanged(TGlimmage::TDirection direction);
    /// A copy of `text` that this marquee appended has left the board: its last glyph has
    /// scrolled off. Emitted at the end of the step, once for each such copy, so that a
    /// host can tell how often its text has been shown, or pace a list of texts. A copy
    /// of an earlier text, still on the board when the text changed, says so when it
    /// leaves; one that a clear of the run takes away says nothing.
    /// \since 1.1
    void CopyShown(const QString& text);
    /// SharedRun changed, to `shared`.
    /// \since 1.1
    void SharedRunChanged(bool shared);
    /// Gap changed, to `columns`.
    /// \since 1.1
    void GapChanged(int columns);
    /// EnterFromEdge changed, to `fromEdge`.
    /// \since 1.1
    void EnterFromEdgeChanged(bool fromEdge);
    /// CellShape changed, to `shape`.
    /// \since 1.1
    void CellShapeChanged(TGlimmage::TCellShape shape);
    /// Lines changed, to `lines`: another source was set (setText sets the marquee's own
    /// list), or the source was destroyed (null).
    /// \since 1.2
    void LinesChanged(glimm::TextSource* lines);

protected:
    /// One animation step: move the run on, refill it when it runs short, draw the frame.
    virtual void TimerOnTime();
    /// Follows a new size: the cell pitch is the height in device pixels / FontRows.
    virtual void Resize();
    /// Builds the frame in FBuf and has it put on screen.
    virtual void Paint();

    /// Samples `bitmap`, a glyph rendered white on grey at this marquee's cell size, into
    /// its cell matrix.
    TFontData BitmapToFontData(const QImage& bitmap) const;

    /// Puts FBuf on screen, building it first when it is stale.
    void paintEvent(QPaintEvent* event) override;
    /// Calls Resize().
    void resizeEvent(QResizeEvent* event) override;
    /// Has the animation follow the widget's enabled flag.
    void changeEvent(QEvent* event) override;

    /// The last frame, in device pixels and with the widget's device pixel ratio.
    QImage FBuf;
    /// The side of one cell in device pixels; 0 while the widget is lower than FontRows.
    int FSize = 0;

private:
    QSize deviceSize() const;
    void setRunning(bool running);
    void renderFrame();
    bool frameIsStale() const;
    void rebuildFrame();
    void onTimer();
    void onTextChanged();

    friend class TGlimmagePrivate;
    /// State that is nobody else's business, kept out of the class's layout.
    std::unique_ptr<TGlimmagePrivate> d;
};

} // namespace glimm
