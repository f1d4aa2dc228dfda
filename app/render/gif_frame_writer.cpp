#include "render/gif_frame_writer.h"

#include <QImage>
#include <QRect>
#include <algorithm>
#include <array>
#include <gif_lib.h>
#include <utility>

namespace glimm::app {
namespace {

// The palette index of each pixel: 1 for a lit cell, 2 for a lamp's rim, 0 for the ground.
void indexFrame(const QImage& frame, const FrameFormat& format, std::vector<unsigned char>& indices)
{
    const int width = frame.width();
    // Cells and rim are opaque, and so is every pixel of a frame without alpha; over a
    // ground with alpha a pixel is compared whole, so that a clear ground is never taken
    // for black cells.
    const QRgb cells = format.cells | 0xFF000000;
    // No pixel is the rim when cells are squares, not even a clear ground's, whose pixel
    // is 0 like any stand-in colour: the palette then has no entry for a rim.
    const QRgb rim = format.rim ? *format.rim | 0xFF000000 : 0;
    const int rimIndex = format.rim ? 2 : 0;
    const QRgb opaque = frame.hasAlphaChannel() ? 0 : 0xFF000000;
    indices.resize(static_cast<std::size_t>(width) * frame.height());
    for (int y = 0; y < frame.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        unsigned char* row = indices.data() + static_cast<std::size_t>(y) * width;
        // Without branches, so that the compiler can take several pixels a step: the cells'
        // colour and the rim's differ, so at most one of the two is set.
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = pixels[x] | opaque;
            row[x] =
                static_cast<unsigned char>(int{pixel == cells} | (-int{pixel == rim} & rimIndex));
        }
    }
}

// The smallest rectangle outside which `a` and `b`, both `size`, agree; empty when equal.
QRect changedArea(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                  QSize size)
{
    const auto width = static_cast<std::size_t>(size.width());
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < size.height(); ++y) {
        const auto offset = static_cast<std::ptrdiff_t>(y * width);
        if (!std::equal(a.begin() + offset, a.begin() + offset + static_cast<std::ptrdiff_t>(width),
                        b.begin() + offset)) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    if (top < 0) {
        return {};
    }
    int left = size.width();
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        for (int x = 0; x < left; ++x) {
            if (a[row + x] != b[row + x]) {
                left = x;
                break;
            }
        }
        for (int x = size.width() - 1; x > right; --x) {
            if (a[row + x] != b[row + x]) {
                right = x;
                break;
            }
        }
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// A GIF's pixel is either opaque or transparent: a ground under half opaque is written
// transparent, another as its colour.
bool groundIsTransparent(const FrameFormat& format)
{
    return qAlpha(format.ground) < 128;
}

} // namespace

GifFrameWriter::GifFrameWriter(const QByteArray& name, const FrameFormat& format)
    : output_(name)
    , format_(format)
{
    int error = 0;
    gif_.reset(EGifOpen(this, &GifFrameWriter::writeToOutput, &error));
    if (gif_ == nullptr) {
        throw RenderFailure(std::string("the GIF encoder cannot start: ") + GifErrorString(error));
    }
    // Loops and frame delays need GIF89a.
    EGifSetGifVersion(gif_.get(), true);
    // A GIF's palette has a power of two entries: the ground and the cells, and with
    // lamps their rim and a spare.
    const std::array<QRgb, 4> board{format.ground, format.cells, format.rim.value_or(0),
                                    format.ground};
    std::vector<GifColorType> colours(format.rim ? 4 : 2);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const QRgb rgb = board[i];
        colours[i] = {static_cast<GifByteType>(qRed(rgb)), static_cast<GifByteType>(qGreen(rgb)),
                      static_cast<GifByteType>(qBlue(rgb))};
    }
    ColorMapObject* palette = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    const int screen =
        EGifPutScreenDesc(gif_.get(), format.size.width(), format.size.height(), 8, 0, palette);
    GifFreeMapObject(palette);
    check(screen, "its size");

    // The Netscape application block: loop forever (a count of 0).
    static constexpr GifByteType Application[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                                  'P', 'E', '2', '.', '0'};
    static constexpr GifByteType LoopForever[] = {1, 0, 0};
    check(EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE), "its loop");
    check(EGifPutExtensionBlock(gif_.get(), sizeof Application, Application), "its loop");
    check(EGifPutExtensionBlock(gif_.get(), sizeof LoopForever, LoopForever), "its loop");
    check(EGifPutExtensionTrailer(gif_.get()), "its loop");
}

void GifFrameWriter::Closer::operator()(GifFileType* gif) const
{
    int error = 0;
    EGifCloseFile(gif, &error);
}

