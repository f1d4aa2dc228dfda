#pragma once

#include "board/board_core.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace glimm {

// The sign board as a Qt Quick item: the board the widget drives, drawn in the scene graph
// as one texture a step. Its names are Qt Quick's; its defaults and frames are the
// widget's.
class MarqueeItem : public QQuickItem, private BoardHost {
    Q_OBJECT
    QML_NAMED_ELEMENT(Marquee)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged FINAL)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged FINAL)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged FINAL)
    Q_PROPERTY(QColor cellColor READ cellColor WRITE setCellColor NOTIFY cellColorChanged FINAL)
    Q_PROPERTY(
        QColor groundColor READ groundColor WRITE setGroundColor NOTIFY groundColorChanged FINAL)
    Q_PROPERTY(bool loop READ loop WRITE setLoop NOTIFY loopChanged FINAL)
    Q_PROPERTY(Direction direction READ direction WRITE setDirection NOTIFY directionChanged FINAL)
    Q_PROPERTY(CellShape cellShape READ cellShape WRITE setCellShape NOTIFY cellShapeChanged FINAL)
    Q_PROPERTY(int gap READ gap WRITE setGap NOTIFY gapChanged FINAL)
    Q_PROPERTY(bool fromEdge READ fromEdge WRITE setFromEdge NOTIFY fromEdgeChanged FINAL)
    Q_PROPERTY(bool sharedRun READ sharedRun WRITE setSharedRun NOTIFY sharedRunChanged FINAL)
    // The face glyphs are drawn in first: its family, and its weight where set (bold
    // otherwise). Its size does not count: glyphs fill their cells.
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged FINAL)

public:
    // Unscoped, as Qt Quick's own: QML names them Marquee.RightToLeft.
    enum Direction {
        Auto = static_cast<int>(BoardCore::Direction::Auto),
        LeftToRight = static_cast<int>(BoardCore::Direction::LeftToRight),
        RightToLeft = static_cast<int>(BoardCore::Direction::RightToLeft),
    };
    Q_ENUM(Direction)
    enum CellShape {
        Square = static_cast<int>(BoardCore::CellShape::Square),
        Dot = static_cast<int>(BoardCore::CellShape::Dot),
    };
    Q_ENUM(CellShape)

    explicit MarqueeItem(QQuickItem* parent = nullptr);
    ~MarqueeItem() override;

    QString text() const;
    void setText(const QString& text);
    bool running() const { return running_; }
    void setRunning(bool running);
    int interval() const;
    void setInterval(int milliseconds);
    int step() const;
    void setStep(int columns);
    QColor cellColor() const;
    void setCellColor(const QColor& color);
    QColor groundColor() const;
    void setGroundColor(const QColor& color);
    bool loop() const;
    void setLoop(bool loop);
    Direction direction() const;
    void setDirection(Direction direction);
    CellShape cellShape() const;
    void setCellShape(CellShape shape);
    int gap() const;
    void setGap(int columns);
    bool fromEdge() const;
    void setFromEdge(bool fromEdge);
    bool sharedRun() const;
    void setSharedRun(bool shared);
    QFont font() const { return font_; }
    void setFont(const QFont& font);

    // One step of the animation, whether the board runs or not.
    Q_INVOKABLE void nextStep();
    // Clears the run and starts the text again at the board's start edge.
    Q_INVOKABLE void restart();

signals:
    void textChanged();
    void runningChanged();
    void intervalChanged();
    void stepChanged();
    void cellColorChanged();
    void groundColorChanged();
    void loopChanged();
    void directionChanged();
    void cellShapeChanged();
    void gapChanged();
    void fromEdgeChanged();
    void sharedRunChanged();
    void fontChanged();
    // A copy of `text` has left the board: its last glyph has scrolled off.
    void copyShown(const QString& text);

protected:
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void releaseResources() override;
    void componentComplete() override;

private:
    QSize boardDeviceSize() const override;
    void boardTimerDue() override;
    void boardChanged() override;
    void boardTextChanged() override;
    void boardRunningChanged(bool running) override;

    qreal devicePixelRatio() const;
    // Whether the item can be seen: only then does its timer run.
    bool shown() const;
    // Runs the board's timer while the item runs and can be seen.
    void followShown();
    void redraw();
    // Screen readers meet the board as an animation named by its text, as the widget.
    void describeForScreenReaders();

    BoardCore core_;
    // The running property: the timer also stops while the item cannot be seen.
    bool running_ = false;
    bool followingShown_ = false;
    // As the scene set it; the board takes its face from it.
    QFont font_;
    // A run of alike cells in a row, in device pixels, and its colour.
    struct CellRun {
        QRectF rect;
        QColor colour;
    };
    // Where the columns a frame `width` device pixels wide shows begin among `layout`'s.
    static qreal firstShownColumn(const BoardCore::Cells& layout, qreal width);
    // The runs of `cells` (one pixel a cell, as BoardCore::renderCells lays them out) that
    // are not the ground, cut to the frame of `size`.
    static std::vector<CellRun> runsOf(const QImage& cells, const BoardCore::Cells& layout,
                                       QSize size, QRgb groundPixel);

    // Square cells are drawn as runs in software from this pitch on: below it, a board has
    // so many runs that rectangles cost more than scaling a texture.
    static constexpr int SmallestRunPitch = 24;
    // Whether the window's scene graph is drawn in software.
    bool drawsWithSoftware() const;

    // What the GUI thread drew for the scene graph to take: the frame of lamps, or the cells
    // one pixel each, and their runs when they go as rectangles.
    QImage picture_;
    struct Drawn {
        QSize size;
        qreal ratio = 1;
        BoardCore::Cells cells{};
        bool whole = false;
        bool asRuns = false;
        std::vector<CellRun> runs;
        QColor ground;
    };
    Drawn drawn_;
    // On the render thread: whether the children after the ground are runs.
    bool nodesHoldRuns_ = false;
    bool frameDirty_ = true;
    bool textureDirty_ = true;
    // The name this item last gave screen readers: while the name is still that, it
    // follows the text.
    QString spokenName_;
};

} // namespace glimm
