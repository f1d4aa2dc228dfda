#include "render/frame_writer.h"

#include "render/gif_frame_writer.h"
#include "render/png_frames_writer.h"
#include "render/webp_frame_writer.h"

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

std::unique_ptr<FrameWriter> openFrameWriter(const RenderTarget& target, const FrameFormat& format)
{
    switch (target.format) {
    case RenderTarget::Format::Gif:
        return std::make_unique<GifFrameWriter>(target.name, format);
    case RenderTarget::Format::WebP:
        return std::make_unique<WebPFrameWriter>(target.name, format);
    case RenderTarget::Format::PngFrames:
        return std::make_unique<PngFramesWriter>(target.name, target.replaceFrames);
    }
    return nullptr;
}

} // namespace glimm::app