void GifFrameWriter::add(const QImage& frame, int milliseconds)
{
    if (frame.size() != format_.size) {
        // A frame the system could not make room for comes as a null image.
        throw RenderFailure(QStringLiteral("there is not enough memory for a frame of %1x%2 "
                                           "pixels")
                                .arg(format_.size.width())
                                .arg(format_.size.height())
                                .toStdString());
    }
    // Steps shorter than a GIF may show are merged: a frame holds the first step of its
    // group, for the group's whole time, so the board keeps its pace.
    if (!held_) {
        // Into the buffer of a frame gone before: no frame allocates one of its own.
        held_.emplace().indices = std::move(spare_);
        indexFrame(frame, format_, held_->indices);
    }
    elapsedMilliseconds_ += milliseconds;
    // Hundredths of a second, rounded on the running clock: 125 ms steps become 12, 13,
    // 12, 13, ... hundredths, and the animation keeps time.
    const qint64 due = (elapsedMilliseconds_ + 5) / 10;
    if (due - heldFrom() < MinimumDelay) {
        return;
    }
    held_->hundredths = due - heldFrom();
    // The group before goes out now: a last group too short for a frame of its own is
    // added to it at the end, so that one loop lasts exactly as long as its steps.
    if (ready_) {
        write(*ready_);
    }
    ready_ = std::move(held_);
    held_.reset();
}

qint64 GifFrameWriter::heldFrom() const
{
    return writtenHundredths_ + (ready_ ? ready_->hundredths : 0);
}

void GifFrameWriter::write(Group& group)
{
    const std::vector<unsigned char>& indices = group.indices;
    // Over a transparent ground a frame cannot be drawn over the one before: the ground
    // would let that one's lit cells show through. Each frame is whole, and is cleared
    // once shown; a board that moves changes nearly all of it anyway.
    const bool transparent = groundIsTransparent(format_);
    QRect area = shown_.empty() || transparent ? QRect(QPoint(0, 0), format_.size)
                                               : changedArea(indices, shown_, format_.size);
    // A frame like the one before still takes its delay: one pixel stands for it.
    if (area.isEmpty()) {
        area = QRect(0, 0, 1, 1);
    }
    const int delay = static_cast<int>(std::clamp<qint64>(group.hundredths, 0, 65535));
    writtenHundredths_ += group.hundredths;

    GraphicsControlBlock control{};
    control.DisposalMode = transparent ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = transparent ? 0 : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    check(EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, length, extension), "a frame");
    check(EGifPutImageDesc(gif_.get(), area.left(), area.top(), area.width(), area.height(), false,
                           nullptr),
          "a frame");
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row =
            group.indices.data() + static_cast<std::size_t>(y) * format_.size.width() + area.left();
        check(EGifPutLine(gif_.get(), row, area.width()), "a frame");
    }
    // The buffers trade places: the frame written is the one shown, and the one shown
    // before is free for the next group.
    std::swap(shown_, group.indices);
    spare_ = std::move(group.indices);
}

void GifFrameWriter::finish()
{
    if (held_ && ready_) {
        ready_->hundredths += (elapsedMilliseconds_ + 5) / 10 - heldFrom();
    } else if (held_) {
        // A render shorter than one frame may last: it lasts one frame.
        held_->hundredths = MinimumDelay;
        ready_ = std::move(held_);
    }
    held_.reset();
    if (ready_) {
        write(*ready_);
        ready_.reset();
    }
    int error = 0;
    GifFileType* gif = gif_.release();
    const int closed = EGifCloseFile(gif, &error);
    if (writeFailure_) {
        std::rethrow_exception(writeFailure_);
    }
    if (closed == GIF_ERROR) {
        throw RenderFailure(std::string("the GIF encoder failed: ") + GifErrorString(error));
    }
    output_.commit();
}

int GifFrameWriter::writeToOutput(GifFileType* gif, const unsigned char* data, int size)
{
    // Nothing may be thrown through giflib's C frames: the failure waits in the writer,
    // and giflib's short write makes the call fail, which check() then reports.
    auto* writer = static_cast<GifFrameWriter*>(gif->UserData);
    try {
        writer->output_.write(reinterpret_cast<const char*>(data), size);
        return size;
    } catch (const RenderFailure&) {
        writer->writeFailure_ = std::current_exception();
        return 0;
    }
}

void GifFrameWriter::check(int result, const char* step)
{
    if (writeFailure_) {
        std::rethrow_exception(std::exchange(writeFailure_, nullptr));
    }
    if (result == GIF_ERROR) {
        throw RenderFailure(std::string("the GIF encoder failed on ") + step + ": " +
                            GifErrorString(gif_->Error));
    }
}

} // namespace glimm::app
