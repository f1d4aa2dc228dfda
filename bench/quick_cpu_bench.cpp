// The CPU of a scrolling sign board as people run it, in a real X server: the Qt Quick
// item in Qt's qml runner against the widget in the program, full screen at the same size,
// measured one after the other in the same run. Counters: each one's CPU (per cent of one
// core) and its cost per step, and the item's CPU as a share of the widget's. Beside them,
// the floor of any Qt Quick scene of that size: the qml runner showing one rectangle that
// changes colour every step, which costs what the scene graph costs to draw and show a
// window of that size anew, whatever the item in it does.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

const QString Text = QStringLiteral("The next train to the airport leaves from platform 4 at 10:42. ");
constexpr int StepMilliseconds = 120;
constexpr int WarmUpMilliseconds = 2000;
constexpr int MeasuredMilliseconds = 15000;

// The CPU a process has spent, its threads' included, in seconds; negative once it is gone.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which may hold spaces, in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th here.
    if (fields.size() < 13) {
        return -1;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// Runs `program` in the X server `display` and returns the CPU it spent, as a per cent of
// one core, over MeasuredMilliseconds once it had run WarmUpMilliseconds.
double cpuPercentOf(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        return -1;
    }
    QThread::msleep(WarmUpMilliseconds);
    const double before = cpuSecondsOf(process.processId());
    QElapsedTimer measured;
    measured.start();
    QThread::msleep(MeasuredMilliseconds);
    const double after = cpuSecondsOf(process.processId());
    const double seconds = static_cast<double>(measured.elapsed()) / 1000;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    return before < 0 || after < 0 ? -1 : (after - before) / seconds * 100;
}

// range(0) × range(1) pixels; range(2): 0 the software scene graph, 1 OpenGL (llvmpipe).
void BM_QuickItemAgainstWidgetCpu(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool openGl = state.range(2) == 1;
    QTemporaryDir scratch;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    while (xvfb.waitForReadyRead(10'000) && !number.contains('\n')) {
        number += xvfb.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        state.SkipWithError("Xvfb does not start");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number.trimmed());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
    environment.insert(QStringLiteral("QML_IMPORT_PATH"), QStringLiteral(GLIMM_QML_BUILD_DIR));
    if (openGl) {
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
        environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    } else {
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    }

    // The screen's size, frameless at its corner: what full screen is with no window manager.
    const auto writeScene = [&scratch, width, height](const QString& name, const QString& body) {
        const QString path = scratch.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return QString();
        }
        file.write(QStringLiteral("import QtQuick\nimport Glimm\n"
                                  "Window { width: %1; height: %2; visible: true; "
                                  "flags: Qt.FramelessWindowHint\n%3 }\n")
                       .arg(width)
                       .arg(height)
                       .arg(body)
                       .toUtf8());
        return path;
    };
    const QString scene = writeScene(
        QStringLiteral("board.qml"),
        QStringLiteral("Marquee { anchors.fill: parent; running: true; text: \"%1\" }").arg(Text));
    const QString floorScene = writeScene(
        QStringLiteral("floor.qml"),
        QStringLiteral("Rectangle { id: ground; anchors.fill: parent; color: \"grey\"\n"
                       "  Timer { interval: %1; running: true; repeat: true\n"
                       "    onTriggered: ground.color = Qt.rgba(Math.random(), 0.5, 0.5, 1) } }")
            .arg(StepMilliseconds));
    if (scene.isEmpty() || floorScene.isEmpty()) {
        state.SkipWithError("no scene file");
        return;
    }

    double item = 0;
    double widget = 0;
    double sceneFloor = 0;
    for (auto _ : state) {
        item = cpuPercentOf(QStringLiteral(GLIMM_QML_RUNNER), {scene}, environment);
        sceneFloor = cpuPercentOf(QStringLiteral(GLIMM_QML_RUNNER), {floorScene}, environment);
        widget = cpuPercentOf(QStringLiteral(GLIMM_PROGRAM),
                              {QStringLiteral("--fullscreen"), QStringLiteral("--start"), Text},
                              environment);
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    if (item < 0 || widget < 0 || sceneFloor < 0) {
        state.SkipWithError("a board did not run");
        return;
    }
    const double stepsPerSecond = 1000.0 / StepMilliseconds;
    state.counters["item_cpu_percent"] = item;
    state.counters["widget_cpu_percent"] = widget;
    state.counters["item_ms_per_step"] = item * 10 / stepsPerSecond;
    state.counters["widget_ms_per_step"] = widget * 10 / stepsPerSecond;
    state.counters["item_to_widget"] = widget > 0 ? item / widget : 0;
    state.counters["scene_floor_ms_per_step"] = sceneFloor * 10 / stepsPerSecond;
    // What the item adds to any scene of its size, against the widget's whole cost.
    state.counters["item_over_floor_to_widget"] = widget > 0 ? (item - sceneFloor) / widget : 0;
}
BENCHMARK(BM_QuickItemAgainstWidgetCpu)
    ->ArgsProduct({{640}, {96}, {0, 1}})
    ->ArgsProduct({{1920}, {480}, {0, 1}})
    ->ArgsProduct({{3840}, {2160}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
