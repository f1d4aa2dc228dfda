// Runs the real program in a real X server, started here, and uses it as a person would:
// finds the window, clicks "Switch", looks at the screen, and closes the window.
#include "close_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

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
        if (glimm.state() != QProcess::NotRunning) {
            glimm.kill();
            glimm.waitForFinished(5'000);
        }
        xvfb.terminate();
        xvfb.waitForFinished(5'000);
    }

    void startGlimm()
    {
        glimm.setProcessEnvironment(environment);
        glimm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        glimm.start(GLIMM_BINARY, {});
        ASSERT_TRUE(glimm.waitForStarted(10'000));
        const auto found =
            run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Glimm$"}, environment);
        ASSERT_TRUE(found);
        window = found->split('\n').first().trimmed();
        ASSERT_FALSE(window.isEmpty());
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

    QProcess xvfb;
    QProcess glimm;
    QString display;
    QString window;
    QProcessEnvironment environment;
};

int leftmostWhite(const QImage& shot)
{
    for (int x = MarqueeArea.left(); x <= MarqueeArea.right(); ++x) {
        for (int y = MarqueeArea.top(); y <= MarqueeArea.bottom(); ++y) {
            if (shot.pixel(x, y) == White) {
                return x;
            }
        }
    }
    return -1;
}

bool onlyWhiteAndGrey(const QImage& shot)
{
    for (int y = MarqueeArea.top(); y <= MarqueeArea.bottom(); ++y) {
        for (int x = MarqueeArea.left(); x <= MarqueeArea.right(); ++x) {
            if (shot.pixel(x, y) != White && shot.pixel(x, y) != Grey) {
                return false;
            }
        }
    }
    return true;
}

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
    QImage first;
    QElapsedTimer waited;
    waited.start();
    do {
        first = screenshot();
    } while (leftmostWhite(first) < 0 && waited.elapsed() < 10'000);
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

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndHowToRunHeadless)
{
    QProcess glimm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    glimm.setProcessEnvironment(environment);
    glimm.start(GLIMM_BINARY, {});
    ASSERT_TRUE(glimm.waitForFinished(10'000));
    const QByteArray said = glimm.readAllStandardError();
    EXPECT_EQ(glimm.exitCode(), 1);
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("xvfb-run")) << said.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
