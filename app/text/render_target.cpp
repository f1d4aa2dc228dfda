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

} // namespace glimm::app
