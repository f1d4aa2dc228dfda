#pragma once

#include <glimm/board_colours.h>
#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include <QPointer>
#include <QString>
#include <QTimer>

namespace glimm {

// What a TGlimmage keeps beyond the frame and pitch a subclass paints with: out of the
// class's layout, so that it can grow without changing what hosts were built against.
class TGlimmagePrivate {
public:
    explicit TGlimmagePrivate(QObject* marquee)
        : FTimer(marquee)
    {
    }

    // The text's source, owned elsewhere; null once it is destroyed.
    QPointer<TextSource> FLines;
    // Runs while the marquee animates; a child of the marquee, so the marquee's own
    // thread drives it.
    QTimer FTimer;
    bool FLoop = true;
    // What Interval and Step were set to; the timer takes a new interval at its next step.
    int interval = TGlimmage::TickInterval;
    int step = TGlimmage::DefaultStep;
    QRgb cellColor = BoardWhite;
    QRgb groundColor = BoardGrey;
    // The line list that Text writes to.
    StringList ownText;
    // Steps went by while the board could not be seen: FBuf no longer shows the run.
    bool frameStale = false;
    // The name screen readers were last told of, so that they hear of a new one once.
    QString announcedName;
};

} // namespace glimm
