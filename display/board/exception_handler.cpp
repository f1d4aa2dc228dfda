#include <glimm/exception_handler.h>

#include "board/handle_exception.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <utility>

namespace glimm {
namespace {

// Shows a failure in a box without blocking the event loop. A failure that repeats on
// every animation step must not stack up boxes: while one is open, further failures are
// dropped, and the message the user has just closed is not shown again.
class MessageBoxReporter {
public:
    void report(const QString& message)
    {
        if (open_ || message == lastShown_) {
            return;
        }
        lastShown_ = message;
        auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                    message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        open_ = box;
        box->open();
    }

private:
    QPointer<QMessageBox> open_;
    QString lastShown_;
};

ExceptionHandler& installedHandler()
{
    static ExceptionHandler handler;
    return handler;
}

void showMessage(std::exception_ptr failure)
{
    static MessageBoxReporter reporter;
    reporter.report(exceptionMessage(failure));
}

} // namespace

void setExceptionHandler(ExceptionHandler handler)
{
    installedHandler() = std::move(handler);
}

void HandleException(std::exception_ptr failure)
{
    if (const ExceptionHandler& handler = installedHandler()) {
        try {
            handler(failure);
            return;
        } catch (...) {
            // A handler that fails itself must not end the program: the failure it was
            // given is reported the default way instead.
        }
    }
    showMessage(failure);
}

QString exceptionMessage(std::exception_ptr failure)
{
    if (!failure) {
        return QStringLiteral("An unknown error occurred.");
    }
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace glimm
