// Runs the real program in a real X server, started here, and uses it as a person would:
// finds the window, clicks "Switch", looks at the screen, and closes the window.
#include "close_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Grey = 0xFF808080;
// The marquee's area and the Switch button's centre, in window coordinates.
const QRect MarqueeArea(0, 0, 624, 320);
const QPoint SwitchCentre(328 + 75 / 2, 320 + 16 + 25 / 2);

// Runs a command to its end and returns what it printed, or nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(20'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The leftmost x of a white pixel inside `area` (the window's marquee unless told), or -1.
int leftmostWhite(const QImage& shot, QRect area = MarqueeArea)
{
    area &= shot.rect();
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (shot.pixel(x, y) == White) {
                return x;
            }
        }
    }
    return -1;
}

bool onlyWhiteAndGrey(const QImage& shot, QRect area = MarqueeArea)
{
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.pixel(x, y) != White && shot.pixel(x, y) != Grey) {
                return false;
            }
        }
    }
    return true;
}

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // -displayfd picks a free display and tells us its number.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(10'000)) << "Xvfb does not start";
        QByteArray number;
        while (!number.contains('\n') && xvfb.waitForReadyRead(10'000)) {
            number += xvfb.readAllStandardOutput();
        }
        ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
        display = ":" + QString::fromLatin1(number.trimmed());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("QT_SCALE_FACTOR");
    }

    void TearDown() override
    {
        for (QProcess* process : {&glimm, &windowManager}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5'000);
            }
        }
        xvfb.terminate();
        xvfb.waitForFinished(5'000);
    }

    // Full screen is the window manager's business, as on a desktop.
    void startWindowManager()
    {
        windowManager.setProcessEnvironment(environment);
        windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(windowManager.waitForStarted(10'000)) << "openbox does not start";
        // Openbox owns the screen once it has set up its own window.
        ASSERT_TRUE(run("xdotool", {"search", "--sync", "--class", "openbox"}, environment));
    }

    enum class Input { Given, Closed };

    // Starts the program with `input` on its standard input, or with none at all.
    void startGlimm(const QStringList& arguments = {}, const QByteArray& input = {},
                    Input given = Input::Given)
    {
        glimm.setProcessEnvironment(environment);
        // Where there is no input, what the program says is the test's to read.
        glimm.setProcessChannelMode(given == Input::Closed ? QProcess::SeparateChannels
                                                           : QProcess::ForwardedErrorChannel);
        if (given == Input::Closed) {
            glimm.start("sh", QStringList{"-c", "exec \"$0\" \"$@\" <&-", GLIMM_BINARY} +
                                  arguments);
        } else {
            glimm.start(GLIMM_BINARY, arguments);
        }
        ASSERT_TRUE(glimm.waitForStarted(10'000));
        glimm.write(input);
        // Nothing is written without an event loop unless waited for.
        glimm.waitForBytesWritten(10'000);
        glimm.closeWriteChannel();
        const auto found =
            run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Glimm$"}, environment);
        ASSERT_TRUE(found);
        window = found->split('\n').first().trimmed();
        ASSERT_FALSE(window.isEmpty());
    }

    // A message file holding `bytes`, in a folder that lasts as long as the test.
    QString messageFile(const QByteArray& bytes)
    {
        QFile file(scratch.filePath("message.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Types `key` into the window, which the window manager has given the focus. Sent as
    // a person's key press, not as an event to one window: Ctrl+Q closes the window
    // between the press and the release.
    void pressKey(const QString& key) { run("xdotool", {"key", key}, environment); }

    // Waits until the window has `size`, as the window manager settles it.
    bool waitForWindowSize(QSize size)
    {
        QElapsedTimer waited;
        waited.start();
        while (windowSize() != size && waited.elapsed() < 10'000) {
            QThread::msleep(50);
        }
        return windowSize() == size;
    }

    // Waits for lit cells to come in, and returns the screenshot that shows them.
    QImage screenshotWithLitCells()
    {
        QImage shot;
        QElapsedTimer waited;
        waited.start();
        do {
            shot = screenshot();
        } while (leftmostWhite(shot) < 0 && waited.elapsed() < 10'000);
        return shot;
    }

    QSize windowSize()
    {
        const auto shell = run("xdotool", {"getwindowgeometry", "--shell", window}, environment);
        QSize size;
        for (const QByteArray& line : shell.value_or(QByteArray()).split('\n')) {
            if (line.startsWith("WIDTH=")) {
                size.setWidth(line.mid(6).toInt());
            } else if (line.startsWith("HEIGHT=")) {
                size.setHeight(line.mid(7).toInt());
            }
        }
        return size;
    }

    QImage screenshot()
    {
        const auto png = run("import", {"-window", window, "png:-"}, environment);
        return QImage::fromData(png.value_or(QByteArray()), "PNG")
            .convertToFormat(QImage::Format_RGB32);
    }

    void clickSwitch()
    {
        run("xdotool",
            {"mousemove", "--window", window, QString::number(SwitchCentre.x()),
             QString::number(SwitchCentre.y()), "click", "1"},
            environment);
    }

    void closeWindow()
    {
        ASSERT_TRUE(askWindowToClose(display.toLatin1().constData(), window.toULong()));
    }

    QTemporaryDir scratch;
    QProcess xvfb;
    QProcess windowManager;
    QProcess glimm;
    QString display;
    QString window;
    QProcessEnvironment environment;
};

TEST_F(RealProgram, SwitchStartsTheBoardMovingLeftAndPausesIt)
{
    ASSERT_NO_FATAL_FAILURE(startGlimm());
    EXPECT_EQ(windowSize(), QSize(624, 441));

    const QImage before = screenshot();
    ASSERT_EQ(before.size(), QSize(624, 441));
    EXPECT_EQ(leftmostWhite(before), -1) << "the board should start grey";
    EXPECT_TRUE(onlyWhiteAndGrey(before));

    clickSwitch();
    // Wait for the text to come in (it enters at pixel 320, a few steps after the click).
    const QImage first = screenshotWithLitCells();
    ASSERT_GE(leftmostWhite(first), 0) << "no lit cells appeared after clicking Switch";
    EXPECT_LE(leftmostWhite(first), 320 + 100);
    EXPECT_TRUE(onlyWhiteAndGrey(first)) << "cells are white or grey, nothing in between";

    QThread::msleep(600);
    const QImage later = screenshot();
    const int moved = leftmostWhite(first) - leftmostWhite(later);
    EXPECT_GT(moved, 0) << "the text should move left";
    EXPECT_EQ(moved % 20, 0) << "the text moves two 10-pixel cells at a time, moved " << moved;

    clickSwitch();
    QThread::msleep(300);
    const QImage paused = screenshot();
    QThread::msleep(600);
    const QImage stillPaused = screenshot();
    EXPECT_EQ(paused.copy(MarqueeArea), stillPaused.copy(MarqueeArea))
        << "a paused board should not move";
    EXPECT_GE(leftmostWhite(paused), 0);

    closeWindow();
    ASSERT_TRUE(glimm.waitForFinished(10'000)) << "the window did not close";
    EXPECT_EQ(glimm.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(glimm.exitCode(), 0);
}

// Full screen with a window manager, as on a desktop, and with none, as in a kiosk, where
// nothing but the program itself can make its window fill the screen.
class FullScreenProgram : public RealProgram, public ::testing::WithParamInterface<bool> {};

TEST_P(FullScreenProgram, PutsAMessageFromAFileFullScreenAndRunningInOneLine)
{
    if (GetParam()) {
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    ASSERT_NO_FATAL_FAILURE(
        startGlimm({"--fullscreen", "--start", "--file", messageFile("Open\n")}));

    const QSize screen(1024, 768);
    ASSERT_TRUE(waitForWindowSize(screen))
        << "not full screen but " << windowSize().width() << "x" << windowSize().height();
    // The board alone fills the screen: 768 pixels are 32 cells of 24, and no panel.
    const QImage full = screenshotWithLitCells();
    const QRect whole(QPoint(0, 0), screen);
    ASSERT_GE(leftmostWhite(full, whole), 0) << "the board does not run";
    EXPECT_TRUE(onlyWhiteAndGrey(full, whole)) << "something besides the board is on screen";

    pressKey("Escape");
    ASSERT_TRUE(waitForWindowSize({624, 441})) << "Escape does not bring the window back";
    QThread::msleep(200);
    const QImage windowed = screenshot();
    EXPECT_FALSE(onlyWhiteAndGrey(windowed, QRect(0, 320, 624, 121))) << "no panel under the board";

    pressKey("F11");
    ASSERT_TRUE(waitForWindowSize(screen)) << "F11 does not go full screen";

    pressKey("ctrl+q");
    ASSERT_TRUE(glimm.waitForFinished(10'000)) << "Ctrl+Q does not quit";
    EXPECT_EQ(glimm.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(glimm.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, FullScreenProgram, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowManager" : "NoWindowManager";
                         });

// Thousands of characters never rendered before: the board must run from the first step
// and the window answer keys while their glyphs are still coming, and quit at once.
TEST_F(RealProgram, StaysResponsiveWhileThousandsOfNewGlyphsComeIn)
{
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    QString text;
    for (char16_t unit = u'\x4E00'; unit < u'\x4E00' + 10000; ++unit) {
        text += QChar(unit);
    }
    ASSERT_NO_FATAL_FAILURE(
        startGlimm({"--fullscreen", "--start", "--file", messageFile(text.toUtf8())}));
    const QSize screen(1024, 768);
    ASSERT_TRUE(waitForWindowSize(screen));
    ASSERT_GE(leftmostWhite(screenshotWithLitCells(), QRect(QPoint(0, 0), screen)), 0)
        << "the board does not run";

    QElapsedTimer answered;
    answered.start();
    pressKey("Escape");
    ASSERT_TRUE(waitForWindowSize({624, 441})) << "the window does not answer Escape";
    EXPECT_LT(answered.elapsed(), 3'000) << "Escape took " << answered.elapsed() << " ms";

    answered.restart();
    pressKey("ctrl+q");
    ASSERT_TRUE(glimm.waitForFinished(10'000)) << "Ctrl+Q does not quit";
    EXPECT_LT(answered.elapsed(), 3'000) << "quitting took " << answered.elapsed() << " ms";
    EXPECT_EQ(glimm.exitCode(), 0);
}

TEST_F(RealProgram, ShowsTextFromStandardInput)
{
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    ASSERT_NO_FATAL_FAILURE(startGlimm({"--start", "--file", "-"}, "piped\n"));
    EXPECT_GE(leftmostWhite(screenshotWithLitCells()), 0) << "no text from standard input";
    pressKey("ctrl+q");
    ASSERT_TRUE(glimm.waitForFinished(10'000)) << "Ctrl+Q does not quit";
    EXPECT_EQ(glimm.exitCode(), 0);
}

TEST_F(RealProgram, WithoutStandardInputTheWindowStillAnswers)
{
    // Started with standard input closed, the display's connection would be given its
    // number and read as lines of text: refused as binary, and its events lost.
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    ASSERT_NO_FATAL_FAILURE(
        startGlimm({"--start", "--follow", "--file", "-"}, {}, Input::Closed));
    clickSwitch();
    pressKey("ctrl+q");
    ASSERT_TRUE(glimm.waitForFinished(10'000)) << "Ctrl+Q does not quit";
    EXPECT_EQ(glimm.exitCode(), 0);
    EXPECT_EQ(glimm.readAllStandardError(), "");
}

// The command line as a script meets it. Refusals come before any window could open: the
// program runs with no display at all, so a window would end it with the display error.
struct CommandCase {
    const char* name;
    QStringList arguments;
    QByteArray input;
    int exitCode;
    const char* standardOutput;
    const char* standardError;
    friend std::ostream& operator<<(std::ostream& out, const CommandCase& row)
    {
        return out << row.name;
    }
};

// The environment of a machine with no display at all.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    return environment;
}

class ProgramCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ProgramCommandLine, AnswersWithTheRightStatusAndOneLine)
{
    QProcess glimm;
    glimm.setProcessEnvironment(withoutDisplay());
    glimm.start(GLIMM_BINARY, GetParam().arguments);
    ASSERT_TRUE(glimm.waitForStarted(10'000));
    glimm.write(GetParam().input);
    glimm.closeWriteChannel();
    ASSERT_TRUE(glimm.waitForFinished(10'000));
    const QByteArray out = glimm.readAllStandardOutput();
    const QByteArray err = glimm.readAllStandardError();
    EXPECT_EQ(glimm.exitCode(), GetParam().exitCode) << err.toStdString();
    EXPECT_TRUE(out.contains(GetParam().standardOutput)) << out.toStdString();
    EXPECT_TRUE(err.contains(GetParam().standardError)) << err.toStdString();
    EXPECT_LE(err.count('\n'), 1) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramCommandLine,
    ::testing::Values(
        CommandCase{"Version", {"--version"}, {}, 0, "Glimm 1.2.0\n", ""},
        CommandCase{"Help", {"-h"}, {}, 0, "Usage: glimm", ""},
        CommandCase{"UnknownOption", {"--scroll-right"}, {}, 2, "", "glimm: unknown option"},
        CommandCase{"QtOptionBeforeVersion",
                    {"-platform", "offscreen", "--version"},
                    {},
                    0,
                    "Glimm 1.2.0\n",
                    ""},
        // After "--" Qt's options are words: they reach no Qt, and the program goes on
        // to look for a display.
        CommandCase{
            "QtOptionsAfterDashesAreWords", {"--", "-platform", "bogus"}, {}, 1, "", "no display"},
        CommandCase{"EmptyFileName", {"--file", ""}, {}, 2, "", "--file needs a file name"},
        CommandCase{"NameOverTwoLines",
                    {"--file", "no\nsuch"},
                    {},
                    2,
                    "",
                    "glimm: no\\nsuch: No such file or directory\n"},
        CommandCase{"MissingFile",
                    {"--file", "/nonexistent/message.txt"},
                    {},
                    2,
                    "",
                    "glimm: /nonexistent/message.txt: No such file or directory\n"},
        CommandCase{"BinaryOnStandardInput",
                    {"--file", "-"},
                    QByteArray("\x7f"
                               "ELF\0\0",
                               6),
                    2,
                    "",
                    "glimm: standard input: holds NUL bytes"},
        CommandCase{
            "FileAndWords", {"--file", "-", "hello"}, "x", 2, "", "cannot be used together"},
        // Accepted: it goes on to look for a display, and says there is none.
        CommandCase{
            "Accepted", {"--start", "--fullscreen", "Sale", "today"}, {}, 1, "", "no display"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndHowToRunHeadless)
{
    QProcess glimm;
    glimm.setProcessEnvironment(withoutDisplay());
    glimm.start(GLIMM_BINARY, {});
    ASSERT_TRUE(glimm.waitForFinished(10'000));
    const QByteArray said = glimm.readAllStandardError();
    EXPECT_EQ(glimm.exitCode(), 1);
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("xvfb-run")) << said.toStdString();
}

struct BrokenDisplayCase {
    const char* name;
    // Variables set on top of an environment without any display.
    std::vector<std::pair<QString, QString>> environment;
};

class ProgramWithBrokenDisplay : public ::testing::TestWithParam<BrokenDisplayCase> {};

// Catches: Qt's several lines and an abort (status 134) where a display is named but
// cannot be had.
TEST_P(ProgramWithBrokenDisplay, SaysSoInOneLineWithStatusOne)
{
    QProcessEnvironment environment = withoutDisplay();
    for (const auto& [name, value] : GetParam().environment) {
        environment.insert(name, value);
    }
    QProcess glimm;
    glimm.setProcessEnvironment(environment);
    glimm.start(GLIMM_BINARY, {"Hello"});
    ASSERT_TRUE(glimm.waitForFinished(20'000));
    const QByteArray said = glimm.readAllStandardError();
    EXPECT_EQ(glimm.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(glimm.exitCode(), 1) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.startsWith("glimm: cannot open the window: ")) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramWithBrokenDisplay,
    ::testing::Values(
        // A stale DISPLAY, as after ssh or inside tmux: no server on display 97.
        BrokenDisplayCase{"StaleXDisplay", {{"DISPLAY", ":97"}}},
        BrokenDisplayCase{"GoneCompositor",
                          {{"QT_QPA_PLATFORM", "wayland"},
                           {"WAYLAND_DISPLAY", "glimm-test-gone"},
                           {"XDG_RUNTIME_DIR", QDir::tempPath()}}},
        BrokenDisplayCase{"NoSuchPlatformPlugin", {{"QT_QPA_PLATFORM", "bogus"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Catches: help and version that exit 0 though nothing reached standard output.
TEST(ProgramOutput, ThatCannotBeWrittenIsAFailure)
{
    for (const char* redirect : {">/dev/full", ">&-"}) {
        QProcess shell;
        shell.setProcessEnvironment(withoutDisplay());
        shell.start("/bin/sh",
                    {"-c", QStringLiteral("exec \"$0\" --help %1").arg(redirect), GLIMM_BINARY});
        ASSERT_TRUE(shell.waitForFinished(10'000));
        const QByteArray said = shell.readAllStandardError();
        EXPECT_EQ(shell.exitCode(), 1) << redirect;
        EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
        EXPECT_TRUE(said.startsWith("glimm: cannot write to standard output: "))
            << said.toStdString();
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
