#pragma once

#include <glimm/glimmage.h>

#include "board/board_core.h"

#include <QString>

namespace glimm {

// What a TGlimmage keeps beyond the frame and pitch a subclass paints with: out of the
// class's layout, so that it can grow without changing what hosts were built against. The
// board itself is the core's; this is the widget's face on it.
class TGlimmagePrivate final : public BoardHost {
public:
    explicit TGlimmagePrivate(TGlimmage& marquee)
        : q(marquee)
        , core(*this, marquee)
    {
    }

    QSize boardDeviceSize() const override;
    void boardTimerDue() override;
    void boardChanged() override;
    void boardTextChanged() override;
    void boardLinesChanged() override;
    void boardRunningChanged(bool running) override;
    void boardCopyAppended() override;

    TGlimmage& q;
    BoardCore core;
    // The name screen readers were last told of, so that they hear of a new one once.
    QString announcedName;
};

} // namespace glimm
