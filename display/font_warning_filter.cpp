#include "font_warning_filter.h"

#include <QString>
#include <QtGlobal>

namespace glimm {
namespace {

QtMessageHandler previousHandler = nullptr;

void dropFontWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("OpenType support missing for"))) {
        return;
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

void filterFontWarnings()
{
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(dropFontWarnings);
        return true;
    }();
    (void)installed;
}

} // namespace glimm
