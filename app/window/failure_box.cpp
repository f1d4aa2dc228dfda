#include "window/failure_box.h"

#include <glimm/exception_handler.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace glimm::app {

int RunGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        ShowUnhandledException(std::current_exception());
        return 1;
    }
}

void ShowUnhandledException(std::exception_ptr failure)
{
    const QString message = exceptionMessage(failure);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "glimm: %s\n", qPrintable(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Glimm"), message, QMessageBox::Ok);
    box.exec();
}

} // namespace glimm::app
