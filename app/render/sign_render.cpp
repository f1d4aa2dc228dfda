#include "render/sign_render.h"

#include <glimm/board_colours.h>
#include <glimm/exception_handler.h>
#include <glimm/glimmage.h>

#include "exit_status.h"
#include "render/ending_signal.h"
#include "render/frame_writer.h"
#include "text/render_target.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace glimm::app {
namespace {

// "frame N of M" on standard error while a render takes long, where a person watches it.
class Progress {
public:
    explicit Progress(qint64 frames)
        : frames_(frames)
        , shown_(isatty(STDERR_FILENO) != 0)
    {
        clock_.start();
    }
    ~Progress()
    {
        if (said_) {
            std::fputs("\r\033[K", stderr);
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void at(qint64 frame)
    {
        // Quick renders say nothing, and a long one says it a few times a second.
        if (!shown_ || clock_.elapsed() < 1000 || clock_.elapsed() - lastSaid_ < 200) {
            return;
        }
        lastSaid_ = clock_.elapsed();
        said_ = true;
        std::fprintf(stderr, "\rglimm: rendering frame %lld of %lld", static_cast<long long>(frame),
                     static_cast<long long>(frames_));
    }

private:
    qint64 frames_;
    bool shown_;
    bool said_ = false;
    qint64 lastSaid_ = 0;
    QElapsedTimer clock_;
};

// The line that says why a step of the render failed.
std::string failureOfStep(std::exception_ptr failure, QSize size)
{
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::bad_alloc&) {
        return QStringLiteral("there is not enough memory for a frame of %1x%2 pixels")
            .arg(size.width())
            .arg(size.height())
            .toStdString();
    } catch (...) {
        return QStringLiteral("the render failed: %1")
            .arg(exceptionMessage(std::current_exception()))
            .toStdString();
    }
}

int refuse(const QString& why)
{
    std::fprintf(stderr, "glimm: %s\n", qPrintable(why));
    return UsageError;
}

} // namespace

int WriteFrames(TGlimmage& marquee, const RenderOptions& render)
{
    const int interval = marquee.Interval();
    // Either a stretch from the first step on, or one whole period from a step on which the
    // frames already repeat: then the frame after the last is the first.
    qint64 firstStep = 1;
    qint64 frames = 0;
    if (render.milliseconds) {
        frames = (*render.milliseconds + interval - 1) / interval;
    } else {
        frames = marquee.CycleSteps();
        // The frames repeat once the first copy's first glyph has reached the start edge.
        const int cell = render.size.height() / FontRows;
        const qint64 firstColumn =
            marquee.EnterFromEdge() && cell > 0 ? render.size.width() / cell + 1 : FontCols;
        firstStep = (firstColumn + marquee.Step() - 1) / marquee.Step();
        if (frames > RenderOptions::MaxMilliseconds / interval) {
            return refuse(QStringLiteral("one whole period of this text lasts %1 minutes, more "
                                         "than 10; give --seconds")
                              .arg(static_cast<double>(frames) * interval / 60000.0, 0, 'f', 1));
        }
    }

    std::unique_ptr<FrameWriter> writer;
    try {
        FrameFormat format{
            render.size, marquee.GroundColor().rgba(), marquee.CellColor().rgb(), {}};
        if (marquee.CellShape() == TGlimmage::TCellShape::Dot) {
            format.rim = LampRimColor(format.cells);
        }
        writer = openFrameWriter(render.target, format);
    } catch (const RenderFailure& failure) {
        // Nothing was written: the output named on the command line is refused.
        return refuse(QString::fromStdString(failure.what()));
    }
    // A failure inside a step (no memory for the frame, say) comes to the handler, not
    // to a box that nobody sees: the render ends with it in one line.
    std::exception_ptr stepFailure;
    setExceptionHandler([&stepFailure](std::exception_ptr failure) { stepFailure = failure; });
    const auto restoreHandler = qScopeGuard([] { setExceptionHandler({}); });
    const auto step = [&] {
        marquee.nextStep();
        if (stepFailure) {
            throw RenderFailure(failureOfStep(std::exchange(stepFailure, nullptr), render.size));
        }
    };
    try {
        Progress progress(frames);
        marquee.Execute();
        for (qint64 done = 1; done < firstStep; ++done) {
            step();
        }
        for (qint64 frame = 0; frame < frames; ++frame) {
            if (CaughtEndingSignal() != 0) {
                throw RenderInterrupted{};
            }
            step();
            writer->add(marquee.frame(), interval);
            progress.at(frame + 1);
        }
        writer->finish();
    } catch (const RenderFailure& failure) {
        // The output was fine to start with and failed on the way: the render failed, and
        // what it had written goes with the writer.
        writer.reset();
        std::fprintf(stderr, "glimm: %s\n", failure.what());
        return Failure;
    } catch (const RenderInterrupted&) {
        writer.reset();
        // Ends as the signal would have ended it, now that nothing half-written is left.
        const int signal = CaughtEndingSignal();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal;
    }
    return 0;
}

} // namespace glimm::app
