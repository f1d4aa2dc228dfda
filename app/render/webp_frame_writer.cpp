#include "render/webp_frame_writer.h"

#include <QImage>
#include <new>
#include <webp/encode.h>
#include <webp/mux.h>

namespace glimm::app {
namespace {

// Lossless at a middle effort: a board's two flat colours compress well at any effort,
// and the higher ones cost several times the time for a few per cent.
constexpr int LosslessLevel = 4;

} // namespace

WebPFrameWriter::WebPFrameWriter(const QByteArray& name, const FrameFormat& format)
    : output_(name)
    , format_(format)
{
    WebPAnimEncoderOptions options;
    if (WebPAnimEncoderOptionsInit(&options) == 0) {
        fail("its start");
    }
    options.anim_params.loop_count = 0; // for ever
    // An ARGB word, as libwebp's own tools give it, whatever its header's comment says.
    options.anim_params.bgcolor = format.ground;
    encoder_.reset(WebPAnimEncoderNew(format.size.width(), format.size.height(), &options));
    if (!encoder_) {
        // The options are sound: what the encoder could not have is the memory of its
        // canvases, a failure of the render, not a refusal of its output.
        throw std::bad_alloc();
    }
    if (WebPConfigInit(&config_) == 0 || WebPConfigLosslessPreset(&config_, LosslessLevel) == 0) {
        fail("its settings");
    }
}

void WebPFrameWriter::Deleter::operator()(WebPAnimEncoder* encoder) const
{
    WebPAnimEncoderDelete(encoder);
}

void WebPFrameWriter::add(const QImage& frame, int milliseconds)
{
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) {
        fail("a frame");
    }
    picture.use_argb = 1;
    picture.width = frame.width();
    picture.height = frame.height();
    // RGB32 is B, G, R, 0xFF in memory on a little-endian machine, and ARGB32 B, G, R, A:
    // ARGB words on any. A ground with alpha keeps it.
    const bool alpha = qAlpha(format_.ground) != 255;
    const QImage pixels =
        frame.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const auto stride = static_cast<int>(pixels.bytesPerLine());
    const int imported = alpha ? WebPPictureImportBGRA(&picture, pixels.constBits(), stride)
                               : WebPPictureImportBGRX(&picture, pixels.constBits(), stride);
    const int added = imported != 0 &&
                      WebPAnimEncoderAdd(encoder_.get(), &picture, elapsedMilliseconds_, &config_);
    WebPPictureFree(&picture);
    if (added == 0) {
        fail("a frame");
    }
    elapsedMilliseconds_ += milliseconds;
}

void WebPFrameWriter::finish()
{
    // A last, empty frame at the end time gives the last real frame its duration.
    if (WebPAnimEncoderAdd(encoder_.get(), nullptr, elapsedMilliseconds_, nullptr) == 0) {
        fail("the last frame");
    }
    WebPData data;
    WebPDataInit(&data);
    if (WebPAnimEncoderAssemble(encoder_.get(), &data) == 0) {
        fail("the file");
    }
    struct DataOwner {
        WebPData* data;
        ~DataOwner() { WebPDataClear(data); }
    } owner{&data};
    output_.write(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
    output_.commit();
}

void WebPFrameWriter::fail(const char* step) const
{
    const char* reason = encoder_ ? WebPAnimEncoderGetError(encoder_.get()) : nullptr;
    throw RenderFailure(
        std::string("the WebP encoder failed on ") + step +
        (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : std::string()));
}

} // namespace glimm::app
