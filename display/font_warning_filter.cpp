#include "font_warning_filter.h"

#include <glimm/ui_font.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <thread>

namespace glimm {
namespace {

// The handler messages go on to. Qt hands it over only by installing ours, so a message
// logged on another thread in between must wait for it rather than be lost.
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> previousKnown{false};

void dropFontWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("OpenType support missing for"))) {
        return;
    }
    while (!previousKnown.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

void prepareRendering()
{
    static const bool prepared = [] {
        previousHandler = qInstallMessageHandler(dropFontWarnings);
        previousKnown.store(true, std::memory_order_release);
        (void)UiFont();
        return true;
    }();
    (void)prepared;
}

} // namespace glimm
