#pragma once

#include <QByteArray>
#include <QSize>
#include <optional>

namespace glimm::app {

// Where a render goes, as the command line names it.
struct RenderTarget {
    enum class Format { Gif, WebP, PngFrames };
    Format format = Format::Gif;
    // A file, a directory, or "-" for standard output (a GIF).
    QByteArray name;
    // Numbered frames of an earlier render in the directory go first; without it, a
    // directory that holds any is refused, so that two renders never mix.
    bool replaceFrames = false;
};

// The target's format, or nothing when `name` names none: "-" and names ending in .gif
// are GIFs, .webp WebPs, and a directory (one that exists, or a name ending in '/') takes
// numbered PNG frames.
std::optional<RenderTarget> renderTargetFor(const QByteArray& name);

// A render of the sign to files instead of a window.
struct RenderOptions {
    static constexpr QSize DefaultSize{640, 96};
    static constexpr int MinHeight = 32;
    static constexpr int MaxSide = 8192;
    static constexpr qint64 MaxMilliseconds = 10 * 60 * 1000;
    // The most memory a render may ask of a machine: a sign's, not a workstation's.
    static constexpr qint64 MaxMemoryBytes = qint64{1} << 30;

    RenderTarget target;
    QSize size = DefaultSize;

    // About what the render holds at once, in bytes: its frame, and what its encoder keeps
    // of frames (an animated WebP's encoder keeps several whole canvases, a GIF's writer a
    // byte a pixel of a few frames). The frames' count does not add to it: they are
    // written as they come.
    qint64 memoryBytes() const;
    // How long a stretch to render, from the first step on; nothing for one whole period
    // of the endless run, which loops without a jump.
    std::optional<qint64> milliseconds;
};

} // namespace glimm::app
