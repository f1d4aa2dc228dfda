#include "timed_application.h"

#include <QTemporaryFile>
#include <benchmark/benchmark.h>

// The widget benchmarks paint real widgets, on the offscreen platform unless told otherwise,
// with a screen of 2,560 × 1,600 for a window to fill.
int main(int argc, char** argv)
{
    QTemporaryFile screens;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (screens.open()) {
            screens.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 2560,
                "height": 1600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            screens.flush();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    glimm::bench::TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
