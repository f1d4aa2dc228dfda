#include "cli/command_line.h"
#include "cli/render_command.h"
#include "glyphs/glyph_run.h"
#include "render/frame_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using glimm::app::RenderOptions;
using glimm::app::StartOptions;

// `glimm --render OUT --size WxH --seconds 10 Glimm`, in process, OUT on the temporary
// directory's file system.
StartOptions tenSecondsOfGlimm(const QString& output, QSize size)
{
    StartOptions options;
    options.text = QStringLiteral("Glimm");
    const QByteArray name = QFile::encodeName(output);
    options.render = RenderOptions{*glimm::app::renderTargetFor(name), size, 10'000};
    return options;
}

// Frames rendered and written a second, and the size of what a ten-second render writes:
// 84 frames at 120 ms a step.
void BM_Render(benchmark::State& state, const char* name)
{
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QTemporaryDir dir;
    const QString output = dir.filePath(QString::fromLatin1(name));
    for (auto _ : state) {
        // The program renders once, on an empty run, into a folder that holds no frames
        // yet (one that does is refused).
        state.PauseTiming();
        if (QFileInfo(output).isDir()) {
            QDir(output).removeRecursively();
        }
        state.ResumeTiming();
        glimm::FontList().clear();
        if (glimm::app::RenderSign(tenSecondsOfGlimm(output, size)) != 0) {
            state.SkipWithError("the render failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 84);
    qint64 bytes = 0;
    if (QFileInfo(output).isDir()) {
        for (const QFileInfo& frame : QDir(output).entryInfoList(QDir::Files)) {
            bytes += frame.size();
        }
    } else {
        bytes = QFileInfo(output).size();
    }
    state.counters["file_KiB"] = static_cast<double>(bytes) / 1024.0;
}

BENCHMARK_CAPTURE(BM_Render, Gif, "sign.gif")
    ->Args({640, 96})
    ->Args({1920, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, WebP, "sign.webp")
    ->Args({640, 96})
    ->Args({1920, 256})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Render, PngFrames, "frames/")
    ->Args({640, 96})
    ->Args({1920, 256})
    ->Unit(benchmark::kMillisecond);

} // namespace
