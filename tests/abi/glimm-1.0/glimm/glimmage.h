#pragma once

#include <glimm/cell_matrix.h>
#include <glimm/glimm_export.h>
#include <glimm/text_source.h>

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace glimm {

// A sign-board marquee: shows the text of its Lines as glyphs of 32 × 32 lit or dark
// cells that scroll left two cells every 120 ms and repeat without end.
//
// Every marquee in the process shows and moves the one shared glyph run (FontList()) and
// renders each character once into the shared cache (FontCache()). Cells are whole
// squares of device pixels, Height / 32 of them a side.
class GLIMM_EXPORT TGlimmage : public QWidget {
    Q_OBJECT
    // The text to show: a source owned elsewhere, read live; null shows nothing. Set in
    // code, not in a form designer.
    Q_PROPERTY(glimm::TextSource* Lines READ Lines WRITE setLines DESIGNABLE false)
    // Whether the run is refilled with the text again and again.
    Q_PROPERTY(bool Loop READ Loop WRITE setLoop NOTIFY LoopChanged)
    // Whether the animation runs. Writing it also sets the widget's own enabled flag.
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled NOTIFY EnabledChanged)

public:
    // Milliseconds between two animation steps.
    static constexpr int TickInterval = 120;

    explicit TGlimmage(QWidget* parent = nullptr);

    TextSource* Lines() const { return FLines; }
    void setLines(TextSource* lines) { FLines = lines; }

    bool Loop() const noexcept { return FLoop; }
    void setLoop(bool loop);

    bool Enabled() const { return FTimer.isActive(); }
    // Hides QWidget::setEnabled on purpose: for a marquee, enabling means animating.
    void setEnabled(bool enabled);

    // Appends one copy of the text to the run, draws the frame and starts the animation.
    // With Loop off, this is the only way text reaches the run.
    void Execute();

    // Twice as wide as high, at ten pixels a cell: room for a few glyphs at a readable size.
    QSize sizeHint() const override;
    // One pixel a cell: the smallest height at which glyphs are drawn at all.
    QSize minimumSizeHint() const override;

signals:
    void LoopChanged(bool loop);
    // The animation started (true) or stopped (false), whichever way it came about.
    void EnabledChanged(bool running);

protected:
    // One animation step: move the run on, refill it when it runs short, draw the frame.
    virtual void TimerOnTime();
    // Follows a new size: the cell pitch is the height in device pixels / FontRows.
    virtual void Resize();
    // Builds the frame in FBuf and has it put on screen.
    virtual void Paint();

    TFontData BitmapToFontData(const QImage& bitmap) const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The last frame, in device pixels and with the widget's device pixel ratio.
    QImage FBuf;
    // The side of one cell in device pixels; 0 while the widget is lower than FontRows.
    int FSize = 0;

private:
    QSize deviceSize() const;
    void setRunning(bool running);
    qsizetype textLength() const;
    void appendTextCopy();
    void renderFrame();
    void onTimer();

    QPointer<TextSource> FLines;
    QTimer FTimer;
    bool FLoop = true;
};

} // namespace glimm
