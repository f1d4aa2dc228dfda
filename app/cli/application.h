#pragma once

#include <QByteArray>
#include <QList>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace glimm::app {

// Opens /dev/null on any of standard input, output and error that the program was started
// without (`glimm <&-`), before anything else opens a file: the first file opened would
// take the number, and a display connection read as standard input, or a broker's socket
// written as standard error, breaks in ways nobody can see. Standard output is opened
// for reading, so that writing to it still fails.
void FillClosedStandardStreams();

// Gives the running application its name, version, desktop identity and icon.
void Initialize();

// Whether Qt may find a display to open windows on with the platform `qtArguments` (or
// the environment) name: one that needs no display, or a display named. Without one Qt
// aborts, so the program checks first and explains.
bool DisplayAvailable(const QList<QByteArray>& qtArguments);
// Says, in one line on standard error, that there is no display and how to run headless.
// Returns the exit code to end with.
int ReportNoDisplay();

// While it lives, a platform that cannot be opened (a display that is not there, a
// compositor that is gone, a platform plugin that does not exist) ends the program with
// one line on standard error and exit status 1, where Qt would print its own lines and
// abort; Qt's platform messages are held back meanwhile. Make one around the
// application's construction.
class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

// Arguments in the form QApplication takes them, owning their bytes: argc and argv stay
// valid for as long as this lives, as an application needs.
class ArgumentVector {
public:
    explicit ArgumentVector(QList<QByteArray> arguments);
    int& argc() { return argc_; }
    char** argv() { return pointers_.data(); }

private:
    QList<QByteArray> arguments_;
    std::vector<char*> pointers_;
    int argc_;
};

// The program's one application, made from `qtArguments` (the program's name and Qt's own
// options, nothing of the sign's text) while a PlatformStartGuard stands. Lives as long as
// the run: Qt keeps the arguments it was given.
class ProgramApplication {
public:
    explicit ProgramApplication(QList<QByteArray> qtArguments);
    ~ProgramApplication();
    ProgramApplication(const ProgramApplication&) = delete;
    ProgramApplication& operator=(const ProgramApplication&) = delete;

private:
    ArgumentVector arguments_;
    std::unique_ptr<QApplication> application_;
};

// Runs `body` and returns its exit code. A failure that escapes it is shown in an error
// box (on standard error before the application exists) and ends with exit code 1.
int RunGuarded(const std::function<int()>& body);
void ShowUnhandledException(std::exception_ptr failure);

} // namespace glimm::app
