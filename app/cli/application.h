#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <vector>

class QApplication;

namespace glimm::app {

// Gives the running application its name, version, desktop identity and icon.
void Initialize();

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

} // namespace glimm::app
