/*
 * Makes the frame writer that matches the target's format and hands it to the caller as its sole
 * owner.
 */
#include "render/frame_writer.h"

#include "render/gif_frame_writer.h"
#include "render/png_frames_writer.h"
#include "render/webp_frame_writer.h"

namespace glimm::app {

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
    // Reached only when the format is none of the cases above; the caller then gets a null
    // pointer.
    return nullptr;
}

} // namespace glimm::app
