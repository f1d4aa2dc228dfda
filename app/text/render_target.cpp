#include "text/render_target.h"

#include <sys/stat.h>

namespace glimm::app {

std::optional<RenderTarget> renderTargetFor(const QByteArray& name)
{
    using Format = RenderTarget::Format;
    const QByteArray lower = name.toLower();
    if (name == "-" || lower.endsWith(".gif")) {
        return RenderTarget{Format::Gif, name};
    }
    if (lower.endsWith(".webp")) {
        return RenderTarget{Format::WebP, name};
    }
    struct stat status {};
    if (name.endsWith('/') || (::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode))) {
        return RenderTarget{Format::PngFrames, name};
    }
    return std::nullopt;
}

qint64 RenderOptions::memoryBytes() const
{
    // Bytes a pixel, as measured on renders of 8192 x 8192 pixels.
    qint64 perPixel = 8;
    switch (target.format) {
    case RenderTarget::Format::Gif:
        perPixel = 8;
        break;
    case RenderTarget::Format::WebP:
        perPixel = 24;
        break;
    case RenderTarget::Format::PngFrames:
        perPixel = 9;
        break;
    }
    return perPixel * size.width() * size.height();
}

} // namespace glimm::app
