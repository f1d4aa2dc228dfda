#pragma once

#include "render/frame_writer.h"

#include <QSize>
#include <optional>

namespace glimm::app {

// A render of the sign to files instead of a window.
struct RenderOptions {
    static constexpr QSize DefaultSize{640, 96};
    static constexpr int MinHeight = 32;
    static constexpr int MaxSide = 8192;
    static constexpr qint64 MaxMilliseconds = 10 * 60 * 1000;

    RenderTarget target;
    QSize size = DefaultSize;
    // How long a stretch to render, from the first step on; nothing for one whole period
    // of the endless run, which loops without a jump.
    std::optional<qint64> milliseconds;
};

} // namespace glimm::app
